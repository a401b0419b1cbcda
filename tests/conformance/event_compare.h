/* Comparison of two event listings with the presentation set aside. */
#ifndef PLINX_EVENT_COMPARE_H
#define PLINX_EVENT_COMPARE_H

#include <string>

/* The listing with scalar styles, collection styles and document markers
 * replaced by one neutral form, so that two texts that hold the same data
 * compare equal however they were written. */
std::string events_without_presentation(const std::string &listing);

#endif

/* Comparison of two event listings with the presentation set aside. */
#ifndef PLINX_EVENT_COMPARE_H
#define PLINX_EVENT_COMPARE_H

#include <string>

/* The listing with collection styles and document markers replaced by one
 * neutral form. Scalar style indicators stay: same_content sets them aside. */
std::string events_without_presentation(const std::string &listing);

/* Whether two listings hold the same data however it was written: equal
 * once collection styles and document markers are set aside, and scalar
 * lines that differ only in their style indicator. The indicator is found
 * by comparison, not by reading the properties before it, because a
 * verbatim tag may hold any character, blanks included. */
bool same_content(const std::string &a, const std::string &b);

/* Whether `got` holds the same data as `expected` with every scalar in the
 * same style, except that a scalar whose text goes beyond ASCII may have
 * become double-quoted. Collection styles and document markers are set
 * aside. */
bool same_content_styles_kept(const std::string &expected, const std::string &got);

#endif

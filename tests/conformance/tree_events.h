// The tree a parse builds against the parser's own events. The composer
// builds most nodes of block collections straight from the scanner's
// tokens; this check holds it to the events the parser yields for the
// same text, node for node. Shared by the native tests and the fuzz
// targets.
#ifndef PLINX_TREE_EVENTS_H
#define PLINX_TREE_EVENTS_H

#include <stddef.h>

#include "plinx.h"

namespace tree_events {

// True when a pre-order walk of the stream's trees yields the node events
// (type; for scalars value span and style; for collections block or flow)
// that the bare parser yields for the text, or when the bare parser cannot
// read the text at all (it knows no %TAG handles, and reads only UTF-8).
bool tree_holds_parser_events(const char *text, size_t size, const plinx_stream *stream);

} // namespace tree_events

#endif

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
// that the bare parser yields for the text: type; for scalars the style,
// the value span with its start and end positions, and the mark of an
// empty value before "}"; for collections block or flow, and the positions
// of a flow collection's brackets. Also true when the bare parser cannot
// read the text at all (it knows no %TAG handles, and reads only UTF-8).
bool tree_holds_parser_events(const char *text, size_t size, const plinx_stream *stream);

// True when a parse into a tree (`stream`, or null with `error`) fails
// where the bare parser fails, with the same message at the same place,
// and succeeds where it succeeds; the same exceptions apply, and a repeated
// %TAG directive, which only a document can see.
bool fails_like_parser(const char *text, size_t size, const plinx_stream *stream, const plinx_error &error);

} // namespace tree_events

#endif

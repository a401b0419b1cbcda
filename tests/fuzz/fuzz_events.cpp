/* Text -> stream -> event listing: the reader and the event writer must
 * survive any input without crashing, leaking or reading out of bounds,
 * and the tree must hold the parser's own events and fail where the parser
 * fails (the composer builds most nodes straight from the scanner's tokens,
 * and reads "key: value" lines on a quick path of the scanner). */
#include <stdlib.h>

#include "fuzz_input.h"
#include "tree_events.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > UINT32_MAX) return 0;
    const char *text = reinterpret_cast<const char *>(data);
    plinx_error error = {};
    plinx_stream *stream = plinx_parse_stream(text, (uint32_t)size, nullptr, &error);
    if (!tree_events::fails_like_parser(text, size, stream, error))
        report("the tree's parse and the parser's fail differently", stream ? "tree: read" : error.message, "");
    if (!stream) return 0;
    size_t len = 0;
    free(plinx_stream_events(stream, 0, &len));
    free(plinx_stream_events(stream, 1, &len));
    if (!tree_events::tree_holds_parser_events(text, size, stream))
        report("the tree differs from the parser's events", listing_of(stream), "");
    plinx_stream_free(stream);
    return 0;
}

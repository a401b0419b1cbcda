/* Text -> stream -> event listing: the reader and the event writer must
 * survive any input without crashing, leaking or reading out of bounds,
 * and the tree must hold the parser's own events (the composer builds most
 * nodes of block collections straight from the scanner's tokens). */
#include <stdlib.h>

#include "fuzz_input.h"
#include "tree_events.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    plinx_stream *stream = fuzz_parse(data, size);
    if (!stream) return 0;
    size_t len = 0;
    free(plinx_stream_events(stream, 0, &len));
    free(plinx_stream_events(stream, 1, &len));
    if (!tree_events::tree_holds_parser_events(reinterpret_cast<const char *>(data), size, stream))
        report("the tree differs from the parser's events", listing_of(stream), "");
    plinx_stream_free(stream);
    return 0;
}

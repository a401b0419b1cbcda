/* Text -> stream -> JSON, compact and indented. */
#include <stdlib.h>

#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    plinx_stream *stream = fuzz_parse(data, size);
    if (!stream) return 0;
    size_t len = 0;
    // Indent 0 is the compact form and 2 the indented one; both texts are freed unread, so only
    // crashes or sanitizer reports count.
    free(plinx_stream_json(stream, 0, &len));
    free(plinx_stream_json(stream, 2, &len));
    plinx_stream_free(stream);
    return 0;
}

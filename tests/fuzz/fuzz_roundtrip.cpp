/* Text -> stream -> YAML -> stream again: whatever the emitter writes must
 * read back, holding the same events once styles and markers are set aside.
 * A difference is a writer fault, reported as a crash. */
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "event_compare.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    plinx_stream *stream = fuzz_parse(data, size);
    if (!stream) return 0;
    size_t len = 0;
    char *yaml = plinx_stream_emit(stream, &len);
    if (!yaml) {
        plinx_stream_free(stream);
        return 0;
    }
    plinx_error err = {};
    plinx_stream *again = plinx_parse_stream(yaml, (uint32_t)len, nullptr, &err);
    std::string original = listing_of(stream);
    if (!again) report(err.message, std::string((const char *)data, size), std::string(yaml, len));
    std::string reread = listing_of(again);
    if (!same_content(original, reread)) report("events differ", original, reread);
    plinx_stream_free(again);
    free(yaml);
    plinx_stream_free(stream);
    return 0;
}

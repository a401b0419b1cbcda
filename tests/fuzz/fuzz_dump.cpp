/* Text -> stream -> dumped YAML -> stream again: whatever the dumper writes
 * must read back with the same events and the same scalar styles (text
 * beyond printable ASCII may come back double-quoted, plain text from a
 * flow collection quoted); collection styles and
 * document markers are set aside. Dumped again, the dumped text must
 * come out unchanged. A difference is a dumper fault, reported as a
 * crash. plinx_dump of each document must not fail where
 * the stream dump did not. */
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "event_compare.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    plinx_stream *stream = fuzz_parse(data, size);
    if (!stream) return 0;
    size_t len = 0;
    char *yaml = plinx_stream_dump(stream, &len);
    if (!yaml) {
        plinx_stream_free(stream);
        return 0;
    }
    for (uint32_t i = 0; i < stream->count; i++) {
        char *one = plinx_dump(stream->docs[i], nullptr);
        if (!one) report("plinx_dump failed", std::string((const char *)data, size), std::string(yaml, len));
        free(one);
    }
    plinx_error err = {};
    plinx_stream *again = plinx_parse_stream(yaml, (uint32_t)len, nullptr, &err);
    std::string original = listing_of(stream);
    if (!again) report(err.message, std::string((const char *)data, size), std::string(yaml, len));
    std::string reread = listing_of(again);
    if (!same_content_styles_kept(original, reread))
        report("events differ", original + "\n--- dumped\n" + std::string(yaml, len), reread);
    size_t again_len = 0;
    char *again_yaml = plinx_stream_dump(again, &again_len);
    if (!again_yaml || std::string(again_yaml, again_len) != std::string(yaml, len))
        report("dumping the dumped text changes it", std::string(yaml, len),
               again_yaml ? std::string(again_yaml, again_len) : std::string("(failed)"));
    free(again_yaml);
    plinx_stream_free(again);
    free(yaml);
    plinx_stream_free(stream);
    return 0;
}

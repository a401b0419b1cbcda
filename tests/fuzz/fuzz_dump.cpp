/* Text -> stream -> dumped YAML -> stream again: whatever the dumper writes
 * must read back with the same events and the same scalar styles (text
 * beyond printable ASCII may come back double-quoted); collection styles and
 * document markers are set aside. A difference is a dumper fault,
 * reported as a crash. plinx_dump of each document must not fail where
 * the stream dump did not. */
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "event_compare.h"
#include "fuzz_input.h"

namespace {

std::string listing_of(const plinx_stream *stream) {
    size_t len = 0;
    char *text = plinx_stream_events(stream, 0, &len);
    if (!text) return std::string();
    std::string out(text, len);
    free(text);
    return out;
}

[[noreturn]] void report(const char *what, const std::string &a, const std::string &b) {
    fprintf(stderr, "%s\n--- first\n%s\n--- second\n%s\n", what, a.c_str(), b.c_str());
    abort();
}

}  // namespace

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
    plinx_stream_free(again);
    free(yaml);
    plinx_stream_free(stream);
    return 0;
}

/* Text -> a reader reused across inputs: each parse into it must read
 * what a one-off parse reads (or fail alike), whatever earlier inputs
 * left in its memory, and its resets and failures must leak nothing. */
#include <stdlib.h>
#include <string.h>

#include "fuzz_input.h"

namespace {

/* The event listing of a stream, or null when there is none. */
char *listing(const plinx_stream *stream) { return stream ? plinx_stream_events(stream, 0, nullptr) : nullptr; }

/* One reader for the whole run, as a long-lived program keeps it. */
plinx_doc_reader *shared_reader() {
    static plinx_doc_reader *reader = plinx_reader_new();
    return reader;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    plinx_doc_reader *reader = shared_reader();
    if (!reader || size > UINT32_MAX) return 0;
    const char *text = reinterpret_cast<const char *>(data);
    plinx_stream *expected = fuzz_parse(data, size);
    plinx_error error = {};
    plinx_stream *got = plinx_reader_parse_stream(reader, text, size, nullptr, &error);
    if ((expected == nullptr) != (got == nullptr)) abort();
    char *a = listing(expected), *b = listing(got);
    if ((a == nullptr) != (b == nullptr) || (a && strcmp(a, b) != 0)) abort();
    free(a);
    free(b);
    plinx_stream_free(expected);
    /* Now and then a second parse before the reset: it must take memory
     * of its own, not that of the first. */
    if (size > 0 && data[0] % 4 == 0) {
        plinx_doc *first = plinx_reader_parse(reader, text, size, nullptr, &error);
        if (first && first->root && got && got->count > 0 && first->root == got->docs[0]->root) abort();
    }
    plinx_reader_reset(reader);
    return 0;
}

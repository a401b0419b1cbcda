/* Scan formats against the documents of the YAML test suite. The first
 * byte chooses a document; the rest is the format. Every argument is a
 * heap buffer of exactly the width its directive gives (16 bytes at
 * least), so a byte written past the width is caught by the address
 * sanitizer or by the guard pattern, and a format that is refused must
 * leave every buffer untouched. */
#include <stdlib.h>
#include <string.h>

#include <string>

#include "fuzz_docs.h"
#include "plinx.h"

namespace {

const size_t kArgs = 24;
const size_t kSmallest = 16;        /* room for any non-text target */
const uint64_t kLargestWidth = 4096; /* wider formats are not tried */
const unsigned char kGuard = 0xA5;

struct target {
    unsigned char *bytes;
    size_t size;
    size_t width; /* the bytes the directive may write */
};

/* The width written after each "%" of the format, 0 when there is none;
 * false when the format is too wide or has too many conversions to try. */
bool directive_widths(const std::string &format, target *targets, size_t *count) {
    *count = 0;
    for (size_t i = 0; i < format.size(); i++) {
        if (format[i] != '%') continue;
        if (*count == kArgs) return false;
        uint64_t width = 0;
        for (size_t j = i + 1; j < format.size() && format[j] >= '0' && format[j] <= '9'; j++) {
            width = width * 10 + (uint64_t)(format[j] - '0');
            if (width > kLargestWidth) return false;
        }
        targets[(*count)++].width = (size_t)width;
    }
    return true;
}

bool untouched(const target &t, size_t from) {
    for (size_t k = from; k < t.size; k++)
        if (t.bytes[k] != kGuard) return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_corpus *corpus = fuzz_documents();
    if (size < 1 || corpus->docs.empty()) return 0;
    plinx_doc *doc = corpus->docs[data[0] % corpus->docs.size()];
    std::string format(reinterpret_cast<const char *>(data + 1), size - 1);
    format = format.c_str(); /* the format ends at a NUL byte */

    target t[kArgs] = {};
    size_t count = 0;
    if (!directive_widths(format, t, &count)) return 0;
    for (size_t i = 0; i < kArgs; i++) {
        /* a width of 0 is refused; the buffer is then the smallest */
        t[i].size = t[i].width > kSmallest ? t[i].width : kSmallest;
        if (i >= count) t[i].width = 0;
        t[i].bytes = (unsigned char *)malloc(t[i].size);
        memset(t[i].bytes, kGuard, t[i].size);
    }
#define A(i) (void *)t[i].bytes
    int stored = plinx_scanf(doc, format.c_str(), A(0), A(1), A(2), A(3), A(4), A(5), A(6), A(7), A(8), A(9),
                             A(10), A(11), A(12), A(13), A(14), A(15), A(16), A(17), A(18), A(19), A(20), A(21),
                             A(22), A(23));
#undef A
    if (stored > (int)count) abort();
    for (size_t i = 0; i < kArgs; i++) {
        /* nothing at all for a refused format or past the directives;
         * text never past its width (other targets are 8 bytes at most) */
        size_t limit = stored < 0 || i >= count ? 0 : t[i].width > 8 ? t[i].width : 8;
        if (!untouched(t[i], limit)) abort();
        free(t[i].bytes);
    }
    return 0;
}

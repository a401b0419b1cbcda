/* YAML 1.1 typing: every text that plinx_text_kind_11 calls a number is
 * rewritten by plinx_text_number_11 into text that the core readers take
 * whole, within the room the header promises; nothing else is. */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "plinx.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const char *text = reinterpret_cast<const char *>(data);
    plinx_kind kind = plinx_text_kind_11(text, size);
    bool value;
    if ((kind == PLINX_KIND_BOOL) != plinx_text_bool_11(text, size, &value)) abort();
    (void)plinx_text_is_timestamp_11(text, size);
    std::vector<char> out(size + 3);
    size_t n = plinx_text_number_11(text, size, out.data(), out.size());
    bool number = kind == PLINX_KIND_INT || kind == PLINX_KIND_FLOAT;
    if (!number) {
        if (n != 0) abort();
        return 0;
    }
    if (n == 0) {
        /* only a base-60 text past the bound may fail */
        if (size <= PLINX_BASE60_MAX_TEXT || !memchr(text, ':', size)) abort();
        return 0;
    }
    const char *s = out.data();
    if (s[n] != '\0' || strlen(s) != n) abort();
    if (kind == PLINX_KIND_INT) {
        plinx_int_parts parts;
        if (!plinx_read_int(s, s + n, &parts)) abort();
    } else if (plinx_text_kind(s, n) != PLINX_KIND_FLOAT && plinx_text_kind(s, n) != PLINX_KIND_INT) {
        /* "1." and ".5" are core floats; "1.e+3" too */
        abort();
    }
    return 0;
}

/*
 * Input encodings: finds whether a text is UTF-8, UTF-16 or UTF-32 and
 * converts the last two to UTF-8, which is all the scanner reads.
 */
#include <stdlib.h>
#include <string.h>

#include "plinx_reader_internal.h"

namespace {

bool is_utf16(plinx_encoding e) { return e == PLINX_ENCODING_UTF16LE || e == PLINX_ENCODING_UTF16BE; }

/* One code unit of `width` bytes at `p`. */
uint32_t read_unit(const unsigned char *p, plinx_encoding e) {
    switch (e) {
    case PLINX_ENCODING_UTF16LE: return (uint32_t)p[0] | (uint32_t)p[1] << 8;
    case PLINX_ENCODING_UTF16BE: return (uint32_t)p[0] << 8 | (uint32_t)p[1];
    case PLINX_ENCODING_UTF32LE:
        return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
    default: return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | (uint32_t)p[3];
    }
}

bool is_high_surrogate(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low_surrogate(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

/* Line and column of the converted text so far, counted as the scanner
 * counts them (CR LF is one break; columns in UTF-8 bytes), so that an
 * error here points where the reader would. */
struct position {
    uint32_t line = 1;
    uint32_t column = 1;
    bool after_cr = false;

    void step(uint32_t cp, size_t bytes) {
        if (cp == '\n' && after_cr) {
            after_cr = false;
            return;
        }
        after_cr = cp == '\r';
        if (cp == '\n' || cp == '\r') {
            line++;
            column = 1;
        } else {
            column += (uint32_t)bytes;
        }
    }
};

void report(plinx_error *error, uint32_t code, const position *at, const char *message) {
    if (!error) return;
    error->code = code;
    if (at) {
        error->span.line = at->line;
        error->span.column = at->column;
    }
    plinx_strlcpy(error->message, message, sizeof error->message);
}

}  // namespace

namespace plinx_reader {

bool transcode_to_utf8(const char *text, size_t len, plinx_encoding encoding, char **out, size_t *out_len,
                       plinx_error *error) {
    *out = nullptr;
    *out_len = 0;
    const size_t width = is_utf16(encoding) ? 2 : 4;
    const char *invalid = width == 2 ? "Invalid UTF-16 sequence" : "Invalid UTF-32 sequence";
    /* A UTF-16 unit becomes at most 3 bytes and a pair at most 4; a UTF-32
     * unit at most 4: never more than one and a half times the input. */
    size_t cap = len / 2 * 3 + 1;
    char *utf8 = static_cast<char *>(malloc(cap));
    if (!utf8) {
        report(error, PLINX_ERR_NOMEM, nullptr, "Out of memory");
        return false;
    }
    const unsigned char *in = reinterpret_cast<const unsigned char *>(text);
    size_t used = 0;
    position at;
    for (size_t i = 0; i < len;) {
        if (len - i < width) {
            report(error, PLINX_ERR_SYNTAX, &at, invalid);
            free(utf8);
            return false;
        }
        uint32_t cp = read_unit(in + i, encoding);
        i += width;
        if (width == 2 && is_high_surrogate(cp) && len - i >= 2 && is_low_surrogate(read_unit(in + i, encoding))) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (read_unit(in + i, encoding) - 0xDC00);
            i += 2;
        }
        /* Surrogates left over and values past U+10FFFF encode nothing. */
        size_t n = cp <= 0x10FFFF ? plinx_utf8_encode((int32_t)cp, utf8 + used) : 0;
        if (n == 0) {
            report(error, PLINX_ERR_SYNTAX, &at, invalid);
            free(utf8);
            return false;
        }
        /* A byte order mark as the first character is no content. */
        if (i == width && cp == 0xFEFF) continue;
        used += n;
        at.step(cp, n);
    }
    if ((uint64_t)used > UINT32_MAX) {
        report(error, PLINX_ERR_SYNTAX, nullptr, "Input larger than 4294967295 bytes");
        free(utf8);
        return false;
    }
    utf8[used] = '\0';
    *out = utf8;
    *out_len = used;
    return true;
}

}  // namespace plinx_reader

extern "C" plinx_encoding plinx_detect_encoding(const char *bytes, size_t len) {
    if (!bytes || len < 2) return PLINX_ENCODING_UTF8;
    const unsigned char *b = reinterpret_cast<const unsigned char *>(bytes);
    if (len >= 4) {
        if (b[0] == 0 && b[1] == 0 && b[2] == 0xFE && b[3] == 0xFF) return PLINX_ENCODING_UTF32BE;
        if (b[0] == 0 && b[1] == 0 && b[2] == 0) return PLINX_ENCODING_UTF32BE;
        if (b[0] == 0xFF && b[1] == 0xFE && b[2] == 0 && b[3] == 0) return PLINX_ENCODING_UTF32LE;
        if (b[1] == 0 && b[2] == 0 && b[3] == 0) return PLINX_ENCODING_UTF32LE;
    }
    if (b[0] == 0xFE && b[1] == 0xFF) return PLINX_ENCODING_UTF16BE;
    if (b[0] == 0) return PLINX_ENCODING_UTF16BE;
    if (b[0] == 0xFF && b[1] == 0xFE) return PLINX_ENCODING_UTF16LE;
    if (b[1] == 0) return PLINX_ENCODING_UTF16LE;
    return PLINX_ENCODING_UTF8;
}

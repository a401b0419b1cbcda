/* UTF-8, YAML character classes, double-quoted escapes and bounded string
 * helpers. Everything here is stateless; only the strdup family allocates
 * and only the string helpers touch errno. */
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "plinx_internal.h"

using namespace plinx_core;

namespace plinx_core {
const char kUpperHexDigits[] = "0123456789ABCDEF";

// Writes a backslash, the letter and exactly `digits` uppercase hex digits into out, with no
// terminating NUL, and returns 2 + digits. The caller must supply that many bytes. For example,
// 0xE9 with 'x' and 2 digits gives the four bytes "\xE9".
size_t write_hex_escape(uint32_t value, char letter, size_t digits, char *out) {
    out[0] = '\\';
    out[1] = letter;
    for (size_t i = 0; i < digits; i++) {
        // Fills the digits from the right, one nibble per step. For 0xE9, i = 0 puts '9' at
        // out[3], then i = 1 puts 'E' at out[2]; bits above the last digit are dropped.
        out[2 + digits - 1 - i] = kUpperHexDigits[value & 0xF];
        value >>= 4;
    }
    return 2 + digits;
}
} // namespace plinx_core

namespace {

/* Sequence length by the lead byte's top five bits (lead >> 3). */
const unsigned char utf8_length_by_top_bits[32] = {
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, /* 0x00-0x7F */
    0, 0, 0, 0, 0, 0, 0, 0,                         /* 0x80-0xBF */
    2, 2, 2, 2,                                     /* 0xC0-0xDF */
    3, 3,                                           /* 0xE0-0xEF */
    4,                                              /* 0xF0-0xF7 */
    0,                                              /* 0xF8-0xFF */
};

// Continuation bytes have the form 10xxxxxx.
bool is_continuation_byte(unsigned char b) { return (b & 0xC0) == 0x80; }

bool is_surrogate(int32_t cp) { return cp >= 0xD800 && cp <= 0xDFFF; }

/* The smallest value each sequence length may carry; anything below is an
 * overlong form that would let one character hide behind another. */
int32_t smallest_value_for_length(size_t n) {
    // Lengths other than 2 and 3 fall to the default, so a 4-byte sequence must carry at least
    // 0x10000. The pair C0 80 decodes to 0, which is below 0x80, and is rejected.
    switch (n) {
    case 2: return 0x80;
    case 3: return 0x800;
    default: return 0x10000;
    }
}

/* Reads exactly `digits` hex digits; false if any is not one. */
bool read_hex_digits(const char *p, size_t digits, uint32_t *out) {
    // The caller must make `digits` bytes readable at p. On the first byte that is not a hex digit
    // the function returns false and leaves *out untouched.
    uint32_t v = 0;
    for (size_t i = 0; i < digits; i++) {
        unsigned d = digit_value((unsigned char)p[i]);
        if (d >= 16) return false;
        v = (v << 4) | (uint32_t)d;
    }
    *out = v;
    return true;
}

/* The one-letter escapes shared by reading and writing. */
struct short_escape {
    char letter;
    int32_t cp;
};

// Searched linearly by both plinx_parse_escape (by letter) and plinx_write_escape (by code point).
// Each letter and each code point appears once, so either lookup has one answer; for example 0x0A
// is written as "\n".
const short_escape short_escapes[] = {
    {'0', 0x00},   {'a', 0x07},    {'b', 0x08},    {'t', 0x09},   {'n', 0x0A},
    {'v', 0x0B},   {'f', 0x0C},    {'r', 0x0D},    {'e', 0x1B},   {'"', 0x22},
    {'\\', 0x5C},  {'N', 0x85},    {'_', 0xA0},    {'L', 0x2028}, {'P', 0x2029},
};

/* Letters accepted after a backslash on input only: the writer never needs
 * them because space and "/" are written as themselves. */
int32_t read_only_escape(char letter) {
    if (letter == ' ') return 0x20;
    if (letter == '/') return 0x2F;
    return PLINX_CP_INVALID;
}

bool is_uri_punctuation(int32_t cp) {
    switch (cp) {
    case '-': case '!': case '#': case '$': case '%': case '&': case '\'':
    case '(': case ')': case '*': case '+': case ',': case '.': case '/':
    case ':': case ';': case '=': case '?': case '@': case '[': case ']':
    case '_': case '~':
        return true;
    default:
        return false;
    }
}

bool is_ascii_alnum(int32_t cp) {
    return (cp >= '0' && cp <= '9') || (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z');
}

} // namespace

extern "C" {

/* ---------------------------------------------------------------- UTF-8 */

size_t plinx_utf8_len(unsigned char lead) { return utf8_length_by_top_bits[lead >> 3]; }

// Returns the number of bytes consumed, or 0 on any failure, with *cp then left as
// PLINX_CP_INVALID. A null cp is allowed and is written to scratch. Failure covers a bad lead
// byte, too few bytes, a missing continuation byte, an overlong form, a value above 0x10FFFF and a
// surrogate.
size_t plinx_utf8_decode(const char *bytes, size_t avail, int32_t *cp) {
    int32_t scratch;
    if (!cp) cp = &scratch;
    *cp = PLINX_CP_INVALID;
    if (!bytes || avail == 0) return 0;
    const unsigned char *s = (const unsigned char *)bytes;
    if (s[0] < 0x80) {
        *cp = s[0];
        return 1;
    }
    size_t n = plinx_utf8_len(s[0]);
    if (n == 0 || avail < n) return 0;
    // Indexed by sequence length, this keeps the payload bits of the lead byte. For C3 A9: 0x03 <<
    // 6 | 0x29 = 0xE9.
    static const unsigned char lead_payload_mask[5] = {0, 0, 0x1F, 0x0F, 0x07};
    int32_t v = s[0] & lead_payload_mask[n];
    for (size_t i = 1; i < n; i++) {
        if (!is_continuation_byte(s[i])) return 0;
        v = (v << 6) | (s[i] & 0x3F);
    }
    // ED A0 80 decodes to 0xD800, a surrogate, and so fails here even though its bytes are well
    // formed.
    if (v < smallest_value_for_length(n) || v > 0x10FFFF || is_surrogate(v)) return 0;
    *cp = v;
    return n;
}

size_t plinx_utf8_encode(int32_t cp, char *out) {
    // Writes nothing and returns 0 for negative values, values above 0x10FFFF and surrogates;
    // otherwise out needs room for up to 4 bytes.
    if (!out || cp < 0 || cp > 0x10FFFF || is_surrogate(cp)) return 0;
    uint32_t v = (uint32_t)cp;
    if (v < 0x80) {
        out[0] = (char)v;
        return 1;
    }
    if (v < 0x800) {
        out[0] = (char)(0xC0 | (v >> 6));
        out[1] = (char)(0x80 | (v & 0x3F));
        return 2;
    }
    if (v < 0x10000) {
        out[0] = (char)(0xE0 | (v >> 12));
        out[1] = (char)(0x80 | ((v >> 6) & 0x3F));
        out[2] = (char)(0x80 | (v & 0x3F));
        return 3;
    }
    out[0] = (char)(0xF0 | (v >> 18));
    out[1] = (char)(0x80 | ((v >> 12) & 0x3F));
    out[2] = (char)(0x80 | ((v >> 6) & 0x3F));
    out[3] = (char)(0x80 | (v & 0x3F));
    return 4;
}

bool plinx_utf8_valid(const char *bytes, size_t len) {
    // An empty range is valid even when bytes is null. ASCII bytes below are skipped without a
    // decode call.
    if (len == 0) return true;
    if (!bytes) return false;
    size_t i = 0;
    while (i < len) {
        if ((unsigned char)bytes[i] < 0x80) {
            i++;
            continue;
        }
        int32_t cp;
        size_t n = plinx_utf8_decode(bytes + i, len - i, &cp);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

/* ------------------------------------------------------ character classes */

bool plinx_is_printable(int32_t cp) {
    // Allows tab, LF, CR, visible ASCII and NEL, then ranges that leave out C1 controls,
    // surrogates, and 0xFFFE and 0xFFFF.
    return cp == 0x09 || cp == 0x0A || cp == 0x0D || (cp >= 0x20 && cp <= 0x7E) || cp == 0x85 ||
           (cp >= 0xA0 && cp <= 0xD7FF) || (cp >= 0xE000 && cp <= 0xFFFD) ||
           (cp >= 0x10000 && cp <= 0x10FFFF);
}

bool plinx_is_json(int32_t cp) { return cp == 0x09 || (cp >= 0x20 && cp <= 0x10FFFF); }

bool plinx_is_nb_char(int32_t cp) {
    // Printable characters minus line breaks and the byte order mark.
    return cp != 0x0A && cp != 0x0D && cp != 0xFEFF && plinx_is_printable(cp);
}

bool plinx_is_uri_char(int32_t cp) { return is_ascii_alnum(cp) || is_uri_punctuation(cp); }

bool plinx_is_tag_char(int32_t cp) {
    // Tag characters are URI characters without '!' and the flow indicators ',', '[' and ']'.
    return cp != '!' && cp != ',' && cp != '[' && cp != ']' && plinx_is_uri_char(cp);
}

/* --------------------------------------------------------------- escapes */

int32_t plinx_parse_escape(const char *p, size_t avail, size_t *len) {
    // p points just after the backslash. *len receives how many bytes after it were used, and
    // stays 0 when the escape is invalid. For example, "x41" gives 0x41 with *len = 3.
    size_t scratch;
    if (!len) len = &scratch;
    *len = 0;
    if (!p || avail == 0) return PLINX_CP_INVALID;
    char letter = p[0];
    size_t digits = 0;
    switch (letter) {
    case 'x': digits = 2; break;
    case 'u': digits = 4; break;
    case 'U': digits = 8; break;
    default: break;
    }
    if (digits) {
        uint32_t v;
        // avail must cover the letter plus every hex digit; a short or non-hex run is rejected
        // before *len is set.
        if (avail < 1 + digits || !read_hex_digits(p + 1, digits, &v) || v > 0x10FFFF)
            return PLINX_CP_INVALID;
        *len = 1 + digits;
        return (int32_t)v;
    }
    for (const short_escape &e : short_escapes) {
        if (e.letter == letter) {
            *len = 1;
            return e.cp;
        }
    }
    int32_t cp = read_only_escape(letter);
    if (cp != PLINX_CP_INVALID) *len = 1;
    return cp;
}

size_t plinx_write_escape(int32_t cp, char *out, size_t size) {
    // Returns the bytes written (no NUL), or 0 when nothing is written. write_quoted then appends
    // the character's own bytes, so a 0 for a printable character means it is written as it
    // stands.
    if (!out || size < 2) return 0;
    for (const short_escape &e : short_escapes) {
        if (e.cp == cp) {
            out[0] = '\\';
            out[1] = e.letter;
            return 2;
        }
    }
    // Reached only when no short form matched; printable characters above 0x1F need no escape.
    if (cp > 0x1F && plinx_is_printable(cp)) return 0;
    /* Negative values are not code points; as unsigned they exceed every
     * short form and take the widest one, which shows all their bits. */
    uint32_t v = (uint32_t)cp;
    if (v <= 0xFF && size >= 4) return write_hex_escape((uint32_t)cp, 'x', 2, out);
    if (v <= 0xFFFF && size >= 6) return write_hex_escape((uint32_t)cp, 'u', 4, out);
    if (size >= 10) return write_hex_escape((uint32_t)cp, 'U', 8, out);
    return 0;
}

/* ------------------------------------------------------- string helpers */

char *plinx_strdup(const char *s) {
    // A null s sets EINVAL and an allocation failure sets ENOMEM; the caller frees the copy.
    if (!s) {
        errno = EINVAL;
        return nullptr;
    }
    size_t n = strlen(s);
    char *copy = (char *)malloc(n + 1);
    if (!copy) {
        errno = ENOMEM;
        return nullptr;
    }
    memcpy(copy, s, n + 1);
    return copy;
}

char *plinx_strndup(const char *s, size_t n) {
    if (!s) {
        errno = EINVAL;
        return nullptr;
    }
    // Copies at most n bytes, stopping at the first NUL, and always terminates the copy.
    size_t len = plinx_strnlen(s, n);
    char *copy = (char *)malloc(len + 1);
    if (!copy) {
        errno = ENOMEM;
        return nullptr;
    }
    memcpy(copy, s, len);
    copy[len] = '\0';
    return copy;
}

size_t plinx_strlcpy(char *dst, const char *src, size_t size) {
    // Returns strlen(src), so truncation shows as a result of size or more: "hello" into 4 bytes
    // leaves "hel" and returns 5. A null src leaves an empty string and returns 0.
    if (!dst || size == 0) {
        errno = EINVAL;
        return 0;
    }
    if (!src) {
        dst[0] = '\0';
        return 0;
    }
    size_t full = strlen(src);
    size_t copied = full < size - 1 ? full : size - 1;
    memcpy(dst, src, copied);
    dst[copied] = '\0';
    return full;
}

size_t plinx_strnlen(const char *s, size_t n) {
    // A null s counts as length 0.
    if (!s) return 0;
    size_t i = 0;
    while (i < n && s[i] != '\0') i++;
    return i;
}

} // extern "C"

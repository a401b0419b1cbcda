/* Digit accumulators, text-to-number conversions and the integer and float
 * recognisers of the core schema. Nothing here allocates; only the float
 * conversion touches errno. */
#include <errno.h>
#include <math.h>
#include <stdlib.h>

#include "plinx.h"

namespace {

const unsigned char not_a_digit = 255;

struct digit_table {
    unsigned char value[256];
    constexpr digit_table() : value() {
        for (int i = 0; i < 256; i++) value[i] = not_a_digit;
        for (int i = 0; i < 10; i++) value['0' + i] = (unsigned char)i;
        for (int i = 0; i < 6; i++) {
            value['A' + i] = (unsigned char)(10 + i);
            value['a' + i] = (unsigned char)(10 + i);
        }
    }
};

constexpr digit_table digits;

unsigned digit_value(char c) { return digits.value[(unsigned char)c]; }

bool is_digit_in_base(char c, unsigned base) { return digit_value(c) < base; }

bool is_decimal(char c) { return is_digit_in_base(c, 10); }

/* Consumes the whole run of base-`base` digits from *cursor up to `end`
 * (null: up to the first non-digit). On overflow the run is still eaten
 * so the caller can report where the number stopped. */
uint64_t accumulate(const char **cursor, const char *end, unsigned base, bool *overflow) {
    bool scratch;
    if (!overflow) overflow = &scratch;
    *overflow = false;
    if (!cursor || !*cursor) return 0;
    const char *p = *cursor;
    uint64_t value = 0;
    bool too_big = false;
    const uint64_t limit = UINT64_MAX / base;
    while ((!end || p < end) && is_digit_in_base(*p, base)) {
        uint64_t d = digit_value(*p);
        if (!too_big) {
            if (value > limit || value * base > UINT64_MAX - d)
                too_big = true;
            else
                value = value * base + d;
        }
        p++;
    }
    *cursor = p;
    *overflow = too_big;
    return too_big ? UINT64_MAX : value;
}

/* Length of the run of decimal digits starting at `p`, bounded by `end`. */
size_t decimal_run(const char *p, const char *end) {
    const char *q = p;
    while (q < end && is_decimal(*q)) q++;
    return (size_t)(q - p);
}

const char *skip_sign(const char *p, const char *end) {
    return (p < end && (*p == '+' || *p == '-')) ? p + 1 : p;
}

/* "0x"/"0o" prefix (either case) at `p`; the radix it selects, or 0. */
unsigned radix_prefix(const char *p, const char *end) {
    if (end - p < 2 || p[0] != '0') return 0;
    char letter = (char)(p[1] | 0x20);
    if (letter == 'x') return 16;
    if (letter == 'o') return 8;
    return 0;
}

} // namespace

extern "C" {

/* --------------------------------------------------------- accumulators */

uint64_t plinx_parse_u64(const char **cursor, bool *overflow) {
    return accumulate(cursor, nullptr, 10, overflow);
}

uint64_t plinx_parse_u64_n(const char **cursor, const char *end, bool *overflow) {
    if (!end) {
        if (overflow) *overflow = false;
        return 0;
    }
    return accumulate(cursor, end, 10, overflow);
}

uint64_t plinx_parse_hex64(const char **cursor, bool *overflow) {
    return accumulate(cursor, nullptr, 16, overflow);
}

uint64_t plinx_parse_oct64(const char **cursor, bool *overflow) {
    return accumulate(cursor, nullptr, 8, overflow);
}

/* ---------------------------------------------------------- conversions */

bool plinx_str_to_u64(const char *text, const char **end, uint64_t *value) {
    if (end) *end = text;
    if (!text || !value) return false;
    const char *p = text;
    unsigned base = 10;
    if (text[0] == '0' && ((text[1] | 0x20) == 'x' || (text[1] | 0x20) == 'o')) {
        base = (text[1] | 0x20) == 'x' ? 16 : 8;
        p = text + 2;
    }
    if (!is_digit_in_base(*p, base)) return false;
    bool overflow;
    uint64_t v = accumulate(&p, nullptr, base, &overflow);
    if (end) *end = p;
    if (overflow) return false;
    *value = v;
    return true;
}

bool plinx_str_to_i64(const char *text, const char **end, int64_t *value) {
    if (end) *end = text;
    if (!text || !value) return false;
    bool negative = text[0] == '-';
    const char *digits_start = (text[0] == '+' || negative) ? text + 1 : text;
    const char *stop = digits_start;
    uint64_t magnitude = 0;
    bool ok = plinx_str_to_u64(digits_start, &stop, &magnitude);
    if (stop == digits_start) return false; /* no number: end stays at the sign */
    if (end) *end = stop;
    if (!ok) return false;
    const uint64_t int64_magnitude_limit = (uint64_t)INT64_MAX + 1;
    if (negative) {
        if (magnitude > int64_magnitude_limit) return false;
        *value = magnitude == int64_magnitude_limit ? INT64_MIN : -(int64_t)magnitude;
    } else {
        if (magnitude >= int64_magnitude_limit) return false;
        *value = (int64_t)magnitude;
    }
    return true;
}

bool plinx_str_to_f64(const char *text, const char **end, double *value) {
    if (end) *end = text;
    if (!text || !value) return false;
    char *stop = nullptr;
    errno = 0;
    double v = strtod(text, &stop);
    if (end) *end = stop;
    if (stop == text) return false;
    /* ERANGE also flags underflow, but a value below the normal range has a
     * correctly rounded result (a subnormal, or zero), e.g. 5e-324, which is
     * a valid float and must not be refused. Only overflow fails. */
    if (errno != 0 && !(errno == ERANGE && fabs(v) < 1.0)) return false;
    *value = v;
    return true;
}

/* ----------------------------------------------------------- recognisers */

bool plinx_scan_int(const char *bytes, size_t len) {
    if (!bytes || len == 0) return false;
    const char *end = bytes + len;
    const char *p = skip_sign(bytes, end);
    unsigned base = radix_prefix(p, end);
    if (base) p += 2;
    else base = 10;
    if (p == end) return false;
    while (p < end && is_digit_in_base(*p, base)) p++;
    return p == end;
}

bool plinx_scan_float(const char *bytes, size_t len) {
    if (!bytes || len == 0) return false;
    const char *end = bytes + len;
    const char *p = skip_sign(bytes, end);
    size_t whole = decimal_run(p, end);
    p += whole;
    bool has_point = p < end && *p == '.';
    size_t fraction = 0;
    if (has_point) {
        p++;
        fraction = decimal_run(p, end);
        p += fraction;
    }
    if (whole == 0 && fraction == 0) return false;
    bool has_exponent = p < end && (*p == 'e' || *p == 'E');
    if (has_exponent) {
        p = skip_sign(p + 1, end);
        size_t exponent = decimal_run(p, end);
        if (exponent == 0) return false;
        p += exponent;
    }
    return p == end && (has_point || has_exponent);
}

} // extern "C"

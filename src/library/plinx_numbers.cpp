/* Numbers: digit accumulators, text-to-number conversions, the integer and
 * float grammars of the core schema, and the one reader and one writer of
 * floating-point text that every unit uses. Nothing here allocates, and
 * nothing depends on the C locale. */
#include <charconv>
#include <math.h>
#include <stdio.h>
#include <string.h>
#include <system_error>

#include "plinx_internal.h"

/* Floating-point text conversion comes from the standard library where it
 * has it (libstdc++ 11 and later), else from fast_float, which the R build
 * gets from RcppFastFloat and the CMake build from the system. Defining
 * PLINX_NO_CHARCONV builds the fallback on any toolchain, to test it. */
#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L && !defined(PLINX_NO_CHARCONV)
#define PLINX_FLOAT_CHARCONV 1
#else
#include "fast_float/fast_float.h"
#endif

using namespace plinx_core;

namespace {

bool is_digit_in_base(char c, unsigned base) { return digit_value((unsigned char)c) < base; }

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
        uint64_t d = digit_value((unsigned char)*p);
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
    while (q < end && is_digit((unsigned char)*q)) q++;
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

/* The unsigned number at [p, end): "0x" or "0o" and digits of that base,
 * or decimal digits. *stop is p when no number starts there, else just
 * after the digits (also on overflow, which fails). */
bool read_u64(const char *p, const char *end, const char **stop, uint64_t *value) {
    *stop = p;
    unsigned base = radix_prefix(p, end);
    const char *digits = base ? p + 2 : p;
    if (!base) base = 10;
    if (digits >= end || !is_digit_in_base(*digits, base)) return false;
    bool overflow;
    uint64_t v = accumulate(&digits, end, base, &overflow);
    *stop = digits;
    if (overflow) return false;
    *value = v;
    return true;
}

/* As read_u64 after an optional sign; *stop stays at p (before the sign)
 * when no number follows it. */
bool read_i64(const char *p, const char *end, const char **stop, int64_t *value) {
    *stop = p;
    bool negative = p < end && *p == '-';
    const char *digits = skip_sign(p, end);
    const char *after = digits;
    uint64_t magnitude = 0;
    bool ok = read_u64(digits, end, &after, &magnitude);
    if (after == digits) return false;
    *stop = after;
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

/* ------------------------------------------------------- float reading */

#ifdef PLINX_FLOAT_CHARCONV
/* Whether a decimal text that the standard conversion found out of range
 * is too large rather than too small: the decimal exponent of its first
 * significant digit says, as such texts lie beyond 1e308 or below 1e-323. */
bool beyond_largest(const char *p, const char *end) {
    int64_t magnitude = 0;
    bool significant = false, fraction = false;
    for (; p < end && *p != 'e' && *p != 'E'; p++) {
        if (*p == '.') {
            fraction = true;
        } else if (*p != '0' || significant) {
            significant = true;
            if (!fraction) magnitude++;
        } else if (fraction) {
            magnitude--;
        }
    }
    if (p < end) {
        p++;
        bool negative = p < end && *p == '-';
        p = skip_sign(p, end);
        bool overflow;
        uint64_t e = accumulate(&p, end, 10, &overflow);
        if (e > (uint64_t)1 << 40) e = (uint64_t)1 << 40;
        magnitude += negative ? -(int64_t)e : (int64_t)e;
    }
    return magnitude > 0;
}
#endif

/* The unsigned decimal at [p, end), which starts with a digit or ".". */
plinx_read_status read_unsigned_decimal(const char *p, const char *end, double *value,
                                        const char **stop) {
    double v = 0;
#ifdef PLINX_FLOAT_CHARCONV
    std::from_chars_result r = std::from_chars(p, end, v, std::chars_format::general);
    if (r.ec == std::errc::invalid_argument) return PLINX_READ_INVALID;
    *stop = r.ptr;
    if (r.ec == std::errc::result_out_of_range) {
        bool overflow = beyond_largest(p, r.ptr);
        *value = overflow ? HUGE_VAL : 0.0;
        return overflow ? PLINX_READ_RANGE : PLINX_READ_OK;
    }
#else
    fast_float::from_chars_result r = fast_float::from_chars(p, end, v);
    if (r.ec != std::errc() && r.ec != std::errc::result_out_of_range) return PLINX_READ_INVALID;
    *stop = r.ptr;
    /* fast_float stores infinity past the largest double and 0 below the
     * smallest subnormal, whether or not its version reports the range */
    if (isinf(v)) {
        *value = HUGE_VAL;
        return PLINX_READ_RANGE;
    }
#endif
    *value = v;
    return PLINX_READ_OK;
}

/* ------------------------------------------------------- float writing */

/* A finite non-negative double as its shortest significant digits (no
 * trailing zeros; "0" for zero) and the decimal exponent of the first. */
struct decimal_digits {
    char digits[24];
    int count;
    int exponent;
};

/* Reads the digits and exponent out of scientific text ("d.ddde+XX" or
 * "de-XX"); whatever stands for the decimal point is skipped. */
void take_scientific(const char *text, const char *end, decimal_digits *d) {
    d->count = 0;
    const char *p = text;
    for (; p < end && *p != 'e' && *p != 'E'; p++)
        if (is_digit((unsigned char)*p) && d->count < (int)sizeof d->digits) d->digits[d->count++] = *p;
    while (d->count > 1 && d->digits[d->count - 1] == '0') d->count--;
    d->exponent = 0;
    if (p < end) {
        p++;
        bool negative = p < end && *p == '-';
        p = skip_sign(p, end);
        bool overflow;
        int e = (int)accumulate(&p, end, 10, &overflow);
        d->exponent = negative ? -e : e;
    }
}

size_t lay_out(const decimal_digits &d, bool negative, char *out);

#ifdef PLINX_FLOAT_CHARCONV
void shortest_digits(double a, decimal_digits *d) {
    char text[40];
    std::to_chars_result r = std::to_chars(text, text + sizeof text, a, std::chars_format::scientific);
    take_scientific(text, r.ptr, d);
}
#else
/* Without a shortest-digits conversion: the first precision whose digits
 * read back as the value (17 digits always do). */
void shortest_digits(double a, decimal_digits *d) {
    for (int precision = 0; precision <= 16; precision++) {
        char text[48];
        int n = snprintf(text, sizeof text, "%.*e", precision, a);
        take_scientific(text, text + n, d);
        char again[PLINX_DOUBLE_TEXT_SIZE];
        size_t len = lay_out(*d, false, again);
        double back = 0;
        const char *stop = again;
        if (read_unsigned_decimal(again, again + len, &back, &stop) == PLINX_READ_OK && back == a)
            return;
    }
}
#endif

/* Positional for decimal exponents -4 to 15, where the text is no longer
 * than a reader of the exponent form must take in (16 digits before the
 * point, 4 zeros after it); exponent form outside, where positional text
 * would pad the digits with zeros that look significant. */
const int kLeastPositional = -4;
const int kMostPositional = 15;

size_t lay_out(const decimal_digits &d, bool negative, char *out) {
    size_t n = 0;
    if (negative) out[n++] = '-';
    int e = d.exponent;
    if (e >= kLeastPositional && e <= kMostPositional) {
        if (e < 0) {
            out[n++] = '0';
            out[n++] = '.';
            for (int z = -1; z > e; z--) out[n++] = '0';
            for (int k = 0; k < d.count; k++) out[n++] = d.digits[k];
            return n;
        }
        for (int k = 0; k <= e; k++) out[n++] = k < d.count ? d.digits[k] : '0';
        out[n++] = '.';
        if (d.count <= e + 1) out[n++] = '0';
        for (int k = e + 1; k < d.count; k++) out[n++] = d.digits[k];
        return n;
    }
    out[n++] = d.digits[0];
    out[n++] = '.';
    if (d.count == 1) out[n++] = '0';
    for (int k = 1; k < d.count; k++) out[n++] = d.digits[k];
    out[n++] = 'e';
    out[n++] = e < 0 ? '-' : '+';
    std::to_chars_result r = std::to_chars(out + n, out + n + 8, e < 0 ? -e : e);
    return (size_t)(r.ptr - out);
}

size_t copy_word(const char *word, char *out) {
    size_t n = strlen(word);
    memcpy(out, word, n);
    return n;
}

} // namespace

namespace plinx_core {

bool read_u64_range(const char *s, size_t n, uint64_t *value) {
    const char *stop = s;
    uint64_t v;
    if (!read_u64(s, s + n, &stop, &v) || stop != s + n) return false;
    *value = v;
    return true;
}

bool read_i64_range(const char *s, size_t n, int64_t *value) {
    const char *stop = s;
    int64_t v;
    if (!read_i64(s, s + n, &stop, &v) || stop != s + n) return false;
    *value = v;
    return true;
}

bool read_double_range(const char *s, size_t n, double *value) {
    const char *stop = s;
    double v;
    if (plinx_read_double(s, s + n, PLINX_READ_PLUS, &v, &stop) != PLINX_READ_OK || stop != s + n)
        return false;
    *value = v;
    return true;
}

bool float_word_value(const char *s, size_t n, double *value) {
    if (is_word_nocase(s, n, ".nan")) {
        uint64_t bits = 0x7FF8000000000000ULL; /* the quiet NaN, whatever the platform's NAN */
        memcpy(value, &bits, sizeof *value);
        return true;
    }
    if (is_word_nocase(s, n, ".inf") || is_word_nocase(s, n, "+.inf")) {
        *value = HUGE_VAL;
        return true;
    }
    if (is_word_nocase(s, n, "-.inf")) {
        *value = -HUGE_VAL;
        return true;
    }
    return false;
}

size_t write_i64(int64_t value, char *out) {
    return (size_t)(std::to_chars(out, out + 21, value).ptr - out);
}

size_t write_u64(uint64_t value, char *out) {
    return (size_t)(std::to_chars(out, out + 21, value).ptr - out);
}

} // namespace plinx_core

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
    const char *stop = text;
    bool ok = read_u64(text, text + strlen(text), &stop, value);
    if (end) *end = stop;
    return ok;
}

bool plinx_str_to_i64(const char *text, const char **end, int64_t *value) {
    if (end) *end = text;
    if (!text || !value) return false;
    const char *stop = text;
    bool ok = read_i64(text, text + strlen(text), &stop, value);
    if (end) *end = stop;
    return ok;
}

bool plinx_str_to_f64(const char *text, const char **end, double *value) {
    if (end) *end = text;
    if (!text || !value) return false;
    double v;
    plinx_read_status status = plinx_read_double(text, text + strlen(text), PLINX_READ_PLUS, &v, end);
    if (status != PLINX_READ_OK) return false;
    *value = v;
    return true;
}

plinx_read_status plinx_read_double(const char *first, const char *last, unsigned flags,
                                    double *value, const char **end) {
    if (end) *end = first;
    if (!first || !value || !last || last <= first) return PLINX_READ_INVALID;
    const char *p = first;
    bool negative = *p == '-';
    if (negative || (*p == '+' && (flags & PLINX_READ_PLUS))) p++;
    /* a digit or a point must follow: no second sign, no words */
    if (p == last || !(is_digit((unsigned char)*p) || *p == '.')) return PLINX_READ_INVALID;
    double v = 0;
    const char *stop = p;
    plinx_read_status status = read_unsigned_decimal(p, last, &v, &stop);
    if (status == PLINX_READ_INVALID) return status;
    *value = negative ? -v : v;
    if (end) *end = stop;
    return status;
}

size_t plinx_write_double(double value, char *out, size_t size) {
    char text[PLINX_DOUBLE_TEXT_SIZE];
    size_t n;
    if (isnan(value)) {
        n = copy_word(".nan", text);
    } else if (isinf(value)) {
        n = copy_word(value < 0 ? "-.inf" : ".inf", text);
    } else {
        decimal_digits d;
        shortest_digits(fabs(value), &d);
        n = lay_out(d, signbit(value) != 0, text);
    }
    if (!out || n >= size) return 0;
    memcpy(out, text, n);
    out[n] = '\0';
    return n;
}

bool plinx_read_int(const char *first, const char *last, plinx_int_parts *parts) {
    if (!first || !last || !parts || !plinx_scan_int(first, (size_t)(last - first))) return false;
    plinx_int_parts r;
    r.negative = *first == '-';
    const char *p = skip_sign(first, last);
    r.base = radix_prefix(p, last);
    if (r.base)
        p += 2;
    else
        r.base = 10;
    while (last - p > 1 && *p == '0') p++;
    r.digits = p;
    r.digit_count = (size_t)(last - p);
    r.magnitude = accumulate(&p, last, r.base, &r.overflow);
    *parts = r;
    return true;
}

size_t plinx_digits_to_decimal(const char *digits, size_t count, unsigned base, char *out,
                               size_t size) {
    if (!digits || !out || count == 0 || (base != 8 && base != 16)) return 0;
    /* Limbs of nine decimal digits, least significant first: a limb times
     * the base plus the carry stays below 2^40. */
    const uint32_t limb_base = 1000000000;
    size_t cap = count / 7 + 2;
    uint32_t *limbs = (uint32_t *)malloc(cap * sizeof *limbs);
    if (!limbs) return 0;
    size_t used = 1;
    limbs[0] = 0;
    for (size_t d = 0; d < count; d++) {
        uint64_t carry = digit_value((unsigned char)digits[d]);
        if (carry >= base) {
            free(limbs);
            return 0;
        }
        for (size_t i = 0; i < used; i++) {
            uint64_t t = (uint64_t)limbs[i] * base + carry;
            limbs[i] = (uint32_t)(t % limb_base);
            carry = t / limb_base;
        }
        while (carry != 0 && used < cap) {
            limbs[used++] = (uint32_t)(carry % limb_base);
            carry /= limb_base;
        }
    }
    size_t n = (size_t)(std::to_chars(out, out + (size ? size : 0), limbs[used - 1]).ptr - out);
    bool fits = n > 0 && size > n && size - n > 9 * (used - 1);
    for (size_t i = used - 1; fits && i-- > 0;) {
        char nine[10];
        size_t k = (size_t)(std::to_chars(nine, nine + sizeof nine, limbs[i]).ptr - nine);
        memset(out + n, '0', 9 - k);
        memcpy(out + n + 9 - k, nine, k);
        n += 9;
    }
    free(limbs);
    if (!fits) return 0;
    out[n] = '\0';
    return n;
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

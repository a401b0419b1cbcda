/*
 * Integer and float scalars as the R numbers that hold them exactly, or
 * under the big-integer policy of the call when no R number does.
 */
#include "kelvor_to_r.h"

#include <cstdio>
#include <cstring>

#include "fast_float/fast_float.h"

#define KELVOR_MAX_R_INT 2147483647ULL
#define KELVOR_MAX_EXACT_DOUBLE 9007199254740992ULL
#define KELVOR_MAX_RADIX_DIGITS 4096u
#define KELVOR_LIMB_BASE 1000000000ULL

static unsigned kelvor_digit_value(unsigned char c) {
    if (c >= '0' && c <= '9') return (unsigned)(c - '0');
    if (c >= 'a' && c <= 'f') return (unsigned)(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return (unsigned)(c - 'A' + 10);
    return 255u;
}

/* Decimal text to the nearest double, correctly rounded. */
static bool kelvor_read_double(const char *first, const char *last, bool allow_plus,
                               double *value, const char **stop) {
    fast_float::chars_format format = fast_float::chars_format::general;
    if (allow_plus) format = format | fast_float::chars_format::allow_leading_plus;
    fast_float::parse_options options(format);
    fast_float::from_chars_result result =
        fast_float::from_chars_advanced(first, last, *value, options);
    *stop = result.ptr;
    return result.ec == std::errc() || result.ec == std::errc::result_out_of_range;
}

static kelvor_scalar kelvor_big_integer(kelvor_convert_opts *options, const plinx_node *node,
                               const char *text, double nearest) {
    if (options->big_integers == KELVOR_BIGINT_DOUBLE) return kelvor_real_value(nearest);
    if (options->big_integers == KELVOR_BIGINT_ERROR)
        kelvor_stopf_at("precision", options->path, kelvor_node_pos(node),
                        "Integer %s cannot be represented exactly by an R numeric type; set "
                        "big_integers to \"bigint\" or \"double\".",
                        text);
    SEXP result = PROTECT(Rf_mkString(text));
    Rf_setAttrib(result, R_ClassSymbol, Rf_mkString("kelvor_bigint"));
    UNPROTECT(1);
    return kelvor_object_value(result);
}

/* Hexadecimal or octal digits (no leading zeros, at least one) as decimal
 * text in R_alloc memory, through base-10^9 limbs. All arithmetic is 64-bit:
 * a limb times the base plus the carry stays below 2^40. */
static char *kelvor_radix_to_decimal(const char *digits, size_t count, unsigned base,
                                     bool negative) {
    size_t cap = count / 7 + 2;
    uint32_t *limbs = (uint32_t *)R_alloc(cap, sizeof(uint32_t));
    size_t used = 1;
    limbs[0] = 0;
    for (size_t d = 0; d < count; d++) {
        uint64_t carry = kelvor_digit_value((unsigned char)digits[d]);
        for (size_t i = 0; i < used; i++) {
            uint64_t t = (uint64_t)limbs[i] * base + carry;
            limbs[i] = (uint32_t)(t % KELVOR_LIMB_BASE);
            carry = t / KELVOR_LIMB_BASE;
        }
        while (carry != 0 && used < cap) {
            limbs[used++] = (uint32_t)(carry % KELVOR_LIMB_BASE);
            carry /= KELVOR_LIMB_BASE;
        }
    }
    size_t size = 9 * used + 3;
    char *text = R_alloc(size, 1);
    int at = snprintf(text, size, "%s%u", negative ? "-" : "", limbs[used - 1]);
    for (size_t i = used - 1; i-- > 0;) at += snprintf(text + at, size - (size_t)at, "%09u", limbs[i]);
    return text;
}

kelvor_scalar kelvor_convert_int(const plinx_doc *doc, const plinx_node *node,
                               kelvor_convert_opts *options) {
    if (node->type != PLINX_NODE_SCALAR || !kelvor_has_text(doc) || node->value.len == 0)
        return kelvor_string_value(doc, node, options);
    const char *p = kelvor_raw(doc, node->value);
    const char *end = p + node->value.len;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        p++;
    }
    unsigned base = 10;
    if (end - p >= 2 && p[0] == '0') {
        if (p[1] == 'x' || p[1] == 'X') {
            base = 16;
            p += 2;
        } else if (p[1] == 'o' || p[1] == 'O') {
            base = 8;
            p += 2;
        }
    }
    if (p == end || *p == '-') return kelvor_string_value(doc, node, options);
    while (p < end && *p == '0') p++;
    const char *digits = p;
    uint64_t value = 0;
    bool overflow = false;
    for (; p < end; p++) {
        unsigned d = kelvor_digit_value((unsigned char)*p);
        if (d >= base) break;
        if (overflow) continue;
        if (value > (UINT64_MAX - d) / base)
            overflow = true;
        else
            value = value * base + d;
    }
    if (p != end) return kelvor_string_value(doc, node, options);

    if (!overflow) {
        if (value <= KELVOR_MAX_R_INT) return kelvor_int_value(negative ? -(int)value : (int)value);
        double x = (double)value;
        if (value <= KELVOR_MAX_EXACT_DOUBLE) return kelvor_real_value(negative ? -x : x);
        char text[32];
        snprintf(text, sizeof(text), "%s%llu", negative ? "-" : "", (unsigned long long)value);
        return kelvor_big_integer(options, node, text, negative ? -x : x);
    }

    size_t count = (size_t)(end - digits);
    char *text;
    if (base == 10) {
        text = R_alloc(count + 2, 1);
        size_t at = 0;
        if (negative) text[at++] = '-';
        memcpy(text + at, digits, count);
        text[at + count] = '\0';
    } else {
        if (count > KELVOR_MAX_RADIX_DIGITS)
            kelvor_stopf_at("limit_size", options->path, kelvor_node_pos(node),
                            "A base-%d integer literal of %.0f digits is longer than kelvor "
                            "converts (%u).",
                            (int)base, (double)count, KELVOR_MAX_RADIX_DIGITS);
        text = kelvor_radix_to_decimal(digits, count, base, negative);
    }
    double nearest = 0;
    const char *stop = NULL;
    kelvor_read_double(text, text + strlen(text), false, &nearest, &stop);
    return kelvor_big_integer(options, node, text, nearest);
}

static bool kelvor_ieq(const char *a, size_t len, const char *word) {
    size_t n = strlen(word);
    if (len != n) return false;
    for (size_t i = 0; i < n; i++) {
        unsigned char c = (unsigned char)a[i];
        if (c >= 'A' && c <= 'Z') c = (unsigned char)(c - 'A' + 'a');
        if (c != (unsigned char)word[i]) return false;
    }
    return true;
}

kelvor_scalar kelvor_convert_float(const plinx_doc *doc, const plinx_node *node,
                                 kelvor_convert_opts *options) {
    if (node->type != PLINX_NODE_SCALAR || !kelvor_has_text(doc) || node->value.len == 0)
        return kelvor_string_value(doc, node, options);
    const char *raw = kelvor_raw(doc, node->value);
    size_t len = node->value.len;
    if (kelvor_ieq(raw, len, ".nan")) return kelvor_real_value(R_NaN);
    if (kelvor_ieq(raw, len, ".inf") || kelvor_ieq(raw, len, "+.inf")) return kelvor_real_value(R_PosInf);
    if (kelvor_ieq(raw, len, "-.inf")) return kelvor_real_value(R_NegInf);
    const char *p = raw;
    const char *end = raw + len;
    if (*p == '+' || *p == '-') p++;
    if (p == end) return kelvor_string_value(doc, node, options);
    if ((*p >= '0' && *p <= '9') || *p == '.') {
        double value = 0;
        const char *stop = NULL;
        if (kelvor_read_double(raw, end, true, &value, &stop) && stop == end)
            return kelvor_real_value(value);
    }
    return kelvor_string_value(doc, node, options);
}

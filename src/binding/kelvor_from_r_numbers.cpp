/*
 * Numbers as YAML scalars: doubles in the fewest digits that read back as
 * the same value, and kelvor_bigint values as their decimal text.
 */
#include "kelvor_from_r.h"

#include <math.h>
#include <cstdio>
#include <cstring>

#include <charconv>

#include "fast_float/fast_float.h"

namespace {

bool reads_back_exactly(const char *text, size_t len, double value) {
    double back = 0;
    fast_float::from_chars_result r = fast_float::from_chars(text, text + len, back);
    return r.ec == std::errc() && r.ptr == text + len && back == value;
}

/* printf's "%.*g" of a finite value into buf (NUL-terminated); the
 * length, or -1 when it does not fit. std::to_chars gives the same text
 * several times faster, where the library has it. */
int format_general(double value, int precision, char *buf, size_t size) {
#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L
    if (size == 0) return -1;
    std::to_chars_result r =
        std::to_chars(buf, buf + size - 1, value, std::chars_format::general, precision);
    if (r.ec != std::errc()) return -1;
    *r.ptr = '\0';
    return (int)(r.ptr - buf);
#else
    return snprintf(buf, size, "%.*g", precision, value);
#endif
}

/* Significant digits, without trailing zeros, and the decimal exponent of
 * the first one. */
struct decimal_digits {
    char digits[24];
    int count;
    int exponent;
    bool negative;
};

const double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                               1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                               1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
const int kMostPowerOfTen = 22; /* the last power of ten a double holds exactly */
const double kFifteenDigits = 1e15;

/* A decimal of at most 15 significant digits with at most 22 decimals that
 * reads back as the value: m / 10^k with both exact doubles is the double
 * nearest to that decimal, so equality proves it. Most data (prices,
 * measures, scores) is such a decimal. False when none is found. */
bool short_decimal(double value, decimal_digits *d) {
    double a = fabs(value);
    for (int k = 0; k <= kMostPowerOfTen; k++) {
        double m = nearbyint(a * kPowersOfTen[k]);
        if (m >= kFifteenDigits) return false;
        if (m == 0 || m / kPowersOfTen[k] != a) continue;
        char text[24];
        std::to_chars_result r = std::to_chars(text, text + sizeof text, (uint64_t)m);
        int len = (int)(r.ptr - text);
        int count = len;
        while (count > 1 && text[count - 1] == '0') count--;
        memcpy(d->digits, text, (size_t)count);
        d->count = count;
        d->exponent = len - 1 - k;
        d->negative = value < 0;
        return true;
    }
    return false;
}

/* "%.15g" of a normal double that is a decimal of at most 15 significant
 * digits; -1 for any other value. Such a decimal lies within half a unit
 * in the last place of the value (2^-53 of it), far inside half a step of
 * the 15-digit grid (5e-15 of its leading power of ten), so it is also the
 * value rounded to 15 digits: this is the text the first, and far the most
 * common, step of format_double finds, without a printf of the exact
 * binary value and without the read-back. */
int format_g15_short_decimal(double value, char *buf, size_t size) {
    const int precision = 15;
    if (fpclassify(value) != FP_NORMAL) return -1;
    decimal_digits d;
    if (!short_decimal(value, &d)) return -1;
    char out[64];
    int len = 0;
    if (d.negative) out[len++] = '-';
    if (d.exponent >= -4 && d.exponent < precision) {
        if (d.exponent < 0) {
            out[len++] = '0';
            out[len++] = '.';
            for (int z = -1; z > d.exponent; z--) out[len++] = '0';
            for (int k = 0; k < d.count; k++) out[len++] = d.digits[k];
        } else {
            for (int k = 0; k <= d.exponent; k++) out[len++] = k < d.count ? d.digits[k] : '0';
            if (d.count > d.exponent + 1) {
                out[len++] = '.';
                for (int k = d.exponent + 1; k < d.count; k++) out[len++] = d.digits[k];
            }
        }
    } else {
        out[len++] = d.digits[0];
        if (d.count > 1) {
            out[len++] = '.';
            for (int k = 1; k < d.count; k++) out[len++] = d.digits[k];
        }
        int e = d.exponent < 0 ? -d.exponent : d.exponent;
        out[len++] = 'e';
        out[len++] = d.exponent < 0 ? '-' : '+';
        if (e < 10) out[len++] = '0';
        std::to_chars_result r = std::to_chars(out + len, out + sizeof out, e);
        len = (int)(r.ptr - out);
    }
    if ((size_t)len >= size) return -1;
    memcpy(buf, out, (size_t)len);
    buf[len] = '\0';
    return len;
}

/* "%.*g" with the first of 15, 16 or 17 significant digits that reads back
 * as the same double (17 when none does). */
int format_reading_back(double value, char *buf, size_t size) {
    int len = 0;
    for (int precision = 15; precision <= 17; precision++) {
        len = format_general(value, precision, buf, size);
        if (len > 0 && (size_t)len < size && reads_back_exactly(buf, (size_t)len, value)) break;
    }
    return len;
}

/* The shortest of 15, 16 or 17 significant digits that reads back as the
 * same double, always with a decimal point or an exponent so that it reads
 * back as a float. */
size_t format_double(double value, char *buf, size_t size) {
    int len = format_g15_short_decimal(value, buf, size);
    if (len < 0) len = format_reading_back(value, buf, size);
    if (len < 0 || (size_t)len >= size) return 0;
    for (int i = 0; i < len; i++)
        if (buf[i] == ',') buf[i] = '.'; /* a decimal comma of the locale */
    if (!strpbrk(buf, ".eE") && (size_t)len + 2 < size) {
        buf[len++] = '.';
        buf[len++] = '0';
        buf[len] = '\0';
    }
    return (size_t)len;
}

bool is_decimal_integer_text(const char *s) {
    if (*s == '+' || *s == '-') s++;
    if (!kelvor_is_digit(*s)) return false;
    while (kelvor_is_digit(*s)) s++;
    return *s == '\0';
}

} // namespace

plinx_node *kelvor_double_node(plinx_doc *doc, double value) {
    if (R_IsNA(value)) return kelvor_new_text(doc, "null", 4);
    if (ISNAN(value)) return kelvor_new_text(doc, ".nan", 4);
    if (value == R_PosInf) return kelvor_new_text(doc, ".inf", 4);
    if (value == R_NegInf) return kelvor_new_text(doc, "-.inf", 5);
    char buf[64];
    size_t len = format_double(value, buf, sizeof buf);
    return kelvor_new_text(doc, buf, len);
}

plinx_node *kelvor_bigint_node(plinx_doc *doc, SEXP x) {
    if (TYPEOF(x) != STRSXP || XLENGTH(x) != 1 || STRING_ELT(x, 0) == NA_STRING)
        kelvor_stopf("invalid_input", R_NilValue, "A kelvor_bigint must be a single non-NA string.");
    const char *text = CHAR(STRING_ELT(x, 0));
    if (!is_decimal_integer_text(text))
        kelvor_stopf("invalid_input", R_NilValue,
                     "A kelvor_bigint must hold a decimal integer; got '%s'.", text);
    return kelvor_new_text(doc, text, strlen(text));
}

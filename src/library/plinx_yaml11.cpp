/* YAML 1.1 typing of plain scalars: the boolean, null, integer, float and
 * timestamp forms that readers of YAML 1.1 resolve, and the rewriting of
 * a 1.1 number into the core schema's form with the same exact value.
 * Files written for 1.1 readers are read with these (in the R binding),
 * and writers quote strings that 1.1 readers would take for another type.
 * Nothing here allocates except the base-60 conversion. */
#include <stdio.h>

#include "plinx_internal.h"

using namespace plinx_core;

namespace {

/* The forms of a 1.1 number, as classify() finds them. */
enum number_form {
    NOT_A_NUMBER = 0,
    FORM_DECIMAL,    /* [-+]?(0|[1-9][0-9_]*) */
    FORM_OCTAL,      /* [-+]?0[0-7_]+ */
    FORM_HEX,        /* [-+]?0x[0-9a-fA-F_]+ */
    FORM_BINARY,     /* [-+]?0b[0-1_]+ */
    FORM_BASE60,     /* [-+]?[1-9][0-9_]*(:[0-5]?[0-9])+ */
    FORM_FLOAT,      /* [-+]?([0-9][0-9_]*)?\.[0-9_]*([eE][-+][0-9]+)? */
    FORM_BASE60_FLOAT, /* [-+]?[0-9][0-9_]*(:[0-5]?[0-9])+\.[0-9_]* */
    FORM_INF,        /* [-+]?\.(inf|Inf|INF) */
    FORM_NAN         /* \.(nan|NaN|NAN) */
};

/* A 1.1 number taken apart: the text after the sign, and for the forms
 * with parts, where they are. */
struct number_parts {
    number_form form;
    bool negative;
    const char *body;      /* after the sign */
    const char *end;
    const char *point;     /* floats: the ".", or null */
};

bool is_word_of(const char *s, size_t n, const char *const *words, size_t count) {
    for (size_t i = 0; i < count; i++)
        if (strlen(words[i]) == n && memcmp(words[i], s, n) == 0) return true;
    return false;
}

const char *const kTrueWords[] = {"y", "Y", "yes", "Yes", "YES", "true", "True", "TRUE", "on", "On", "ON"};
const char *const kFalseWords[] = {"n", "N", "no", "No", "NO", "false", "False", "FALSE", "off", "Off", "OFF"};
const char *const kNullWords[] = {"~", "null", "Null", "NULL"};
const char *const kInfWords[] = {".inf", ".Inf", ".INF"};
const char *const kNanWords[] = {".nan", ".NaN", ".NAN"};

template <size_t N>
bool in_list(const char *s, size_t n, const char *const (&words)[N]) {
    return is_word_of(s, n, words, N);
}

bool in_base(unsigned char c, unsigned base) { return digit_value(c) < base; }

/* The end of a run of digits of `base` and underscores at p; counts the
 * digits into *digits. */
const char *digit_run(const char *p, const char *end, unsigned base, size_t *digits) {
    size_t count = 0;
    for (; p < end && (*p == '_' || in_base((unsigned char)*p, base)); p++)
        if (*p != '_') count++;
    *digits = count;
    return p;
}

/* The end of the ":" groups of a base-60 number at p, each ":" and one
 * digit or two of which the first is 0 to 5; p itself when none is. */
const char *base60_groups(const char *p, const char *end) {
    const char *q = p;
    while (q < end && *q == ':') {
        const char *d = q + 1;
        if (end - d >= 2 && d[0] >= '0' && d[0] <= '5' && is_digit((unsigned char)d[1]))
            d += 2;
        else if (d < end && is_digit((unsigned char)*d))
            d += 1;
        else
            return p;
        q = d;
    }
    return q;
}

/* The rest of a float after its "." at p: a fraction of digits and
 * underscores and an exponent whose sign is required. True when that
 * reaches the end; *digits counts the fraction's digits. */
bool float_tail(const char *p, const char *end, bool exponent_allowed, size_t *digits) {
    p = digit_run(p + 1, end, 10, digits);
    if (p == end) return true;
    if (!exponent_allowed || (*p != 'e' && *p != 'E')) return false;
    p++;
    if (p == end || (*p != '+' && *p != '-')) return false;
    p++;
    size_t exponent = 0;
    while (p < end && is_digit((unsigned char)*p)) {
        p++;
        exponent++;
    }
    return p == end && exponent > 0;
}

number_parts classify(const char *s, size_t n) {
    number_parts r = {NOT_A_NUMBER, false, s, s + n, nullptr};
    if (!s || n == 0) return r;
    const char *end = s + n;
    if (in_list(s, n, kNanWords)) {
        r.form = FORM_NAN;
        return r;
    }
    const char *p = s;
    if (*p == '+' || *p == '-') {
        r.negative = *p == '-';
        p++;
    }
    r.body = p;
    if (p == end) return r;
    if (in_list(p, (size_t)(end - p), kInfWords)) {
        r.form = FORM_INF;
        return r;
    }
    size_t digits = 0;
    if (end - p >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'b')) {
        unsigned base = p[1] == 'x' ? 16 : 2;
        /* at least one digit: "0x_" has no value to read */
        if (digit_run(p + 2, end, base, &digits) == end && digits > 0)
            r.form = base == 16 ? FORM_HEX : FORM_BINARY;
        return r;
    }
    const char *q = is_digit((unsigned char)*p) ? digit_run(p, end, 10, &digits) : p;
    bool whole = q > p;
    if (q == end) {
        if (*p != '0' || q - p == 1)
            r.form = FORM_DECIMAL;
        else if (digit_run(p + 1, end, 8, &digits) == end)
            r.form = FORM_OCTAL;
        return r;
    }
    if (*q == '.') {
        size_t fraction = 0;
        /* at least one digit: "." and "._" are no numbers */
        if (float_tail(q, end, true, &fraction) && (whole || fraction > 0)) {
            r.form = FORM_FLOAT;
            r.point = q;
        }
        return r;
    }
    if (*q == ':' && whole) {
        const char *after = base60_groups(q, end);
        if (after == q) return r;
        if (after == end) {
            if (*p != '0') r.form = FORM_BASE60;
        } else if (*after == '.') {
            size_t fraction = 0;
            if (float_tail(after, end, false, &fraction)) {
                r.form = FORM_BASE60_FLOAT;
                r.point = after;
            }
        }
    }
    return r;
}

/* ------------------------------------------------------- writing values */

/* Output into a caller's buffer that remembers when it ran out. */
struct sink {
    char *out;
    size_t size;
    size_t n;
    bool full;
    void put(char c) {
        if (n + 1 < size)
            out[n++] = c;
        else
            full = true;
    }
    void put(const char *s) {
        while (*s) put(*s++);
    }
};

/* The digits of [p, end) without underscores. */
void put_digits(sink *o, const char *p, const char *end) {
    for (; p < end; p++)
        if (*p != '_') o->put(*p);
}

/* Binary digits as hexadecimal ones, most significant first. */
void put_binary_as_hex(sink *o, const char *p, const char *end) {
    size_t bits = 0;
    for (const char *q = p; q < end; q++)
        if (*q != '_') bits++;
    unsigned value = 0;
    size_t left = bits % 4 == 0 ? 4 : bits % 4; /* bits in the first hex digit */
    for (; p < end; p++) {
        if (*p == '_') continue;
        value = value * 2 + (unsigned)(*p - '0');
        if (--left == 0) {
            o->put(kUpperHexDigits[value]);
            value = 0;
            left = 4;
        }
    }
}

/* Decimal limbs of nine digits, least significant first, for base-60
 * values of any size. */
const uint32_t kLimbBase = 1000000000u;

struct limbs {
    uint32_t *items;
    size_t used;
    size_t cap;
    void times_plus(uint32_t factor, uint32_t addend) {
        uint64_t carry = addend;
        for (size_t i = 0; i < used; i++) {
            uint64_t t = (uint64_t)items[i] * factor + carry;
            items[i] = (uint32_t)(t % kLimbBase);
            carry = t / kLimbBase;
        }
        while (carry != 0 && used < cap) {
            items[used++] = (uint32_t)(carry % kLimbBase);
            carry /= kLimbBase;
        }
    }
};

/* The base-60 integer [p, end) ("190:20:30", underscores in its first
 * part) in decimal. False when memory runs out. */
bool put_base60(sink *o, const char *p, const char *end) {
    /* every input byte adds less than one decimal digit (a ":" and one or
     * two digits multiply by 60 and add), so (bytes / 9 + 2) limbs hold it */
    limbs v = {(uint32_t *)malloc(((size_t)(end - p) / 9 + 2) * sizeof(uint32_t)), 1,
               (size_t)(end - p) / 9 + 2};
    if (!v.items) return false;
    v.items[0] = 0;
    for (; p < end && *p != ':'; p++)
        if (*p != '_') v.times_plus(10, (uint32_t)(*p - '0'));
    while (p < end) {
        uint32_t group = 0;
        for (p++; p < end && *p != ':'; p++) group = group * 10 + (uint32_t)(*p - '0');
        v.times_plus(60, group);
    }
    char nine[16];
    snprintf(nine, sizeof nine, "%u", (unsigned)v.items[v.used - 1]);
    o->put(nine);
    for (size_t i = v.used - 1; i-- > 0;) {
        snprintf(nine, sizeof nine, "%09u", (unsigned)v.items[i]);
        o->put(nine);
    }
    free(v.items);
    return true;
}

/* ------------------------------------------------------------ timestamps */

/* Exactly `count` digits at *p, advancing it. */
bool digits_exactly(const char **p, const char *end, int count) {
    for (int i = 0; i < count; i++, (*p)++)
        if (*p >= end || !is_digit((unsigned char)**p)) return false;
    return true;
}

/* One or two digits at *p, advancing it. */
bool one_or_two_digits(const char **p, const char *end) {
    if (!digits_exactly(p, end, 1)) return false;
    if (*p < end && is_digit((unsigned char)**p)) (*p)++;
    return true;
}

/* The byte c at *p, stepped over. */
bool byte_is(const char **p, const char *end, char c) {
    if (*p >= end || **p != c) return false;
    (*p)++;
    return true;
}

const char *skip_blanks(const char *p, const char *end) {
    while (p < end && is_blank((unsigned char)*p)) p++;
    return p;
}

} // namespace

extern "C" {

plinx_kind plinx_text_kind_11(const char *bytes, size_t len) {
    if (!bytes) return PLINX_KIND_STR;
    if (len == 0 || in_list(bytes, len, kNullWords)) return PLINX_KIND_NULL;
    if (in_list(bytes, len, kTrueWords) || in_list(bytes, len, kFalseWords)) return PLINX_KIND_BOOL;
    switch (classify(bytes, len).form) {
    case NOT_A_NUMBER: return PLINX_KIND_STR;
    case FORM_DECIMAL:
    case FORM_OCTAL:
    case FORM_HEX:
    case FORM_BINARY:
    case FORM_BASE60: return PLINX_KIND_INT;
    default: return PLINX_KIND_FLOAT;
    }
}

bool plinx_text_bool_11(const char *bytes, size_t len, bool *value) {
    if (!bytes || !value) return false;
    if (in_list(bytes, len, kTrueWords)) {
        *value = true;
        return true;
    }
    if (in_list(bytes, len, kFalseWords)) {
        *value = false;
        return true;
    }
    return false;
}

size_t plinx_text_number_11(const char *bytes, size_t len, char *out, size_t size) {
    number_parts r = classify(bytes, len);
    if (r.form == NOT_A_NUMBER || !out || size == 0) return 0;
    if ((r.form == FORM_BASE60 || r.form == FORM_BASE60_FLOAT) && len > PLINX_BASE60_MAX_TEXT)
        return 0;
    sink o = {out, size, 0, false};
    if (r.negative) o.put('-');
    switch (r.form) {
    case FORM_DECIMAL: put_digits(&o, r.body, r.end); break;
    case FORM_OCTAL: {
        size_t digits = 0;
        digit_run(r.body + 1, r.end, 8, &digits);
        if (digits == 0) {
            o.put('0');
            break;
        }
        o.put("0o");
        put_digits(&o, r.body + 1, r.end);
        break;
    }
    case FORM_HEX:
        o.put("0x");
        put_digits(&o, r.body + 2, r.end);
        break;
    case FORM_BINARY:
        o.put("0x");
        put_binary_as_hex(&o, r.body + 2, r.end);
        break;
    case FORM_BASE60:
        if (!put_base60(&o, r.body, r.end)) return 0;
        break;
    case FORM_FLOAT:
        put_digits(&o, r.body, r.end);
        break;
    case FORM_BASE60_FLOAT:
        if (!put_base60(&o, r.body, r.point)) return 0;
        put_digits(&o, r.point, r.end);
        break;
    case FORM_INF: o.put(".inf"); break;
    case FORM_NAN: o.put(".nan"); break;
    default: return 0;
    }
    if (o.full) return 0;
    out[o.n] = '\0';
    return o.n;
}

bool plinx_text_is_timestamp_11(const char *bytes, size_t len) {
    if (!bytes) return false;
    const char *end = bytes + len;
    /* the date alone: four, two and two digits */
    const char *p = bytes;
    if (digits_exactly(&p, end, 4) && byte_is(&p, end, '-') && digits_exactly(&p, end, 2) &&
        byte_is(&p, end, '-') && digits_exactly(&p, end, 2) && p == end)
        return true;
    /* a date and a time: month, day and hour may have one digit */
    p = bytes;
    if (!digits_exactly(&p, end, 4) || !byte_is(&p, end, '-') || !one_or_two_digits(&p, end) ||
        !byte_is(&p, end, '-') || !one_or_two_digits(&p, end) || p >= end)
        return false;
    if (*p == 'T' || *p == 't')
        p++;
    else if (is_blank((unsigned char)*p))
        p = skip_blanks(p, end);
    else
        return false;
    if (!one_or_two_digits(&p, end) || !byte_is(&p, end, ':') || !digits_exactly(&p, end, 2) ||
        !byte_is(&p, end, ':') || !digits_exactly(&p, end, 2))
        return false;
    if (byte_is(&p, end, '.'))
        while (p < end && is_digit((unsigned char)*p)) p++;
    /* the time zone: "Z" or an offset, after blanks as in the examples
     * of the 1.1 type ("2001-12-14 21:59:43.10 -5") */
    p = skip_blanks(p, end);
    if (p == end) return p[-1] != ' ' && p[-1] != '\t';
    if (*p == 'Z') return p + 1 == end;
    if (*p != '+' && *p != '-') return false;
    p++;
    if (!one_or_two_digits(&p, end)) return false;
    if (p < end && *p == ':') {
        p++;
        if (!digits_exactly(&p, end, 2)) return false;
    }
    return p == end;
}

} // extern "C"

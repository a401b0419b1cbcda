/*
 * Format-driven build: "{a: %d, b: %s}" with 5 and "x: y" becomes the
 * mapping {a: 5, b: "x: y"} in the caller's document.
 *
 * The format is expanded into YAML text, the text is read back as one
 * document, and its root is copied into the target. Strings arrive from
 * callers' users, so a "%s" never adds structure: a string is written
 * plain only when it reads back as that same string, and quoted (with
 * escapes) otherwise. The text grows as needed; it is never cut.
 */
#include <locale.h>
#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "plinx.h"
#include "plinx_internal.h"
#include "plinx_output.h"

using namespace plinx_core;

namespace {

/* A width is accepted and ignored; a precision gives the decimals of
 * "%.Nf", up to every decimal a double can have. */
const uint64_t kMaxWidth = 4096;
const uint64_t kMaxPrecision = 1074;
/* "%.1074f" of the largest double: sign, 309 digits, point, decimals. */
const size_t kFixedTextSize = 1400;
/* Room for the decimal point of any locale. */
const size_t kDecimalPointRoom = 16;

enum length_modifier { LEN_NONE = 0, LEN_LONG = 1, LEN_LONG_LONG = 2 };

struct conversion {
    bool has_precision;
    uint64_t precision;
    int length; /* length_modifier */
    char letter;
};

bool read_bounded_digits(const char **p, uint64_t limit, uint64_t *value) {
    *value = 0;
    for (; is_digit((unsigned char)**p); (*p)++) {
        *value = *value * 10 + (uint64_t)(**p - '0');
        if (*value > limit) return false;
    }
    return true;
}

bool conversion_valid(const conversion &c) {
    switch (c.letter) {
    case 'd': case 'i': case 'u': case 'b': return true;
    case 'f': return c.length != LEN_LONG_LONG;
    case 's': return c.length == LEN_NONE;
    default: return false;
    }
}

/* Reads the conversion after a "%" at *p (not "%%" and not the end) and
 * moves past it; false when it is malformed or not in the table. */
bool read_conversion(const char **p, conversion *c) {
    uint64_t ignored_width;
    if (!read_bounded_digits(p, kMaxWidth, &ignored_width)) return false;
    c->has_precision = **p == '.';
    c->precision = 0;
    if (c->has_precision) {
        (*p)++;
        if (!read_bounded_digits(p, kMaxPrecision, &c->precision)) return false;
    }
    c->length = LEN_NONE;
    while (**p == 'l' && c->length < LEN_LONG_LONG) {
        c->length++;
        (*p)++;
    }
    c->letter = **p;
    if (!c->letter || !conversion_valid(*c)) return false;
    (*p)++;
    return true;
}

/* ------------------------------------------------------------- numbers */

bool write_signed(out_text *out, int length, va_list *args) {
    int64_t v = length == LEN_NONE   ? (int64_t)va_arg(*args, int)
                : length == LEN_LONG ? (int64_t)va_arg(*args, long)
                                     : (int64_t)va_arg(*args, long long);
    char text[24];
    return out_append(out, text, write_i64(v, text));
}

bool write_unsigned(out_text *out, int length, va_list *args) {
    uint64_t v = length == LEN_NONE   ? (uint64_t)va_arg(*args, unsigned)
                 : length == LEN_LONG ? (uint64_t)va_arg(*args, unsigned long)
                                      : (uint64_t)va_arg(*args, unsigned long long);
    char text[24];
    return out_append(out, text, write_u64(v, text));
}

bool write_flag(out_text *out, int length, va_list *args) {
    bool set = length == LEN_NONE   ? va_arg(*args, int) != 0
               : length == LEN_LONG ? va_arg(*args, long) != 0
                                    : va_arg(*args, long long) != 0;
    return set ? out_literal(out, "true") : out_literal(out, "false");
}

/* Fixed notation with `decimals` digits after a ".", whatever the C
 * locale's decimal point is. */
bool write_fixed(out_text *out, double v, int decimals) {
    char text[kFixedTextSize + kDecimalPointRoom];
    int n = snprintf(text, sizeof text, "%.*f", decimals, v);
    if (n < 0 || (size_t)n >= sizeof text) return false;
    const char *point = localeconv()->decimal_point;
    size_t point_len = point ? strlen(point) : 0;
    const char *at = point_len && strcmp(point, ".") != 0 ? strstr(text, point) : nullptr;
    if (!at) return out_append(out, text, (size_t)n);
    return out_append(out, text, (size_t)(at - text)) && out_putc(out, '.') &&
           out_append(out, at + point_len, (size_t)n - (size_t)(at - text) - point_len);
}

/* Without a precision: the shortest text that reads back as the same
 * double, always as a float (".5" would be a float too, "1" an int). */
bool write_float(out_text *out, const conversion &c, va_list *args) {
    double v = va_arg(*args, double);
    if (!c.has_precision || !isfinite(v)) {
        char text[PLINX_DOUBLE_TEXT_SIZE];
        size_t n = plinx_write_double(v, text, sizeof text);
        return n && out_append(out, text, n);
    }
    return write_fixed(out, v, (int)c.precision);
}

/* ------------------------------------------------------------- strings */

bool first_byte_needs_quotes(unsigned char c) {
    return strchr("\t !\"#%&'*,-:>?@[]`{|}.", c) != nullptr || is_digit(c);
}

/* Characters a plain scalar cannot hold as they are, or that another
 * reader may take for a line break or a byte order mark. */
bool character_needs_quotes(int32_t cp) {
    return cp == PLINX_CP_INVALID || !plinx_is_printable(cp) || cp == 0x85 || cp == 0x2028 ||
           cp == 0x2029 || cp == 0xFEFF || cp == '\n' || cp == '\r';
}

/* Whether s[0..n), written as it is, reads back as this very string
 * wherever a value may stand, flow collections included. */
bool reads_back_plain(const char *s, size_t n) {
    if (n == 0 || plinx_text_kind(s, n) != PLINX_KIND_STR) return false;
    if (first_byte_needs_quotes((unsigned char)s[0]) || is_blank((unsigned char)s[n - 1])) return false;
    if (s[0] == '+' && n > 1 && is_digit((unsigned char)s[1])) return false;
    bool plain = true;
    walk_escapable(
        s, n,
        [](unsigned char c) {
            return c >= 0x20 && c < 0x7F && c != '#' && c != ':' && !is_flow_indicator(c);
        },
        [](const char *, size_t) { return true; },
        [&plain](int32_t cp, const char *, size_t) {
            if (cp == '\t' || (cp >= 0x80 && !character_needs_quotes(cp))) return true;
            plain = false;
            return false;
        });
    return plain;
}

/* A double-quoted scalar of s[0..n): every character that is not
 * printable ASCII is escaped unless it is safe as it stands. False for
 * text that is not UTF-8. */
bool write_quoted(out_text *out, const char *s, size_t n) {
    bool valid = true;
    out_putc(out, '"');
    walk_escapable(
        s, n, [](unsigned char c) { return c >= 0x20 && c < 0x7F && c != '"' && c != '\\'; },
        [out](const char *run, size_t len) { return out_append(out, run, len); },
        [out, &valid](int32_t cp, const char *bytes, size_t len) {
            if (cp == PLINX_CP_INVALID) return valid = false;
            char escape[12];
            size_t written = cp == 0xFEFF ? write_hex_escape((uint32_t)cp, 'u', 4, escape)
                                          : plinx_write_escape(cp, escape, sizeof escape);
            return written ? out_append(out, escape, written) : out_append(out, bytes, len);
        });
    out_putc(out, '"');
    return valid && !out->failed;
}

/* A null pointer stands for the string "null", not for a YAML null. */
bool write_string(out_text *out, va_list *args) {
    const char *s = va_arg(*args, const char *);
    if (!s) s = "null";
    size_t n = strlen(s);
    if (reads_back_plain(s, n)) return out_append(out, s, n);
    return write_quoted(out, s, n);
}

/* ----------------------------------------------------------- the build */

bool write_conversion(out_text *out, const conversion &c, va_list *args) {
    switch (c.letter) {
    case 'd': case 'i': return write_signed(out, c.length, args);
    case 'u': return write_unsigned(out, c.length, args);
    case 'b': return write_flag(out, c.length, args);
    case 'f': return write_float(out, c, args);
    default: return write_string(out, args);
    }
}

/* Expands the format into out; false for a malformed format or when the
 * text cannot grow. */
bool expand(const char *format, va_list *args, out_text *out) {
    for (const char *p = format; *p;) {
        const char *run = p;
        while (*p && *p != '%') p++;
        if (!out_append(out, run, (size_t)(p - run))) return false;
        if (!*p) break;
        p++;
        if (*p == '%' || !*p) { /* "%%", or a "%" that ends the format */
            if (!out_putc(out, '%')) return false;
            if (*p) p++;
            continue;
        }
        conversion c;
        if (!read_conversion(&p, &c) || !write_conversion(out, c, args)) return false;
    }
    return !out->failed;
}

/* The one document of text, copied into target; null when the text is
 * not one document with a root. */
plinx_node *read_into(plinx_doc *target, const char *text, size_t len) {
    plinx_stream *stream = plinx_parse_stream(text, len, nullptr, nullptr);
    if (!stream) return nullptr;
    plinx_node *copy = nullptr;
    if (stream->count == 1 && stream->docs[0]->root)
        copy = plinx_node_copy(target, stream->docs[0], stream->docs[0]->root);
    plinx_stream_free(stream);
    return copy;
}

plinx_node *build(plinx_doc *target, const char *format, va_list *args) {
    if (!target || !format || target->mode != PLINX_DOC_BUILT) return nullptr;
    out_text out;
    /* no document holds more text than this */
    out_init(&out, UINT32_MAX);
    if (!expand(format, args, &out)) {
        out_release(&out);
        return nullptr;
    }
    size_t len = 0;
    char *text = out_finish(&out, &len);
    if (!text) return nullptr;
    plinx_node *node = read_into(target, text, len);
    free(text);
    return node;
}

} // namespace

extern "C" {

plinx_node *plinx_vbuildf(plinx_doc *doc, const char *format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    plinx_node *node = build(doc, format, &copy);
    va_end(copy);
    return node;
}

plinx_node *plinx_buildf(plinx_doc *doc, const char *format, ...) {
    va_list args;
    va_start(args, format);
    plinx_node *node = plinx_vbuildf(doc, format, args);
    va_end(args);
    return node;
}

} // extern "C"

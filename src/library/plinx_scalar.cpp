/*
 * Scalar values and core-schema typing.
 *
 * A parsed document keeps each scalar in its source form (the text between
 * the quotes, folded lines with their indentation, block content with its
 * indentation); plinx_scalar_str undoes that on demand. The typing
 * functions answer from the raw text alone, so they cost no allocation.
 */
#include "plinx_internal.h"

#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

using namespace plinx_core;

namespace {

/* ------------------------------------------------------------ raw text */

/* Position just past the line break at i (CR LF counts as one). */
size_t skip_break(const char *s, size_t n, size_t i) {
    if (s[i] == '\r' && i + 1 < n && s[i + 1] == '\n') return i + 2;
    return i + 1;
}

size_t skip_blanks(const char *s, size_t n, size_t i) {
    while (i < n && is_blank(s[i])) i++;
    return i;
}

/* ------------------------------------------------------ output buffer */

/* A result buffer allocated once at its worst-case size. */
struct out_text {
    char *p;
    size_t len;
};

bool out_open(out_text *out, uint64_t worst_case) {
    out->len = 0;
    out->p = nullptr;
    /* worst_case counts the terminating NUL; refuse sizes size_t cannot hold */
    if (worst_case == 0 || worst_case > (uint64_t)SIZE_MAX) return false;
    out->p = (char *)malloc((size_t)worst_case);
    return out->p != nullptr;
}

void out_byte(out_text *out, char c) { out->p[out->len++] = c; }

void out_bytes(out_text *out, const char *s, size_t n) {
    memcpy(out->p + out->len, s, n);
    out->len += n;
}

void out_line_feeds(out_text *out, uint64_t n) {
    memset(out->p + out->len, '\n', (size_t)n);
    out->len += (size_t)n;
}

char *out_finish(out_text *out, size_t *len) {
    out->p[out->len] = '\0';
    if (len) *len = out->len;
    return out->p;
}

/* ------------------------------------------------- flow-style decoding */

bool is_high_surrogate(int32_t cp) { return cp >= 0xD800 && cp <= 0xDBFF; }
bool is_low_surrogate(int32_t cp) { return cp >= 0xDC00 && cp <= 0xDFFF; }

const int32_t replacement_char = 0xFFFD;

/* Decodes the escape whose backslash is at s[i] (not a line break) and
 * returns the position after it. A high surrogate directly followed by an
 * escaped low surrogate is one code point (the JSON form of characters
 * beyond the basic plane); any other surrogate becomes U+FFFD, so nothing
 * written in the source vanishes. An escape that does not read writes the
 * character after the backslash as it is. */
size_t decode_escape(const char *s, size_t n, size_t i, out_text *out) {
    size_t len = 0;
    int32_t cp = plinx_parse_escape(s + i + 1, n - i - 1, &len);
    if (len == 0) {
        out_byte(out, s[i + 1]);
        return i + 2;
    }
    size_t next = i + 1 + len;
    if (is_high_surrogate(cp) && next + 1 < n && s[next] == '\\' &&
        (s[next + 1] == 'u' || s[next + 1] == 'U')) {
        size_t low_len = 0;
        int32_t low = plinx_parse_escape(s + next + 1, n - next - 1, &low_len);
        if (low_len != 0 && is_low_surrogate(low)) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            next += 1 + low_len;
        }
    }
    if (is_high_surrogate(cp) || is_low_surrogate(cp)) cp = replacement_char;
    char utf8[4];
    out_bytes(out, utf8, plinx_utf8_encode(cp, utf8));
    return next;
}

/* An escaped line break at s[i] joins the lines without a space; each
 * empty line after it still stands for one line feed. */
size_t decode_escaped_break(const char *s, size_t n, size_t i, out_text *out) {
    i = skip_blanks(s, n, skip_break(s, n, i));
    while (i < n && is_break(s[i])) {
        out_byte(out, '\n');
        i = skip_blanks(s, n, skip_break(s, n, i));
    }
    return i;
}

/* A line break at s[i] folds with the blank lines after it: no empty line
 * gives a space, k empty lines give k line feeds. */
size_t fold_break(const char *s, size_t n, size_t i, out_text *out) {
    uint64_t empty_lines = 0;
    i = skip_blanks(s, n, skip_break(s, n, i));
    while (i < n && is_break(s[i])) {
        empty_lines++;
        i = skip_blanks(s, n, skip_break(s, n, i));
    }
    if (empty_lines == 0)
        out_byte(out, ' ');
    else
        out_line_feeds(out, empty_lines);
    return i;
}

/* Plain, single- and double-quoted text. No construct writes more than
 * one and a half times the bytes it reads ("\L" and "\P": 2 -> 3). */
char *decode_flow(const char *s, size_t n, uint32_t style, size_t *len) {
    out_text out;
    if (!out_open(&out, (uint64_t)n + (uint64_t)n / 2 + 1)) return nullptr;
    bool single = style == PLINX_STYLE_SINGLE;
    bool dbl = style == PLINX_STYLE_DOUBLE;
    size_t i = 0;
    while (i < n) {
        char c = s[i];
        if (dbl && c == '\\') {
            if (i + 1 == n) {
                out_byte(&out, '\\');
                i++;
            } else if (is_break(s[i + 1])) {
                i = decode_escaped_break(s, n, i + 1, &out);
            } else {
                i = decode_escape(s, n, i, &out);
            }
        } else if (single && c == '\'' && i + 1 < n && s[i + 1] == '\'') {
            out_byte(&out, '\'');
            i += 2;
        } else if (is_blank(c)) {
            size_t end = skip_blanks(s, n, i);
            /* blanks that end a line are not part of the value */
            if (end == n || !is_break(s[end])) out_bytes(&out, s + i, end - i);
            i = end;
        } else if (is_break(c)) {
            i = fold_break(s, n, i, &out);
        } else {
            out_byte(&out, c);
            i++;
        }
    }
    return out_finish(&out, len);
}

/* ------------------------------------------------ block-style decoding */

/* One line of block content after its indentation was removed. */
struct block_line {
    size_t start; /* first byte after the removed indentation */
    size_t end;   /* the line's break (or the end of the text) */
    size_t next;  /* first byte of the next line */
};

block_line read_block_line(const char *s, size_t n, size_t i, uint32_t indent) {
    block_line line;
    size_t removed = 0;
    while (i < n && removed < indent && s[i] == ' ') {
        i++;
        removed++;
    }
    line.start = i;
    while (i < n && !is_break(s[i])) i++;
    line.end = i;
    line.next = i < n ? skip_break(s, n, i) : n;
    return line;
}

bool is_more_indented(const char *s, const block_line &line) {
    return line.start < line.end && is_blank(s[line.start]);
}

/* The line feeds that stand for m breaks between two content lines. */
uint64_t folded_join(uint64_t breaks, bool either_more_indented) {
    if (either_more_indented) return breaks;
    return breaks - 1; /* the caller writes a space for a lone break */
}

/* Literal and folded content. The output holds the span with lines only
 * shortened and breaks only kept, plus the leading and trailing breaks,
 * so the span length plus both counts bounds it. All counts are taken
 * whole: deep indentation and long runs of breaks keep their text. */
char *decode_block(const char *s, size_t n, const plinx_doc *doc, const plinx_node *node,
                   size_t *len) {
    const plinx_block_layout layout = node_layout(doc, node);
    uint64_t leading = layout.leading_breaks;
    uint64_t trailing = layout.trailing_breaks;
    out_text out;
    if (!out_open(&out, (uint64_t)n + leading + trailing + 2)) return nullptr;
    if (n == 0) {
        /* No content line: only keep chomping shows the breaks. */
        if (layout.chomp == PLINX_CHOMP_KEEP) out_line_feeds(&out, leading + trailing);
        return out_finish(&out, len);
    }
    out_line_feeds(&out, leading);
    bool folded = node->style == PLINX_STYLE_FOLDED;
    bool have_previous = false;
    bool previous_more_indented = false;
    uint64_t breaks = 0; /* breaks since the previous content line */
    size_t i = 0;
    while (i < n) {
        block_line line = read_block_line(s, n, i, layout.indent);
        bool has_break = line.end < n;
        i = line.next;
        if (line.start == line.end) { /* an empty line counts only as a break */
            if (has_break) breaks++;
            continue;
        }
        bool more = is_more_indented(s, line);
        if (have_previous) {
            if (!folded)
                out_line_feeds(&out, breaks);
            else if (breaks == 1 && !more && !previous_more_indented)
                out_byte(&out, ' ');
            else
                out_line_feeds(&out, folded_join(breaks, more || previous_more_indented));
        } else {
            /* empty lines before the first content line are leading breaks */
            out_line_feeds(&out, breaks);
        }
        out_bytes(&out, s + line.start, line.end - line.start);
        have_previous = true;
        previous_more_indented = more;
        breaks = has_break ? 1 : 0;
    }
    out_line_feeds(&out, breaks); /* a run of breaks that ends the span */
    if (layout.chomp == PLINX_CHOMP_KEEP)
        out_line_feeds(&out, trailing);
    else if (layout.chomp != PLINX_CHOMP_STRIP && trailing > 0)
        out_byte(&out, '\n');
    return out_finish(&out, len);
}

/* ------------------------------------------------------------ typing */

/* The raw text of a scalar node, or null when it lies outside the
 * document's text. An empty scalar has its text ("") even in a built
 * document that holds no text at all. */
const char *scalar_raw_text(const plinx_doc *doc, const plinx_node *node) {
    if (!doc || !node || node->type != PLINX_NODE_SCALAR) return nullptr;
    return span_text(doc, node->value);
}

bool is_null_type(uint32_t type) {
    return type == 0 || type == PLINX_NODE_NULL;
}

} // namespace

namespace plinx_core {

scalar_text_result decode_scalar_text(const plinx_doc *doc, const plinx_node *node,
                                      scalar_text *out) {
    size_t n = 0;
    char *decoded = plinx_scalar_strn(doc, node, &n);
    if (!decoded) return doc->text ? SCALAR_TEXT_NO_MEMORY : SCALAR_TEXT_MISSING;
    out->s = decoded;
    out->n = n;
    out->owned = decoded;
    return SCALAR_TEXT_OK;
}

plinx_kind text_kind(const char *s, size_t n) {
    if (n == 0) return PLINX_KIND_NULL;
    /* Numbers and the float words begin with a digit, a sign or a point;
     * nothing else does, so most strings are told apart by one byte. */
    unsigned char first = (unsigned char)s[0];
    if (is_digit(first) || first == '+' || first == '-' || first == '.') {
        double ignored;
        if (first != '.' && plinx_scan_int(s, n)) return PLINX_KIND_INT;
        if (plinx_scan_float(s, n) || float_word_value(s, n, &ignored)) return PLINX_KIND_FLOAT;
        return PLINX_KIND_STR;
    }
    if (is_null_word(s, n)) return PLINX_KIND_NULL;
    if (is_word_nocase(s, n, "true") || is_word_nocase(s, n, "false")) return PLINX_KIND_BOOL;
    return PLINX_KIND_STR;
}

} // namespace plinx_core

extern "C" {

char *plinx_scalar_strn(const plinx_doc *doc, const plinx_node *node, size_t *len) {
    const char *s = scalar_raw_text(doc, node);
    if (!s) return nullptr;
    size_t n = node->value.len;
    if (doc->mode == PLINX_DOC_BUILT) {
        out_text out;
        if (!out_open(&out, (uint64_t)n + 1)) return nullptr;
        out_bytes(&out, s, n);
        return out_finish(&out, len);
    }
    if (node->style == PLINX_STYLE_LITERAL || node->style == PLINX_STYLE_FOLDED)
        return decode_block(s, n, doc, node, len);
    return decode_flow(s, n, node->style, len);
}

char *plinx_scalar_str(const plinx_doc *doc, const plinx_node *node) {
    return plinx_scalar_strn(doc, node, nullptr);
}

plinx_kind plinx_text_kind(const char *bytes, size_t len) {
    return bytes ? text_kind(bytes, len) : PLINX_KIND_STR;
}

bool plinx_is_null_val(const plinx_doc *doc, const plinx_node *node) {
    if (!node || is_null_type(node->type)) return true;
    if (node->type != PLINX_NODE_SCALAR) return false;
    if (node->value.len == 0) return true;
    const char *s = scalar_raw_text(doc, node);
    return s && is_null_word(s, node->value.len);
}

plinx_kind plinx_scalar_kind(const plinx_doc *doc, const plinx_node *node) {
    if (!node || is_null_type(node->type)) return PLINX_KIND_NULL;
    if (node->type != PLINX_NODE_SCALAR) return PLINX_KIND_STR;
    if (node->style == PLINX_STYLE_SINGLE || node->style == PLINX_STYLE_DOUBLE)
        return PLINX_KIND_STR;
    if (node->value.len == 0) return PLINX_KIND_NULL;
    const char *s = scalar_raw_text(doc, node);
    if (!s) return PLINX_KIND_STR;
    return text_kind(s, node->value.len);
}

bool plinx_as_bool(const plinx_doc *doc, const plinx_node *node, bool *out) {
    const char *s = scalar_raw_text(doc, node);
    if (!s || !out) return false;
    size_t n = node->value.len;
    if (is_word_nocase(s, n, "true")) {
        *out = true;
        return true;
    }
    if (is_word_nocase(s, n, "false")) {
        *out = false;
        return true;
    }
    return false;
}

/* The whole raw text of the scalar must be the number: a NUL byte inside
 * it makes the conversion fail rather than read the number before it. */
bool plinx_as_int(const plinx_doc *doc, const plinx_node *node, int64_t *out) {
    const char *s = scalar_raw_text(doc, node);
    return s && out && node->value.len > 0 && read_i64_range(s, node->value.len, out);
}

bool plinx_as_uint(const plinx_doc *doc, const plinx_node *node, uint64_t *out) {
    const char *s = scalar_raw_text(doc, node);
    return s && out && node->value.len > 0 && read_u64_range(s, node->value.len, out);
}

bool plinx_as_float(const plinx_doc *doc, const plinx_node *node, double *out) {
    const char *s = scalar_raw_text(doc, node);
    if (!s || !out || node->value.len == 0) return false;
    return float_word_value(s, node->value.len, out) || read_double_range(s, node->value.len, out);
}

} // extern "C"

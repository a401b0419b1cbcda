/*
 * Scalar values and core-schema typing.
 *
 * A parsed document keeps each scalar in its source form (the text between
 * the quotes, folded lines with their indentation, block content with its
 * indentation); plinx_scalar_str undoes that on demand. The typing
 * functions answer from the raw text alone, so they cost no allocation.
 */
#include "plinx.h"

#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

namespace {

/* ------------------------------------------------------------ raw text */

/* The span's bytes, or null when the span does not lie inside the text. */
const char *span_bytes(const plinx_doc *doc, const plinx_span &span) {
    if (!doc || !doc->text) return nullptr;
    if ((uint64_t)span.offset + span.len > doc->text_len) return nullptr;
    return doc->text + span.offset;
}

char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c; }

/* Equal to a lower-case ASCII word, letters compared without case. */
bool equals_word(const char *s, size_t len, const char *word) {
    size_t n = strlen(word);
    if (len != n) return false;
    for (size_t i = 0; i < n; i++)
        if (lower_ascii(s[i]) != word[i]) return false;
    return true;
}

bool is_null_word(const char *s, size_t len) {
    return (len == 1 && s[0] == '~') || equals_word(s, len, "null");
}

bool is_float_word(const char *s, size_t len) {
    return equals_word(s, len, ".nan") || equals_word(s, len, ".inf") ||
           equals_word(s, len, "+.inf") || equals_word(s, len, "-.inf");
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_break(char c) { return c == '\n' || c == '\r'; }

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
char *decode_block(const char *s, size_t n, const plinx_node *node, size_t *len) {
    uint64_t leading = node->leading_breaks;
    uint64_t trailing = node->trailing_breaks;
    out_text out;
    if (!out_open(&out, (uint64_t)n + leading + trailing + 2)) return nullptr;
    if (n == 0) {
        /* No content line: only keep chomping shows the breaks. */
        if (node->chomp == PLINX_CHOMP_KEEP) out_line_feeds(&out, leading + trailing);
        return out_finish(&out, len);
    }
    out_line_feeds(&out, leading);
    bool folded = node->style == PLINX_STYLE_FOLDED;
    bool have_previous = false;
    bool previous_more_indented = false;
    uint64_t breaks = 0; /* breaks since the previous content line */
    size_t i = 0;
    while (i < n) {
        block_line line = read_block_line(s, n, i, node->block_indent);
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
    if (node->chomp == PLINX_CHOMP_KEEP)
        out_line_feeds(&out, trailing);
    else if (node->chomp != PLINX_CHOMP_STRIP && trailing > 0)
        out_byte(&out, '\n');
    return out_finish(&out, len);
}

/* ------------------------------------------------------- number copies */

/* Runs a text-to-number conversion over the scalar's raw text, which
 * must be a number as a whole: a NUL byte inside the text makes it fail
 * rather than read as the number before it. */
template <typename T, typename Convert>
bool convert_whole_span(const plinx_doc *doc, const plinx_node *node, T *out, Convert convert) {
    if (!doc || !node || !out || node->type != PLINX_NODE_SCALAR || node->value.len == 0)
        return false;
    const char *s = span_bytes(doc, node->value);
    if (!s) return false;
    size_t n = node->value.len;
    char small[64];
    char *copy = n < sizeof small ? small : (char *)malloc(n + 1);
    if (!copy) return false;
    memcpy(copy, s, n);
    copy[n] = '\0';
    const char *end = nullptr;
    T value;
    bool ok = convert(copy, &end, &value) && end == copy + n;
    if (copy != small) free(copy);
    if (ok) *out = value;
    return ok;
}

bool is_null_type(uint32_t type) {
    return type == 0 || type == PLINX_NODE_NULL;
}

} // namespace

extern "C" {

char *plinx_scalar_strn(const plinx_doc *doc, const plinx_node *node, size_t *len) {
    if (!doc || !node || node->type != PLINX_NODE_SCALAR) return nullptr;
    const char *s = span_bytes(doc, node->value);
    if (!s) return nullptr;
    size_t n = node->value.len;
    if (doc->mode == PLINX_DOC_BUILT) {
        out_text out;
        if (!out_open(&out, (uint64_t)n + 1)) return nullptr;
        out_bytes(&out, s, n);
        return out_finish(&out, len);
    }
    if (node->style == PLINX_STYLE_LITERAL || node->style == PLINX_STYLE_FOLDED)
        return decode_block(s, n, node, len);
    return decode_flow(s, n, node->style, len);
}

char *plinx_scalar_str(const plinx_doc *doc, const plinx_node *node) {
    return plinx_scalar_strn(doc, node, nullptr);
}

bool plinx_is_null_val(const plinx_doc *doc, const plinx_node *node) {
    if (!node || is_null_type(node->type)) return true;
    if (node->type != PLINX_NODE_SCALAR) return false;
    if (node->value.len == 0) return true;
    const char *s = span_bytes(doc, node->value);
    return s && is_null_word(s, node->value.len);
}

plinx_kind plinx_scalar_kind(const plinx_doc *doc, const plinx_node *node) {
    if (!node || is_null_type(node->type)) return PLINX_KIND_NULL;
    if (node->type != PLINX_NODE_SCALAR) return PLINX_KIND_STR;
    if (node->style == PLINX_STYLE_SINGLE || node->style == PLINX_STYLE_DOUBLE)
        return PLINX_KIND_STR;
    size_t n = node->value.len;
    if (n == 0) return PLINX_KIND_NULL;
    const char *s = span_bytes(doc, node->value);
    if (!s) return PLINX_KIND_STR;
    if (is_null_word(s, n)) return PLINX_KIND_NULL;
    if (equals_word(s, n, "true") || equals_word(s, n, "false")) return PLINX_KIND_BOOL;
    if (is_float_word(s, n)) return PLINX_KIND_FLOAT;
    if (plinx_scan_int(s, n)) return PLINX_KIND_INT;
    if (plinx_scan_float(s, n)) return PLINX_KIND_FLOAT;
    return PLINX_KIND_STR;
}

bool plinx_as_bool(const plinx_doc *doc, const plinx_node *node, bool *out) {
    if (!doc || !node || !out || node->type != PLINX_NODE_SCALAR) return false;
    const char *s = span_bytes(doc, node->value);
    if (!s) return false;
    size_t n = node->value.len;
    if (equals_word(s, n, "true")) {
        *out = true;
        return true;
    }
    if (equals_word(s, n, "false")) {
        *out = false;
        return true;
    }
    return false;
}

bool plinx_as_int(const plinx_doc *doc, const plinx_node *node, int64_t *out) {
    return convert_whole_span(doc, node, out, plinx_str_to_i64);
}

bool plinx_as_uint(const plinx_doc *doc, const plinx_node *node, uint64_t *out) {
    return convert_whole_span(doc, node, out, plinx_str_to_u64);
}

bool plinx_as_float(const plinx_doc *doc, const plinx_node *node, double *out) {
    if (!doc || !node || !out || node->type != PLINX_NODE_SCALAR) return false;
    const char *s = span_bytes(doc, node->value);
    if (!s) return false;
    size_t n = node->value.len;
    if (equals_word(s, n, ".nan")) {
        uint64_t bits = 0x7FF8000000000000ULL;
        memcpy(out, &bits, sizeof *out);
        return true;
    }
    if (equals_word(s, n, ".inf") || equals_word(s, n, "+.inf")) {
        *out = HUGE_VAL;
        return true;
    }
    if (equals_word(s, n, "-.inf")) {
        *out = -HUGE_VAL;
        return true;
    }
    return convert_whole_span(doc, node, out, plinx_str_to_f64);
}

} // extern "C"

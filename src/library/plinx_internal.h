/*
 * Internals shared by the units of the library: ASCII helpers, hex digit
 * values, span access, the borrowed-or-decoded text of a scalar, explicit
 * work stacks, tag resolution and the number grammars. Not part of the
 * public API. The output buffer of the writers is in plinx_output.h.
 *
 * Everything here is plain data and free functions: no object with a
 * destructor, so a host that unwinds through the assertion hook (the R
 * binding does) leaves nothing half-destroyed.
 */
#ifndef PLINX_INTERNAL_H
#define PLINX_INTERNAL_H

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "plinx.h"

namespace plinx_core {

/* ------------------------------------------------------------------ ASCII */

inline bool is_blank(unsigned char c) { return c == ' ' || c == '\t'; }
inline bool is_break(unsigned char c) { return c == '\n' || c == '\r'; }
inline bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
inline bool is_flow_indicator(unsigned char c) {
    return c == ',' || c == '[' || c == ']' || c == '{' || c == '}';
}
inline char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c; }

/* The n bytes at a and at b are equal when ASCII letters are compared
 * without regard to case. */
inline bool ascii_equal_nocase(const char *a, const char *b, size_t n) {
    for (size_t i = 0; i < n; i++)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

/* s[0..n) is the lower-case word given as a string literal, letters
 * compared without regard to case ("NULL", "Null" and "null" all match
 * "null"). The word's length is known when this is compiled. */
template <size_t N>
inline bool is_word_nocase(const char *s, size_t n, const char (&word)[N]) {
    if (n != N - 1) return false;
    for (size_t i = 0; i < n; i++)
        if (ascii_lower(s[i]) != word[i]) return false;
    return true;
}

/* ------------------------------------------------------------- hex digits */

const unsigned char kNotADigit = 255;

/* Digit values for bases up to 16: "0"-"9", "A"-"F" and "a"-"f"; every
 * other byte is kNotADigit. */
struct digit_table {
    unsigned char value[256];
    constexpr digit_table() : value() {
        for (int i = 0; i < 256; i++) value[i] = kNotADigit;
        for (int i = 0; i < 10; i++) value['0' + i] = (unsigned char)i;
        for (int i = 0; i < 6; i++) {
            value['A' + i] = (unsigned char)(10 + i);
            value['a' + i] = (unsigned char)(10 + i);
        }
    }
};

constexpr digit_table kDigits;

inline unsigned digit_value(unsigned char c) { return kDigits.value[c]; }
inline bool is_hex_digit(unsigned char c) { return digit_value(c) < 16; }

extern const char kUpperHexDigits[]; /* "0123456789ABCDEF" */

/* Writes a backslash, the letter and the low `digits` hex digits of value
 * (upper case, most significant first) into out; returns 2 + digits. */
size_t write_hex_escape(uint32_t value, char letter, size_t digits, char *out);

/* ---------------------------------------------------------- escaped text */

/* Walks s[0..n) as the escaping writers see it: maximal runs of bytes
 * that `plain` lets through as they are, handed to `run` (bytes, count),
 * and single characters between them, handed to `one` (code point,
 * bytes, count) decoded from UTF-8, or as PLINX_CP_INVALID with a count
 * of 1 for a byte that starts no valid sequence. Stops early when a
 * handler returns false. */
template <typename Plain, typename Run, typename One>
inline void walk_escapable(const char *s, size_t n, Plain plain, Run run, One one) {
    size_t i = 0;
    while (i < n) {
        size_t end = i;
        while (end < n && plain((unsigned char)s[end])) end++;
        if (end > i) {
            if (!run(s + i, end - i)) return;
            i = end;
            continue;
        }
        int32_t cp;
        size_t used = plinx_utf8_decode(s + i, n - i, &cp);
        if (used == 0 || cp == PLINX_CP_INVALID) {
            cp = PLINX_CP_INVALID;
            used = 1;
        }
        if (!one(cp, s + i, used)) return;
        i += used;
    }
}

/* ------------------------------------------------------------------ spans */

/* The bytes of a span of the document's text: "" for an empty span (even
 * without text), null when there is no document or the span does not lie
 * inside the text. */
inline const char *span_text(const plinx_doc *doc, const plinx_span &span) {
    if (!doc) return nullptr;
    if (span.len == 0) return "";
    if (!doc->text || (uint64_t)span.offset + span.len > doc->text_len) return nullptr;
    return doc->text + span.offset;
}

/* The same for the value of a node. */
inline const char *span_text(const plinx_doc *doc, const plinx_node_value &value) {
    if (!doc) return nullptr;
    if (value.len == 0) return "";
    if (!doc->text || (uint64_t)value.offset + value.len > doc->text_len) return nullptr;
    return doc->text + value.offset;
}

/* All six fields zero: a property that is absent. */
inline bool is_zero_span(const plinx_span &span) {
    return (span.offset | span.len | span.line | span.column | span.end_line | span.end_column) == 0;
}

/* The span holds exactly the bytes of the string literal. */
template <size_t N>
inline bool span_is(const plinx_doc *doc, const plinx_span &span, const char (&word)[N]) {
    if (span.len != N - 1) return false;
    const char *s = span_text(doc, span);
    return s && memcmp(s, word, N - 1) == 0;
}

/* -------------------------------------------------------- node properties */

}  // namespace plinx_core

/* The properties of a node that few nodes have, one record per node that
 * has any of them, in the document's side table (plinx_doc.extras). A node
 * refers to its record by number (plinx_node.extra, 1-based; 0: none), so
 * records stay valid when the table grows and when nodes move. */
struct plinx_node_extra {
    plinx_span tag;
    plinx_span anchor;
    plinx_block_layout layout;
    /* The end of the value. Once a node has a record its end lives here,
     * whether or not it follows from the value. */
    uint32_t end_line;
    uint32_t end_column;
};

namespace plinx_core {

/* The library's own way to the properties of plinx_node_tag and its
 * siblings: inline, as the writers ask for them at every node. */
inline const plinx_node_extra *node_extra(const plinx_doc *doc, const plinx_node *node) {
    return node->extra && doc && node->extra <= doc->extra_count ? &doc->extras[node->extra - 1]
                                                                 : nullptr;
}
inline plinx_span node_tag(const plinx_doc *doc, const plinx_node *node) {
    const plinx_node_extra *x = node_extra(doc, node);
    return x ? x->tag : plinx_span{};
}
inline plinx_span node_anchor(const plinx_doc *doc, const plinx_node *node) {
    const plinx_node_extra *x = node_extra(doc, node);
    return x ? x->anchor : plinx_span{};
}
inline bool has_tag(const plinx_doc *doc, const plinx_node *node) {
    const plinx_node_extra *x = node_extra(doc, node);
    return x && x->tag.len != 0;
}
inline bool has_anchor(const plinx_doc *doc, const plinx_node *node) {
    const plinx_node_extra *x = node_extra(doc, node);
    return x && x->anchor.len != 0;
}
inline plinx_block_layout node_layout(const plinx_doc *doc, const plinx_node *node) {
    const plinx_node_extra *x = node_extra(doc, node);
    return x ? x->layout : plinx_block_layout{};
}

/* plinx_node.props: the end of the node's value lies past the blanks
 * that follow its text on its line, where the reader stopped looking. */
const uint8_t kEndAfterBlanks = 0x01;

/* The column after a one-line scalar's value that starts at `column`:
 * past its closing quote when quoted. */
inline uint32_t value_end_column(uint32_t column, uint32_t len, bool quoted) {
    return column + len + (quoted ? 2 : 0);
}

/* Where a value ends when the node has no record to say otherwise: a
 * one-line scalar after its text (and after the closing quote of a
 * quoted one, or the blanks after a plain one when kEndAfterBlanks is
 * set); nowhere (0, 0) for built nodes, collections and aliases. */
inline void derived_end(const plinx_doc *doc, const plinx_node *node, uint32_t *line,
                        uint32_t *column) {
    bool scalar = node->type == PLINX_NODE_SCALAR || node->type == PLINX_NODE_NULL;
    if (node->value.line == 0 || !scalar) {
        *line = *column = 0;
        return;
    }
    bool quoted = node->style == PLINX_STYLE_SINGLE || node->style == PLINX_STYLE_DOUBLE;
    *line = node->value.line;
    *column = value_end_column(node->value.column, node->value.len, quoted);
    if (node->props & kEndAfterBlanks) {
        uint64_t at = (uint64_t)node->value.offset + node->value.len;
        while (at < doc->text_len && is_blank((unsigned char)doc->text[at])) {
            at++;
            ++*column;
        }
    }
}

/* The value span with its end position. */
inline plinx_span node_span(const plinx_doc *doc, const plinx_node *node) {
    plinx_span span;
    span.offset = node->value.offset;
    span.len = node->value.len;
    span.line = node->value.line;
    span.column = node->value.column;
    const plinx_node_extra *x = node_extra(doc, node);
    if (x) {
        span.end_line = x->end_line;
        span.end_column = x->end_column;
    } else {
        derived_end(doc, node, &span.end_line, &span.end_column);
    }
    return span;
}

/* The node's record, made (holding the end the value had) when it has
 * none; null when memory runs out. Not inline: only tagged, anchored and
 * block nodes come here. */
plinx_node_extra *make_node_extra(plinx_doc *doc, plinx_node *node);

/* Setters behind plinx_node_set_tag and its siblings; false when memory
 * runs out. Setting an absent property on a node without record costs
 * nothing. */
/* Always inline: the composer calls it for every node, and the common case
 * (no record, the end follows from the value) is a few instructions. */
__attribute__((always_inline)) inline bool set_node_span(plinx_doc *doc, plinx_node *node,
                                                         const plinx_span &value) {
    node->value.offset = value.offset;
    node->value.len = value.len;
    node->value.line = value.line;
    node->value.column = value.column;
    plinx_node_extra *x = node->extra ? make_node_extra(doc, node) : nullptr;
    if (!x) {
        uint32_t line, column;
        node->props &= (uint8_t)~kEndAfterBlanks;
        derived_end(doc, node, &line, &column);
        if (line == value.end_line && column == value.end_column) return true;
        if (line == value.end_line && column < value.end_column && node->style == PLINX_STYLE_PLAIN) {
            node->props |= kEndAfterBlanks;
            derived_end(doc, node, &line, &column);
            if (column == value.end_column) return true;
            node->props &= (uint8_t)~kEndAfterBlanks;
        }
        x = make_node_extra(doc, node);
        if (!x) return false;
    }
    x->end_line = value.end_line;
    x->end_column = value.end_column;
    return true;
}
inline bool set_node_tag(plinx_doc *doc, plinx_node *node, const plinx_span &tag) {
    if (!node->extra && is_zero_span(tag)) return true;
    plinx_node_extra *x = make_node_extra(doc, node);
    if (!x) return false;
    x->tag = tag;
    return true;
}
inline bool set_node_anchor(plinx_doc *doc, plinx_node *node, const plinx_span &anchor) {
    if (!node->extra && is_zero_span(anchor)) return true;
    plinx_node_extra *x = make_node_extra(doc, node);
    if (!x) return false;
    x->anchor = anchor;
    return true;
}
inline bool set_node_layout(plinx_doc *doc, plinx_node *node, const plinx_block_layout &layout) {
    bool empty = layout.chomp == 0 && layout.indent == 0 && layout.leading_breaks == 0 &&
                 layout.trailing_breaks == 0;
    if (!node->extra && empty) return true;
    plinx_node_extra *x = make_node_extra(doc, node);
    if (!x) return false;
    x->layout = layout;
    return true;
}

/* ------------------------------------------------------------ scalar text */

/* The decoded value of a scalar: the document's own bytes where they are
 * the value already (built documents, and parsed flow scalars with nothing
 * to fold or unescape), otherwise a decoded copy held in `owned`. */
struct scalar_text {
    const char *s;
    size_t n;
    char *owned;
};

enum scalar_text_result {
    SCALAR_TEXT_OK,
    SCALAR_TEXT_MISSING, /* the value span lies outside the document's text */
    SCALAR_TEXT_NO_MEMORY
};

/* A flow scalar without line breaks, escapes or doubled quotes decodes to
 * its source text. */
inline bool source_is_value(const char *s, size_t n, uint32_t style) {
    char special;
    switch (style) {
    case PLINX_STYLE_PLAIN: special = '\n'; break;
    case PLINX_STYLE_SINGLE: special = '\''; break;
    case PLINX_STYLE_DOUBLE: special = '\\'; break;
    default: return false;
    }
    for (size_t i = 0; i < n; i++)
        if (s[i] == '\n' || s[i] == '\r' || s[i] == special) return false;
    return true;
}

/* The decoded copy of get_scalar_text. */
scalar_text_result decode_scalar_text(const plinx_doc *doc, const plinx_node *node,
                                      scalar_text *out);

/* The value of a scalar node (type PLINX_NODE_SCALAR, never null) of a
 * non-null document. Release it with release_scalar_text. Inline: every
 * writer asks it for every scalar, and most are borrowed. */
inline scalar_text_result get_scalar_text(const plinx_doc *doc, const plinx_node *node,
                                          scalar_text *out) {
    out->owned = nullptr;
    const char *raw = span_text(doc, node->value);
    if (raw && (doc->mode == PLINX_DOC_BUILT || source_is_value(raw, node->value.len, node->style))) {
        out->s = raw;
        out->n = node->value.len;
        return SCALAR_TEXT_OK;
    }
    out->s = "";
    out->n = 0;
    return raw ? decode_scalar_text(doc, node, out) : SCALAR_TEXT_MISSING;
}
inline void release_scalar_text(scalar_text *text) {
    free(text->owned);
    text->owned = nullptr;
}

/* ------------------------------------------------------------ work stacks */

/* A stack on the heap for whole-tree walks, so that deep nesting costs
 * memory, not machine stack. Starts at 32 entries and doubles. Zero-
 * initialise it ({}), and release it when done. T must be plain data. */
template <typename T>
struct work_stack {
    T *items;
    size_t count;
    size_t cap;

    /* Room for n more entries; false, with the stack unchanged, when
     * memory runs out. */
    __attribute__((noinline)) bool grow(size_t n) {
        size_t new_cap = cap ? cap : 32;
        while (new_cap - count < n) {
            if (new_cap > SIZE_MAX / 2 / sizeof(T)) return false;
            new_cap *= 2;
        }
        T *grown = (T *)realloc(items, new_cap * sizeof(T));
        if (!grown) return false;
        items = grown;
        cap = new_cap;
        return true;
    }
    inline bool reserve(size_t n) { return n <= cap - count || grow(n); }
    /* False, with the stack unchanged, when memory runs out. */
    inline bool push(const T &item) {
        if (count == cap && !grow(1)) return false;
        items[count++] = item;
        return true;
    }
    T &top() { return items[count - 1]; }
    void pop() { count--; }
    bool empty() const { return count == 0; }
    void release() {
        free(items);
        items = nullptr;
        count = cap = 0;
    }
};

/* ------------------------------------------------------------------- tags */

extern const char kCoreTagPrefix[]; /* "tag:yaml.org,2002:" */
const size_t kCoreTagPrefixLen = 18;

/* A tag as the document's %TAG directives resolve it: `prefix` followed by
 * `suffix`, whose "%XX" escapes are decoded when `decode` is set. */
struct resolved_tag {
    const char *prefix;
    size_t prefix_len;
    const char *suffix;
    size_t suffix_len;
    bool decode;
    bool declared; /* the prefix comes from a %TAG directive of the document */
    /* Written as it stands: text that is no
     * shorthand, and a named handle that no directive declares. */
    bool as_written;
};

/* Resolves the tag text t[0..n) (n at least 1) of a node of doc: verbatim
 * tags lose their brackets; shorthands get the prefix of the directive
 * that declares their handle, or the default one of "!!" and "!". */
resolved_tag resolve_tag(const plinx_doc *doc, const char *t, size_t n);

/* Writes the resolved text, "%XX" escapes decoded, into out, of which
 * only the first `room` bytes are written (out may be null when room is
 * 0); returns the full length. No NUL is written. */
size_t write_resolved_tag(const resolved_tag &tag, char *out, size_t room);

/* The core tag a tag text written on a node of doc stands for. */
plinx_core_tag core_tag_of(const plinx_doc *doc, const char *t, size_t n);

/* ----------------------------------------------------------------- numbers */

/* Whole-range conversions: true only when all n bytes are the number, in
 * the forms plinx_str_to_u64, plinx_str_to_i64 and plinx_read_double
 * (with a leading "+") accept. Nothing is written on failure. */
bool read_u64_range(const char *s, size_t n, uint64_t *value);
bool read_i64_range(const char *s, size_t n, int64_t *value);
bool read_double_range(const char *s, size_t n, double *value);

/* The core-schema kind of a plain text: null, bool and float words, then
 * the integer and float grammars of plinx_scan_int and plinx_scan_float. */
plinx_kind text_kind(const char *s, size_t n);
inline bool is_null_word(const char *s, size_t n) {
    return n == 0 || (n == 1 && s[0] == '~') || is_word_nocase(s, n, "null");
}
/* ".nan", ".inf", "+.inf", "-.inf" in any letter case; stores the value. */
bool float_word_value(const char *s, size_t n, double *value);

/* Decimal digits of a signed or unsigned 64-bit integer; out has room for
 * 21 bytes. Returns the length (no NUL is written). */
size_t write_i64(int64_t value, char *out);
size_t write_u64(uint64_t value, char *out);

}  // namespace plinx_core

#endif /* PLINX_INTERNAL_H */

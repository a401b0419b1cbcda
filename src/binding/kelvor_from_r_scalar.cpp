/*
 * R strings and the elements of atomic vectors as YAML scalars: the text
 * of a string as UTF-8, whether it must be quoted to read back as a
 * string, and the scalar node of one element.
 */
#include "kelvor_from_r.h"

#include <climits>
#include <cstring>

#include <charconv>

namespace {

/* Room kept free below R's string limit when text is added. */
const double kSizeMargin = 64.0;

/* The document can take `len` more bytes of text and still be written into
 * one R string. */
void check_size(const plinx_doc *doc, size_t len) {
    if ((double)doc->text_len + (double)len + kSizeMargin > KELVOR_MAX_R_STRING)
        kelvor_emit_stopf("limit_size", "The YAML being emitted exceeds what an R string can hold (%d bytes).",
                     INT_MAX);
}

} // namespace

namespace {

/* Whether s[0, n) equals the lower-case ASCII word w in any letter case. */
bool word_any_case(const char *s, size_t n, const char *w) {
    size_t i = 0;
    for (; i < n && w[i]; i++)
        if ((s[i] | 0x20) != w[i]) return false;
    return i == n && w[i] == '\0';
}

/* Words that some reader takes for a boolean or a null in one of their
 * letter cases; mixed cases ("yEs") cost a pair of quotes only. */
bool typed_word(const char *s, size_t n) {
    static const char *const words[] = {"y",  "n",   "yes",  "no",    "on",  "off",
                                        "true", "false", "null"};
    if (n == 0 || n > 5) return false;
    for (const char *w : words)
        if (word_any_case(s, n, w)) return true;
    return false;
}

/* ".inf", "-.INF", "+.nan" and their mixed-case forms. */
bool special_float_word(const char *s, size_t n) {
    if (n == 5 && (s[0] == '+' || s[0] == '-')) {
        s++;
        n--;
    }
    return n == 4 && s[0] == '.' && (word_any_case(s + 1, 3, "inf") || word_any_case(s + 1, 3, "nan"));
}

} // namespace

/* Whether a string would read back as something other than a string, by
 * the YAML 1.2 core schema or by a YAML 1.1 reader (booleans such as "no"
 * and "on", "1_000", octal "0755", base 60 "1:30", timestamps, the merge
 * key "<<" and the value key "="). Files are read by both kinds of
 * readers, and a string quoted for nothing still reads back the same. */
bool kelvor_looks_typed(const char *s, size_t n) {
    if (plinx_text_kind(s, n) != PLINX_KIND_STR) return true;
    if (typed_word(s, n) || special_float_word(s, n)) return true;
    if ((n == 1 && s[0] == '=') || (n == 2 && s[0] == '<' && s[1] == '<')) return true;
    if (plinx_text_kind_11(s, n) != PLINX_KIND_STR) return true;
    return plinx_text_is_timestamp_11(s, n);
}

namespace {

const uint64_t kEveryByte = 0x0101010101010101ULL;
const uint64_t kHighBits = 0x8080808080808080ULL;

/* Whether one of the eight bytes of `word` is below 0x20 or is 0x7F (the
 * usual carry tricks: exact about whether such a byte exists). */
bool word_has_control(uint64_t word) {
    uint64_t below_space = (word - kEveryByte * 0x20) & ~word & kHighBits;
    uint64_t del = word ^ (kEveryByte * 0x7F);
    uint64_t is_del = (del - kEveryByte) & ~del & kHighBits;
    return (below_space | is_del) != 0;
}

bool control_or_del(unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7F; }

} // namespace

/* Whether a string cannot be written plain without changing its text. */
bool kelvor_unsafe_plain(const char *s, size_t n) {
    if (n == 0) return false;
    if (s[0] == ' ' || s[0] == '\t' || s[n - 1] == ' ' || s[n - 1] == '\t') return true;
    if (n == 1 && (s[0] == '-' || s[0] == ':' || s[0] == '?')) return true;
    /* Text without control bytes, by far the usual case, is passed over a
     * word at a time; a tab also stops the word scan, and the bytes from
     * there on are looked at one by one. */
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t word;
        memcpy(&word, s + i, 8);
        if (word_has_control(word)) break;
    }
    for (; i < n; i++)
        if (control_or_del((unsigned char)s[i])) return true;
    return false;
}

namespace {

bool must_quote(const char *s, size_t n) {
    return kelvor_looks_typed(s, n) || (n > 0 && kelvor_unsafe_plain(s, n));
}

} // namespace

plinx_node *kelvor_new_text(plinx_doc *doc, const char *s, size_t n) {
    check_size(doc, n);
    return plinx_new_str(doc, s, (uint32_t)n);
}

/* The UTF-8 text of one R string and its length in bytes. A string marked
 * "bytes", or one that is not valid UTF-8, has no YAML form: it is refused
 * rather than written raw or cut. `what` names the string in the message. */
const char *kelvor_utf8_text(kelvor_builder *b, SEXP chr, const char *what, size_t *len) {
    if (Rf_getCharCE(chr) == CE_BYTES)
        kelvor_emit_stopf("invalid_input", "Cannot emit %s marked as \"bytes\"; convert it to UTF-8 first.", what);
    size_t n = 0;
    const char *s = kelvor_char_utf8(chr, &b->session, &n);
    *len = n;
    if (s == NULL || !kelvor_utf8_valid(s, n))
        kelvor_emit_stopf("invalid_input", "Cannot emit %s that is not valid UTF-8; convert it with enc2utf8() or "
                     "iconv() first.",
                     what);
    return s;
}

kelvor_memo_entry *kelvor_memo_slot(const kelvor_builder *b, SEXP chr) {
    if (!b->memo) return NULL;
    uintptr_t h = (uintptr_t)chr;
    return &b->memo->slots[((h >> 4) ^ (h >> 12)) & (KELVOR_MEMO_SLOTS - 1)];
}

/* A string seen before reuses its text and style; `what` names the
 * string in messages. */
plinx_node *kelvor_string_node(kelvor_builder *b, SEXP chr, const char *what, const char *s,
                               size_t n) {
    kelvor_memo_entry *seen = kelvor_memo_slot(b, chr);
    if (seen && seen->chr == chr) {
        plinx_node *node = plinx_node_new(b->doc, PLINX_NODE_SCALAR);
        if (node) {
            node->style = seen->style;
            node->value.offset = seen->offset;
            node->value.len = seen->len;
        }
        return node;
    }
    if (!s) s = kelvor_utf8_text(b, chr, what, &n);
    plinx_node *node = kelvor_new_text(b->doc, s, n);
    if (!node) return NULL;
    if (must_quote(s, n)) node->style = PLINX_STYLE_DOUBLE;
    if (seen) *seen = {chr, node->value.offset, node->value.len, node->style};
    return node;
}

namespace {

/* Text that stands for a typed value, plain whenever it can be; it does
 * not go through the memo, where the same text may be a quoted string. */
plinx_node *verbatim_node(kelvor_builder *b, SEXP chr) {
    size_t n = 0;
    const char *s = kelvor_utf8_text(b, chr, "a string", &n);
    plinx_node *node = kelvor_new_text(b->doc, s, n);
    if (node && (n == 0 || kelvor_unsafe_plain(s, n))) node->style = PLINX_STYLE_DOUBLE;
    return node;
}

} // namespace

/* Element i of an atomic vector as a scalar node; null when memory ran
 * out. */
plinx_node *kelvor_scalar_node(kelvor_builder *b, SEXP x, R_xlen_t i) {
    plinx_doc *doc = b->doc;
    check_size(doc, 0);
    switch (TYPEOF(x)) {
    case LGLSXP: {
        int v = LOGICAL_ELT(x, i);
        if (v == NA_LOGICAL) return kelvor_new_text(doc, "null", 4);
        return plinx_new_bool(doc, v != 0);
    }
    case INTSXP: {
        int v = INTEGER_ELT(x, i);
        if (v == NA_INTEGER) return kelvor_new_text(doc, "null", 4);
        /* the node plinx_new_int makes, without its printf */
        char buf[16];
        std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, v);
        return plinx_new_str(doc, buf, (uint32_t)(r.ptr - buf));
    }
    case REALSXP:
        return kelvor_double_node(doc, REAL_ELT(x, i));
    case STRSXP: {
        SEXP chr = STRING_ELT(x, i);
        if (chr == NA_STRING) return kelvor_new_text(doc, "null", 4);
        if (b->verbatim) return verbatim_node(b, chr);
        return kelvor_string_node(b, chr, "a string");
    }
    default:
        return NULL;
    }
}


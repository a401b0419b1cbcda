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
        kelvor_stopf("limit_size", R_NilValue,
                     "The YAML being emitted exceeds what an R string can hold (%d bytes).",
                     INT_MAX);
}

bool ascii_lower_equals(const char *s, size_t n, const char *word) {
    if (strlen(word) != n) return false;
    for (size_t i = 0; i < n; i++) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
        if (c != word[i]) return false;
    }
    return true;
}


bool all_match(const char *s, size_t n, bool (*test)(char)) {
    if (n == 0) return false;
    for (size_t i = 0; i < n; i++)
        if (!test(s[i])) return false;
    return true;
}

bool is_hex_digit(char c) {
    return kelvor_is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool is_octal_digit(char c) { return c >= '0' && c <= '7'; }

/* digits, optional fraction, optional exponent, reaching the end */
bool looks_like_decimal_number(const char *s, size_t n) {
    size_t i = 0;
    if (i < n && (s[i] == '+' || s[i] == '-')) i++;
    size_t int_digits = 0, frac_digits = 0;
    while (i < n && kelvor_is_digit(s[i])) i++, int_digits++;
    if (i < n && s[i] == '.') {
        i++;
        while (i < n && kelvor_is_digit(s[i])) i++, frac_digits++;
    }
    if (int_digits == 0 && frac_digits == 0) return false;
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        i++;
        if (i < n && (s[i] == '+' || s[i] == '-')) i++;
        size_t exp_digits = 0;
        while (i < n && kelvor_is_digit(s[i])) i++, exp_digits++;
        if (exp_digits == 0) return false;
    }
    return i == n;
}

/* Whether a scalar starting with c can read back as something other than
 * a string: every null, bool, int and float form starts with one of these
 * bytes. Most names and strings fail this first test, which spares them
 * the number scans. */
bool could_start_typed(char c) {
    switch (c) {
    case '~': case '.': case '+': case '-':
    case 'n': case 'N': case 't': case 'T': case 'f': case 'F':
        return true;
    default:
        return kelvor_is_digit(c);
    }
}

} // namespace

/* Whether a string would read back as something other than a string. */
bool kelvor_looks_typed(const char *s, size_t n) {
    if (n == 0) return true;
    if (!could_start_typed(s[0])) return false;
    if (n == 1 && s[0] == '~') return true;
    static const char *const words[] = {"null", "true", "false", ".nan", ".inf", "+.inf", "-.inf"};
    for (const char *w : words)
        if (ascii_lower_equals(s, n, w)) return true;
    if (plinx_scan_int(s, n) || plinx_scan_float(s, n)) return true;
    if (n == 1 && (s[0] == '+' || s[0] == '-')) return false;
    if (n >= 3 && s[0] == '0') {
        if ((s[1] == 'x' || s[1] == 'X') && all_match(s + 2, n - 2, is_hex_digit)) return true;
        if ((s[1] == 'o' || s[1] == 'O') && all_match(s + 2, n - 2, is_octal_digit)) return true;
    }
    size_t signed_start = (s[0] == '+' || s[0] == '-') ? 1 : 0;
    if (n - signed_start == 4) {
        static const char *const specials[] = {".inf", ".Inf", ".INF", ".nan", ".NaN", ".NAN"};
        for (const char *w : specials)
            if (memcmp(s + signed_start, w, 4) == 0) return true;
    }
    return looks_like_decimal_number(s, n);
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
        kelvor_stopf("invalid_input", R_NilValue,
                     "Cannot emit %s marked as \"bytes\"; convert it to UTF-8 first.", what);
    const char *s = CHAR(chr);
    size_t n = (size_t)LENGTH(chr);
    if (kelvor_needs_translation(chr, &b->session)) {
        s = Rf_translateCharUTF8(chr);
        n = strlen(s);
    }
    *len = n;
    if (!kelvor_utf8_valid(s, n))
        kelvor_stopf("invalid_input", R_NilValue,
                     "Cannot emit %s that is not valid UTF-8; convert it with enc2utf8() or "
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
        return kelvor_string_node(b, chr, "a string");
    }
    default:
        return NULL;
    }
}


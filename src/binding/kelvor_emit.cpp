/*
 * The emit road of the R binding: one R value to a built plinx document,
 * written with plinx_emit and returned as one UTF-8 string.
 *
 * R reports errors by longjmp, so nothing here keeps a C++ object with a
 * destructor alive across a call into R. The document and the written text
 * belong to external pointers with finalizers from the moment they exist;
 * scratch arrays come from R_alloc. Every R object made here stays
 * protected until the routine returns.
 */
#include "kelvor.h"

#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <charconv>

#include "fast_float/fast_float.h"

#include <R_ext/Utils.h>

extern "C" {
bool kelvor_looks_typed(const char *s, size_t n);
bool kelvor_unsafe_plain(const char *s, size_t n);
plinx_node *kelvor_emit_scalar(plinx_doc *doc, SEXP x, R_xlen_t i);
plinx_node *kelvor_emit_value(plinx_doc *doc, SEXP x);
bool kelvor_native_utf8(void);
}

/* Whether the session's native encoding is UTF-8, as l10n_info() tells.
 * Asked only for native strings that are not valid UTF-8, which are rare. */
extern "C" bool kelvor_native_utf8(void) {
    SEXP call = PROTECT(Rf_lang1(Rf_install("l10n_info")));
    SEXP info = PROTECT(Rf_eval(call, R_BaseEnv));
    SEXP names = Rf_getAttrib(info, R_NamesSymbol);
    bool utf8 = false;
    if (TYPEOF(info) == VECSXP && TYPEOF(names) == STRSXP) {
        for (R_xlen_t i = 0; i < XLENGTH(info) && i < XLENGTH(names); i++) {
            if (strcmp(CHAR(STRING_ELT(names, i)), "UTF-8") != 0) continue;
            utf8 = Rf_asLogical(VECTOR_ELT(info, i)) == TRUE;
            break;
        }
    }
    UNPROTECT(2);
    return utf8;
}

namespace {

/* Room kept free below R's string limit when text is added. */
const double kSizeMargin = 64.0;

/* ----------------------------------------------------------------------
 * Ownership
 * ---------------------------------------------------------------------- */

void kelvor_doc_finalizer(SEXP pointer) {
    plinx_doc *doc = (plinx_doc *)R_ExternalPtrAddr(pointer);
    if (!doc) return;
    plinx_free(doc);
    R_ClearExternalPtr(pointer);
}

void kelvor_text_finalizer(SEXP pointer) {
    char *text = (char *)R_ExternalPtrAddr(pointer);
    if (!text) return;
    free(text);
    R_ClearExternalPtr(pointer);
}

/* An external pointer that owns nothing yet; the caller protects it. */
SEXP new_owner(R_CFinalizer_t finalizer) {
    SEXP pointer = PROTECT(R_MakeExternalPtr(NULL, R_NilValue, R_NilValue));
    R_RegisterCFinalizerEx(pointer, finalizer, TRUE);
    UNPROTECT(1);
    return pointer;
}

/* ----------------------------------------------------------------------
 * Conditions (all with path NULL)
 * ---------------------------------------------------------------------- */

KELVOR_NORETURN void stop_memory(const char *message) {
    kelvor_stopf("memory", R_NilValue, "%s", message);
}

/* The document can take `len` more bytes of text and still be written into
 * one R string. */
void check_size(const plinx_doc *doc, size_t len) {
    if ((double)doc->text_len + (double)len + kSizeMargin > KELVOR_MAX_R_STRING)
        kelvor_stopf("limit_size", R_NilValue,
                     "The YAML being emitted exceeds what an R string can hold (%d bytes).",
                     INT_MAX);
}

/* ----------------------------------------------------------------------
 * Strings
 * ---------------------------------------------------------------------- */

bool ascii_lower_equals(const char *s, size_t n, const char *word) {
    if (strlen(word) != n) return false;
    for (size_t i = 0; i < n; i++) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
        if (c != word[i]) return false;
    }
    return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool all_match(const char *s, size_t n, bool (*test)(char)) {
    if (n == 0) return false;
    for (size_t i = 0; i < n; i++)
        if (!test(s[i])) return false;
    return true;
}

bool is_hex_digit(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool is_octal_digit(char c) { return c >= '0' && c <= '7'; }

/* digits, optional fraction, optional exponent, reaching the end */
bool looks_like_decimal_number(const char *s, size_t n) {
    size_t i = 0;
    if (i < n && (s[i] == '+' || s[i] == '-')) i++;
    size_t int_digits = 0, frac_digits = 0;
    while (i < n && is_digit(s[i])) i++, int_digits++;
    if (i < n && s[i] == '.') {
        i++;
        while (i < n && is_digit(s[i])) i++, frac_digits++;
    }
    if (int_digits == 0 && frac_digits == 0) return false;
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        i++;
        if (i < n && (s[i] == '+' || s[i] == '-')) i++;
        size_t exp_digits = 0;
        while (i < n && is_digit(s[i])) i++, exp_digits++;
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
        return is_digit(c);
    }
}

} // namespace

/* Whether a string would read back as something other than a string. */
extern "C" bool kelvor_looks_typed(const char *s, size_t n) {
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
extern "C" bool kelvor_unsafe_plain(const char *s, size_t n) {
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

/* Whether s[0, n) is valid UTF-8; the ASCII run that most strings are
 * made of is passed over a word at a time before the full check. */
bool utf8_valid(const char *s, size_t n) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t word;
        memcpy(&word, s + i, 8);
        if (word & kHighBits) break;
    }
    while (i < n && (unsigned char)s[i] < 0x80) i++;
    return i == n || plinx_utf8_valid(s + i, n - i);
}

bool must_quote(const char *s, size_t n) {
    return kelvor_looks_typed(s, n) || (n > 0 && kelvor_unsafe_plain(s, n));
}

plinx_node *new_text(plinx_doc *doc, const char *s, size_t n) {
    check_size(doc, n);
    return plinx_new_str(doc, s, (uint32_t)n);
}

/* Strings already written, by their CHARSXP: records and other lists of
 * one shape repeat their names and many of their values, and R keeps one
 * CHARSXP per distinct string. A string seen again takes a new node over
 * the text written for it the first time, with the style chosen then:
 * no translation, check or copy again. Direct-mapped, so a collision only
 * costs a miss. */
struct memo_entry {
    SEXP chr; /* null: free slot */
    uint32_t offset;
    uint32_t len;
    uint32_t style;
};

const size_t kMemoSlots = 256;

struct string_memo {
    memo_entry slots[kMemoSlots];
};

/* What the conversion of one value builds into: the document, the memo
 * of written strings (null: none), and what is known of the session's
 * encoding. */
struct builder {
    plinx_doc *doc;
    string_memo *memo;
    int session; /* a KELVOR_SESSION_* value */
};

/* The UTF-8 text of one R string and its length in bytes. A string marked
 * "bytes", or one that is not valid UTF-8, has no YAML form: it is refused
 * rather than written raw or cut. `what` names the string in the message. */
const char *utf8_text(builder *b, SEXP chr, const char *what, size_t *len) {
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
    if (!utf8_valid(s, n))
        kelvor_stopf("invalid_input", R_NilValue,
                     "Cannot emit %s that is not valid UTF-8; convert it with enc2utf8() or "
                     "iconv() first.",
                     what);
    return s;
}

memo_entry *memo_slot(const builder *b, SEXP chr) {
    if (!b->memo) return NULL;
    uintptr_t h = (uintptr_t)chr;
    return &b->memo->slots[((h >> 4) ^ (h >> 12)) & (kMemoSlots - 1)];
}

/* A scalar node for one R string (not NA), whose UTF-8 text may be known
 * already (s, or null). `what` names it in messages. */
plinx_node *string_node(builder *b, SEXP chr, const char *what, const char *s = NULL,
                        size_t n = 0) {
    memo_entry *seen = memo_slot(b, chr);
    if (seen && seen->chr == chr) {
        plinx_node *node = plinx_node_new(b->doc, PLINX_NODE_SCALAR);
        if (node) {
            node->style = seen->style;
            node->value.offset = seen->offset;
            node->value.len = seen->len;
        }
        return node;
    }
    if (!s) s = utf8_text(b, chr, what, &n);
    plinx_node *node = new_text(b->doc, s, n);
    if (!node) return NULL;
    if (must_quote(s, n)) node->style = PLINX_STYLE_DOUBLE;
    if (seen) *seen = {chr, node->value.offset, node->value.len, node->style};
    return node;
}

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

plinx_node *new_double_scalar(plinx_doc *doc, double value) {
    if (R_IsNA(value)) return new_text(doc, "null", 4);
    if (ISNAN(value)) return new_text(doc, ".nan", 4);
    if (value == R_PosInf) return new_text(doc, ".inf", 4);
    if (value == R_NegInf) return new_text(doc, "-.inf", 5);
    char buf[64];
    size_t len = format_double(value, buf, sizeof buf);
    return new_text(doc, buf, len);
}

/* Element i of an atomic vector as a scalar node; null when memory ran
 * out. */
plinx_node *emit_scalar(builder *b, SEXP x, R_xlen_t i) {
    plinx_doc *doc = b->doc;
    check_size(doc, 0);
    switch (TYPEOF(x)) {
    case LGLSXP: {
        int v = LOGICAL_ELT(x, i);
        if (v == NA_LOGICAL) return new_text(doc, "null", 4);
        return plinx_new_bool(doc, v != 0);
    }
    case INTSXP: {
        int v = INTEGER_ELT(x, i);
        if (v == NA_INTEGER) return new_text(doc, "null", 4);
        /* the node plinx_new_int makes, without its printf */
        char buf[16];
        std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, v);
        return plinx_new_str(doc, buf, (uint32_t)(r.ptr - buf));
    }
    case REALSXP:
        return new_double_scalar(doc, REAL_ELT(x, i));
    case STRSXP: {
        SEXP chr = STRING_ELT(x, i);
        if (chr == NA_STRING) return new_text(doc, "null", 4);
        return string_node(b, chr, "a string");
    }
    default:
        return NULL;
    }
}

} // namespace

extern "C" plinx_node *kelvor_emit_scalar(plinx_doc *doc, SEXP x, R_xlen_t i) {
    builder b = {doc, NULL};
    return emit_scalar(&b, x, i);
}

namespace {

/* ----------------------------------------------------------------------
 * Values
 * ---------------------------------------------------------------------- */

/* The UTF-8 text of a mapping's names. */
struct key_text {
    const char *text;
    size_t len;
};

uint64_t text_hash(const char *s, size_t n) {
    uint64_t h = 0xcbf29ce484222325ULL; /* FNV-1a */
    for (size_t i = 0; i < n; i++) h = (h ^ (unsigned char)s[i]) * 0x100000001b3ULL;
    return h ^ (h >> 29);
}

bool same_text(const key_text &a, const key_text &b) {
    return a.len == b.len && memcmp(a.text, b.text, a.len) == 0;
}

/* The smallest index whose key some later key repeats, or -1. Few keys are
 * compared pairwise; more go through a hash table of first occurrences, so
 * a long list costs time in proportion to its length. */
R_xlen_t first_repeated_key(const key_text *keys, R_xlen_t n) {
    R_xlen_t first = -1;
    if (n <= 16) {
        for (R_xlen_t i = 0; i < n && first < 0; i++)
            for (R_xlen_t j = i + 1; j < n; j++)
                if (same_text(keys[i], keys[j])) {
                    first = i;
                    break;
                }
        return first;
    }
    size_t capacity = 32;
    while (capacity < 2 * (size_t)n) capacity *= 2;
    /* index + 1 of the first key with that text; 0 marks a free slot */
    uint64_t *slots = (uint64_t *)R_alloc(capacity, sizeof *slots);
    memset(slots, 0, capacity * sizeof *slots);
    for (R_xlen_t i = 0; i < n; i++) {
        size_t at = (size_t)text_hash(keys[i].text, keys[i].len) & (capacity - 1);
        while (slots[at] != 0 && !same_text(keys[slots[at] - 1], keys[i])) at = (at + 1) & (capacity - 1);
        if (slots[at] == 0) {
            slots[at] = (uint64_t)i + 1;
        } else if (first < 0 || (R_xlen_t)(slots[at] - 1) < first) {
            first = (R_xlen_t)(slots[at] - 1);
        }
    }
    return first;
}

/* The names as UTF-8 keys, into keys[0, n). Refuses a missing name and
 * duplicate names, reporting, as a pairwise scan would, the first key that
 * some later key repeats. A name written before is taken from the
 * document's text (valid until the next append) instead of being
 * translated and checked again; `in_text` marks those. */
void mapping_keys(builder *b, SEXP names, R_xlen_t n, key_text *keys, bool *in_text) {
    for (R_xlen_t i = 0; i < n; i++) {
        SEXP chr = STRING_ELT(names, i);
        if (chr == NA_STRING || CHAR(chr)[0] == '\0')
            kelvor_stopf("partial_names", R_NilValue,
                         "Cannot emit a partially named list or vector: element %d has no name. "
                         "Name every element or none.",
                         (int)(i + 1));
        const memo_entry *seen = memo_slot(b, chr);
        in_text[i] = seen && seen->chr == chr;
        if (in_text[i]) {
            keys[i].text = b->doc->text + seen->offset;
            keys[i].len = seen->len;
        } else {
            keys[i].text = utf8_text(b, chr, "a name", &keys[i].len);
        }
    }
    R_xlen_t first_repeated = first_repeated_key(keys, n);
    if (first_repeated >= 0)
        kelvor_stopf("duplicate_key", R_NilValue, "Cannot emit a list with duplicate names ('%.*s').",
                     (int)keys[first_repeated].len, keys[first_repeated].text);
}

plinx_node *emit_value(builder *b, SEXP x);

plinx_node *element_node(builder *b, SEXP x, R_xlen_t i) {
    if (TYPEOF(x) == VECSXP) return emit_value(b, VECTOR_ELT(x, i));
    return emit_scalar(b, x, i);
}

plinx_node *emit_sequence(builder *b, SEXP x) {
    plinx_node *seq = plinx_new_seq(b->doc);
    if (!seq) stop_memory("Could not allocate a YAML sequence.");
    R_xlen_t n = XLENGTH(x);
    if (n == 0) seq->style = PLINX_COLL_FLOW;
    for (R_xlen_t i = 0; i < n; i++) {
        plinx_node *item = element_node(b, x, i);
        if (!item || !plinx_seq_push(seq, item)) stop_memory("Could not build a YAML sequence.");
    }
    return seq;
}

/* Pairs are appended directly: the keys are known to be distinct, so the
 * search for an existing key that plinx_map_set makes for every key (which
 * would make a long list quadratic) is not needed. The children array is
 * heap memory owned by the mapping node and freed with the document. */
/* Mappings up to this many pairs keep their keys on the machine stack. */
const R_xlen_t kSmallMapping = 16;

plinx_node *emit_mapping(builder *b, SEXP x, SEXP names) {
    plinx_node *map = plinx_new_map(b->doc);
    if (!map) stop_memory("Could not allocate a YAML mapping.");
    R_xlen_t n = XLENGTH(x);
    if (n == 0) {
        map->style = PLINX_COLL_FLOW;
        return map;
    }
    key_text small_keys[kSmallMapping];
    bool small_in_text[kSmallMapping];
    bool small = n <= kSmallMapping;
    key_text *keys = small ? small_keys : (key_text *)R_alloc((size_t)n, sizeof *keys);
    bool *in_text = small ? small_in_text : (bool *)R_alloc((size_t)n, sizeof *in_text);
    mapping_keys(b, names, n, keys, in_text);
    if ((uint64_t)n > UINT32_MAX / 2) stop_memory("Could not allocate a YAML mapping.");
    map->children = (plinx_node **)malloc(2 * (size_t)n * sizeof *map->children);
    if (!map->children) stop_memory("Could not allocate a YAML mapping.");
    map->capacity = (uint32_t)n;
    for (R_xlen_t i = 0; i < n; i++) {
        plinx_node *value = element_node(b, x, i);
        if (!value) stop_memory("Could not build a YAML mapping.");
        /* the values have been appended since: a key taken from the text
         * is found again through the memo, or translated anew */
        const char *text = in_text[i] ? NULL : keys[i].text;
        plinx_node *key = string_node(b, STRING_ELT(names, i), "a name", text, keys[i].len);
        if (!key) stop_memory("Could not build a YAML mapping.");
        map->children[2 * (size_t)i] = key;
        map->children[2 * (size_t)i + 1] = value;
        map->count++;
    }
    return map;
}

bool is_decimal_integer_text(const char *s) {
    if (*s == '+' || *s == '-') s++;
    if (!is_digit(*s)) return false;
    while (is_digit(*s)) s++;
    return *s == '\0';
}

plinx_node *emit_bigint(plinx_doc *doc, SEXP x) {
    if (TYPEOF(x) != STRSXP || XLENGTH(x) != 1 || STRING_ELT(x, 0) == NA_STRING)
        kelvor_stopf("invalid_input", R_NilValue, "A kelvor_bigint must be a single non-NA string.");
    const char *text = CHAR(STRING_ELT(x, 0));
    if (!is_decimal_integer_text(text))
        kelvor_stopf("invalid_input", R_NilValue,
                     "A kelvor_bigint must hold a decimal integer; got '%s'.", text);
    return new_text(doc, text, strlen(text));
}

const char *first_class(SEXP x) {
    SEXP klass = Rf_getAttrib(x, R_ClassSymbol);
    if (TYPEOF(klass) == STRSXP && XLENGTH(klass) > 0 && STRING_ELT(klass, 0) != NA_STRING)
        return CHAR(STRING_ELT(klass, 0));
    return "?";
}

/* A factor as its labels, keeping its names. */
plinx_node *emit_factor(builder *b, SEXP x) {
    SEXP labels = PROTECT(Rf_asCharacterFactor(x));
    SEXP names = Rf_getAttrib(x, R_NamesSymbol);
    if (names != R_NilValue) Rf_setAttrib(labels, R_NamesSymbol, names);
    plinx_node *node = emit_value(b, labels);
    UNPROTECT(1);
    return node;
}

/* The checks of classed values, in order. False when none applies and x
 * goes on as a plain vector; otherwise *node is its node (null when memory
 * ran out). */
bool emit_object(builder *b, SEXP x, plinx_node **node) {
    if (Rf_inherits(x, "kelvor_bigint")) {
        *node = emit_bigint(b->doc, x);
        return true;
    }
    if (Rf_inherits(x, "kelvor_map"))
        kelvor_stopf("unsupported_type", R_NilValue,
                     "A kelvor_map cannot be emitted: the YAML library's builder only accepts "
                     "string keys, so mappings with collection-valued keys do not round-trip.");
    if (Rf_inherits(x, "data.frame"))
        kelvor_stopf("unsupported_type", R_NilValue,
                     "Data frames are not emitted automatically; convert explicitly to a list.");
    if (Rf_isFactor(x)) {
        *node = emit_factor(b, x);
        return true;
    }
    return false;
}

plinx_node *emit_value(builder *b, SEXP x) {
    R_CheckStack();
    if (x == R_NilValue) return new_text(b->doc, "null", 4);
    /* only a value with a class attribute can be one of the classes
     * above: the others skip their lookups */
    plinx_node *node = NULL;
    if (OBJECT(x) && emit_object(b, x, &node)) return node;
    int type = TYPEOF(x);
    if (type != LGLSXP && type != INTSXP && type != REALSXP && type != STRSXP && type != VECSXP)
        kelvor_stopf("unsupported_type", R_NilValue, "Cannot emit an R object of type '%s'.",
                     Rf_type2char((SEXPTYPE)type));
    if (Rf_isObject(x))
        kelvor_stopf("unsupported_type", R_NilValue,
                     "Cannot emit an object of class '%s'; convert it explicitly.", first_class(x));
    SEXP names = Rf_getAttrib(x, R_NamesSymbol);
    if (names == R_NilValue) {
        if (type != VECSXP && XLENGTH(x) == 1) return emit_scalar(b, x, 0);
        return emit_sequence(b, x);
    }
    PROTECT(names);
    plinx_node *map = emit_mapping(b, x, names);
    UNPROTECT(1);
    return map;
}

/* ----------------------------------------------------------------------
 * Options
 * ---------------------------------------------------------------------- */

uint8_t indent_option(SEXP indent) {
    bool number = (TYPEOF(indent) == INTSXP || TYPEOF(indent) == REALSXP) &&
                  XLENGTH(indent) == 1 && !Rf_isObject(indent);
    double value = number ? Rf_asReal(indent) : NA_REAL;
    if (!number || ISNAN(value) || value < PLINX_EMIT_INDENT_MIN ||
        value > PLINX_EMIT_INDENT_MAX || value != floor(value))
        kelvor_stopf("invalid_input", R_NilValue,
                     "`indent` must be a whole number from %d to %d.", PLINX_EMIT_INDENT_MIN,
                     PLINX_EMIT_INDENT_MAX);
    return (uint8_t)value;
}

uint8_t width_option(SEXP width) {
    int value = Rf_asInteger(width);
    return value > 0 && value <= 255 ? (uint8_t)value : 80;
}

bool flag_option(SEXP flag) { return Rf_asLogical(flag) == TRUE; }

} // namespace

extern "C" plinx_node *kelvor_emit_value(plinx_doc *doc, SEXP x) {
    builder b = {doc, NULL};
    return emit_value(&b, x);
}

extern "C" SEXP kelvor_emit_(SEXP x, SEXP indent, SEXP width, SEXP explicit_start,
                             SEXP explicit_end) {
    plinx_emit_options options;
    memset(&options, 0, sizeof options);
    options.indent = indent_option(indent);
    options.width = width_option(width);
    options.explicit_start = flag_option(explicit_start);
    options.explicit_end = flag_option(explicit_end);

    SEXP doc_owner = PROTECT(new_owner(kelvor_doc_finalizer));
    SEXP text_owner = PROTECT(new_owner(kelvor_text_finalizer));
    plinx_doc *doc = plinx_doc_new();
    if (!doc) stop_memory("Could not allocate a YAML document.");
    R_SetExternalPtrAddr(doc_owner, doc);

    string_memo memo;
    memset(&memo, 0, sizeof memo);
    builder b = {doc, &memo};
    plinx_node *root = emit_value(&b, x);
    if (!root) stop_memory("Could not build the YAML document.");
    doc->root = root;

    size_t len = 0;
    char *text = plinx_emit(doc, &options, &len);
    if (!text) kelvor_stopf("emit", R_NilValue, "Could not emit the YAML document.");
    R_SetExternalPtrAddr(text_owner, text);
    if (len > (size_t)INT_MAX)
        kelvor_stopf("limit_size", R_NilValue,
                     "The emitted YAML is %.0f bytes, more than an R string can hold (%d).",
                     (double)len, INT_MAX);

    SEXP result = PROTECT(Rf_ScalarString(Rf_mkCharLenCE(text, (int)len, CE_UTF8)));
    kelvor_text_finalizer(text_owner);
    kelvor_doc_finalizer(doc_owner);
    UNPROTECT(3);
    return result;
}

/*
 * Scalars of a parsed document as R values: their text as R strings, and
 * their type by an explicit core tag or, without one, by the core schema.
 */
#include "kelvor_to_r.h"

#include <climits>
#include <cstdlib>
#include <cstring>

plinx_span kelvor_node_pos(const plinx_doc *doc, const plinx_node *node) {
    while (node != NULL) {
        if (node->value.line != 0) return plinx_node_span(doc, node);
        if ((node->type == PLINX_NODE_SEQ || node->type == PLINX_NODE_MAP) && node->count > 0 &&
            node->children != NULL)
            node = node->children[0];
        else
            break;
    }
    plinx_span none = {};
    return none;
}

/* Where to report a problem with an alias: its name when placed, else
 * the first placed node below it. */
plinx_span kelvor_alias_pos(const plinx_doc *doc, const plinx_node *alias) {
    plinx_span name = plinx_node_anchor(doc, alias);
    return name.line != 0 ? name : kelvor_node_pos(doc, alias);
}

static void kelvor_stop_embedded_nul(const plinx_doc *doc, const plinx_node *node,
                                     kelvor_convert_opts *options) KELVOR_NORETURN;
static void kelvor_stop_embedded_nul(const plinx_doc *doc, const plinx_node *node,
                                     kelvor_convert_opts *options) {
    plinx_span at = plinx_node_span(doc, node);
    kelvor_stopf_at("embedded_nul", options->path, &at,
                    "YAML scalar at line %u, column %u contains an embedded NUL byte, which "
                    "cannot be represented as an R string.",
                    node->value.line, node->value.column);
}

static void kelvor_stop_long_scalar(const plinx_doc *doc, const plinx_node *node, double bytes,
                                    kelvor_convert_opts *options) KELVOR_NORETURN;
static void kelvor_stop_long_scalar(const plinx_doc *doc, const plinx_node *node, double bytes,
                                    kelvor_convert_opts *options) {
    plinx_span at = plinx_node_span(doc, node);
    kelvor_stopf_at("limit_size", options->path, &at,
                    "YAML scalar at line %u, column %u is %.0f bytes, more than an R string can "
                    "hold (%d).",
                    node->value.line, node->value.column, bytes, INT_MAX);
}

/* A CHARSXP of bytes that are known to hold no NUL. */
static SEXP kelvor_mkchar(const char *bytes, size_t len, const plinx_doc *doc, const plinx_node *node,
                          kelvor_convert_opts *options) {
    if ((double)len > KELVOR_MAX_R_STRING) kelvor_stop_long_scalar(doc, node, (double)len, options);
    return Rf_mkCharLenCE(bytes, (int)len, CE_UTF8);
}

/* The decoded value of a scalar as a CHARSXP, through the library's
 * decoder. The decoded text is owned by options->text_owner while R copies
 * it, so an R error at that moment does not leak it. */
static SEXP kelvor_decoded_char(const plinx_doc *doc, const plinx_node *node,
                                kelvor_convert_opts *options, bool must_succeed) {
    size_t len = 0;
    char *text = plinx_scalar_strn(doc, node, &len);
    if (text == NULL) {
        if (must_succeed)
            kelvor_stopf("memory", options->path,
                         "Could not decode the YAML scalar at line %u, column %u.",
                         node->value.line, node->value.column);
        return Rf_mkCharLenCE("", 0, CE_UTF8);
    }
    if (memchr(text, '\0', len) != NULL) {
        free(text);
        kelvor_stop_embedded_nul(doc, node, options);
    }
    if ((double)len > KELVOR_MAX_R_STRING) {
        free(text);
        kelvor_stop_long_scalar(doc, node, (double)len, options);
    }
    bool owned = options->text_owner != NULL && TYPEOF(options->text_owner) == EXTPTRSXP;
    if (owned) R_SetExternalPtrAddr(options->text_owner, text);
    SEXP result = Rf_mkCharLenCE(text, (int)len, CE_UTF8);
    if (owned) R_ClearExternalPtr(options->text_owner);
    free(text);
    return result;
}

/* Whether any byte of the word w is b (b repeated in every byte). */
static inline uint64_t kelvor_has_byte(uint64_t w, uint64_t b) {
    uint64_t x = w ^ b;
    return (x - 0x0101010101010101ULL) & ~x & 0x8080808080808080ULL;
}

/* Whether any byte of the word w is below n (n at most 128, repeated in
 * every byte). */
static inline uint64_t kelvor_has_below(uint64_t w, uint64_t n) {
    return (w - n) & ~w & 0x8080808080808080ULL;
}

#define KELVOR_BYTES(c) (0x0101010101010101ULL * (unsigned char)(c))

/* The bits of the first n bytes (0 < n < 8) of a word read from memory,
 * and where byte k of it sits. */
static inline uint64_t kelvor_first_bytes(size_t n) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return ~0ULL << (8 * (8 - n));
#else
    return (1ULL << (8 * n)) - 1;
#endif
}
static inline unsigned kelvor_byte_shift(size_t k) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return (unsigned)(8 * (7 - k));
#else
    return (unsigned)(8 * k);
#endif
}

/* Whether the word holds a line break, a NUL or the escape byte; other
 * control bytes below the carriage return (a tab) count too, and send
 * their rare scalars the long way. */
static inline bool kelvor_stops(uint64_t w, uint64_t escape) {
    return (kelvor_has_below(w, KELVOR_BYTES('\r' + 1)) | kelvor_has_byte(w, escape)) != 0;
}

/* Whether the source text of a flow scalar is its value: one line, and
 * in a quoted style no escape (a backslash in double quotes, a doubled
 * quote in single quotes). A NUL byte also sends the scalar the long way,
 * where it is refused. Looked at eight bytes at a time, with the hash of
 * a short text (up to KELVOR_SHORT_TEXT bytes) made on the way when
 * `Hashing`; `room` bytes from raw on may be read, len or more. */
template <bool Hashing>
static bool kelvor_source_is_value(const char *raw, size_t len, size_t room, uint32_t style,
                                   uint32_t *hash) {
    uint64_t escape;
    if (style == PLINX_STYLE_PLAIN)
        escape = KELVOR_BYTES('\n'); /* looked for already */
    else if (style == PLINX_STYLE_SINGLE)
        escape = KELVOR_BYTES('\'');
    else if (style == PLINX_STYLE_DOUBLE)
        escape = KELVOR_BYTES('\\');
    else
        return false;
    const bool short_text = Hashing && len <= KELVOR_SHORT_TEXT;
    uint64_t h = 0x9E3779B97F4A7C15ULL ^ len;
    uint64_t w;
    size_t i = 0;
    for (; i + 8 <= len; i += 8) {
        memcpy(&w, raw + i, 8);
        if (kelvor_stops(w, escape)) return false;
        if (short_text) h = (h ^ w) * 0xFF51AFD7ED558CCDULL;
    }
    if (i < len) {
        if (len >= 8) {
            /* the last eight bytes, overlapping the word before */
            memcpy(&w, raw + len - 8, 8);
        } else if (room >= 8) {
            /* the text and the bytes after it, which become spaces */
            memcpy(&w, raw, 8);
            w = (w & kelvor_first_bytes(len)) | (KELVOR_BYTES(' ') & ~kelvor_first_bytes(len));
        } else {
            /* at the end of the input: padded with spaces, which stop
             * nothing (byte by byte, as no word may be read) */
            w = KELVOR_BYTES(' ');
            for (size_t k = 0; k < len; k++) {
                unsigned shift = kelvor_byte_shift(k);
                w = (w & ~((uint64_t)0xFF << shift)) | ((uint64_t)(unsigned char)raw[k] << shift);
            }
        }
        if (kelvor_stops(w, escape)) return false;
        if (short_text) h = (h ^ w) * 0xFF51AFD7ED558CCDULL;
    }
    if (Hashing) *hash = (uint32_t)(h ^ (h >> 32));
    return true;
}

static size_t kelvor_room(const plinx_doc *doc, const plinx_node *node) {
    return doc->text_len > node->value.offset ? doc->text_len - node->value.offset : 0;
}

bool kelvor_source_is(const plinx_doc *doc, const plinx_node *node, SEXP chr) {
    size_t len = node->value.len;
    if (!kelvor_has_text(doc) || (size_t)LENGTH(chr) != len) return false;
    const char *raw = kelvor_raw(doc, node->value);
    return memcmp(raw, CHAR(chr), len) == 0 &&
           kelvor_source_is_value<false>(raw, len, kelvor_room(doc, node), node->style, NULL);
}

/* The text of a scalar as a CHARSXP marked UTF-8. Single-line flow
 * scalars without escapes, the common case, are their own value and are
 * taken straight from the source (a short one through the recent strings,
 * which may hold it: *held); everything else goes through the decoder,
 * whose result is checked for NUL bytes (from escapes such as \0, \x00
 * or \u0000). */
static SEXP kelvor_text_char(const plinx_doc *doc, const plinx_node *node,
                             kelvor_convert_opts *options, int *held) {
    *held = 0;
    if (node->type == PLINX_NODE_SCALAR && kelvor_has_text(doc)) {
        const char *raw = kelvor_raw(doc, node->value);
        size_t len = node->value.len;
        uint32_t hash = 0;
        if (kelvor_source_is_value<true>(raw, len, kelvor_room(doc, node), node->style, &hash))
            return len <= KELVOR_SHORT_TEXT && options->names != NULL
                       ? kelvor_short_char(options->names, raw, len, hash, held)
                       : kelvor_mkchar(raw, len, doc, node, options);
    }
    if (node->type == PLINX_NODE_SCALAR && node->value.len > 0 && kelvor_has_text(doc)) {
        const char *raw = kelvor_raw(doc, node->value);
        size_t len = node->value.len;
        if (memchr(raw, '\0', len) != NULL) kelvor_stop_embedded_nul(doc, node, options);
        return kelvor_decoded_char(doc, node, options, true);
    }
    if (node->style == PLINX_STYLE_PLAIN) return Rf_mkCharLenCE("", 0, CE_UTF8);
    return kelvor_decoded_char(doc, node, options, false);
}

SEXP kelvor_scalar_char(const plinx_doc *doc, const plinx_node *node, kelvor_convert_opts *options) {
    int held;
    return kelvor_text_char(doc, node, options, &held);
}

kelvor_scalar kelvor_string_value(const plinx_doc *doc, const plinx_node *node,
                                  kelvor_convert_opts *options) {
    int held;
    SEXP chr = kelvor_text_char(doc, node, options, &held);
    return {STRSXP, held, 0, chr};
}

/* The R value of a converted scalar. */
SEXP kelvor_boxed(kelvor_scalar value) {
    switch (value.type) {
    case LGLSXP: return Rf_ScalarLogical(value.integer);
    case INTSXP: return Rf_ScalarInteger(value.integer);
    case REALSXP: return Rf_ScalarReal(value.real);
    case STRSXP: {
        SEXP box = value.integer != 0 ? kelvor_held_box(value.integer, value.object) : NULL;
        if (box != NULL) return box;
        SEXP chr = PROTECT(value.object);
        SEXP result = Rf_ScalarString(chr);
        UNPROTECT(1);
        return result;
    }
    case NILSXP: return R_NilValue;
    default: return value.object;
    }
}

static kelvor_scalar kelvor_logical_or_string(const plinx_doc *doc, const plinx_node *node,
                                     kelvor_convert_opts *options) {
    bool value = false;
    if (options->yaml11 && node->type == PLINX_NODE_SCALAR && kelvor_has_text(doc) &&
        plinx_text_bool_11(kelvor_raw(doc, node->value), node->value.len, &value))
        return kelvor_lgl_value(value ? TRUE : FALSE);
    if (plinx_as_bool(doc, node, &value)) return kelvor_lgl_value(value ? TRUE : FALSE);
    return kelvor_string_value(doc, node, options);
}

/* A scalar by the core schema: quoted and block scalars are strings,
 * plain ones go by their kind. */
kelvor_scalar kelvor_untagged_scalar(const plinx_doc *doc, const plinx_node *node,
                                  kelvor_convert_opts *options) {
    if (node->style != PLINX_STYLE_PLAIN) return kelvor_string_value(doc, node, options);
    plinx_kind kind = options->yaml11 && kelvor_has_text(doc)
                          ? plinx_text_kind_11(kelvor_raw(doc, node->value), node->value.len)
                          : plinx_scalar_kind(doc, node);
    switch (kind) {
    case PLINX_KIND_NULL:
        return kelvor_null_value();
    case PLINX_KIND_BOOL:
        return kelvor_logical_or_string(doc, node, options);
    case PLINX_KIND_INT:
        return kelvor_convert_int(doc, node, options);
    case PLINX_KIND_FLOAT:
        return kelvor_convert_float(doc, node, options);
    case PLINX_KIND_STR:
        return kelvor_string_value(doc, node, options);
    default:
        kelvor_stopf("internal", options->path,
                     "Unexpected plinx scalar kind. This is a bug in kelvor.");
    }
}

kelvor_scalar kelvor_scalar_value(const plinx_doc *doc, const plinx_node *node,
                                  kelvor_convert_opts *options) {
    if (plinx_node_tag(doc, node).len == 0 || !kelvor_has_text(doc)) return kelvor_untagged_scalar(doc, node, options);
    switch (kelvor_node_tag_class(doc, node)) {
    case KELVOR_TAG_STR:
        return kelvor_string_value(doc, node, options);
    case KELVOR_TAG_INT:
        return kelvor_convert_int(doc, node, options);
    case KELVOR_TAG_FLOAT:
        return kelvor_convert_float(doc, node, options);
    case KELVOR_TAG_BOOL:
        return kelvor_logical_or_string(doc, node, options);
    case KELVOR_TAG_NULL:
        return kelvor_null_value();
    case KELVOR_TAG_UNSUPPORTED:
        if (options->tags_error) kelvor_stop_unsupported_tag(doc, node, options);
        return kelvor_untagged_scalar(doc, node, options);
    default:
        return kelvor_untagged_scalar(doc, node, options);
    }
}

SEXP kelvor_convert_scalar(const plinx_doc *doc, const plinx_node *node,
                                  kelvor_convert_opts *options) {
    return kelvor_boxed(kelvor_scalar_value(doc, node, options));
}

/* A null node is NULL, unless tagged as a string: then it is the text it
 * was written as ("", "~" or "null" in any case), never a lost value. */
SEXP kelvor_convert_null(const plinx_doc *doc, const plinx_node *node,
                                kelvor_convert_opts *options) {
    if (!kelvor_has_text(doc)) return R_NilValue;
    if (plinx_node_tag(doc, node).len == 0) {
        /* the reader takes "null" in any letter case for a null; YAML 1.1
         * knows only null, Null and NULL */
        if (!options->yaml11 || node->value.len == 0 ||
            plinx_text_kind_11(kelvor_raw(doc, node->value), node->value.len) == PLINX_KIND_NULL)
            return R_NilValue;
        SEXP chr = PROTECT(kelvor_mkchar(kelvor_raw(doc, node->value), node->value.len, doc, node, options));
        SEXP result = Rf_ScalarString(chr);
        UNPROTECT(1);
        return result;
    }
    int tag_class = kelvor_node_tag_class(doc, node);
    if (tag_class == KELVOR_TAG_UNSUPPORTED && options->tags_error)
        kelvor_stop_unsupported_tag(doc, node, options);
    if (tag_class != KELVOR_TAG_STR) return R_NilValue;
    SEXP chr = PROTECT(kelvor_mkchar(kelvor_raw(doc, node->value), node->value.len, doc, node, options));
    SEXP result = Rf_ScalarString(chr);
    UNPROTECT(1);
    return result;
}

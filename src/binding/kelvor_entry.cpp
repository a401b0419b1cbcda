/*
 * The two .Call entry points: kelvor_parse_ (YAML text to a list of R
 * values, one per document) and kelvor_emit_ (one R value to a YAML
 * string), with the reading and checking of their arguments.
 */
#include "kelvor_from_r.h"
#include "kelvor_to_r.h"

#include <climits>
#include <cmath>
#include <cstring>

/* ======================================================================
 * The parse routine
 * ====================================================================== */

#define KELVOR_MAX_INPUT 4294967295.0

/* The bytes of `x`: a raw vector, or one non-NA string (as UTF-8). */
static const char *kelvor_input(SEXP x, SEXP path, double *length) {
    if (TYPEOF(x) == RAWSXP) {
        *length = (double)XLENGTH(x);
        return XLENGTH(x) > 0 ? (const char *)RAW(x) : "";
    }
    if (TYPEOF(x) != STRSXP || XLENGTH(x) != 1 || STRING_ELT(x, 0) == NA_STRING)
        kelvor_stopf("invalid_input", path, "`x` must be a single string or a raw vector.");
    SEXP chr = STRING_ELT(x, 0);
    if (Rf_getCharCE(chr) == CE_BYTES)
        kelvor_stopf("invalid_input", path,
                     "`x` is marked as \"bytes\"; give it a known encoding or pass a raw vector.");
    int session = KELVOR_SESSION_UNKNOWN;
    if (kelvor_needs_translation(chr, &session)) {
        const char *text = Rf_translateCharUTF8(chr);
        *length = (double)strlen(text);
        return text;
    }
    /* the bytes as they are: invalid UTF-8 is refused by the reader at the
     * first bad byte, with its position */
    *length = (double)LENGTH(chr);
    return CHAR(chr);
}

static bool kelvor_numeric_type(SEXP value) {
    int type = TYPEOF(value);
    return type == LGLSXP || type == INTSXP || type == REALSXP;
}

static uint32_t kelvor_limit_arg(SEXP value, const char *name, SEXP path) {
    if (Rf_length(value) != 1 || !kelvor_numeric_type(value))
        kelvor_stopf("invalid_input", path, "`%s` must be a single number.", name);
    double v = Rf_asReal(value);
    if (!R_finite(v) || v < 0 || v > KELVOR_MAX_INPUT)
        kelvor_stopf("invalid_input", path, "`%s` must be between 0 and 4294967295.", name);
    return (uint32_t)v;
}

static uint8_t kelvor_flag_arg(SEXP value, const char *name, SEXP path) {
    if (Rf_length(value) != 1 || !kelvor_numeric_type(value) || Rf_asLogical(value) == NA_LOGICAL)
        kelvor_stopf("invalid_input", path, "`%s` must be TRUE or FALSE.", name);
    return Rf_asLogical(value) == TRUE ? 1 : 0;
}

/* The first string of a choice argument. */
static const char *kelvor_choice_arg(SEXP value, const char *name, SEXP path) {
    if (TYPEOF(value) != STRSXP || XLENGTH(value) < 1 || STRING_ELT(value, 0) == NA_STRING)
        kelvor_stopf("invalid_input", path, "`%s` must be a character string.", name);
    return R_CHAR(STRING_ELT(value, 0));
}

/* The node limit; NULL asks for the default, derived from the size of the
 * input as given (before any translation or byte order mark): more nodes
 * than any document without aliases can hold (every node takes at least
 * one byte of the input, apart from the empty values that indicators such
 * as "-", "?", ":" and "," imply), so that only alias expansion reaches
 * it. */
static double kelvor_nodes_arg(SEXP value, SEXP x, SEXP path) {
    if (value == R_NilValue) {
        double bytes = 0;
        if (TYPEOF(x) == RAWSXP)
            bytes = (double)XLENGTH(x);
        else if (TYPEOF(x) == STRSXP && XLENGTH(x) == 1 && STRING_ELT(x, 0) != NA_STRING)
            bytes = (double)LENGTH(STRING_ELT(x, 0));
        return 4 * bytes + 1e5;
    }
    if (Rf_length(value) != 1 || !kelvor_numeric_type(value) || ISNAN(Rf_asReal(value)))
        kelvor_stopf("invalid_input", path, "`%s` must be a single number.", "max_nodes");
    return Rf_asReal(value);
}

extern "C" SEXP kelvor_parse_(SEXP x, SEXP simplify, SEXP aliases, SEXP big_integers,
                              SEXP unsupported_tags, SEXP duplicate_keys, SEXP max_depth,
                              SEXP max_size, SEXP max_nodes, SEXP path) {
    double length = 0;
    const char *text = kelvor_input(x, path, &length);
    if (length > 2 && memcmp(text, "\xEF\xBB\xBF", 3) == 0) {
        text += 3;
        length -= 3;
    }
    if (length > KELVOR_MAX_INPUT)
        kelvor_stopf("limit_size", path, "Input is larger than 4 GiB, which plinx cannot address.");

    kelvor_convert_opts options;
    memset(&options, 0, sizeof(options));
    options.duplicate_keys = kelvor_flag_arg(duplicate_keys, "duplicate_keys", path);
    options.max_depth = kelvor_limit_arg(max_depth, "max_depth", path);
    uint32_t size_limit = kelvor_limit_arg(max_size, "max_size", path);
    options.simplify = kelvor_flag_arg(simplify, "simplify", path);
    options.aliases_error = strcmp(kelvor_choice_arg(aliases, "aliases", path), "error") == 0;
    options.tags_error =
        strcmp(kelvor_choice_arg(unsupported_tags, "unsupported_tags", path), "error") == 0;
    options.max_nodes = kelvor_nodes_arg(max_nodes, x, path);
    const char *big = kelvor_choice_arg(big_integers, "big_integers", path);
    options.big_integers = strcmp(big, "double") == 0  ? KELVOR_BIGINT_DOUBLE
                           : strcmp(big, "error") == 0 ? KELVOR_BIGINT_ERROR
                                                       : KELVOR_BIGINT_STRING;
    options.path = path;

    if (size_limit != 0 && length > size_limit)
        kelvor_stopf("limit_size", path, "Input is %.0f bytes, which exceeds max_size (%u).", length,
                     size_limit);
    size_t len = (size_t)length;
    const char *nul = (const char *)memchr(text, '\0', len);
    if (nul != NULL) {
        plinx_span at;
        kelvor_span_at(&at, text, (size_t)(nul - text));
        kelvor_stopf_at("embedded_nul", path, &at,
                        "Input contains a NUL byte at line %u, column %u, which cannot appear in a "
                        "YAML document.",
                        at.line, at.column);
    }

    plinx_parse_options parse_options;
    memset(&parse_options, 0, sizeof(parse_options));
    parse_options.duplicate_keys = options.duplicate_keys;
    parse_options.keep_comments = 0;
    parse_options.max_depth = options.max_depth;
    parse_options.max_size = size_limit;
    parse_options.version = 2;

    /* The owners exist before the memory they will own, so nothing is
     * ever held by a bare pointer while R can raise. */
    SEXP stream_owner = PROTECT(kelvor_stream_own(NULL));
    options.text_owner = PROTECT(kelvor_text_owner());
    kelvor_alias_cache cache;
    kelvor_cache_init(&cache); /* protects one value */
    options.cache = &cache;
    kelvor_alias_cache key_cache;
    kelvor_cache_init(&key_cache); /* protects one value */
    options.key_cache = &key_cache;
    kelvor_name_cache names;
    kelvor_names_init(&names, len); /* protects two values */
    options.names = &names;

    plinx_error error;
    memset(&error, 0, sizeof(error));
    plinx_stream *stream = plinx_parse_stream(text, len, &parse_options, &error);
    if (stream == NULL) kelvor_stop_parse_error(&error, path);
    R_SetExternalPtrAddr(stream_owner, stream);

    SEXP result = PROTECT(Rf_allocVector(VECSXP, (R_xlen_t)stream->count));
    for (uint32_t i = 0; i < stream->count; i++) {
        const plinx_doc *doc = stream->docs[i];
        if (doc == NULL || doc->root == NULL) continue;
        SET_VECTOR_ELT(result, (R_xlen_t)i, kelvor_convert_node(doc, doc->root, &options, NULL));
    }
    kelvor_stream_release(stream_owner);
    UNPROTECT(7);
    return result;
}

/* ======================================================================
 * The emit routine
 * ====================================================================== */

namespace {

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


bool flag_option(SEXP flag) { return Rf_asLogical(flag) == TRUE; }

} // namespace

extern "C" SEXP kelvor_emit_(SEXP x, SEXP indent, SEXP explicit_start, SEXP explicit_end) {
    plinx_emit_options options;
    memset(&options, 0, sizeof options);
    options.indent = indent_option(indent);
    options.explicit_start = flag_option(explicit_start);
    options.explicit_end = flag_option(explicit_end);

    SEXP doc_owner = PROTECT(kelvor_doc_owner());
    SEXP text_owner = PROTECT(kelvor_text_owner());
    plinx_doc *doc = plinx_doc_new();
    if (!doc) kelvor_stop_memory("Could not allocate a YAML document.");
    R_SetExternalPtrAddr(doc_owner, doc);

    kelvor_string_memo memo;
    memset(&memo, 0, sizeof memo);
    kelvor_builder b = {doc, &memo, KELVOR_SESSION_UNKNOWN};
    plinx_node *root = kelvor_value_node(&b, x);
    if (!root) kelvor_stop_memory("Could not build the YAML document.");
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
    kelvor_text_release(text_owner);
    kelvor_doc_release(doc_owner);
    UNPROTECT(3);
    return result;
}

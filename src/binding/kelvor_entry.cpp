/*
 * The two .Call entry points: kelvor_parse_ (YAML text to a list of R
 * values, one per document) and kelvor_emit_ (one R value to a YAML
 * string), with the reading and checking of their arguments.
 */
#include "kelvor_from_r.h"
#include "kelvor_to_r.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

/* ======================================================================
 * The parse routine
 * ====================================================================== */

#define KELVOR_MAX_INPUT 4294967295.0

/* The bytes of `x`: a raw vector, or one non-NA string (as UTF-8). The R
 * functions call the argument `text`, which messages name. */
static const char *kelvor_input(SEXP x, SEXP path, double *length) {
    if (TYPEOF(x) == RAWSXP) {
        *length = (double)XLENGTH(x);
        return XLENGTH(x) > 0 ? (const char *)RAW(x) : "";
    }
    if (TYPEOF(x) != STRSXP || XLENGTH(x) != 1 || STRING_ELT(x, 0) == NA_STRING)
        kelvor_stopf("invalid_input", path, "`text` must be a character vector without NA, or a raw vector.");
    SEXP chr = STRING_ELT(x, 0);
    if (Rf_getCharCE(chr) == CE_BYTES)
        kelvor_stopf("invalid_input", path,
                     "`text` is marked as \"bytes\"; give it a known encoding or pass a raw vector.");
    int session = KELVOR_SESSION_UNKNOWN;
    size_t len = 0;
    /* invalid UTF-8 in a UTF-8 session is refused by the reader at the
     * first bad byte, with its position */
    const char *text = kelvor_char_utf8(chr, &session, &len);
    if (text == NULL)
        kelvor_stopf("invalid_input", path,
                     "`text` is neither UTF-8 nor text in the session's encoding; declare its "
                     "encoding with Encoding() or iconv(), or pass a raw vector.");
    *length = (double)len;
    return text;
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
    /* the common case, TRUE or FALSE, read as it is */
    if (TYPEOF(value) == LGLSXP && XLENGTH(value) == 1 && LOGICAL(value)[0] != NA_LOGICAL)
        return LOGICAL(value)[0] == TRUE ? 1 : 0;
    if (Rf_length(value) != 1 || !kelvor_numeric_type(value) || Rf_asLogical(value) == NA_LOGICAL)
        kelvor_stopf("invalid_input", path, "`%s` must be TRUE or FALSE.", name);
    return Rf_asLogical(value) == TRUE ? 1 : 0;
}

/* Whether `value` is exactly the vector of the n choices, as a formal
 * argument left at its default gives it. */
static bool kelvor_all_choices(SEXP value, const char *const *choices, int n) {
    if (XLENGTH(value) != n) return false;
    for (int i = 0; i < n; i++)
        if (STRING_ELT(value, i) == NA_STRING || strcmp(R_CHAR(STRING_ELT(value, i)), choices[i]) != 0)
            return false;
    return true;
}

/* The index of a choice argument among its n choices, as match.arg()
 * gives it: the first choice for the whole default vector, else one
 * string that is a choice or the start of exactly one. Checked here
 * rather than by match.arg() in R, which costs more than a small parse. */
static int kelvor_choice_arg(SEXP value, const char *name, const char *const *choices, int n,
                             SEXP path) {
    if (TYPEOF(value) == STRSXP) {
        if (kelvor_all_choices(value, choices, n)) return 0;
        if (XLENGTH(value) == 1 && STRING_ELT(value, 0) != NA_STRING) {
            const char *given = R_CHAR(STRING_ELT(value, 0));
            size_t len = strlen(given);
            int found = -1, starts = 0;
            for (int i = 0; i < n; i++) {
                if (strcmp(given, choices[i]) == 0) return i;
                if (len > 0 && strncmp(given, choices[i], len) == 0) {
                    found = i;
                    starts++;
                }
            }
            if (starts == 1) return found;
        }
    }
    char listed[128] = "";
    for (int i = 0; i < n; i++)
        snprintf(listed + strlen(listed), sizeof listed - strlen(listed), "%s\"%s\"",
                 i == 0 ? "" : i == n - 1 ? " or " : ", ", choices[i]);
    kelvor_stopf("invalid_input", path, "`%s` must be one of %s.", name, listed);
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

/* What the work of one parse call needs; its owners are protected by the
 * routine and released by kelvor_unwind_protect. */
struct kelvor_parse_call {
    const char *text;
    size_t len;
    plinx_parse_options *parse_options;
    kelvor_convert_opts *options;
    SEXP stream_owner;
    SEXP reader_lease;
    SEXP interrupt;
    const char *query; /* a path query, or null to convert whole documents */
};

/* Inputs up to this size are parsed into the session's reader, whose
 * memory then serves the next parse: small parses allocate nothing once
 * the first is done, and the reader keeps no more than a few megabytes. */
static const size_t KELVOR_READER_MAX_INPUT = (size_t)1 << 20;

/* Reads the stream; a read that the interrupt callback stopped raises
 * what stopped it, or is read again when a handler resumed it. */
static plinx_stream *kelvor_read_stream(kelvor_parse_call *call) {
    plinx_doc_reader *reader =
        call->len <= KELVOR_READER_MAX_INPUT ? kelvor_reader_borrow(call->reader_lease) : NULL;
    for (;;) {
        plinx_error error;
        memset(&error, 0, sizeof(error));
        plinx_stream *stream =
            reader ? plinx_reader_parse_stream(reader, call->text, call->len, call->parse_options, &error)
                   : plinx_parse_stream(call->text, call->len, call->parse_options, &error);
        if (stream != NULL) return stream;
        if (error.code != PLINX_ERR_IO || !kelvor_raise_deferred(call->interrupt))
            kelvor_stop_parse_error(&error, call->options->path);
    }
}

static SEXP kelvor_parse_work(void *data) {
    kelvor_parse_call *call = (kelvor_parse_call *)data;
    kelvor_convert_opts *options = call->options;
    kelvor_alias_cache cache;
    kelvor_cache_init(&cache); /* protects one value */
    options->cache = &cache;
    kelvor_alias_cache key_cache;
    kelvor_cache_init(&key_cache); /* protects one value */
    options->key_cache = &key_cache;
    kelvor_name_cache names;
    kelvor_names_init(&names);
    options->names = &names;

    plinx_stream *stream = kelvor_read_stream(call);
    R_SetExternalPtrAddr(call->stream_owner, stream);
    SEXP result = PROTECT(Rf_allocVector(VECSXP, (R_xlen_t)stream->count));
    for (uint32_t i = 0; i < stream->count; i++) {
        plinx_doc *doc = stream->docs[i];
        if (doc == NULL) continue;
        options->yaml11 = options->version == 2 ||
                          (options->version == 0 && doc->version_major == 1 && doc->version_minor == 1);
        if (call->query != NULL)
            SET_VECTOR_ELT(result, (R_xlen_t)i, kelvor_query_document(doc, call->query, options));
        else if (doc->root != NULL)
            SET_VECTOR_ELT(result, (R_xlen_t)i, kelvor_convert_node(doc, doc->root, options, NULL));
        /* A large input's tree goes as soon as it is converted, so that it
         * and the R values are not both held for long. */
        if (stream->reader == NULL) {
            plinx_free(doc);
            stream->docs[i] = NULL;
        }
    }
    UNPROTECT(3);
    return result;
}

/* Calls the package's R function `name` with the arguments `args` (a
 * pairlist), in the package's namespace. */
static SEXP kelvor_call_package(const char *name, SEXP args) {
    PROTECT(args);
    SEXP ns = PROTECT(R_FindNamespace(Rf_mkString("kelvor")));
    SEXP call = PROTECT(Rf_lcons(Rf_install(name), args));
    SEXP value = Rf_eval(call, ns);
    UNPROTECT(3);
    return value;
}

/* What the R functions check before the routine, checked here in their
 * order, where it costs a fraction of what it does in R: `multi` (true to
 * give every document's value), the handlers (by the package's R
 * function, when there are any), and the text as given (a character
 * vector of other than one string is joined by the package's R
 * function). A small parse takes about as long as the R code around it,
 * so that code is kept to the call itself. */
static bool kelvor_multi_arg(SEXP multi, SEXP path) {
    if (TYPEOF(multi) != LGLSXP || XLENGTH(multi) != 1 || LOGICAL(multi)[0] == NA_LOGICAL)
        kelvor_stopf("invalid_input", path, "`multi` must be TRUE or FALSE.");
    return LOGICAL(multi)[0] != 0;
}

extern "C" SEXP kelvor_parse_(SEXP x, SEXP multi, SEXP simplify, SEXP aliases,
                              SEXP big_integers, SEXP unsupported_tags, SEXP duplicate_keys,
                              SEXP max_depth, SEXP max_size, SEXP max_nodes, SEXP path,
                              SEXP query, SEXP merge_keys, SEXP version, SEXP handlers) {
    static const char *const alias_choices[] = {"expand", "error"};
    static const char *const bigint_choices[] = {"bigint", "double", "error"};
    static const char *const tag_choices[] = {"ignore", "error"};
    static const char *const version_choices[] = {"1.2", "1.1"};
    static const int bigint_policy[] = {KELVOR_BIGINT_STRING, KELVOR_BIGINT_DOUBLE,
                                        KELVOR_BIGINT_ERROR};
    bool all_documents = kelvor_multi_arg(multi, path);
    if (handlers != R_NilValue)
        kelvor_call_package("check_handlers", Rf_list2(handlers, path));
    if (TYPEOF(x) == STRSXP && XLENGTH(x) != 1) x = kelvor_call_package("yaml_input", Rf_list1(x));
    PROTECT(x);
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
    options.merge_keys = kelvor_flag_arg(merge_keys, "merge_keys", path);
    /* left at its default, each document's %YAML directive decides */
    if (!(TYPEOF(version) == STRSXP && kelvor_all_choices(version, version_choices, 2)))
        options.version = (uint8_t)(1 + kelvor_choice_arg(version, "version", version_choices, 2, path));
    options.aliases_error = kelvor_choice_arg(aliases, "aliases", alias_choices, 2, path) == 1;
    options.tags_error =
        kelvor_choice_arg(unsupported_tags, "unsupported_tags", tag_choices, 2, path) == 1;
    options.max_nodes = kelvor_nodes_arg(max_nodes, x, path);
    options.big_integers =
        bigint_policy[kelvor_choice_arg(big_integers, "big_integers", bigint_choices, 3, path)];
    options.path = path;
    /* a path query (NULL for none) picks the values to convert */
    if (query != R_NilValue &&
        (TYPEOF(query) != STRSXP || XLENGTH(query) != 1 || STRING_ELT(query, 0) == NA_STRING))
        kelvor_stopf("invalid_input", path, "`query` must be a single string.");
    const char *query_text = query == R_NilValue ? NULL : Rf_translateCharUTF8(STRING_ELT(query, 0));

    if (size_limit != 0 && length > size_limit)
        kelvor_stopf("limit_size", path, "Input is %.0f bytes, which exceeds max_size (%u).", length,
                     size_limit);
    size_t len = (size_t)length;
    /* UTF-16 and UTF-32 hold NUL bytes in most characters: the library
     * converts them and refuses a NUL character itself. */
    bool utf8 = plinx_detect_encoding(text, len) == PLINX_ENCODING_UTF8;
    const char *nul = utf8 ? (const char *)memchr(text, '\0', len) : NULL;
    if (nul != NULL) {
        plinx_span at;
        kelvor_span_at(&at, text, (size_t)(nul - text));
        kelvor_stopf_at("embedded_nul", path, &at,
                        "Input contains a NUL byte at line %u, column %u, which cannot appear in a "
                        "YAML document.",
                        at.line, at.column);
    }

    /* the R function that calls a handler and places its errors */
    SEXP runner = R_NilValue;
    if (TYPEOF(handlers) == VECSXP && XLENGTH(handlers) > 0) {
        SEXP ns = PROTECT(R_FindNamespace(Rf_mkString("kelvor")));
        runner = Rf_findVarInFrame(ns, Rf_install("run_handler"));
        UNPROTECT(1);
    }
    PROTECT(runner);
    kelvor_handlers_init(&options, handlers, runner);
    SEXP interrupt = PROTECT(kelvor_interrupt_holder());
    plinx_parse_options parse_options;
    memset(&parse_options, 0, sizeof(parse_options));
    /* No comments are kept; duplicate keys and the size limit are the
     * binding's own checks, which the reader's fields for them only carry. */
    parse_options.max_depth = options.max_depth;
    parse_options.version = 2;
    parse_options.keep_going = kelvor_keep_going;
    parse_options.keep_going_data = interrupt;

    /* The stream goes before the lease that resets the reader it may
     * come from. */
    SEXP owners[3];
    owners[0] = PROTECT(kelvor_call_stream_owner());
    owners[1] = options.text_owner = PROTECT(kelvor_call_text_owner());
    owners[2] = PROTECT(kelvor_reader_lease());
    kelvor_parse_call call = {text,      len,       &parse_options, &options,
                              owners[0], owners[2], interrupt,      query_text};
    SEXP result = PROTECT(kelvor_unwind_protect(kelvor_parse_work, &call, owners, 3));
    /* one document's value: the first, or for none NULL (a query's: no
     * matches) */
    if (!all_documents)
        result = XLENGTH(result) > 0 ? VECTOR_ELT(result, 0)
                 : query_text != NULL ? Rf_allocVector(VECSXP, 0)
                                      : R_NilValue;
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
        kelvor_emit_stopf("invalid_input", "`indent` must be a whole number from %d to %d.", PLINX_EMIT_INDENT_MIN,
                     PLINX_EMIT_INDENT_MAX);
    return (uint8_t)value;
}


bool flag_option(SEXP flag) { return Rf_asLogical(flag) == TRUE; }

} // namespace

/* What the work of one emit call needs; its owners are protected by the
 * routine and released by kelvor_unwind_protect. */
struct kelvor_emit_call {
    SEXP x;
    SEXP prepare;
    const plinx_emit_options *options;
    SEXP doc_owner;
    SEXP text_owner;
};

static SEXP kelvor_emit_work(void *data) {
    kelvor_emit_call *call = (kelvor_emit_call *)data;
    plinx_doc *doc = plinx_doc_new();
    if (!doc) kelvor_stop_memory("Could not allocate a YAML document.");
    R_SetExternalPtrAddr(call->doc_owner, doc);

    kelvor_string_memo memo;
    memset(&memo, 0, sizeof memo);
    kelvor_builder b = {doc, &memo, KELVOR_SESSION_UNKNOWN, 0, call->prepare, NULL, false};
    plinx_node *root = kelvor_value_node(&b, call->x);
    if (!root) kelvor_stop_memory("Could not build the YAML document.");
    doc->root = root;

    size_t len = 0;
    char *text = plinx_emit(doc, call->options, &len);
    if (!text) kelvor_emit_stopf("emit", "Could not emit the YAML document.");
    R_SetExternalPtrAddr(call->text_owner, text);
    kelvor_release(call->doc_owner); /* not needed while R copies the text */
    if (len > (size_t)INT_MAX)
        kelvor_emit_stopf("limit_size", "The emitted YAML is %.0f bytes, more than an R string can hold (%d).",
                     (double)len, INT_MAX);
    return Rf_ScalarString(Rf_mkCharLenCE(text, (int)len, CE_UTF8));
}

extern "C" SEXP kelvor_emit_(SEXP x, SEXP indent, SEXP explicit_start, SEXP explicit_end,
                             SEXP prepare) {
    if (prepare != R_NilValue && !Rf_isFunction(prepare))
        kelvor_emit_stopf("invalid_input", "`prepare` must be a function or NULL.");
    plinx_emit_options options;
    memset(&options, 0, sizeof options);
    options.indent = indent_option(indent);
    options.explicit_start = flag_option(explicit_start);
    options.explicit_end = flag_option(explicit_end);

    SEXP owners[2];
    owners[0] = PROTECT(kelvor_call_doc_owner());
    owners[1] = PROTECT(kelvor_call_text_owner());
    kelvor_emit_call call = {x, prepare, &options, owners[0], owners[1]};
    SEXP result = PROTECT(kelvor_unwind_protect(kelvor_emit_work, &call, owners, 2));
    UNPROTECT(3);
    return result;
}

/*
 * Tag handlers: R functions, chosen by a node's tag, that turn the
 * converted value of a tagged node into the value to use. The handler is
 * called through an R function of the package that adds the node's
 * place to an error raised inside it; that error unwinds through the
 * conversion as every condition of the binding does, so nothing here
 * holds native memory across the call.
 *
 * Tags no handler takes and that are not core tags are kept on their
 * value as the attribute "tag" (unless unsupported tags are refused).
 */
#include "kelvor_to_r.h"

#include <cstring>

/* The longest resolved tag compared with the handlers' names. */
#define KELVOR_TAG_TEXT 1024

void kelvor_handlers_init(kelvor_convert_opts *options, SEXP handlers, SEXP runner) {
    options->handlers = handlers;
    options->handler_runner = runner;
    options->handler_count = 0;
    options->handler_tags = NULL;
    if (TYPEOF(handlers) != VECSXP || XLENGTH(handlers) == 0) return;
    SEXP names = Rf_getAttrib(handlers, R_NamesSymbol);
    R_xlen_t n = XLENGTH(handlers);
    options->handler_tags = (const char **)R_alloc((size_t)n, sizeof(const char *));
    for (R_xlen_t i = 0; i < n; i++)
        options->handler_tags[i] = Rf_translateCharUTF8(STRING_ELT(names, i));
    options->handler_count = (int)n;
}

/* The resolved tag of a node, NUL-terminated in buf; its length, or 0
 * when it does not fit. */
static size_t kelvor_resolved_tag(const plinx_doc *doc, const plinx_node *node, char *buf, size_t size) {
    size_t len = plinx_tag_resolve(doc, node, buf, size);
    return len < size ? len : 0;
}

static int kelvor_handler_named(const kelvor_convert_opts *options, const char *text, size_t len) {
    for (int i = 0; i < options->handler_count; i++) {
        const char *name = options->handler_tags[i];
        if (strlen(name) == len && memcmp(name, text, len) == 0) return i;
    }
    return -1;
}

/* The handler for a node's tag, by the tag as written or resolved; -1
 * when there is none. */
static int kelvor_find_handler(const plinx_doc *doc, const plinx_node *node,
                               const kelvor_convert_opts *options) {
    plinx_span written = plinx_node_tag(doc, node);
    int found = kelvor_handler_named(options, kelvor_raw(doc, written), written.len);
    if (found >= 0) return found;
    char resolved[KELVOR_TAG_TEXT];
    size_t len = kelvor_resolved_tag(doc, node, resolved, sizeof resolved);
    return len != 0 ? kelvor_handler_named(options, resolved, len) : -1;
}

/* The value a handler gets for a scalar or null node: its text. */
static SEXP kelvor_handler_text(const plinx_doc *doc, const plinx_node *node, kelvor_convert_opts *options) {
    if (node->type == PLINX_NODE_SCALAR) return Rf_ScalarString(kelvor_scalar_char(doc, node, options));
    SEXP chr = PROTECT(Rf_mkCharLenCE(kelvor_raw(doc, node->value), (int)node->value.len, CE_UTF8));
    SEXP text = Rf_ScalarString(chr);
    UNPROTECT(1);
    return text;
}

static SEXP kelvor_call_handler(const plinx_doc *doc, const plinx_node *node, int index, SEXP value,
                                kelvor_convert_opts *options) {
    PROTECT(value);
    plinx_span tag = plinx_node_tag(doc, node);
    plinx_span at = tag.line != 0 ? tag : kelvor_node_pos(doc, node);
    SEXP place = PROTECT(Rf_allocVector(INTSXP, 2));
    INTEGER(place)[0] = (int)at.line;
    INTEGER(place)[1] = (int)at.column;
    SEXP name = PROTECT(Rf_mkCharLenCE(kelvor_raw(doc, tag), (int)tag.len, CE_UTF8));
    SEXP written = PROTECT(Rf_ScalarString(name));
    SEXP call = PROTECT(Rf_lang6(options->handler_runner, VECTOR_ELT(options->handlers, index), value,
                                 written, place, options->path));
    SEXP result = Rf_eval(call, R_BaseEnv);
    UNPROTECT(5);
    return result;
}

bool kelvor_handles(const plinx_doc *doc, const plinx_node *node, const kelvor_convert_opts *options) {
    return options->handler_count > 0 && kelvor_has_text(doc) && plinx_node_tag(doc, node).len != 0 &&
           kelvor_find_handler(doc, node, options) >= 0;
}

SEXP kelvor_handled_value(const plinx_doc *doc, const plinx_node *node, kelvor_convert_opts *options,
                          SEXP (*convert)(const plinx_doc *, const plinx_node *, kelvor_convert_opts *,
                                          const kelvor_ancestor *),
                          const kelvor_ancestor *ancestors) {
    int index = kelvor_find_handler(doc, node, options);
    SEXP value = node->type == PLINX_NODE_SEQ || node->type == PLINX_NODE_MAP
                     ? convert(doc, node, options, ancestors)
                     : kelvor_handler_text(doc, node, options);
    return kelvor_call_handler(doc, node, index, value, options);
}

SEXP kelvor_keep_tag(const plinx_doc *doc, const plinx_node *node, SEXP value) {
    if (value == R_NilValue) return value;
    char resolved[KELVOR_TAG_TEXT];
    size_t len = kelvor_resolved_tag(doc, node, resolved, sizeof resolved);
    if (len == 0 || memchr(resolved, '\0', len) != NULL) return value;
    /* constants such as TRUE are shared, and alias targets are reused */
    PROTECT(value);
    SEXP own = PROTECT(MAYBE_REFERENCED(value) ? Rf_shallow_duplicate(value) : value);
    SEXP tag = PROTECT(Rf_ScalarString(Rf_mkCharLenCE(resolved, (int)len, CE_UTF8)));
    Rf_setAttrib(own, Rf_install("tag"), tag);
    UNPROTECT(3);
    return own;
}

/*
 * Path queries from R: the check of an expression (kelvor_query_check_)
 * and the conversion of the nodes one query matches in a document, which
 * the parse routine calls when it is given a query.
 *
 * Only the matched subtrees are converted. They are gathered under a
 * sequence node made in the document's own pool, so that they convert
 * exactly as the items of a sequence do: simplified to an atomic vector
 * when they are scalars of one type, under every option and limit of the
 * call. The sequence belongs to the document and goes with it, so nothing
 * is held by a bare pointer while R may raise.
 */
#include "kelvor.h"

#include <cstdlib>
#include <cstring>

/* The error text and byte offset of an expression that does not compile,
 * as list(message, offset); NULL when it compiles. */
extern "C" SEXP kelvor_query_check_(SEXP query) {
    if (TYPEOF(query) != STRSXP || XLENGTH(query) != 1 || STRING_ELT(query, 0) == NA_STRING)
        kelvor_stopf("invalid_input", R_NilValue, "`query` must be a single string.");
    uint32_t offset = 0;
    const char *error = plinx_path_check(Rf_translateCharUTF8(STRING_ELT(query, 0)), &offset);
    if (!error) return R_NilValue;
    static const char *names[] = {"message", "offset", ""};
    SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
    SET_VECTOR_ELT(out, 0, Rf_mkString(error));
    SET_VECTOR_ELT(out, 1, Rf_ScalarReal((double)offset));
    UNPROTECT(1);
    return out;
}

/* The matches of `query` in one document, converted like a sequence. */
SEXP kelvor_query_document(plinx_doc *doc, const char *query, kelvor_convert_opts *options) {
    plinx_node *matches = plinx_new_seq(doc);
    if (!matches) kelvor_stopf("memory", options->path, "Could not allocate the query's result.");
    if (doc->root) {
        plinx_path_result r = plinx_path_query(doc, NULL, query);
        bool gathered = true;
        for (uint32_t i = 0; i < r.count && gathered; i++) gathered = plinx_seq_push(matches, r.nodes[i]);
        const char *error = r.error;
        uint32_t offset = r.error_offset;
        plinx_path_result_free(&r);
        if (error && strcmp(error, "out of memory") != 0)
            kelvor_stopf("query", options->path, "Invalid query: %s at offset %u.", error, offset);
        if (error || !gathered)
            kelvor_stopf("memory", options->path, "Out of memory while evaluating the query.");
    }
    /* the gathering sequence is one level the document does not have */
    uint32_t max_depth = options->max_depth;
    if (max_depth != 0 && max_depth != UINT32_MAX) options->max_depth = max_depth + 1;
    SEXP value = kelvor_convert_node(doc, matches, options, NULL);
    options->max_depth = max_depth;
    return value;
}

/*
 * Numbers as YAML scalars: doubles as the library writes float text (the
 * fewest digits that read back as the same value, always read as a
 * float), and kelvor_bigint values as their decimal text.
 */
#include "kelvor_from_r.h"

#include <cstring>

plinx_node *kelvor_double_node(plinx_doc *doc, double value) {
    if (R_IsNA(value)) return kelvor_new_text(doc, "null", 4);
    char buf[PLINX_DOUBLE_TEXT_SIZE];
    size_t len = plinx_write_double(value, buf, sizeof buf);
    return kelvor_new_text(doc, buf, len);
}

plinx_node *kelvor_bigint_node(plinx_doc *doc, SEXP x) {
    if (TYPEOF(x) != STRSXP || XLENGTH(x) != 1 || STRING_ELT(x, 0) == NA_STRING)
        kelvor_emit_stopf("invalid_input", "A kelvor_bigint must be a single non-NA string.");
    const char *text = CHAR(STRING_ELT(x, 0));
    plinx_int_parts parts;
    if (!plinx_read_int(text, text + strlen(text), &parts) || parts.base != 10)
        kelvor_emit_stopf("invalid_input", "A kelvor_bigint must hold a decimal integer; got '%s'.", text);
    return kelvor_new_text(doc, text, strlen(text));
}

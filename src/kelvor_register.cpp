/*
 * Registration of the package's .Call routines, and the version routine.
 * It sits at the top of src/ as the shared library's entry point; the
 * routines themselves live in binding/.
 * R calls R_init_kelvor when it loads the shared library. Dynamic symbol
 * lookup is switched off so the R code reaches the routines only through
 * their registered symbols.
 */
#include <R_ext/Rdynload.h>

#include "kelvor.h"

static const R_CallMethodDef kelvor_call_methods[] = {
    {"kelvor_plinx_version_", (DL_FUNC)&kelvor_plinx_version_, 0},
    {"kelvor_parse_", (DL_FUNC)&kelvor_parse_, 15},
    {"kelvor_query_check_", (DL_FUNC)&kelvor_query_check_, 1},
    {"kelvor_emit_", (DL_FUNC)&kelvor_emit_, 5},
    {"kelvor_file_kind_", (DL_FUNC)&kelvor_file_kind_, 1},
    {NULL, NULL, 0}};

extern "C" void R_init_kelvor(DllInfo *dll) {
    R_registerRoutines(dll, NULL, kelvor_call_methods, NULL, NULL);
    R_useDynamicSymbols(dll, FALSE);
    R_forceSymbols(dll, TRUE);
}

/* R calls this when it unloads the shared library: the session's reader
 * and string tables go with it. */
extern "C" void R_unload_kelvor(DllInfo *dll) {
    (void)dll;
    kelvor_reader_unload();
    kelvor_names_unload();
}

extern "C" SEXP kelvor_plinx_version_(void) {
    return Rf_mkString(plinx_version());
}

/*
 * The parse road of the R binding and the registration of the package's
 * .Call routines.
 */
#include "kelvor.h"

#include <R_ext/Rdynload.h>

extern "C" SEXP kelvor_plinx_version_(void) {
    return Rf_mkString(plinx_version());
}

static const R_CallMethodDef kelvor_call_methods[] = {
    {"kelvor_plinx_version_", (DL_FUNC)&kelvor_plinx_version_, 0},
    {NULL, NULL, 0}};

extern "C" void R_init_kelvor(DllInfo *dll) {
    R_registerRoutines(dll, NULL, kelvor_call_methods, NULL, NULL);
    R_useDynamicSymbols(dll, FALSE);
    R_forceSymbols(dll, TRUE);
}

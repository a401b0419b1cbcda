/*
 * Declarations shared by the two units of the R binding: the parse road
 * (kelvor_parse.cpp, which also registers the routines) and the emit road
 * (kelvor_emit.cpp).
 */
#ifndef KELVOR_H
#define KELVOR_H

#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>

#include "plinx.h"

#ifdef __cplusplus
extern "C" {
#endif

SEXP kelvor_plinx_version_(void);

#ifdef __cplusplus
}
#endif

#endif /* KELVOR_H */

/*
 * What kind of file a path names, for write_yaml(): a regular file is
 * replaced through a temporary file and a rename, anything else (a pipe,
 * a terminal, /dev/stdout) is written directly, since a rename would put
 * a regular file in its place. R itself has no way to ask.
 */
#include "kelvor.h"

#include <sys/stat.h>

extern "C" SEXP kelvor_file_kind_(SEXP path) {
    if (TYPEOF(path) != STRSXP || XLENGTH(path) != 1 || STRING_ELT(path, 0) == NA_STRING)
        kelvor_emit_stopf("invalid_input", "`file` must be a single file path or a connection.");
    const char *native = R_ExpandFileName(Rf_translateChar(STRING_ELT(path, 0)));
    struct stat info;
    const char *kind;
    if (stat(native, &info) != 0)
        kind = "missing";
    else if (S_ISREG(info.st_mode))
        kind = "regular";
    else if (S_ISDIR(info.st_mode))
        kind = "directory";
    else
        kind = "other";
    return Rf_mkString(kind);
}

/*
 * Conditions: the one way every part of the binding reports failure, a
 * classed R condition raised through R's own stop(); the position helper
 * for messages; and the assertion hook that the YAML library calls.
 */
#include "kelvor.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>

/* Reading and writing fail with conditions of their own first class, so
 * that a handler can tell a bad input from a value that cannot be
 * written. */
static const char *const kelvor_parse_classes[] = {"kelvor_parse_error", "kelvor_error", "error",
                                                   "condition"};
static const char *const kelvor_emit_classes[] = {"kelvor_emit_error", "kelvor_error", "error",
                                                  "condition"};

/* Bytes a UTF-8 sequence takes, judged by its lead byte (1 for anything
 * that is not a multi-byte lead). */
static size_t kelvor_utf8_seq_len(unsigned char lead) {
    if (lead >= 0xF0 && lead <= 0xF7) return 4;
    if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
    if (lead >= 0xC0) return 2;
    return 1;
}

/* The longest prefix of buf[0, len) that does not end inside a UTF-8
 * sequence, so a cut message never shows half a character. */
static size_t kelvor_utf8_boundary(const char *buf, size_t len) {
    size_t start = len;
    size_t continuation = 0;
    while (start > 0 && continuation < 3 && ((unsigned char)buf[start - 1] & 0xC0) == 0x80) {
        start--;
        continuation++;
    }
    if (start == 0) return len;
    size_t lead_at = start - 1;
    size_t need = kelvor_utf8_seq_len((unsigned char)buf[lead_at]);
    if (need > 1 && need > continuation + 1) return lead_at;
    return len;
}

/* Formats into buf (KELVOR_MESSAGE_SIZE bytes), cut at a character
 * boundary when the text does not fit. */
static void kelvor_vformat(char *buf, const char *format, va_list args) {
    int n = vsnprintf(buf, KELVOR_MESSAGE_SIZE, format, args);
    if (n < 0) {
        buf[0] = '\0';
        return;
    }
    if ((size_t)n >= KELVOR_MESSAGE_SIZE) {
        size_t len = kelvor_utf8_boundary(buf, KELVOR_MESSAGE_SIZE - 1);
        buf[len] = '\0';
    }
}

/* An integer field of the condition; positions past R's integer range
 * (only possible in inputs of several GiB) are given as doubles. */
static SEXP kelvor_position_number(uint32_t value) {
    if (value <= (uint32_t)INT_MAX) return Rf_ScalarInteger((int)value);
    return Rf_ScalarReal((double)value);
}

static SEXP kelvor_condition(const char *const *classes, const char *message, const char *code,
                             const plinx_span *position, SEXP path) {
    static const char *names[] = {"message", "call",     "code",       "line", "column",
                                  "end_line", "end_column", "path",     ""};
    SEXP cond = PROTECT(Rf_mkNamed(VECSXP, names));
    SEXP msg = PROTECT(Rf_mkCharCE(message, CE_UTF8));
    SET_VECTOR_ELT(cond, 0, Rf_ScalarString(msg));
    SET_VECTOR_ELT(cond, 2, Rf_mkString(code));
    if (position != NULL && position->line != 0) {
        SET_VECTOR_ELT(cond, 3, kelvor_position_number(position->line));
        SET_VECTOR_ELT(cond, 4, kelvor_position_number(position->column));
        if (position->end_line != 0) {
            SET_VECTOR_ELT(cond, 5, kelvor_position_number(position->end_line));
            SET_VECTOR_ELT(cond, 6, kelvor_position_number(position->end_column));
        }
    }
    SET_VECTOR_ELT(cond, 7, path != NULL ? path : R_NilValue);
    SEXP klass = PROTECT(Rf_allocVector(STRSXP, 4));
    for (int i = 0; i < 4; i++) SET_STRING_ELT(klass, i, Rf_mkChar(classes[i]));
    Rf_setAttrib(cond, R_ClassSymbol, klass);
    UNPROTECT(3);
    return cond;
}

/* Raises the condition through R's stop(), so that handlers see it by
 * class. */
static void kelvor_signal(SEXP cond) KELVOR_NORETURN;
static void kelvor_signal(SEXP cond) {
    PROTECT(cond);
    SEXP call = PROTECT(Rf_lang2(Rf_install("stop"), cond));
    Rf_eval(call, R_BaseEnv);
    UNPROTECT(2);
    Rf_error("kelvor internal error: stop() returned");
}

static void kelvor_vstop(const char *code, SEXP path, const plinx_span *position,
                         const char *format, va_list args) KELVOR_NORETURN;
static void kelvor_vstop(const char *code, SEXP path, const plinx_span *position,
                         const char *format, va_list args) {
    char message[KELVOR_MESSAGE_SIZE];
    kelvor_vformat(message, format, args);
    kelvor_signal(kelvor_condition(kelvor_parse_classes, message, code, position, path));
}

extern "C" void kelvor_emit_stopf(const char *code, const char *format, ...) {
    char message[KELVOR_MESSAGE_SIZE];
    va_list args;
    va_start(args, format);
    kelvor_vformat(message, format, args);
    va_end(args);
    kelvor_signal(kelvor_condition(kelvor_emit_classes, message, code, NULL, R_NilValue));
}

extern "C" void kelvor_stopf(const char *code, SEXP path, const char *format, ...) {
    va_list args;
    va_start(args, format);
    kelvor_vstop(code, path, NULL, format, args);
}

extern "C" void kelvor_stopf_at(const char *code, SEXP path, const plinx_span *position,
                                const char *format, ...) {
    va_list args;
    va_start(args, format);
    kelvor_vstop(code, path, position, format, args);
}

extern "C" const char *kelvor_err_code(unsigned int code) {
    static const char *const codes[] = {"ok",     "memory", "syntax", "eof",
                                        "indent", "escape", "anchor", "alias",
                                        "tag",    "duplicate_key", "io", "limit_depth"};
    if (code < sizeof(codes) / sizeof(codes[0])) return codes[code];
    return "unknown";
}

/* The file name to put into messages: a single non-NA string, as UTF-8;
 * null when `path` is anything else. */
static const char *kelvor_path_text(SEXP path) {
    if (path == NULL || TYPEOF(path) != STRSXP || XLENGTH(path) != 1) return NULL;
    SEXP name = STRING_ELT(path, 0);
    if (name == NA_STRING) return NULL;
    int session = KELVOR_SESSION_UNKNOWN;
    size_t len = 0;
    const char *text = kelvor_char_utf8(name, &session, &len);
    return text != NULL ? text : Rf_translateCharUTF8(name);
}

extern "C" void kelvor_stop_parse_error(const plinx_error *error, SEXP path) {
    static const plinx_error none = {};
    if (error == NULL) error = &none;
    char text[PLINX_ERROR_MESSAGE_SIZE];
    if (error->message[0] != '\0') {
        size_t len = strnlen(error->message, sizeof(text) - 1);
        memcpy(text, error->message, len);
        text[len] = '\0';
    } else {
        const char *fallback = plinx_strerror((int)error->code);
        snprintf(text, sizeof(text), "%s", fallback != NULL ? fallback : "Unknown error");
    }
    const char *code = kelvor_err_code(error->code);
    const char *file = kelvor_path_text(path);
    if (file != NULL)
        kelvor_stopf_at(code, path, &error->span, "YAML parse error in '%s' at line %u, column %u: %s",
                        file, error->span.line, error->span.column, text);
    kelvor_stopf_at(code, path, &error->span, "YAML parse error at line %u, column %u: %s",
                    error->span.line, error->span.column, text);
}

extern "C" plinx_span *kelvor_span_at(plinx_span *out, const char *text, size_t offset) {
    size_t lines = 0;
    size_t line_start = 0;
    const char *p = text;
    const char *end = text + offset;
    while (p < end) {
        const char *lf = (const char *)memchr(p, '\n', (size_t)(end - p));
        if (lf == NULL) break;
        lines++;
        line_start = (size_t)(lf - text) + 1;
        p = lf + 1;
    }
    out->offset = (uint32_t)offset;
    out->len = 1;
    out->line = (uint32_t)(1 + lines);
    out->column = (uint32_t)(offset - line_start + 1);
    out->end_line = out->line;
    out->end_column = out->column + 1;
    return out;
}

/* The issue tracker, read from the BugReports field of the installed
 * package's DESCRIPTION so the address lives in one place. */
static const char *kelvor_bug_tracker(void) {
    static const char *fallback = "the address under BugReports in kelvor's DESCRIPTION";
    SEXP fun = PROTECT(Rf_lang3(Rf_install("::"), Rf_install("utils"),
                                Rf_install("packageDescription")));
    SEXP package = PROTECT(Rf_mkString("kelvor"));
    SEXP field = PROTECT(Rf_mkString("BugReports"));
    SEXP call = PROTECT(Rf_lang3(fun, package, field));
    SET_TAG(CDDR(call), Rf_install("fields"));
    int failed = 0;
    SEXP value = R_tryEvalSilent(call, R_BaseEnv, &failed);
    UNPROTECT(4);
    if (failed || TYPEOF(value) != STRSXP || XLENGTH(value) != 1 || STRING_ELT(value, 0) == NA_STRING)
        return fallback;
    return R_CHAR(STRING_ELT(value, 0));
}

extern "C" void kelvor_panic(const char *message, const char *condition, const char *file,
                             int line) {
    Rf_error("internal plinx error: %s\n  failed: %s\n  at: %s:%d\n"
             "This is a bug in kelvor or its YAML library; please report it at %s.",
             message != NULL ? message : "(no message)",
             condition != NULL ? condition : "(no condition)",
             file != NULL ? file : "(unknown file)", line, kelvor_bug_tracker());
}

/*
 * The parse road of the R binding, and the registration of the package's
 * .Call routines.
 *
 * Everything here runs inside a .Call on R's main thread. An R error
 * unwinds by longjmp, so no C++ object with a destructor is ever alive
 * across a call into R; heap memory that must survive an error belongs to
 * an external pointer with a finalizer, scratch memory comes from R_alloc.
 */
#include "kelvor.h"

#include <R_ext/Utils.h>

#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fast_float/fast_float.h"

/* ======================================================================
 * Conditions
 * ====================================================================== */

static const char *const kelvor_condition_classes[] = {"kelvor_parse_error", "kelvor_error",
                                                       "error", "condition"};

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

static SEXP kelvor_condition(const char *message, const char *code, const plinx_span *position,
                             SEXP path) {
    static const char *names[] = {"message", "call",     "code",       "line", "column",
                                  "end_line", "end_column", "path",     ""};
    SEXP cond = PROTECT(Rf_mkNamed(VECSXP, names));
    SEXP msg = PROTECT(Rf_mkCharCE(message, CE_UTF8));
    SET_VECTOR_ELT(cond, 0, Rf_ScalarString(msg));
    SET_VECTOR_ELT(cond, 2, Rf_mkString(code));
    if (position != NULL) {
        SET_VECTOR_ELT(cond, 3, kelvor_position_number(position->line));
        SET_VECTOR_ELT(cond, 4, kelvor_position_number(position->column));
        if (position->end_line != 0) {
            SET_VECTOR_ELT(cond, 5, kelvor_position_number(position->end_line));
            SET_VECTOR_ELT(cond, 6, kelvor_position_number(position->end_column));
        }
    }
    SET_VECTOR_ELT(cond, 7, path != NULL ? path : R_NilValue);
    SEXP classes = PROTECT(Rf_allocVector(STRSXP, 4));
    for (int i = 0; i < 4; i++) SET_STRING_ELT(classes, i, Rf_mkChar(kelvor_condition_classes[i]));
    Rf_setAttrib(cond, R_ClassSymbol, classes);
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
    kelvor_signal(kelvor_condition(message, code, position, path));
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
    cetype_t enc = Rf_getCharCE(name);
    if (enc == CE_UTF8 || enc == CE_BYTES) return R_CHAR(name);
    return Rf_translateCharUTF8(name);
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

/* ======================================================================
 * Ownership of native memory
 * ====================================================================== */

static void kelvor_stream_finalizer(SEXP pointer) {
    plinx_stream *stream = (plinx_stream *)R_ExternalPtrAddr(pointer);
    if (stream == NULL) return;
    R_ClearExternalPtr(pointer);
    plinx_stream_free(stream);
}

extern "C" SEXP kelvor_stream_own(plinx_stream *stream) {
    SEXP pointer = PROTECT(R_MakeExternalPtr(stream, R_NilValue, R_NilValue));
    R_RegisterCFinalizerEx(pointer, kelvor_stream_finalizer, TRUE);
    UNPROTECT(1);
    return pointer;
}

extern "C" void kelvor_stream_release(SEXP pointer) {
    if (pointer == NULL || TYPEOF(pointer) != EXTPTRSXP) return;
    kelvor_stream_finalizer(pointer);
}

static void kelvor_text_finalizer(SEXP pointer) {
    void *text = R_ExternalPtrAddr(pointer);
    if (text == NULL) return;
    R_ClearExternalPtr(pointer);
    free(text);
}

/* An empty owner for one malloc'ed text at a time. */
static SEXP kelvor_text_owner(void) {
    SEXP pointer = PROTECT(R_MakeExternalPtr(NULL, R_NilValue, R_NilValue));
    R_RegisterCFinalizerEx(pointer, kelvor_text_finalizer, TRUE);
    UNPROTECT(1);
    return pointer;
}

/* ======================================================================
 * Positions and scalar text
 * ====================================================================== */

static const plinx_span *kelvor_node_pos(const plinx_node *node) {
    while (node != NULL) {
        if (node->value.line != 0) return &node->value;
        if ((node->type == PLINX_NODE_SEQ || node->type == PLINX_NODE_MAP) && node->count > 0 &&
            node->children != NULL)
            node = node->children[0];
        else
            return NULL;
    }
    return NULL;
}

/* Where to report a problem with an alias: its name when placed, else
 * the first placed node below it. */
static const plinx_span *kelvor_alias_pos(const plinx_node *alias) {
    if (alias->anchor.line != 0) return &alias->anchor;
    return kelvor_node_pos(alias);
}

static bool kelvor_has_text(const plinx_doc *doc) { return doc != NULL && doc->text != NULL; }

static const char *kelvor_raw(const plinx_doc *doc, const plinx_span &span) {
    return doc->text + span.offset;
}

static void kelvor_stop_embedded_nul(const plinx_node *node, kelvor_convert_opts *options)
    KELVOR_NORETURN;
static void kelvor_stop_embedded_nul(const plinx_node *node, kelvor_convert_opts *options) {
    kelvor_stopf_at("embedded_nul", options->path, &node->value,
                    "YAML scalar at line %u, column %u contains an embedded NUL byte, which "
                    "cannot be represented as an R string.",
                    node->value.line, node->value.column);
}

static void kelvor_stop_long_scalar(const plinx_node *node, double bytes,
                                    kelvor_convert_opts *options) KELVOR_NORETURN;
static void kelvor_stop_long_scalar(const plinx_node *node, double bytes,
                                    kelvor_convert_opts *options) {
    kelvor_stopf_at("limit_size", options->path, &node->value,
                    "YAML scalar at line %u, column %u is %.0f bytes, more than an R string can "
                    "hold (%d).",
                    node->value.line, node->value.column, bytes, INT_MAX);
}

/* A CHARSXP of bytes that are known to hold no NUL. */
static SEXP kelvor_mkchar(const char *bytes, size_t len, const plinx_node *node,
                          kelvor_convert_opts *options) {
    if ((double)len > KELVOR_MAX_R_STRING) kelvor_stop_long_scalar(node, (double)len, options);
    return Rf_mkCharLenCE(bytes, (int)len, CE_UTF8);
}

/* The decoded value of a scalar as a CHARSXP, through the library's
 * decoder. The decoded text is owned by options->text_owner while R copies
 * it, so an R error at that moment does not leak it. */
static SEXP kelvor_decoded_char(const plinx_doc *doc, const plinx_node *node,
                                kelvor_convert_opts *options, bool must_succeed) {
    size_t len = 0;
    char *text = plinx_scalar_strn(doc, node, &len);
    if (text == NULL) {
        if (must_succeed)
            kelvor_stopf("memory", options->path,
                         "Could not decode the YAML scalar at line %u, column %u.",
                         node->value.line, node->value.column);
        return Rf_mkCharLenCE("", 0, CE_UTF8);
    }
    if (memchr(text, '\0', len) != NULL) {
        free(text);
        kelvor_stop_embedded_nul(node, options);
    }
    if ((double)len > KELVOR_MAX_R_STRING) {
        free(text);
        kelvor_stop_long_scalar(node, (double)len, options);
    }
    bool owned = options->text_owner != NULL && TYPEOF(options->text_owner) == EXTPTRSXP;
    if (owned) R_SetExternalPtrAddr(options->text_owner, text);
    SEXP result = Rf_mkCharLenCE(text, (int)len, CE_UTF8);
    if (owned) R_ClearExternalPtr(options->text_owner);
    free(text);
    return result;
}

/* Whether the source text of a flow scalar is its value: one line, and
 * in a quoted style no escape (a backslash in double quotes, a doubled
 * quote in single quotes). A NUL byte also sends the scalar the long way,
 * where it is refused. One pass, as most scalars are short. */
static bool kelvor_source_is_value(const char *raw, size_t len, uint32_t style) {
    if (style != PLINX_STYLE_PLAIN && style != PLINX_STYLE_SINGLE && style != PLINX_STYLE_DOUBLE)
        return false;
    const unsigned char escape = style == PLINX_STYLE_DOUBLE   ? '\\'
                                 : style == PLINX_STYLE_SINGLE ? '\''
                                                               : '\0';
    const unsigned char *p = (const unsigned char *)raw;
    for (size_t i = 0; i < len; i++) {
        unsigned char c = p[i];
        if (c == '\n' || c == '\r' || c == '\0' || c == escape) return false;
    }
    return true;
}

/* The text of a scalar as a CHARSXP marked UTF-8. Single-line flow
 * scalars without escapes, the common case, are their own value and are
 * taken straight from the source; everything else goes through the
 * decoder, whose result is checked for NUL bytes (from escapes such as
 * \0, \x00 or \u0000). */
static SEXP kelvor_scalar_char(const plinx_doc *doc, const plinx_node *node,
                               kelvor_convert_opts *options) {
    if (node->type == PLINX_NODE_SCALAR && kelvor_has_text(doc)) {
        const char *raw = kelvor_raw(doc, node->value);
        size_t len = node->value.len;
        if (kelvor_source_is_value(raw, len, node->style)) return kelvor_mkchar(raw, len, node, options);
    }
    if (node->type == PLINX_NODE_SCALAR && node->value.len > 0 && kelvor_has_text(doc)) {
        const char *raw = kelvor_raw(doc, node->value);
        size_t len = node->value.len;
        if (memchr(raw, '\0', len) != NULL) kelvor_stop_embedded_nul(node, options);
        return kelvor_decoded_char(doc, node, options, true);
    }
    if (node->style == PLINX_STYLE_PLAIN) return Rf_mkCharLenCE("", 0, CE_UTF8);
    return kelvor_decoded_char(doc, node, options, false);
}

/* A converted scalar before it becomes an R value, so that a sequence of
 * like scalars can be filled straight into one atomic vector. An object
 * in it is not protected: it is stored or boxed before anything else is
 * allocated. */
struct kelvor_scalar {
    int type;    /* LGLSXP, INTSXP, REALSXP, STRSXP or NILSXP; VECSXP: `object` is the value */
    int integer; /* LGLSXP, INTSXP */
    double real; /* REALSXP */
    SEXP object; /* STRSXP: the CHARSXP; VECSXP: the value */
};

static kelvor_scalar kelvor_null_value(void) { return {NILSXP, 0, 0, R_NilValue}; }
static kelvor_scalar kelvor_lgl_value(int value) { return {LGLSXP, value, 0, R_NilValue}; }
static kelvor_scalar kelvor_int_value(int value) { return {INTSXP, value, 0, R_NilValue}; }
static kelvor_scalar kelvor_real_value(double value) { return {REALSXP, 0, value, R_NilValue}; }
static kelvor_scalar kelvor_object_value(SEXP value) { return {VECSXP, 0, 0, value}; }

static kelvor_scalar kelvor_string_value(const plinx_doc *doc, const plinx_node *node,
                                         kelvor_convert_opts *options) {
    return {STRSXP, 0, 0, kelvor_scalar_char(doc, node, options)};
}

/* The R value of a converted scalar. */
static SEXP kelvor_boxed(kelvor_scalar value) {
    switch (value.type) {
    case LGLSXP: return Rf_ScalarLogical(value.integer);
    case INTSXP: return Rf_ScalarInteger(value.integer);
    case REALSXP: return Rf_ScalarReal(value.real);
    case STRSXP: {
        SEXP chr = PROTECT(value.object);
        SEXP result = Rf_ScalarString(chr);
        UNPROTECT(1);
        return result;
    }
    case NILSXP: return R_NilValue;
    default: return value.object;
    }
}

static SEXP kelvor_scalar_string(const plinx_doc *doc, const plinx_node *node,
                                 kelvor_convert_opts *options) {
    return kelvor_boxed(kelvor_string_value(doc, node, options));
}

/* ======================================================================
 * Numbers
 * ====================================================================== */

#define KELVOR_MAX_R_INT 2147483647ULL
#define KELVOR_MAX_EXACT_DOUBLE 9007199254740992ULL
#define KELVOR_MAX_RADIX_DIGITS 4096u
#define KELVOR_LIMB_BASE 1000000000ULL

static unsigned kelvor_digit_value(unsigned char c) {
    if (c >= '0' && c <= '9') return (unsigned)(c - '0');
    if (c >= 'a' && c <= 'f') return (unsigned)(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return (unsigned)(c - 'A' + 10);
    return 255u;
}

/* Decimal text to the nearest double, correctly rounded. */
static bool kelvor_read_double(const char *first, const char *last, bool allow_plus,
                               double *value, const char **stop) {
    fast_float::chars_format format = fast_float::chars_format::general;
    if (allow_plus) format = format | fast_float::chars_format::allow_leading_plus;
    fast_float::parse_options options(format);
    fast_float::from_chars_result result =
        fast_float::from_chars_advanced(first, last, *value, options);
    *stop = result.ptr;
    return result.ec == std::errc() || result.ec == std::errc::result_out_of_range;
}

static kelvor_scalar kelvor_big_integer(kelvor_convert_opts *options, const plinx_node *node,
                               const char *text, double nearest) {
    if (options->big_integers == KELVOR_BIGINT_DOUBLE) return kelvor_real_value(nearest);
    if (options->big_integers == KELVOR_BIGINT_ERROR)
        kelvor_stopf_at("precision", options->path, kelvor_node_pos(node),
                        "Integer %s cannot be represented exactly by an R numeric type; set "
                        "big_integers to \"bigint\" or \"double\".",
                        text);
    SEXP result = PROTECT(Rf_mkString(text));
    Rf_setAttrib(result, R_ClassSymbol, Rf_mkString("kelvor_bigint"));
    UNPROTECT(1);
    return kelvor_object_value(result);
}

/* Hexadecimal or octal digits (no leading zeros, at least one) as decimal
 * text in R_alloc memory, through base-10^9 limbs. All arithmetic is 64-bit:
 * a limb times the base plus the carry stays below 2^40. */
static char *kelvor_radix_to_decimal(const char *digits, size_t count, unsigned base,
                                     bool negative) {
    size_t cap = count / 7 + 2;
    uint32_t *limbs = (uint32_t *)R_alloc(cap, sizeof(uint32_t));
    size_t used = 1;
    limbs[0] = 0;
    for (size_t d = 0; d < count; d++) {
        uint64_t carry = kelvor_digit_value((unsigned char)digits[d]);
        for (size_t i = 0; i < used; i++) {
            uint64_t t = (uint64_t)limbs[i] * base + carry;
            limbs[i] = (uint32_t)(t % KELVOR_LIMB_BASE);
            carry = t / KELVOR_LIMB_BASE;
        }
        while (carry != 0 && used < cap) {
            limbs[used++] = (uint32_t)(carry % KELVOR_LIMB_BASE);
            carry /= KELVOR_LIMB_BASE;
        }
    }
    size_t size = 9 * used + 3;
    char *text = R_alloc(size, 1);
    int at = snprintf(text, size, "%s%u", negative ? "-" : "", limbs[used - 1]);
    for (size_t i = used - 1; i-- > 0;) at += snprintf(text + at, size - (size_t)at, "%09u", limbs[i]);
    return text;
}

static kelvor_scalar kelvor_convert_int(const plinx_doc *doc, const plinx_node *node,
                               kelvor_convert_opts *options) {
    if (node->type != PLINX_NODE_SCALAR || !kelvor_has_text(doc) || node->value.len == 0)
        return kelvor_string_value(doc, node, options);
    const char *p = kelvor_raw(doc, node->value);
    const char *end = p + node->value.len;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        p++;
    }
    unsigned base = 10;
    if (end - p >= 2 && p[0] == '0') {
        if (p[1] == 'x' || p[1] == 'X') {
            base = 16;
            p += 2;
        } else if (p[1] == 'o' || p[1] == 'O') {
            base = 8;
            p += 2;
        }
    }
    if (p == end || *p == '-') return kelvor_string_value(doc, node, options);
    while (p < end && *p == '0') p++;
    const char *digits = p;
    uint64_t value = 0;
    bool overflow = false;
    for (; p < end; p++) {
        unsigned d = kelvor_digit_value((unsigned char)*p);
        if (d >= base) break;
        if (overflow) continue;
        if (value > (UINT64_MAX - d) / base)
            overflow = true;
        else
            value = value * base + d;
    }
    if (p != end) return kelvor_string_value(doc, node, options);

    if (!overflow) {
        if (value <= KELVOR_MAX_R_INT) return kelvor_int_value(negative ? -(int)value : (int)value);
        double x = (double)value;
        if (value <= KELVOR_MAX_EXACT_DOUBLE) return kelvor_real_value(negative ? -x : x);
        char text[32];
        snprintf(text, sizeof(text), "%s%llu", negative ? "-" : "", (unsigned long long)value);
        return kelvor_big_integer(options, node, text, negative ? -x : x);
    }

    size_t count = (size_t)(end - digits);
    char *text;
    if (base == 10) {
        text = R_alloc(count + 2, 1);
        size_t at = 0;
        if (negative) text[at++] = '-';
        memcpy(text + at, digits, count);
        text[at + count] = '\0';
    } else {
        if (count > KELVOR_MAX_RADIX_DIGITS)
            kelvor_stopf_at("limit_size", options->path, kelvor_node_pos(node),
                            "A base-%d integer literal of %.0f digits is longer than kelvor "
                            "converts (%u).",
                            (int)base, (double)count, KELVOR_MAX_RADIX_DIGITS);
        text = kelvor_radix_to_decimal(digits, count, base, negative);
    }
    double nearest = 0;
    const char *stop = NULL;
    kelvor_read_double(text, text + strlen(text), false, &nearest, &stop);
    return kelvor_big_integer(options, node, text, nearest);
}

static bool kelvor_ieq(const char *a, size_t len, const char *word) {
    size_t n = strlen(word);
    if (len != n) return false;
    for (size_t i = 0; i < n; i++) {
        unsigned char c = (unsigned char)a[i];
        if (c >= 'A' && c <= 'Z') c = (unsigned char)(c - 'A' + 'a');
        if (c != (unsigned char)word[i]) return false;
    }
    return true;
}

static kelvor_scalar kelvor_convert_float(const plinx_doc *doc, const plinx_node *node,
                                 kelvor_convert_opts *options) {
    if (node->type != PLINX_NODE_SCALAR || !kelvor_has_text(doc) || node->value.len == 0)
        return kelvor_string_value(doc, node, options);
    const char *raw = kelvor_raw(doc, node->value);
    size_t len = node->value.len;
    if (kelvor_ieq(raw, len, ".nan")) return kelvor_real_value(R_NaN);
    if (kelvor_ieq(raw, len, ".inf") || kelvor_ieq(raw, len, "+.inf")) return kelvor_real_value(R_PosInf);
    if (kelvor_ieq(raw, len, "-.inf")) return kelvor_real_value(R_NegInf);
    const char *p = raw;
    const char *end = raw + len;
    if (*p == '+' || *p == '-') p++;
    if (p == end) return kelvor_string_value(doc, node, options);
    if ((*p >= '0' && *p <= '9') || *p == '.') {
        double value = 0;
        const char *stop = NULL;
        if (kelvor_read_double(raw, end, true, &value, &stop) && stop == end)
            return kelvor_real_value(value);
    }
    return kelvor_string_value(doc, node, options);
}

/* ======================================================================
 * Tags
 * ====================================================================== */

static const char kelvor_core_prefix[] = "tag:yaml.org,2002:";
#define KELVOR_CORE_PREFIX_LEN (sizeof(kelvor_core_prefix) - 1)
#define KELVOR_MAX_TAG_LEN 511u

/* A view of bytes; tags are classified without copying them. */
struct kelvor_bytes {
    const char *data;
    size_t len;
};

/* Byte i of the concatenation a + b. */
static char kelvor_joined_at(kelvor_bytes a, kelvor_bytes b, size_t i) {
    return i < a.len ? a.data[i] : b.data[i - a.len];
}

/* The class of the full tag a + b (prefix and suffix). */
static int kelvor_full_tag_class(kelvor_bytes a, kelvor_bytes b) {
    static const struct {
        const char *name;
        int tag_class;
    } core[] = {{"str", KELVOR_TAG_STR},     {"int", KELVOR_TAG_INT},
                {"float", KELVOR_TAG_FLOAT}, {"bool", KELVOR_TAG_BOOL},
                {"null", KELVOR_TAG_NULL},   {"seq", KELVOR_TAG_COLLECTION},
                {"map", KELVOR_TAG_COLLECTION}};
    size_t total = a.len + b.len;
    if (total > KELVOR_MAX_TAG_LEN || total <= KELVOR_CORE_PREFIX_LEN) return KELVOR_TAG_UNSUPPORTED;
    for (size_t i = 0; i < KELVOR_CORE_PREFIX_LEN; i++)
        if (kelvor_joined_at(a, b, i) != kelvor_core_prefix[i]) return KELVOR_TAG_UNSUPPORTED;
    size_t rest = total - KELVOR_CORE_PREFIX_LEN;
    for (size_t k = 0; k < sizeof(core) / sizeof(core[0]); k++) {
        if (strlen(core[k].name) != rest) continue;
        bool same = true;
        for (size_t i = 0; i < rest && same; i++)
            same = kelvor_joined_at(a, b, KELVOR_CORE_PREFIX_LEN + i) == core[k].name[i];
        if (same) return core[k].tag_class;
    }
    return KELVOR_TAG_UNSUPPORTED;
}

static bool kelvor_is_handle_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

/* The prefix a %TAG directive of the document gives the handle; false
 * when no directive names it. */
static bool kelvor_directive_prefix(const plinx_doc *doc, kelvor_bytes handle, kelvor_bytes *prefix) {
    if (!kelvor_has_text(doc)) return false;
    unsigned count = doc->tag_count < PLINX_MAX_TAG_DIRECTIVES ? doc->tag_count : PLINX_MAX_TAG_DIRECTIVES;
    for (unsigned i = 0; i < count; i++) {
        const plinx_tag_directive *d = &doc->tags[i];
        if (d->handle.len == handle.len && memcmp(kelvor_raw(doc, d->handle), handle.data, handle.len) == 0) {
            prefix->data = kelvor_raw(doc, d->prefix);
            prefix->len = d->prefix.len;
            return true;
        }
    }
    return false;
}

static int kelvor_tag_class(const plinx_doc *doc, const char *text, size_t len) {
    if (text == NULL || len == 0 || text[0] != '!') return KELVOR_TAG_UNSUPPORTED;
    if (len == 1) return KELVOR_TAG_STR;
    if (len != 2 && text[1] == '<' && text[len - 1] == '>') {
        kelvor_bytes full = {text + 2, len - 3};
        kelvor_bytes none = {"", 0};
        return kelvor_full_tag_class(full, none);
    }
    size_t run = 1;
    while (run < len && kelvor_is_handle_char(text[run])) run++;
    kelvor_bytes handle = {text, 1};
    kelvor_bytes suffix = {text + 1, len - 1};
    if (run < len && text[run] == '!') {
        handle.len = run + 1;
        suffix.data = text + run + 1;
        suffix.len = len - run - 1;
    }
    kelvor_bytes prefix = {"", 0};
    if (kelvor_directive_prefix(doc, handle, &prefix)) {
        if (prefix.len == 0) return KELVOR_TAG_UNSUPPORTED;
    } else if (handle.len == 1) {
        prefix.data = "!";
        prefix.len = 1;
    } else if (handle.len == 2) {
        prefix.data = kelvor_core_prefix;
        prefix.len = KELVOR_CORE_PREFIX_LEN;
    } else {
        return KELVOR_TAG_UNSUPPORTED;
    }
    return kelvor_full_tag_class(prefix, suffix);
}

static int kelvor_node_tag_class(const plinx_doc *doc, const plinx_node *node) {
    return kelvor_tag_class(doc, kelvor_raw(doc, node->tag), node->tag.len);
}

static void kelvor_stop_unsupported_tag(const plinx_doc *doc, const plinx_node *node,
                                        kelvor_convert_opts *options) KELVOR_NORETURN;
static void kelvor_stop_unsupported_tag(const plinx_doc *doc, const plinx_node *node,
                                        kelvor_convert_opts *options) {
    const plinx_span *at = node->tag.line != 0 ? &node->tag : &node->value;
    int shown = node->tag.len > 1024 ? 1024 : (int)node->tag.len;
    kelvor_stopf_at("unsupported_tag", options->path, at,
                    "Unsupported YAML tag '%.*s' at line %u, column %u.", shown,
                    kelvor_raw(doc, node->tag), at->line, at->column);
}

/* ======================================================================
 * Reuse of converted anchored nodes
 *
 * Every alias to a node expands to the same R value, and R values are
 * immutable, so an anchored node is converted once and its value reused
 * for every alias to it. Each reuse still counts the node's whole
 * subtree against max_nodes and checks the depth it nests to, exactly as
 * a fresh expansion would, so an alias bomb fails on the node limit
 * after little work.
 *
 * Reuse is sound: a node is stored only after its conversion succeeded,
 * which means no alias reachable from it leads back into it; a later
 * alias to it therefore cannot close a cycle through it either.
 * ====================================================================== */

struct kelvor_alias_entry {
    const plinx_node *node; /* null: free slot */
    double nodes;           /* nodes one expansion of it counts */
    uint32_t height;        /* collection levels its value nests */
    R_xlen_t index;         /* its value in the cache's list */
};

struct kelvor_alias_cache {
    kelvor_alias_entry *slots;
    size_t capacity; /* power of two */
    size_t used;
    SEXP values;     /* VECSXP, protected at values_index */
    PROTECT_INDEX values_index;
};

static size_t kelvor_pointer_hash(const void *p) {
    uint64_t h = (uint64_t)(uintptr_t)p;
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    return (size_t)h;
}

/* Sets up an empty cache; its value list, made with the first entry, is
 * kept protected in one slot of R's stack that this leaves taken for the
 * rest of the call. Most documents have no anchors: they pay for no
 * table. */
static void kelvor_cache_init(kelvor_alias_cache *cache) {
    cache->capacity = 0;
    cache->used = 0;
    cache->slots = NULL;
    cache->values = R_NilValue;
    PROTECT_WITH_INDEX(cache->values, &cache->values_index);
}

static kelvor_alias_entry *kelvor_cache_slot(kelvor_alias_entry *slots, size_t capacity,
                                             const plinx_node *node) {
    size_t i = kelvor_pointer_hash(node) & (capacity - 1);
    while (slots[i].node != NULL && slots[i].node != node) i = (i + 1) & (capacity - 1);
    return &slots[i];
}

static const kelvor_alias_entry *kelvor_cache_find(const kelvor_alias_cache *cache,
                                                   const plinx_node *node) {
    if (cache == NULL || cache->used == 0) return NULL;
    const kelvor_alias_entry *slot = kelvor_cache_slot(cache->slots, cache->capacity, node);
    return slot->node != NULL ? slot : NULL;
}

static void kelvor_cache_grow(kelvor_alias_cache *cache) {
    size_t capacity = cache->capacity != 0 ? cache->capacity * 2 : 64;
    kelvor_alias_entry *slots = (kelvor_alias_entry *)R_alloc(capacity, sizeof(kelvor_alias_entry));
    memset(slots, 0, capacity * sizeof(kelvor_alias_entry));
    for (size_t i = 0; i < cache->capacity; i++)
        if (cache->slots[i].node != NULL)
            *kelvor_cache_slot(slots, capacity, cache->slots[i].node) = cache->slots[i];
    SEXP values = PROTECT(Rf_allocVector(VECSXP, (R_xlen_t)(capacity / 2)));
    for (R_xlen_t i = 0; i < (R_xlen_t)cache->used; i++)
        SET_VECTOR_ELT(values, i, VECTOR_ELT(cache->values, i));
    REPROTECT(values, cache->values_index);
    UNPROTECT(1);
    cache->values = values;
    cache->slots = slots;
    cache->capacity = capacity;
}

static void kelvor_cache_put(kelvor_alias_cache *cache, const plinx_node *node, SEXP value,
                             double nodes, uint32_t height) {
    if (cache == NULL) return;
    if ((cache->used + 1) * 2 > cache->capacity) kelvor_cache_grow(cache);
    kelvor_alias_entry *slot = kelvor_cache_slot(cache->slots, cache->capacity, node);
    if (slot->node != NULL) return;
    slot->node = node;
    slot->nodes = nodes;
    slot->height = height;
    slot->index = (R_xlen_t)cache->used;
    SET_VECTOR_ELT(cache->values, slot->index, value);
    cache->used++;
}

/* ======================================================================
 * Conversion of nodes
 * ====================================================================== */

static void kelvor_stop_node_limit(const plinx_span *at, kelvor_convert_opts *options) KELVOR_NORETURN;
static void kelvor_stop_node_limit(const plinx_span *at, kelvor_convert_opts *options) {
    kelvor_stopf_at("limit_nodes", options->path, at,
                    "Document exceeds the node limit (%.0f); see max_nodes.", options->max_nodes);
}

static void kelvor_stop_depth_limit(const plinx_span *at, kelvor_convert_opts *options) KELVOR_NORETURN;
static void kelvor_stop_depth_limit(const plinx_span *at, kelvor_convert_opts *options) {
    kelvor_stopf_at("limit_depth", options->path, at, "YAML nesting exceeds max_depth (%u).",
                    options->max_depth);
}

static void kelvor_count_nodes(const plinx_node *node, double count, const plinx_span *at,
                               kelvor_convert_opts *options) {
    double total = options->nodes + count;
    if (options->max_nodes > 0 && total > options->max_nodes)
        kelvor_stop_node_limit(at != NULL ? at : kelvor_node_pos(node), options);
    options->nodes = total;
}

static SEXP kelvor_convert_value(const plinx_doc *doc, const plinx_node *node,
                                 kelvor_convert_opts *options, const kelvor_ancestor *ancestors);

/* A counted, non-alias node; anchored nodes are kept for reuse. */
static SEXP kelvor_convert_counted(const plinx_doc *doc, const plinx_node *node,
                                   kelvor_convert_opts *options, const kelvor_ancestor *ancestors) {
    if (node->anchor.len == 0 || options->cache == NULL)
        return kelvor_convert_value(doc, node, options, ancestors);
    double before = options->nodes - 1;
    uint32_t outer_peak = options->peak_depth;
    options->peak_depth = options->depth;
    SEXP value = PROTECT(kelvor_convert_value(doc, node, options, ancestors));
    uint32_t height = options->peak_depth - options->depth;
    if (outer_peak > options->peak_depth) options->peak_depth = outer_peak;
    kelvor_cache_put(options->cache, node, value, options->nodes - before, height);
    UNPROTECT(1);
    return value;
}

/* The value of an alias target already converted: counted and checked as
 * a fresh expansion would be. */
static SEXP kelvor_reuse(const kelvor_alias_entry *entry, const plinx_node *alias,
                         kelvor_convert_opts *options) {
    kelvor_count_nodes(alias, entry->nodes, kelvor_alias_pos(alias), options);
    uint64_t deepest = (uint64_t)options->depth + entry->height;
    if (options->max_depth != 0 && deepest > options->max_depth)
        kelvor_stop_depth_limit(kelvor_alias_pos(alias), options);
    if (deepest > options->peak_depth) options->peak_depth = (uint32_t)deepest;
    return VECTOR_ELT(options->cache->values, entry->index);
}

static bool kelvor_in_chain(const plinx_node *node, const kelvor_ancestor *ancestors) {
    for (const kelvor_ancestor *a = ancestors; a != NULL; a = a->next)
        if (a->node == node) return true;
    return false;
}

static void kelvor_stop_alias_cycle(const plinx_node *alias, kelvor_convert_opts *options) KELVOR_NORETURN;
static void kelvor_stop_alias_cycle(const plinx_node *alias, kelvor_convert_opts *options) {
    const plinx_span *at = alias->anchor.line != 0  ? &alias->anchor
                           : alias->value.line != 0 ? &alias->value
                                                    : NULL;
    if (at != NULL)
        kelvor_stopf_at("alias_cycle", options->path, at,
                        "YAML alias cycle detected at line %u, column %u.", at->line, at->column);
    kelvor_stopf("alias_cycle", options->path,
                 "YAML alias cycle detected; aliases cannot refer to a node that contains them.");
}

extern "C" SEXP kelvor_convert_node(const plinx_doc *doc, const plinx_node *node,
                                    kelvor_convert_opts *options, const kelvor_ancestor *ancestors) {
    if (node == NULL) return R_NilValue;
    kelvor_count_nodes(node, 1, NULL, options);
    while (node->type == PLINX_NODE_ALIAS) {
        if (options->aliases_error)
            kelvor_stopf_at("alias", options->path, kelvor_alias_pos(node),
                            "Document contains a YAML alias and aliases = \"error\".");
        const plinx_node *target = node->target;
        if (target == NULL)
            kelvor_stopf_at("alias", options->path, kelvor_alias_pos(node),
                            "YAML alias does not resolve to a known anchor.");
        /* A target already converted cannot be open on the current path,
         * so only the others need the walk up the ancestor chain. */
        const kelvor_alias_entry *entry = kelvor_cache_find(options->cache, target);
        if (entry != NULL) return kelvor_reuse(entry, node, options);
        if (kelvor_in_chain(target, ancestors)) kelvor_stop_alias_cycle(node, options);
        node = target;
        kelvor_count_nodes(node, 1, NULL, options);
    }
    return kelvor_convert_counted(doc, node, options, ancestors);
}

static kelvor_scalar kelvor_logical_or_string(const plinx_doc *doc, const plinx_node *node,
                                     kelvor_convert_opts *options) {
    bool value = false;
    if (plinx_as_bool(doc, node, &value)) return kelvor_lgl_value(value ? TRUE : FALSE);
    return kelvor_string_value(doc, node, options);
}

/* A scalar by the core schema: quoted and block scalars are strings,
 * plain ones go by their kind. */
static kelvor_scalar kelvor_resolve_scalar(const plinx_doc *doc, const plinx_node *node,
                                  kelvor_convert_opts *options) {
    if (node->style != PLINX_STYLE_PLAIN) return kelvor_string_value(doc, node, options);
    switch (plinx_scalar_kind(doc, node)) {
    case PLINX_KIND_NULL:
        return kelvor_null_value();
    case PLINX_KIND_BOOL:
        return kelvor_logical_or_string(doc, node, options);
    case PLINX_KIND_INT:
        return kelvor_convert_int(doc, node, options);
    case PLINX_KIND_FLOAT:
        return kelvor_convert_float(doc, node, options);
    case PLINX_KIND_STR:
        return kelvor_string_value(doc, node, options);
    default:
        kelvor_stopf("internal", options->path,
                     "Unexpected plinx scalar kind. This is a bug in kelvor.");
    }
}

static kelvor_scalar kelvor_scalar_value(const plinx_doc *doc, const plinx_node *node,
                                  kelvor_convert_opts *options) {
    if (node->tag.len == 0 || !kelvor_has_text(doc)) return kelvor_resolve_scalar(doc, node, options);
    switch (kelvor_node_tag_class(doc, node)) {
    case KELVOR_TAG_STR:
        return kelvor_string_value(doc, node, options);
    case KELVOR_TAG_INT:
        return kelvor_convert_int(doc, node, options);
    case KELVOR_TAG_FLOAT:
        return kelvor_convert_float(doc, node, options);
    case KELVOR_TAG_BOOL:
        return kelvor_logical_or_string(doc, node, options);
    case KELVOR_TAG_NULL:
        return kelvor_null_value();
    case KELVOR_TAG_UNSUPPORTED:
        if (options->tags_error) kelvor_stop_unsupported_tag(doc, node, options);
        return kelvor_resolve_scalar(doc, node, options);
    default:
        return kelvor_resolve_scalar(doc, node, options);
    }
}

static SEXP kelvor_convert_scalar(const plinx_doc *doc, const plinx_node *node,
                                  kelvor_convert_opts *options) {
    return kelvor_boxed(kelvor_scalar_value(doc, node, options));
}

/* A null node is NULL, unless tagged as a string: then it is the text it
 * was written as ("", "~" or "null" in any case), never a lost value. */
static SEXP kelvor_convert_null(const plinx_doc *doc, const plinx_node *node,
                                kelvor_convert_opts *options) {
    if (node->tag.len == 0 || !kelvor_has_text(doc)) return R_NilValue;
    int tag_class = kelvor_node_tag_class(doc, node);
    if (tag_class == KELVOR_TAG_UNSUPPORTED && options->tags_error)
        kelvor_stop_unsupported_tag(doc, node, options);
    if (tag_class != KELVOR_TAG_STR) return R_NilValue;
    SEXP chr = PROTECT(kelvor_mkchar(kelvor_raw(doc, node->value), node->value.len, node, options));
    SEXP result = Rf_ScalarString(chr);
    UNPROTECT(1);
    return result;
}

/* The atomic vector that a converted sequence simplifies to, or the list
 * itself. Only sequences of plain scalar nodes (no aliases, nulls or
 * collections) whose values are unclassed length-1 vectors of one type
 * qualify. */
static SEXP kelvor_simplify(const plinx_node *node, SEXP list) {
    R_xlen_t n = XLENGTH(list);
    if (n == 0) return list;
    for (R_xlen_t i = 0; i < n; i++) {
        const plinx_node *item = node->children[i];
        if (item == NULL || item->type != PLINX_NODE_SCALAR) return list;
    }
    int type = TYPEOF(VECTOR_ELT(list, 0));
    if (type != LGLSXP && type != INTSXP && type != REALSXP && type != STRSXP) return list;
    for (R_xlen_t i = 0; i < n; i++) {
        SEXP e = VECTOR_ELT(list, i);
        if (TYPEOF(e) != type || XLENGTH(e) != 1 || Rf_getAttrib(e, R_ClassSymbol) != R_NilValue)
            return list;
    }
    SEXP out = PROTECT(Rf_allocVector(type, n));
    for (R_xlen_t i = 0; i < n; i++) {
        SEXP e = VECTOR_ELT(list, i);
        switch (type) {
        case LGLSXP: LOGICAL(out)[i] = LOGICAL(e)[0]; break;
        case INTSXP: INTEGER(out)[i] = INTEGER(e)[0]; break;
        case REALSXP: REAL(out)[i] = REAL(e)[0]; break;
        default: SET_STRING_ELT(out, i, STRING_ELT(e, 0)); break;
        }
    }
    UNPROTECT(1);
    return out;
}

/* Whether every item of a sequence is a scalar written in place (no
 * alias, anchor or null node): the items that need none of the alias
 * bookkeeping of kelvor_convert_node. */
static bool kelvor_plain_items(const plinx_node *node) {
    for (uint32_t i = 0; i < node->count; i++) {
        const plinx_node *item = node->children[i];
        if (item == NULL || item->type != PLINX_NODE_SCALAR || item->anchor.len != 0) return false;
    }
    return true;
}

static void kelvor_store(SEXP vector, R_xlen_t i, kelvor_scalar value) {
    switch (value.type) {
    case LGLSXP: LOGICAL(vector)[i] = value.integer; break;
    case INTSXP: INTEGER(vector)[i] = value.integer; break;
    case REALSXP: REAL(vector)[i] = value.real; break;
    default: SET_STRING_ELT(vector, i, value.object); break;
    }
}

/* Element i of an atomic vector as a vector of length 1. */
static SEXP kelvor_element(SEXP vector, R_xlen_t i) {
    switch (TYPEOF(vector)) {
    case LGLSXP: return Rf_ScalarLogical(LOGICAL(vector)[i]);
    case INTSXP: return Rf_ScalarInteger(INTEGER(vector)[i]);
    case REALSXP: return Rf_ScalarReal(REAL(vector)[i]);
    default: return Rf_ScalarString(STRING_ELT(vector, i));
    }
}

/* A sequence of plain items to simplify. Its values go straight into one
 * atomic vector while they share a type, with no vector of length 1 made
 * for each; at the first value of another type (or a NULL or classed one)
 * the values so far become the elements of a list, which the others
 * join. The result is the one simplification of the list would give. */
static SEXP kelvor_scalar_seq(const plinx_doc *doc, const plinx_node *node,
                              kelvor_convert_opts *options, const kelvor_ancestor *link) {
    R_xlen_t n = (R_xlen_t)node->count;
    PROTECT_INDEX at;
    SEXP vector = R_NilValue;
    PROTECT_WITH_INDEX(vector, &at);
    kelvor_scalar value = kelvor_null_value();
    R_xlen_t i = 0;
    for (; i < n; i++) {
        const plinx_node *item = node->children[i];
        kelvor_count_nodes(item, 1, NULL, options);
        value = kelvor_scalar_value(doc, item, options);
        if (i == 0) {
            int type = value.type;
            if (type != LGLSXP && type != INTSXP && type != REALSXP && type != STRSXP) break;
            PROTECT(value.object);
            vector = Rf_allocVector(type, n);
            REPROTECT(vector, at);
            UNPROTECT(1);
        } else if (value.type != TYPEOF(vector)) {
            break;
        }
        kelvor_store(vector, i, value);
    }
    if (i == n) {
        UNPROTECT(1);
        return vector;
    }
    PROTECT(value.object);
    SEXP list = PROTECT(Rf_allocVector(VECSXP, n));
    for (R_xlen_t j = 0; j < i; j++) SET_VECTOR_ELT(list, j, kelvor_element(vector, j));
    SET_VECTOR_ELT(list, i, kelvor_boxed(value));
    for (R_xlen_t j = i + 1; j < n; j++)
        SET_VECTOR_ELT(list, j, kelvor_convert_node(doc, node->children[j], options, link));
    UNPROTECT(3);
    return list;
}

static SEXP kelvor_convert_seq(const plinx_doc *doc, const plinx_node *node,
                               kelvor_convert_opts *options, const kelvor_ancestor *link) {
    R_xlen_t n = (R_xlen_t)node->count;
    if (options->simplify && n > 0 && kelvor_plain_items(node))
        return kelvor_scalar_seq(doc, node, options, link);
    SEXP list = PROTECT(Rf_allocVector(VECSXP, n));
    for (R_xlen_t i = 0; i < n; i++)
        SET_VECTOR_ELT(list, i, kelvor_convert_node(doc, node->children[i], options, link));
    SEXP result = options->simplify ? kelvor_simplify(node, list) : list;
    UNPROTECT(1);
    return result;
}

/* The scalar a mapping key stands for, following up to 64 aliases; null
 * when the key is not a scalar (the mapping then becomes a kelvor_map). */
static const plinx_node *kelvor_string_key(const plinx_node *key) {
    for (int hops = 0; key != NULL && key->type == PLINX_NODE_ALIAS; hops++) {
        if (hops == 64) return NULL;
        key = key->target;
    }
    return key != NULL && key->type == PLINX_NODE_SCALAR ? key : NULL;
}

static int kelvor_address_order(const void *a, const void *b) {
    uintptr_t x = (uintptr_t) * (const SEXP *)a;
    uintptr_t y = (uintptr_t) * (const SEXP *)b;
    return x < y ? -1 : x > y ? 1 : 0;
}

#define KELVOR_FEW_KEYS 16

/* The duplicated name that sorts first, or null when there is none. R
 * keeps one CHARSXP per distinct text (all names are made with the UTF-8
 * mark), so equal names are the same object. */
static SEXP kelvor_first_duplicate(SEXP names, R_xlen_t n) {
    SEXP dup = NULL;
    if (n <= KELVOR_FEW_KEYS) {
        /* most mappings: compared pairwise, without scratch memory */
        SEXP seen[KELVOR_FEW_KEYS];
        for (R_xlen_t i = 0; i < n; i++) {
            SEXP name = seen[i] = STRING_ELT(names, i);
            for (R_xlen_t j = 0; j < i; j++) {
                if (seen[j] != name) continue;
                if (dup == NULL || (name != dup && strcmp(R_CHAR(name), R_CHAR(dup)) < 0)) dup = name;
                break;
            }
        }
        return dup;
    }
    SEXP *sorted = (SEXP *)R_alloc((size_t)n, sizeof(SEXP));
    for (R_xlen_t i = 0; i < n; i++) sorted[i] = STRING_ELT(names, i);
    qsort(sorted, (size_t)n, sizeof(SEXP), kelvor_address_order);
    for (R_xlen_t i = 1; i < n; i++) {
        bool second_of_run = sorted[i] == sorted[i - 1] && (i == 1 || sorted[i - 2] != sorted[i]);
        if (!second_of_run) continue;
        if (dup == NULL || strcmp(R_CHAR(sorted[i]), R_CHAR(dup)) < 0) dup = sorted[i];
    }
    return dup;
}

/* Raises duplicate_key for the duplicated name that sorts first, at the
 * second pair that carries it. R keeps one CHARSXP per distinct text (all
 * names are made with the UTF-8 mark), so equal names are the same object:
 * duplicates are found by address, and bytes are compared only to choose
 * among the distinct duplicated names. Comparing all names by their bytes
 * would let keys that are aliases of long scalars sharing a long prefix
 * cost their length at every comparison. */
static void kelvor_check_duplicates(const plinx_node *node, SEXP names, kelvor_convert_opts *options) {
    R_xlen_t n = XLENGTH(names);
    SEXP dup = kelvor_first_duplicate(names, n);
    if (dup == NULL) return;
    const plinx_span *at = NULL;
    int seen = 0;
    for (R_xlen_t i = 0; i < n; i++) {
        if (STRING_ELT(names, i) != dup) continue;
        if (++seen == 2) {
            /* a key written as an alias is shown where the alias is */
            const plinx_node *key = node->children[2 * i];
            at = key->type == PLINX_NODE_ALIAS ? kelvor_alias_pos(key) : kelvor_node_pos(key);
            break;
        }
    }
    if (at == NULL) at = kelvor_node_pos(node);
    kelvor_stopf_at("duplicate_key", options->path, at,
                    "Duplicate mapping key '%s'; set duplicate_keys = TRUE to allow duplicates.",
                    R_CHAR(dup));
}

/* ======================================================================
 * Recent key names
 *
 * Mappings of one shape repeat their keys ("id", "name", ...) over and
 * over. A small direct-mapped table keeps the strings of recent short
 * names, found by a hash of their bytes: a hit is the very CHARSXP that
 * Rf_mkCharLenCE would find in R's global string cache (the table keeps
 * it alive), for a fraction of that lookup's cost.
 * ====================================================================== */

#define KELVOR_NAME_MAX 64 /* longer names are not kept */

#define KELVOR_SHAPES 16 /* names vectors kept for mappings to share */

struct kelvor_name_cache {
    SEXP names;  /* STRSXP of mask + 1 slots, or R_NilValue until the first name */
    size_t mask; /* slots - 1, a power of two less one */
    PROTECT_INDEX names_index;
    /* VECSXP of KELVOR_SHAPES recent names vectors, or R_NilValue until
     * the first mapping */
    SEXP shapes;
    PROTECT_INDEX shapes_index;
};

/* Sets up an empty table sized for an input of `len` bytes; like the
 * alias caches, it keeps slots of R's stack (two) for the rest of the
 * call. */
static void kelvor_names_init(kelvor_name_cache *cache, size_t len) {
    size_t slots = 16;
    while (slots < 4096 && slots * 16 < len) slots *= 2;
    cache->mask = slots - 1;
    cache->names = R_NilValue;
    PROTECT_WITH_INDEX(cache->names, &cache->names_index);
    cache->shapes = R_NilValue;
    PROTECT_WITH_INDEX(cache->shapes, &cache->shapes_index);
}

/* The CHARSXP of a short name that is its own source text. */
static SEXP kelvor_recent_name(kelvor_name_cache *cache, const char *bytes, size_t len) {
    uint32_t h = 2166136261u; /* FNV-1a */
    for (size_t i = 0; i < len; i++) h = (h ^ (unsigned char)bytes[i]) * 16777619u;
    if (cache->names == R_NilValue) {
        cache->names = Rf_allocVector(STRSXP, (R_xlen_t)(cache->mask + 1));
        REPROTECT(cache->names, cache->names_index);
    }
    size_t slot = (h ^ (h >> 16)) & cache->mask;
    SEXP known = STRING_ELT(cache->names, (R_xlen_t)slot);
    if ((size_t)LENGTH(known) == len && memcmp(CHAR(known), bytes, len) == 0) return known;
    SEXP chr = Rf_mkCharLenCE(bytes, (int)len, CE_UTF8);
    SET_STRING_ELT(cache->names, (R_xlen_t)slot, chr);
    return chr;
}

/* The name of a key that is not anchored: short names written as their
 * own text go through the table of recent names. */
static SEXP kelvor_plain_key_name(const plinx_doc *doc, const plinx_node *key,
                                  kelvor_convert_opts *options) {
    if (options->names != NULL && key->type == PLINX_NODE_SCALAR && kelvor_has_text(doc) &&
        key->value.len <= KELVOR_NAME_MAX) {
        const char *raw = kelvor_raw(doc, key->value);
        if (kelvor_source_is_value(raw, key->value.len, key->style))
            return kelvor_recent_name(options->names, raw, key->value.len);
    }
    return kelvor_scalar_char(doc, key, options);
}

/* The name a mapping key gives its value. The name of an anchored key is
 * kept, so every alias of it reuses the string instead of making it again
 * from the source. */
static SEXP kelvor_key_name(const plinx_doc *doc, const plinx_node *key, kelvor_convert_opts *options) {
    if (key->anchor.len == 0 || options->key_cache == NULL) return kelvor_plain_key_name(doc, key, options);
    const kelvor_alias_entry *entry = kelvor_cache_find(options->key_cache, key);
    if (entry != NULL) return VECTOR_ELT(options->key_cache->values, entry->index);
    SEXP name = PROTECT(kelvor_scalar_char(doc, key, options));
    kelvor_cache_put(options->key_cache, key, name, 0, 0);
    UNPROTECT(1);
    return name;
}

/* ======================================================================
 * Names vectors shared by mappings of one shape
 *
 * A sequence of records gives every record the same key names. Their
 * mappings share one names vector, found by the first name's CHARSXP and
 * the count, and only compared pointer by pointer: that saves a vector,
 * the garbage collector's work on it and the duplicate check for every
 * record after the first. Sharing is safe, as R copies a vector that is
 * referenced more than once before it changes it.
 * ====================================================================== */

static R_xlen_t kelvor_shape_slot(SEXP first_name, R_xlen_t n) {
    uintptr_t h = ((uintptr_t)first_name >> 4) ^ ((uintptr_t)n * 0x9E3779B1u);
    return (R_xlen_t)((h ^ (h >> 11)) & (KELVOR_SHAPES - 1));
}

/* A names vector of n names starting with `first_name` kept from an
 * earlier mapping, or R_NilValue. */
static SEXP kelvor_known_names(const kelvor_convert_opts *options, SEXP first_name, R_xlen_t n) {
    if (options->names == NULL || options->names->shapes == R_NilValue) return R_NilValue;
    SEXP known = VECTOR_ELT(options->names->shapes, kelvor_shape_slot(first_name, n));
    if (known == R_NilValue || XLENGTH(known) != n || STRING_ELT(known, 0) != first_name)
        return R_NilValue;
    return known;
}

static void kelvor_remember_names(kelvor_convert_opts *options, SEXP names) {
    kelvor_name_cache *cache = options->names;
    if (cache == NULL) return;
    if (cache->shapes == R_NilValue) {
        PROTECT(names);
        cache->shapes = Rf_allocVector(VECSXP, KELVOR_SHAPES);
        REPROTECT(cache->shapes, cache->shapes_index);
        UNPROTECT(1);
    }
    SET_VECTOR_ELT(cache->shapes, kelvor_shape_slot(STRING_ELT(names, 0), XLENGTH(names)), names);
}

static SEXP kelvor_named_list(const plinx_doc *doc, const plinx_node *node,
                              kelvor_convert_opts *options, const kelvor_ancestor *link) {
    R_xlen_t n = (R_xlen_t)node->count;
    SEXP values = PROTECT(Rf_allocVector(VECSXP, n));
    /* `names` is either a known vector that every key so far matches
     * (`shared`), or this mapping's own, filled up to the current key. */
    SEXP names = R_NilValue;
    bool shared = false;
    PROTECT_INDEX names_index;
    PROTECT_WITH_INDEX(names, &names_index);
    for (R_xlen_t i = 0; i < n; i++) {
        const plinx_node *key = kelvor_string_key(node->children[2 * i]);
        if (key->tag.len != 0 && options->tags_error && kelvor_has_text(doc) &&
            kelvor_node_tag_class(doc, key) == KELVOR_TAG_UNSUPPORTED)
            kelvor_stop_unsupported_tag(doc, key, options);
        SEXP name = PROTECT(kelvor_key_name(doc, key, options));
        if (i == 0) {
            names = kelvor_known_names(options, name, n);
            shared = names != R_NilValue;
            if (!shared) names = Rf_allocVector(STRSXP, n);
            REPROTECT(names, names_index);
        } else if (shared && STRING_ELT(names, i) != name) {
            SEXP own = Rf_allocVector(STRSXP, n);
            for (R_xlen_t j = 0; j < i; j++) SET_STRING_ELT(own, j, STRING_ELT(names, j));
            names = own;
            shared = false;
            REPROTECT(names, names_index);
        }
        if (!shared) SET_STRING_ELT(names, i, name);
        UNPROTECT(1);
        SET_VECTOR_ELT(values, i, kelvor_convert_node(doc, node->children[2 * i + 1], options, link));
    }
    if (!shared) {
        /* a shared vector passed this check when it was made */
        if (!options->duplicate_keys && n > 1) kelvor_check_duplicates(node, names, options);
        kelvor_remember_names(options, names);
    }
    Rf_setAttrib(values, R_NamesSymbol, names);
    UNPROTECT(2);
    return values;
}

static SEXP kelvor_map_object(const plinx_doc *doc, const plinx_node *node,
                              kelvor_convert_opts *options, const kelvor_ancestor *link) {
    R_xlen_t n = (R_xlen_t)node->count;
    SEXP keys = PROTECT(Rf_allocVector(VECSXP, n));
    SEXP values = PROTECT(Rf_allocVector(VECSXP, n));
    for (R_xlen_t i = 0; i < n; i++) {
        SET_VECTOR_ELT(keys, i, kelvor_convert_node(doc, node->children[2 * i], options, link));
        SET_VECTOR_ELT(values, i, kelvor_convert_node(doc, node->children[2 * i + 1], options, link));
    }
    static const char *names[] = {"keys", "values", ""};
    SEXP map = PROTECT(Rf_mkNamed(VECSXP, names));
    SET_VECTOR_ELT(map, 0, keys);
    SET_VECTOR_ELT(map, 1, values);
    Rf_setAttrib(map, R_ClassSymbol, Rf_mkString("kelvor_map"));
    UNPROTECT(3);
    return map;
}

static SEXP kelvor_convert_map(const plinx_doc *doc, const plinx_node *node,
                               kelvor_convert_opts *options, const kelvor_ancestor *link) {
    if (node->count == 0) {
        SEXP list = PROTECT(Rf_allocVector(VECSXP, 0));
        Rf_setAttrib(list, R_NamesSymbol, Rf_allocVector(STRSXP, 0));
        UNPROTECT(1);
        return list;
    }
    for (uint32_t i = 0; i < node->count; i++)
        if (kelvor_string_key(node->children[2 * (size_t)i]) == NULL)
            return kelvor_map_object(doc, node, options, link);
    return kelvor_named_list(doc, node, options, link);
}

#define KELVOR_STACK_MARGIN ((size_t)1 << 20)

static SEXP kelvor_convert_collection(const plinx_doc *doc, const plinx_node *node,
                                      kelvor_convert_opts *options, const kelvor_ancestor *ancestors) {
    if (options->max_depth != 0 && options->depth >= options->max_depth)
        kelvor_stop_depth_limit(kelvor_node_pos(node), options);
    if (node->tag.len != 0 && options->tags_error && kelvor_has_text(doc) &&
        kelvor_node_tag_class(doc, node) == KELVOR_TAG_UNSUPPORTED)
        kelvor_stop_unsupported_tag(doc, node, options);
    /* R's own check leaves too little stack for the R code of condition
     * handlers that then run on top of this recursion; ask for a margin. */
    R_CheckStack2(KELVOR_STACK_MARGIN);
    options->depth++;
    if (options->depth > options->peak_depth) options->peak_depth = options->depth;
    kelvor_ancestor link = {node, ancestors};
    SEXP result = node->type == PLINX_NODE_SEQ ? kelvor_convert_seq(doc, node, options, &link)
                                               : kelvor_convert_map(doc, node, options, &link);
    options->depth--;
    return result;
}

static SEXP kelvor_convert_value(const plinx_doc *doc, const plinx_node *node,
                                 kelvor_convert_opts *options, const kelvor_ancestor *ancestors) {
    switch (node->type) {
    case PLINX_NODE_NULL:
        return kelvor_convert_null(doc, node, options);
    case PLINX_NODE_SCALAR:
        return kelvor_convert_scalar(doc, node, options);
    case PLINX_NODE_SEQ:
    case PLINX_NODE_MAP:
        return kelvor_convert_collection(doc, node, options, ancestors);
    default:
        kelvor_stopf("internal", options->path,
                     "Unexpected plinx node type (%d). This is a bug in kelvor.", (int)node->type);
    }
}

/* ======================================================================
 * The parse routine
 * ====================================================================== */

#define KELVOR_MAX_INPUT 4294967295.0

static bool kelvor_is_ascii(const char *s, size_t n) {
    /* a word at a time, without an early exit, so the loop vectorizes */
    uint64_t seen = 0;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t word;
        memcpy(&word, s + i, 8);
        seen |= word;
    }
    for (; i < n; i++) seen |= (unsigned char)s[i];
    return (seen & 0x8080808080808080ULL) == 0;
}

/* Only a Latin-1 string, or a native one with non-ASCII bytes outside a
 * UTF-8 session, needs translating. In a UTF-8 session a native string
 * already holds UTF-8: R's translation would cost a conversion pass over
 * it (for a whole input, more than the parse itself; for many strings, a
 * converter opened for each) and turn invalid bytes into escapes such as
 * "<ff>", silently changing the text. */
bool kelvor_needs_translation(SEXP chr, int *session) {
    cetype_t encoding = Rf_getCharCE(chr);
    if (encoding == CE_UTF8) return false;
    if (encoding != CE_NATIVE) return true;
    if (kelvor_is_ascii(CHAR(chr), (size_t)LENGTH(chr))) return false;
    if (*session == KELVOR_SESSION_UNKNOWN)
        *session = kelvor_native_utf8() ? KELVOR_SESSION_UTF8 : KELVOR_SESSION_OTHER;
    return *session == KELVOR_SESSION_OTHER;
}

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
 * Version routine (registered in kelvor_init.cpp)
 * ====================================================================== */

extern "C" SEXP kelvor_plinx_version_(void) {
    return Rf_mkString(plinx_version());
}

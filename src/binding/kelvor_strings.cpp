/*
 * R strings as UTF-8: what the binding asks of an R string's encoding
 * before it takes its bytes as YAML text (both roads).
 */
#include "kelvor.h"

#include <cstring>

/* Whether the session's native encoding is UTF-8, as l10n_info() tells.
 * Asked only for native strings that are not valid UTF-8, which are rare. */
extern "C" bool kelvor_native_utf8(void) {
    SEXP call = PROTECT(Rf_lang1(Rf_install("l10n_info")));
    SEXP info = PROTECT(Rf_eval(call, R_BaseEnv));
    SEXP names = Rf_getAttrib(info, R_NamesSymbol);
    bool utf8 = false;
    if (TYPEOF(info) == VECSXP && TYPEOF(names) == STRSXP) {
        for (R_xlen_t i = 0; i < XLENGTH(info) && i < XLENGTH(names); i++) {
            if (strcmp(CHAR(STRING_ELT(names, i)), "UTF-8") != 0) continue;
            utf8 = Rf_asLogical(VECTOR_ELT(info, i)) == TRUE;
            break;
        }
    }
    UNPROTECT(2);
    return utf8;
}

extern "C" bool kelvor_is_ascii(const char *s, size_t n) {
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

/* The ASCII run that most strings are made of is passed over a word at a
 * time before the full check. */
extern "C" bool kelvor_utf8_valid(const char *s, size_t n) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t word;
        memcpy(&word, s + i, 8);
        if (word & 0x8080808080808080ULL) break;
    }
    while (i < n && (unsigned char)s[i] < 0x80) i++;
    return i == n || plinx_utf8_valid(s + i, n - i);
}

/* Only a Latin-1 string, or a native one with non-ASCII bytes outside a
 * UTF-8 session, needs translating. In a UTF-8 session a native string
 * already holds UTF-8: R's translation would cost a conversion pass over
 * it (for a whole input, more than the parse itself; for many strings, a
 * converter opened for each) and turn invalid bytes into escapes such as
 * "<ff>", silently changing the text. */
extern "C" bool kelvor_needs_translation(SEXP chr, int *session) {
    cetype_t encoding = Rf_getCharCE(chr);
    if (encoding == CE_UTF8) return false;
    if (encoding != CE_NATIVE) return true;
    if (kelvor_is_ascii(CHAR(chr), (size_t)LENGTH(chr))) return false;
    if (*session == KELVOR_SESSION_UNKNOWN)
        *session = kelvor_native_utf8() ? KELVOR_SESSION_UTF8 : KELVOR_SESSION_OTHER;
    return *session == KELVOR_SESSION_OTHER;
}


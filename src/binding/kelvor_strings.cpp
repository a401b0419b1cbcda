/*
 * R strings as UTF-8: what the binding asks of an R string's encoding
 * before it takes its bytes as YAML text (both roads).
 */
#include "kelvor.h"

#include <R_ext/Riconv.h>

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

namespace {

/* Native bytes converted to UTF-8 with the session's converter, in R_alloc
 * memory; null when they are not text of that encoding. */
const char *from_native(const char *s, size_t n, size_t *len) {
    /* one byte of a locale's encoding takes at most three of UTF-8, and
     * the buffer is taken before the converter opens, so that an R error
     * cannot leave it open */
    size_t room = 3 * n + 1;
    char *out = R_alloc(room, 1);
    void *converter = Riconv_open("UTF-8", "");
    if (converter == (void *)-1) return NULL;
    const char *in = s;
    size_t in_left = n;
    char *at = out;
    size_t out_left = room - 1;
    size_t done = Riconv(converter, &in, &in_left, &at, &out_left);
    Riconv_close(converter);
    if (done == (size_t)-1 || in_left != 0) return NULL;
    *at = '\0';
    *len = (size_t)(at - out);
    return out;
}

} // namespace

/* In a UTF-8 session a native string already holds UTF-8, and is taken as
 * it is: R's translation would cost a conversion pass over it (for a whole
 * input, more than the parse itself; for many strings, a converter opened
 * for each). Invalid bytes are left to the caller, which refuses them.
 *
 * In another session (LC_ALL=C in containers and cron jobs, a Latin-1
 * locale) R's translation writes escapes such as "<c3><a9>" for bytes it
 * cannot convert, which would change the data without a word. Native
 * bytes that are valid UTF-8 are taken as UTF-8 (files read with
 * readLines() in such a session are mostly UTF-8), others are converted
 * from the session's encoding, and bytes that are neither give null. */
extern "C" const char *kelvor_char_utf8(SEXP chr, int *session, size_t *len) {
    const char *s = CHAR(chr);
    size_t n = (size_t)LENGTH(chr);
    *len = n;
    cetype_t encoding = Rf_getCharCE(chr);
    if (encoding == CE_UTF8 || encoding == CE_BYTES) return s;
    if (encoding != CE_NATIVE) {
        s = Rf_translateCharUTF8(chr); /* Latin-1: every byte has its character */
        *len = strlen(s);
        return s;
    }
    if (kelvor_is_ascii(s, n)) return s;
    if (*session == KELVOR_SESSION_UNKNOWN)
        *session = kelvor_native_utf8() ? KELVOR_SESSION_UTF8 : KELVOR_SESSION_OTHER;
    if (*session == KELVOR_SESSION_UTF8 || kelvor_utf8_valid(s, n)) return s;
    return from_native(s, n, len);
}

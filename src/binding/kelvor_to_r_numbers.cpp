/*
 * Integer and float scalars as the R numbers that hold them exactly, or
 * under the big-integer policy of the call when no R number does.
 */
#include "kelvor_to_r.h"

#include <cstdio>
#include <cstring>

#define KELVOR_MAX_R_INT 2147483647ULL
#define KELVOR_MAX_EXACT_DOUBLE 9007199254740992ULL
#define KELVOR_MAX_RADIX_DIGITS 4096u

/* The double nearest to a decimal integer text. */
static double kelvor_nearest_double(const char *text) {
    double value = 0;
    plinx_read_double(text, text + strlen(text), 0, &value, NULL);
    return value;
}

static kelvor_scalar kelvor_big_integer(kelvor_convert_opts *options, const plinx_doc *doc,
                                        const plinx_node *node,
                               const char *text, double nearest) {
    if (options->big_integers == KELVOR_BIGINT_DOUBLE) return kelvor_real_value(nearest);
    plinx_span at = kelvor_node_pos(doc, node);
    if (options->big_integers == KELVOR_BIGINT_ERROR)
        kelvor_stopf_at("precision", options->path, &at,
                        "Integer %s cannot be represented exactly by an R numeric type; set "
                        "big_integers to \"bigint\" or \"double\".",
                        text);
    SEXP result = PROTECT(Rf_mkString(text));
    Rf_setAttrib(result, R_ClassSymbol, Rf_mkString("kelvor_bigint"));
    UNPROTECT(1);
    return kelvor_object_value(result);
}

/* A YAML 1.1 number of a document typed by 1.1, in the core schema's
 * form (R_alloc memory), or null when the text is no 1.1 number. */
static const char *kelvor_core_form_11(const char *raw, size_t len, size_t *out_len) {
    size_t size = len + 3;
    char *out = R_alloc(size, 1);
    *out_len = plinx_text_number_11(raw, len, out, size);
    return *out_len != 0 ? out : NULL;
}

/* The integer written as raw[0, len) (core schema forms). */
static kelvor_scalar kelvor_int_text(const plinx_doc *doc, const plinx_node *node, const char *raw,
                                     size_t len, kelvor_convert_opts *options) {
    plinx_int_parts n;
    if (!plinx_read_int(raw, raw + len, &n)) return kelvor_string_value(doc, node, options);
    const char *sign = n.negative ? "-" : "";

    if (!n.overflow) {
        uint64_t value = n.magnitude;
        if (value <= KELVOR_MAX_R_INT) return kelvor_int_value(n.negative ? -(int)value : (int)value);
        double x = (double)value;
        if (value <= KELVOR_MAX_EXACT_DOUBLE) return kelvor_real_value(n.negative ? -x : x);
        char text[32];
        snprintf(text, sizeof(text), "%s%llu", sign, (unsigned long long)value);
        return kelvor_big_integer(options, doc, node, text, n.negative ? -x : x);
    }

    size_t count = n.digit_count;
    char *text;
    if (n.base == 10) {
        text = R_alloc(count + 2, 1);
        snprintf(text, count + 2, "%s%.*s", sign, (int)count, n.digits);
    } else {
        plinx_span at = kelvor_node_pos(doc, node);
        if (count > KELVOR_MAX_RADIX_DIGITS)
            kelvor_stopf_at("limit_size", options->path, &at,
                            "A base-%d integer literal of %.0f digits is longer than kelvor "
                            "converts (%u).",
                            (int)n.base, (double)count, KELVOR_MAX_RADIX_DIGITS);
        /* a base-16 digit is less than 1.21 decimal digits */
        size_t size = count + count / 4 + 4;
        text = R_alloc(size, 1);
        strcpy(text, sign);
        if (plinx_digits_to_decimal(n.digits, count, n.base, text + strlen(sign), size - 1) == 0)
            kelvor_stopf("internal", options->path, "Could not convert a base-%d integer literal.",
                         (int)n.base);
    }
    return kelvor_big_integer(options, doc, node, text, kelvor_nearest_double(text));
}

kelvor_scalar kelvor_convert_int(const plinx_doc *doc, const plinx_node *node,
                                 kelvor_convert_opts *options) {
    if (node->type != PLINX_NODE_SCALAR || !kelvor_has_text(doc) || node->value.len == 0)
        return kelvor_string_value(doc, node, options);
    const char *raw = kelvor_raw(doc, node->value);
    size_t len = node->value.len;
    if (options->yaml11) {
        /* forms of 1.2 only (such as 0o17) still read as 1.2 gives them */
        size_t core_len = 0;
        const char *core = kelvor_core_form_11(raw, len, &core_len);
        if (core != NULL) return kelvor_int_text(doc, node, core, core_len, options);
    }
    return kelvor_int_text(doc, node, raw, len, options);
}

/* Whether raw[0, len) is `word`, letters in any case. */
static bool kelvor_word_ieq(const char *raw, size_t len, const char *word) {
    size_t n = strlen(word);
    if (len != n) return false;
    for (size_t i = 0; i < n; i++) {
        char c = raw[i];
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
        if (c != word[i]) return false;
    }
    return true;
}

/* The float written as raw[0, len) (core schema forms). */
static bool kelvor_float_text(const char *raw, size_t len, double *out) {
    if (kelvor_word_ieq(raw, len, ".nan")) {
        *out = R_NaN;
        return true;
    }
    if (kelvor_word_ieq(raw, len, ".inf") || kelvor_word_ieq(raw, len, "+.inf")) {
        *out = R_PosInf;
        return true;
    }
    if (kelvor_word_ieq(raw, len, "-.inf")) {
        *out = R_NegInf;
        return true;
    }
    /* Out of range is no failure: the value is then an infinity or zero. */
    const char *end = raw + len;
    const char *stop = NULL;
    return plinx_read_double(raw, end, PLINX_READ_PLUS, out, &stop) != PLINX_READ_INVALID && stop == end;
}

kelvor_scalar kelvor_convert_float(const plinx_doc *doc, const plinx_node *node,
                                   kelvor_convert_opts *options) {
    if (node->type != PLINX_NODE_SCALAR || !kelvor_has_text(doc) || node->value.len == 0)
        return kelvor_string_value(doc, node, options);
    const char *raw = kelvor_raw(doc, node->value);
    size_t len = node->value.len;
    double value = 0;
    if (options->yaml11) {
        size_t core_len = 0;
        const char *core = kelvor_core_form_11(raw, len, &core_len);
        if (core != NULL && kelvor_float_text(core, core_len, &value)) return kelvor_real_value(value);
    }
    if (kelvor_float_text(raw, len, &value)) return kelvor_real_value(value);
    return kelvor_string_value(doc, node, options);
}

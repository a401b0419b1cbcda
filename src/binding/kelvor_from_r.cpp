/*
 * The R to YAML conversion: one R value, with everything in it, as nodes
 * of a built plinx document. Vectors and lists recurse once per nesting
 * level, guarded by R's stack check. Objects whose meaning a plain YAML
 * tree cannot carry are refused.
 */
#include "kelvor_from_r.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <R_ext/Utils.h>

void kelvor_stop_memory(const char *message) {
    kelvor_emit_stopf("memory", "%s", message);
}

namespace {

/* ----------------------------------------------------------------------
 * Values
 * ---------------------------------------------------------------------- */

/* The UTF-8 text of a mapping's names. */
struct key_text {
    const char *text;
    size_t len;
};

uint64_t text_hash(const char *s, size_t n) {
    uint64_t h = 0xcbf29ce484222325ULL; /* FNV-1a */
    for (size_t i = 0; i < n; i++) h = (h ^ (unsigned char)s[i]) * 0x100000001b3ULL;
    return h ^ (h >> 29);
}

bool same_text(const key_text &a, const key_text &b) {
    return a.len == b.len && memcmp(a.text, b.text, a.len) == 0;
}

/* The smallest index whose key some later key repeats, or -1. Few keys are
 * compared pairwise; more go through a hash table of first occurrences, so
 * a long list costs time in proportion to its length. */
R_xlen_t first_repeated_key(const key_text *keys, R_xlen_t n) {
    R_xlen_t first = -1;
    if (n <= 16) {
        for (R_xlen_t i = 0; i < n && first < 0; i++)
            for (R_xlen_t j = i + 1; j < n; j++)
                if (same_text(keys[i], keys[j])) {
                    first = i;
                    break;
                }
        return first;
    }
    size_t capacity = 32;
    while (capacity < 2 * (size_t)n) capacity *= 2;
    /* index + 1 of the first key with that text; 0 marks a free slot */
    uint64_t *slots = (uint64_t *)R_alloc(capacity, sizeof *slots);
    memset(slots, 0, capacity * sizeof *slots);
    for (R_xlen_t i = 0; i < n; i++) {
        size_t at = (size_t)text_hash(keys[i].text, keys[i].len) & (capacity - 1);
        while (slots[at] != 0 && !same_text(keys[slots[at] - 1], keys[i])) at = (at + 1) & (capacity - 1);
        if (slots[at] == 0) {
            slots[at] = (uint64_t)i + 1;
        } else if (first < 0 || (R_xlen_t)(slots[at] - 1) < first) {
            first = (R_xlen_t)(slots[at] - 1);
        }
    }
    return first;
}

/* The names as UTF-8 keys, into keys[0, n). Refuses a missing name and
 * duplicate names, reporting, as a pairwise scan would, the first key that
 * some later key repeats. A name written before is taken from the
 * document's text (valid until the next append) instead of being
 * translated and checked again; `in_text` marks those. */
void mapping_keys(kelvor_builder *b, SEXP names, R_xlen_t n, key_text *keys, bool *in_text) {
    for (R_xlen_t i = 0; i < n; i++) {
        SEXP chr = STRING_ELT(names, i);
        if (chr == NA_STRING || CHAR(chr)[0] == '\0')
        {
            char where[KELVOR_WHERE_SIZE];
            kelvor_where(b, where, sizeof where);
            kelvor_emit_stopf("partial_names",
                              "Cannot emit a partially named list or vector%s: element %d has no "
                              "name. Name every element or none.",
                              where, (int)(i + 1));
        }
        const kelvor_memo_entry *seen = kelvor_memo_slot(b, chr);
        in_text[i] = seen && seen->chr == chr;
        if (in_text[i]) {
            keys[i].text = b->doc->text + seen->offset;
            keys[i].len = seen->len;
        } else {
            keys[i].text = kelvor_utf8_text(b, chr, "a name", &keys[i].len);
        }
    }
    R_xlen_t first_repeated = first_repeated_key(keys, n);
    if (first_repeated >= 0) {
        char where[KELVOR_WHERE_SIZE];
        kelvor_where(b, where, sizeof where);
        kelvor_emit_stopf("duplicate_key", "Cannot emit a list with duplicate names ('%.*s')%s.",
                          (int)keys[first_repeated].len, keys[first_repeated].text, where);
    }
}

/* A list element is converted one step further down the path. */
plinx_node *list_element_node(kelvor_builder *b, SEXP list, R_xlen_t i, SEXP names,
                              const char *field) {
    const kelvor_path_step *outer = b->where;
    kelvor_path_step step = {outer, names, i, field};
    b->where = &step;
    plinx_node *node = kelvor_value_node(b, VECTOR_ELT(list, i));
    b->where = outer;
    return node;
}

plinx_node *element_node(kelvor_builder *b, SEXP x, R_xlen_t i, SEXP names) {
    kelvor_tick(&b->steps);
    if (TYPEOF(x) == VECSXP) return list_element_node(b, x, i, names, NULL);
    return kelvor_scalar_node(b, x, i);
}

plinx_node *emit_sequence(kelvor_builder *b, SEXP x) {
    plinx_node *seq = plinx_new_seq(b->doc);
    if (!seq) kelvor_stop_memory("Could not allocate a YAML sequence.");
    R_xlen_t n = XLENGTH(x);
    if (n == 0) seq->style = PLINX_COLL_FLOW;
    for (R_xlen_t i = 0; i < n; i++) {
        plinx_node *item = element_node(b, x, i, R_NilValue);
        if (!item || !plinx_seq_push(seq, item)) kelvor_stop_memory("Could not build a YAML sequence.");
    }
    return seq;
}

/* Pairs are appended directly: the keys are known to be distinct, so the
 * search for an existing key that plinx_map_set makes for every key (which
 * would make a long list quadratic) is not needed. The children array is
 * heap memory owned by the mapping node and freed with the document. */
/* Mappings up to this many pairs keep their keys on the machine stack. */
const R_xlen_t kSmallMapping = 16;

plinx_node *emit_mapping(kelvor_builder *b, SEXP x, SEXP names) {
    plinx_node *map = plinx_new_map(b->doc);
    if (!map) kelvor_stop_memory("Could not allocate a YAML mapping.");
    R_xlen_t n = XLENGTH(x);
    if (n == 0) {
        map->style = PLINX_COLL_FLOW;
        return map;
    }
    key_text small_keys[kSmallMapping];
    bool small_in_text[kSmallMapping];
    bool small = n <= kSmallMapping;
    key_text *keys = small ? small_keys : (key_text *)R_alloc((size_t)n, sizeof *keys);
    bool *in_text = small ? small_in_text : (bool *)R_alloc((size_t)n, sizeof *in_text);
    mapping_keys(b, names, n, keys, in_text);
    if ((uint64_t)n > UINT32_MAX / 2) kelvor_stop_memory("Could not allocate a YAML mapping.");
    map->children = (plinx_node **)malloc(2 * (size_t)n * sizeof *map->children);
    if (!map->children) kelvor_stop_memory("Could not allocate a YAML mapping.");
    map->capacity = (uint32_t)n;
    for (R_xlen_t i = 0; i < n; i++) {
        plinx_node *value = element_node(b, x, i, names);
        if (!value) kelvor_stop_memory("Could not build a YAML mapping.");
        /* the values have been appended since: a key taken from the text
         * is found again through the memo, or translated anew */
        const char *text = in_text[i] ? NULL : keys[i].text;
        plinx_node *key = kelvor_string_node(b, STRING_ELT(names, i), "a name", text, keys[i].len);
        if (!key) kelvor_stop_memory("Could not build a YAML mapping.");
        map->children[2 * (size_t)i] = key;
        map->children[2 * (size_t)i + 1] = value;
        map->count++;
    }
    return map;
}


/* A kelvor_map: its keys, of any kind, paired with its values. */
plinx_node *emit_kelvor_map(kelvor_builder *b, SEXP x) {
    SEXP keys = TYPEOF(x) == VECSXP && XLENGTH(x) == 2 ? VECTOR_ELT(x, 0) : R_NilValue;
    SEXP values = TYPEOF(x) == VECSXP && XLENGTH(x) == 2 ? VECTOR_ELT(x, 1) : R_NilValue;
    if (TYPEOF(keys) != VECSXP || TYPEOF(values) != VECSXP || XLENGTH(keys) != XLENGTH(values)) {
        char where[KELVOR_WHERE_SIZE];
        kelvor_where(b, where, sizeof where);
        kelvor_emit_stopf("invalid_input",
                          "A kelvor_map must be a list of two lists, keys and values, of one "
                          "length%s.",
                          where);
    }
    plinx_node *map = plinx_new_map(b->doc);
    if (!map) kelvor_stop_memory("Could not allocate a YAML mapping.");
    R_xlen_t n = XLENGTH(keys);
    if (n == 0) map->style = PLINX_COLL_FLOW;
    for (R_xlen_t i = 0; i < n; i++) {
        kelvor_tick(&b->steps);
        plinx_node *key = list_element_node(b, keys, i, R_NilValue, "keys");
        plinx_node *value = key ? list_element_node(b, values, i, R_NilValue, "values") : NULL;
        if (!value || !plinx_map_push(map, key, value))
            kelvor_stop_memory("Could not build a YAML mapping.");
    }
    return map;
}

const char *first_class(SEXP x) {
    SEXP klass = Rf_getAttrib(x, R_ClassSymbol);
    if (TYPEOF(klass) == STRSXP && XLENGTH(klass) > 0 && STRING_ELT(klass, 0) != NA_STRING)
        return CHAR(STRING_ELT(klass, 0));
    return "?";
}

/* A factor as its labels, keeping its names. */
plinx_node *emit_factor(kelvor_builder *b, SEXP x) {
    SEXP labels = PROTECT(Rf_asCharacterFactor(x));
    SEXP names = Rf_getAttrib(x, R_NamesSymbol);
    if (names != R_NilValue) Rf_setAttrib(labels, R_NamesSymbol, names);
    plinx_node *node = kelvor_value_node(b, labels);
    UNPROTECT(1);
    return node;
}

/* The value a classed object stands for, as the R side's prepare
 * function gives it. Dates and times come back as text that is written
 * plain, so that every YAML reader sees a timestamp. */
plinx_node *emit_prepared(kelvor_builder *b, SEXP x) {
    char where[KELVOR_WHERE_SIZE];
    if (b->prepare == R_NilValue) {
        kelvor_where(b, where, sizeof where);
        kelvor_emit_stopf("unsupported_type", "Cannot emit an object of class '%s'%s; convert it explicitly.",
                          first_class(x), where);
    }
    bool timestamp = Rf_inherits(x, "Date") || Rf_inherits(x, "POSIXt");
    SEXP call = PROTECT(Rf_lang2(b->prepare, x));
    SEXP plain = PROTECT(Rf_eval(call, R_GlobalEnv));
    int type = TYPEOF(plain);
    if (plain != R_NilValue && (OBJECT(plain) || (type != LGLSXP && type != INTSXP &&
                                                  type != REALSXP && type != STRSXP &&
                                                  type != VECSXP))) {
        kelvor_where(b, where, sizeof where);
        kelvor_emit_stopf("unsupported_type", "Cannot emit an object of class '%s'%s; convert it explicitly.",
                          first_class(x), where);
    }
    bool outer = b->verbatim;
    b->verbatim = timestamp;
    plinx_node *node = plain == R_NilValue ? kelvor_new_text(b->doc, "null", 4)
                                           : kelvor_vector_node(b, plain);
    b->verbatim = outer;
    UNPROTECT(2);
    return node;
}

plinx_node *emit_object(kelvor_builder *b, SEXP x) {
    if (Rf_inherits(x, "kelvor_bigint")) return kelvor_bigint_node(b->doc, x);
    if (Rf_inherits(x, "kelvor_map")) return emit_kelvor_map(b, x);
    if (Rf_isFactor(x)) return emit_factor(b, x);
    return emit_prepared(b, x);
}

bool writable_type(int type) {
    return type == LGLSXP || type == INTSXP || type == REALSXP || type == STRSXP || type == VECSXP;
}

/* ----------------------------------------------------------------------
 * Where a failure was met
 * ---------------------------------------------------------------------- */

/* Whether a name can follow "$" without backquotes: ASCII letters,
 * digits, "." and "_", starting with a letter or a "." not followed by a
 * digit. Reserved words are quoted anyway, which R reads back alike. */
bool syntactic_name(const char *s) {
    static const char *const reserved[] = {"if", "else", "repeat", "while", "function", "for",
                                           "next", "break", "TRUE", "FALSE", "NULL", "Inf",
                                           "NaN", "NA", "in"};
    unsigned char c0 = (unsigned char)s[0];
    if (!(isalpha(c0) || c0 == '.') || (c0 == '.' && kelvor_is_digit(s[1]))) return false;
    for (const char *p = s; *p; p++)
        if (!(isalnum((unsigned char)*p) || *p == '.' || *p == '_') || (unsigned char)*p >= 0x80)
            return false;
    for (const char *word : reserved)
        if (strcmp(s, word) == 0) return false;
    return true;
}

/* One step as R code: "$name", "$`odd name`", "$keys[[2]]" or "[[2]]". */
void step_text(const kelvor_path_step *step, char *out, size_t size) {
    const char *name = NULL;
    if (step->names != R_NilValue && TYPEOF(step->names) == STRSXP &&
        step->index < XLENGTH(step->names)) {
        SEXP chr = STRING_ELT(step->names, step->index);
        if (chr != NA_STRING && CHAR(chr)[0] != '\0') name = Rf_translateCharUTF8(chr);
    }
    if (name && syntactic_name(name))
        snprintf(out, size, "$%s", name);
    else if (name && !strchr(name, '`'))
        snprintf(out, size, "$`%.60s`", name);
    else if (step->field)
        snprintf(out, size, "$%s[[%.0f]]", step->field, (double)step->index + 1);
    else
        snprintf(out, size, "[[%.0f]]", (double)step->index + 1);
}

} // namespace

void kelvor_where(const kelvor_builder *b, char *out, size_t size) {
    out[0] = '\0';
    if (!b->where || size < 16) return;
    /* filled from the end, innermost step first; steps that do not fit
     * are left out, with "..." where they were */
    char *text = (char *)R_alloc(size, 1);
    size_t start = size - 1;
    text[start] = '\0';
    const char *lead = "x";
    for (const kelvor_path_step *step = b->where; step; step = step->parent) {
        char piece[96];
        step_text(step, piece, sizeof piece);
        size_t n = strlen(piece);
        if (n + 8 > start) {
            lead = "x...";
            break;
        }
        start -= n;
        memcpy(text + start, piece, n);
    }
    snprintf(out, size, " at %s%s", lead, text + start);
}

plinx_node *kelvor_vector_node(kelvor_builder *b, SEXP x) {
    SEXP names = Rf_getAttrib(x, R_NamesSymbol);
    if (names == R_NilValue) {
        if (TYPEOF(x) != VECSXP && XLENGTH(x) == 1) return kelvor_scalar_node(b, x, 0);
        return emit_sequence(b, x);
    }
    PROTECT(names);
    plinx_node *map = emit_mapping(b, x, names);
    UNPROTECT(1);
    return map;
}

plinx_node *kelvor_value_node(kelvor_builder *b, SEXP x) {
    R_CheckStack();
    if (x == R_NilValue) return kelvor_new_text(b->doc, "null", 4);
    int type = TYPEOF(x);
    if (!writable_type(type)) {
        char where[KELVOR_WHERE_SIZE];
        kelvor_where(b, where, sizeof where);
        if (OBJECT(x))
            kelvor_emit_stopf("unsupported_type",
                              "Cannot emit an R object of type '%s' (class '%s')%s.",
                              Rf_type2char((SEXPTYPE)type), first_class(x), where);
        kelvor_emit_stopf("unsupported_type", "Cannot emit an R object of type '%s'%s.",
                          Rf_type2char((SEXPTYPE)type), where);
    }
    /* only a value with a class attribute is one of the known classes */
    if (OBJECT(x)) return emit_object(b, x);
    return kelvor_vector_node(b, x);
}

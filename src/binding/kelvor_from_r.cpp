/*
 * The R to YAML conversion: one R value, with everything in it, as nodes
 * of a built plinx document. Vectors and lists recurse once per nesting
 * level, guarded by R's stack check. Objects whose meaning a plain YAML
 * tree cannot carry are refused.
 */
#include "kelvor_from_r.h"

#include <cstdlib>
#include <cstring>

#include <R_ext/Utils.h>

void kelvor_stop_memory(const char *message) {
    kelvor_stopf("memory", R_NilValue, "%s", message);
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
            kelvor_stopf("partial_names", R_NilValue,
                         "Cannot emit a partially named list or vector: element %d has no name. "
                         "Name every element or none.",
                         (int)(i + 1));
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
    if (first_repeated >= 0)
        kelvor_stopf("duplicate_key", R_NilValue, "Cannot emit a list with duplicate names ('%.*s').",
                     (int)keys[first_repeated].len, keys[first_repeated].text);
}

plinx_node *element_node(kelvor_builder *b, SEXP x, R_xlen_t i) {
    kelvor_tick(&b->steps);
    if (TYPEOF(x) == VECSXP) return kelvor_value_node(b, VECTOR_ELT(x, i));
    return kelvor_scalar_node(b, x, i);
}

plinx_node *emit_sequence(kelvor_builder *b, SEXP x) {
    plinx_node *seq = plinx_new_seq(b->doc);
    if (!seq) kelvor_stop_memory("Could not allocate a YAML sequence.");
    R_xlen_t n = XLENGTH(x);
    if (n == 0) seq->style = PLINX_COLL_FLOW;
    for (R_xlen_t i = 0; i < n; i++) {
        plinx_node *item = element_node(b, x, i);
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
        plinx_node *value = element_node(b, x, i);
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

/* The checks of classed values, in order. False when none applies and x
 * goes on as a plain vector; otherwise *node is its node (null when memory
 * ran out). */
bool emit_object(kelvor_builder *b, SEXP x, plinx_node **node) {
    if (Rf_inherits(x, "kelvor_bigint")) {
        *node = kelvor_bigint_node(b->doc, x);
        return true;
    }
    if (Rf_inherits(x, "kelvor_map"))
        kelvor_stopf("unsupported_type", R_NilValue,
                     "A kelvor_map cannot be emitted: the YAML library's kelvor_builder only accepts "
                     "string keys, so mappings with collection-valued keys do not round-trip.");
    if (Rf_inherits(x, "data.frame"))
        kelvor_stopf("unsupported_type", R_NilValue,
                     "Data frames are not emitted automatically; convert explicitly to a list.");
    if (Rf_isFactor(x)) {
        *node = emit_factor(b, x);
        return true;
    }
    return false;
}

} // namespace

plinx_node *kelvor_value_node(kelvor_builder *b, SEXP x) {
    R_CheckStack();
    if (x == R_NilValue) return kelvor_new_text(b->doc, "null", 4);
    /* only a value with a class attribute can be one of the classes
     * above: the others skip their lookups */
    plinx_node *node = NULL;
    if (OBJECT(x) && emit_object(b, x, &node)) return node;
    int type = TYPEOF(x);
    if (type != LGLSXP && type != INTSXP && type != REALSXP && type != STRSXP && type != VECSXP)
        kelvor_stopf("unsupported_type", R_NilValue, "Cannot emit an R object of type '%s'.",
                     Rf_type2char((SEXPTYPE)type));
    if (Rf_isObject(x))
        kelvor_stopf("unsupported_type", R_NilValue,
                     "Cannot emit an object of class '%s'; convert it explicitly.", first_class(x));
    SEXP names = Rf_getAttrib(x, R_NamesSymbol);
    if (names == R_NilValue) {
        if (type != VECSXP && XLENGTH(x) == 1) return kelvor_scalar_node(b, x, 0);
        return emit_sequence(b, x);
    }
    PROTECT(names);
    plinx_node *map = emit_mapping(b, x, names);
    UNPROTECT(1);
    return map;
}

/*
 * The caches of one parse call: converted alias targets, anchored key
 * names, recent short key names, and the names vectors that mappings of
 * one shape share.
 */
#include "kelvor_to_r.h"

#include <cstring>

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
void kelvor_cache_init(kelvor_alias_cache *cache) {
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

const kelvor_alias_entry *kelvor_cache_find(const kelvor_alias_cache *cache,
                                                   const plinx_node *node) {
    if (cache == NULL || cache->used == 0) return NULL;
    const kelvor_alias_entry *slot = kelvor_cache_slot(cache->slots, cache->capacity, node);
    return slot->node != NULL ? slot : NULL;
}

static void kelvor_cache_grow(kelvor_alias_cache *cache) {
    /* most documents that have anchors have a few: the first table holds
     * two entries in memory that R's small-object pools serve, where a
     * large first table would cost a fresh allocation and its clearing at
     * every call */
    size_t capacity = cache->capacity != 0 ? cache->capacity * 2 : 4;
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

void kelvor_cache_put(kelvor_alias_cache *cache, const plinx_node *node, SEXP value,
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
 * Recent short strings
 *
 * Mappings repeat their keys ("id", "name", ...) over and over, values
 * such as "true" or "release" recur, and a program tends to read files of
 * one kind again and again. A direct-mapped table of the session keeps
 * the strings of recent short texts, found by a hash of their bytes: a hit
 * is the very CHARSXP that Rf_mkCharLenCE would find in R's global string
 * cache (the table keeps it alive), for a fraction of that lookup's cost.
 * The table and the names vectors below are preserved for the session,
 * a few thousand short strings at most, and let go when the package's
 * shared library is unloaded.
 * ====================================================================== */

#define KELVOR_STRING_SLOTS 4096 /* a power of two */

#define KELVOR_SHAPES 256 /* names vectors kept for mappings to share; a power of two */

static SEXP kelvor_session_tables = NULL; /* VECSXP: strings, shapes, boxes */
/* What each slot of the strings holds, seen from C: the string (kept
 * alive by the table; R never moves it, so its text stays put), its text
 * and length, and the hash of that text; and the hash of the last text
 * that missed there. The slots start empty, with a null string. */
struct kelvor_held_string {
    SEXP chr;
    SEXP box; /* the string as a vector of length 1, once asked for */
    const char *text;
    size_t len;
    uint32_t hash;
    uint32_t missed;
};
static kelvor_held_string kelvor_held[KELVOR_STRING_SLOTS];

void kelvor_names_init(kelvor_name_cache *cache) {
    if (kelvor_session_tables == NULL) {
        SEXP tables = PROTECT(Rf_allocVector(VECSXP, 3));
        SET_VECTOR_ELT(tables, 0, Rf_allocVector(STRSXP, KELVOR_STRING_SLOTS));
        SET_VECTOR_ELT(tables, 1, Rf_allocVector(VECSXP, KELVOR_SHAPES));
        SET_VECTOR_ELT(tables, 2, Rf_allocVector(VECSXP, KELVOR_STRING_SLOTS));
        R_PreserveObject(tables);
        UNPROTECT(1);
        kelvor_session_tables = tables;
    }
    cache->names = VECTOR_ELT(kelvor_session_tables, 0);
    cache->shapes = VECTOR_ELT(kelvor_session_tables, 1);
    cache->boxes = VECTOR_ELT(kelvor_session_tables, 2);
}

void kelvor_names_unload(void) {
    if (kelvor_session_tables == NULL) return;
    R_ReleaseObject(kelvor_session_tables);
    kelvor_session_tables = NULL;
    memset(kelvor_held, 0, sizeof kelvor_held);
}

SEXP kelvor_short_char(kelvor_name_cache *cache, const char *bytes, size_t len, uint32_t hash,
                       int *held_in) {
    size_t slot = (hash ^ (hash >> 13)) & (KELVOR_STRING_SLOTS - 1);
    kelvor_held_string *held = &kelvor_held[slot];
    if (held->hash == hash && held->chr != NULL && held->len == len &&
        memcmp(held->text, bytes, len) == 0) {
        *held_in = (int)slot + 1;
        return held->chr;
    }
    *held_in = 0;
    SEXP chr = Rf_mkCharLenCE(bytes, (int)len, CE_UTF8);
    /* A text takes the slot when it comes a second time in a row there:
     * a file of unique values (names, ids) then neither pays for storing
     * each one nor pushes out the texts that do recur. */
    if (held->missed == hash) {
        SET_STRING_ELT(cache->names, (R_xlen_t)slot, chr);
        if (held->box != NULL) SET_VECTOR_ELT(cache->boxes, (R_xlen_t)slot, R_NilValue);
        held->chr = chr;
        held->box = NULL;
        held->text = CHAR(chr);
        held->len = len;
        held->hash = hash;
        *held_in = (int)slot + 1;
    }
    held->missed = hash;
    return chr;
}

/* Whether a vector kept for the session is still as it was made: R code
 * copies a shared vector before it changes it, but C code of other
 * packages may change one in place (its element, or its attributes), and
 * a changed vector must not reach later results. */
static bool kelvor_kept_intact(SEXP box, SEXP chr) {
    return XLENGTH(box) == 1 && STRING_ELT(box, 0) == chr && ATTRIB(box) == R_NilValue;
}

/* A string value held in the table is one vector that every use shares,
 * marked as shared so that R copies it before any change. */
SEXP kelvor_held_box(int held_in, SEXP chr) {
    kelvor_held_string *held = &kelvor_held[held_in - 1];
    if (held->chr != chr) return NULL; /* the slot has changed hands since */
    if (held->box == NULL || !kelvor_kept_intact(held->box, chr)) {
        SEXP box = PROTECT(Rf_ScalarString(held->chr));
        MARK_NOT_MUTABLE(box);
        SET_VECTOR_ELT(VECTOR_ELT(kelvor_session_tables, 2), (R_xlen_t)held_in - 1, box);
        UNPROTECT(1);
        held->box = box;
    }
    return held->box;
}

/* The name a mapping key gives its value. The name of an anchored key is
 * kept, so every alias of it reuses the string instead of making it again
 * from the source. */
SEXP kelvor_key_name(const plinx_doc *doc, const plinx_node *key, kelvor_convert_opts *options) {
    if (plinx_node_anchor(doc, key).len == 0 || options->key_cache == NULL)
        return kelvor_scalar_char(doc, key, options);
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
 * referenced more than once before it changes it. Only names without
 * duplicates are kept, so that a call allowing duplicate keys cannot
 * pass them on to one refusing them.
 * ====================================================================== */

/* The first of the two places of the names vectors that begin with
 * `first_name` and have n names: mappings that share their first key and
 * their size but not the rest (steps of a CI file, for one) take both,
 * the one last kept first. */
static R_xlen_t kelvor_shape_slot(SEXP first_name, R_xlen_t n) {
    uintptr_t h = ((uintptr_t)first_name >> 4) ^ ((uintptr_t)n * 0x9E3779B1u);
    return (R_xlen_t)((h ^ (h >> 11)) & (KELVOR_SHAPES - 2));
}

/* Whether a kept vector is one of n names starting with `first_name`.
 * The names themselves are compared one by one as the mapping's keys are
 * read, which also catches a vector changed in place since. */
static bool kelvor_names_fit(SEXP known, SEXP first_name, R_xlen_t n) {
    return known != R_NilValue && XLENGTH(known) == n && STRING_ELT(known, 0) == first_name &&
           ATTRIB(known) == R_NilValue;
}

/* A names vector of n names starting with `first_name` kept from an
 * earlier mapping, or R_NilValue. */
SEXP kelvor_known_names(const kelvor_convert_opts *options, SEXP first_name, R_xlen_t n) {
    if (options->names == NULL) return R_NilValue;
    R_xlen_t slot = kelvor_shape_slot(first_name, n);
    for (R_xlen_t k = slot; k < slot + 2; k++) {
        SEXP known = VECTOR_ELT(options->names->shapes, k);
        if (kelvor_names_fit(known, first_name, n)) return known;
    }
    return R_NilValue;
}

SEXP kelvor_other_names(const kelvor_convert_opts *options, SEXP names, R_xlen_t i, SEXP name) {
    R_xlen_t n = XLENGTH(names);
    SEXP first_name = STRING_ELT(names, 0);
    R_xlen_t slot = kelvor_shape_slot(first_name, n);
    for (R_xlen_t k = slot; k < slot + 2; k++) {
        SEXP other = VECTOR_ELT(options->names->shapes, k);
        if (other == names || !kelvor_names_fit(other, first_name, n) || STRING_ELT(other, i) != name)
            continue;
        R_xlen_t j = 1;
        while (j < i && STRING_ELT(other, j) == STRING_ELT(names, j)) j++;
        if (j == i) return other;
    }
    return R_NilValue;
}

void kelvor_remember_names(kelvor_convert_opts *options, SEXP names) {
    kelvor_name_cache *cache = options->names;
    if (cache == NULL) return;
    R_xlen_t slot = kelvor_shape_slot(STRING_ELT(names, 0), XLENGTH(names));
    SEXP last = VECTOR_ELT(cache->shapes, slot);
    if (last == names) return;
    SET_VECTOR_ELT(cache->shapes, slot + 1, last);
    SET_VECTOR_ELT(cache->shapes, slot, names);
}

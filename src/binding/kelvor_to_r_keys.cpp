/*
 * Sets of mapping keys met during one conversion, for the checks that
 * compare keys: duplicate keys and the keys that merged mappings may add.
 * A key is either a name (a CHARSXP: R keeps one per distinct text, so
 * equal names are the same object) or a converted key value, compared as
 * identical() compares. Slots live in R_alloc memory; the caller keeps
 * every key protected while the set is in use.
 */
#include "kelvor_to_r.h"

#include <cstring>

/* Collection levels of a key value that its hash looks into; deeper
 * values still compare exactly, they only share a hash more often. */
#define KELVOR_HASH_DEPTH 8

static uint64_t kelvor_mix(uint64_t h, uint64_t v) {
    h ^= v + 0x9E3779B97F4A7C15ULL + (h << 6) + (h >> 2);
    return h;
}

static uint64_t kelvor_pointer_hash(SEXP x) {
    uint64_t v = (uint64_t)(uintptr_t)x;
    return kelvor_mix(v >> 4, v >> 20);
}

/* A hash of a key value that equal values (by identical()) share. */
static uint64_t kelvor_value_hash(SEXP x, int depth) {
    uint64_t h = (uint64_t)TYPEOF(x);
    if (TYPEOF(x) == CHARSXP) return kelvor_pointer_hash(x);
    if (!Rf_isVector(x)) return h;
    R_xlen_t n = XLENGTH(x);
    h = kelvor_mix(h, (uint64_t)n);
    switch (TYPEOF(x)) {
    case LGLSXP:
    case INTSXP: {
        const int *p = TYPEOF(x) == LGLSXP ? LOGICAL(x) : INTEGER(x);
        for (R_xlen_t i = 0; i < n; i++) h = kelvor_mix(h, (uint64_t)(uint32_t)p[i]);
        break;
    }
    case REALSXP:
        for (R_xlen_t i = 0; i < n; i++) {
            double d = REAL(x)[i];
            uint64_t bits = 0;
            if (ISNAN(d))
                bits = R_IsNA(d) ? 1 : 2;
            else if (d != 0)
                memcpy(&bits, &d, sizeof bits);
            h = kelvor_mix(h, bits);
        }
        break;
    case STRSXP:
        for (R_xlen_t i = 0; i < n; i++) h = kelvor_mix(h, kelvor_pointer_hash(STRING_ELT(x, i)));
        break;
    case VECSXP:
        if (depth < KELVOR_HASH_DEPTH)
            for (R_xlen_t i = 0; i < n; i++)
                h = kelvor_mix(h, kelvor_value_hash(VECTOR_ELT(x, i), depth + 1));
        break;
    default:
        break;
    }
    SEXP names = Rf_getAttrib(x, R_NamesSymbol);
    if (names != R_NilValue && depth < KELVOR_HASH_DEPTH) h = kelvor_mix(h, kelvor_value_hash(names, depth + 1));
    return h;
}

static bool kelvor_same_key(SEXP a, SEXP b) {
    if (a == b) return true;
    if (TYPEOF(a) == CHARSXP || TYPEOF(b) == CHARSXP) return false;
    /* 16: the defaults of identical() */
    return R_compute_identical(a, b, 16);
}

void kelvor_keys_init(kelvor_key_set *set, size_t expected) {
    size_t capacity = 16;
    while (capacity < 2 * expected + 1) capacity *= 2;
    set->slots = (SEXP *)R_alloc(capacity, sizeof(SEXP));
    set->hashes = (uint64_t *)R_alloc(capacity, sizeof(uint64_t));
    for (size_t i = 0; i < capacity; i++) set->slots[i] = NULL;
    set->mask = capacity - 1;
}

bool kelvor_keys_add(kelvor_key_set *set, SEXP key) {
    uint64_t h = kelvor_value_hash(key, 0);
    size_t i = (size_t)(h ^ (h >> 29)) & set->mask;
    while (set->slots[i] != NULL) {
        if (set->hashes[i] == h && kelvor_same_key(set->slots[i], key)) return false;
        i = (i + 1) & set->mask;
    }
    set->slots[i] = key;
    set->hashes[i] = h;
    return true;
}

/*
 * The YAML to R conversion: one node of a parsed document, with
 * everything below it, as an R value. Collections recurse once per
 * nesting level (bounded by max_depth and R's stack check); aliases are
 * expanded, with the values of converted targets reused.
 */
#include "kelvor_to_r.h"

#include <R_ext/Utils.h>

#include <cstdlib>
#include <cstring>

static void kelvor_stop_node_limit(const plinx_span *at, kelvor_convert_opts *options) KELVOR_NORETURN;
static void kelvor_stop_node_limit(const plinx_span *at, kelvor_convert_opts *options) {
    kelvor_stopf_at("limit_nodes", options->path, at,
                    "Document exceeds the node limit (%.0f) at line %u, column %u; see max_nodes.",
                    options->max_nodes, at->line, at->column);
}

static void kelvor_stop_depth_limit(const plinx_span *at, kelvor_convert_opts *options) KELVOR_NORETURN;
static void kelvor_stop_depth_limit(const plinx_span *at, kelvor_convert_opts *options) {
    kelvor_stopf_at("limit_depth", options->path, at,
                    "YAML nesting exceeds max_depth (%u) at line %u, column %u.", options->max_depth,
                    at->line, at->column);
}

static void kelvor_count_nodes(const plinx_doc *doc, const plinx_node *node, double count,
                               bool at_alias, kelvor_convert_opts *options) {
    double total = options->nodes + count;
    if (options->max_nodes > 0 && total > options->max_nodes) {
        plinx_span at = at_alias ? kelvor_alias_pos(doc, node) : kelvor_node_pos(doc, node);
        kelvor_stop_node_limit(&at, options);
    }
    options->nodes = total;
    kelvor_tick(&options->steps);
}

static SEXP kelvor_convert_value(const plinx_doc *doc, const plinx_node *node,
                                 kelvor_convert_opts *options, const kelvor_ancestor *ancestors);

/* A counted, non-alias node; anchored nodes are kept for reuse. */
static SEXP kelvor_convert_counted(const plinx_doc *doc, const plinx_node *node,
                                   kelvor_convert_opts *options, const kelvor_ancestor *ancestors) {
    if (plinx_node_anchor(doc, node).len == 0 || options->cache == NULL)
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
static SEXP kelvor_reuse(const plinx_doc *doc, const kelvor_alias_entry *entry,
                         const plinx_node *alias, kelvor_convert_opts *options) {
    kelvor_count_nodes(doc, alias, entry->nodes, true, options);
    uint64_t deepest = (uint64_t)options->depth + entry->height;
    if (options->max_depth != 0 && deepest > options->max_depth) {
        plinx_span at = kelvor_alias_pos(doc, alias);
        kelvor_stop_depth_limit(&at, options);
    }
    if (deepest > options->peak_depth) options->peak_depth = (uint32_t)deepest;
    return VECTOR_ELT(options->cache->values, entry->index);
}

static bool kelvor_in_chain(const plinx_node *node, const kelvor_ancestor *ancestors) {
    for (const kelvor_ancestor *a = ancestors; a != NULL; a = a->next)
        if (a->node == node) return true;
    return false;
}

static void kelvor_stop_alias_cycle(const plinx_doc *doc, const plinx_node *alias,
                                    kelvor_convert_opts *options) KELVOR_NORETURN;
static void kelvor_stop_alias_cycle(const plinx_doc *doc, const plinx_node *alias,
                                    kelvor_convert_opts *options) {
    plinx_span at = plinx_node_anchor(doc, alias);
    if (at.line == 0) at = plinx_node_span(doc, alias);
    if (at.line != 0)
        kelvor_stopf_at("alias_cycle", options->path, &at,
                        "YAML alias cycle detected at line %u, column %u.", at.line, at.column);
    kelvor_stopf("alias_cycle", options->path,
                 "YAML alias cycle detected; aliases cannot refer to a node that contains them.");
}

void kelvor_stop_alias(const plinx_doc *doc, const plinx_node *alias, kelvor_convert_opts *options) {
    plinx_span at = kelvor_alias_pos(doc, alias);
    if (options->aliases_error)
        kelvor_stopf_at("alias", options->path, &at,
                        "Document contains a YAML alias at line %u, column %u and aliases = \"error\".",
                        at.line, at.column);
    kelvor_stopf_at("alias", options->path, &at,
                    "YAML alias at line %u, column %u does not resolve to a known anchor.", at.line,
                    at.column);
}

/* A mapping key written as an alias, under aliases = "error". Names of
 * keys are taken from the scalar behind an alias without converting the
 * alias itself, so the policy is applied here. */
static void kelvor_check_key(const plinx_doc *doc, const plinx_node *key, kelvor_convert_opts *options) {
    if (options->aliases_error && key != NULL && key->type == PLINX_NODE_ALIAS)
        kelvor_stop_alias(doc, key, options);
}

extern "C" SEXP kelvor_convert_node(const plinx_doc *doc, const plinx_node *node,
                                    kelvor_convert_opts *options, const kelvor_ancestor *ancestors) {
    if (node == NULL) return R_NilValue;
    kelvor_count_nodes(doc, node, 1, false, options);
    /* the most common node, a scalar written in place without an anchor
     * or a tag, is typed here rather than down the general path */
    if (node->type == PLINX_NODE_SCALAR && kelvor_has_text(doc) &&
        plinx_node_anchor(doc, node).len == 0 && plinx_node_tag(doc, node).len == 0)
        return kelvor_boxed(kelvor_untagged_scalar(doc, node, options));
    while (node->type == PLINX_NODE_ALIAS) {
        const plinx_node *target = node->target;
        if (options->aliases_error || target == NULL) kelvor_stop_alias(doc, node, options);
        /* A target already converted cannot be open on the current path,
         * so only the others need the walk up the ancestor chain. */
        const kelvor_alias_entry *entry = kelvor_cache_find(options->cache, target);
        if (entry != NULL) return kelvor_reuse(doc, entry, node, options);
        if (kelvor_in_chain(target, ancestors)) kelvor_stop_alias_cycle(doc, node, options);
        node = target;
        kelvor_count_nodes(doc, node, 1, false, options);
    }
    return kelvor_convert_counted(doc, node, options, ancestors);
}

const plinx_node *kelvor_behind_aliases(const plinx_node *node) {
    for (int hops = 0; node != NULL && node->type == PLINX_NODE_ALIAS && hops < 64; hops++)
        node = node->target;
    return node;
}

const plinx_node *kelvor_scalar_behind(const plinx_node *key) {
    key = kelvor_behind_aliases(key);
    return key != NULL && key->type == PLINX_NODE_SCALAR ? key : NULL;
}

/* Whether an item may join an atomic vector: a scalar or a null, or an
 * alias of one. */
static bool kelvor_simple_item(const plinx_node *item) {
    item = kelvor_behind_aliases(item);
    return item != NULL && (item->type == PLINX_NODE_SCALAR || item->type == PLINX_NODE_NULL);
}

/* The type of atomic vector that values of types a and b share: the same
 * type, or double for integers and doubles; 0 when there is none. */
static int kelvor_common_type(int a, int b) {
    if (a == 0 || a == b) return b;
    if ((a == INTSXP && b == REALSXP) || (a == REALSXP && b == INTSXP)) return REALSXP;
    return -1;
}

/* The atomic vector that a converted sequence simplifies to, or the list
 * itself. Only sequences of scalars and nulls (or aliases of them: an
 * alias of a scalar stands for that scalar) qualify, whose values are
 * NULL or plain length-1 vectors of one type, integers and doubles
 * counting as doubles. A NULL becomes NA; a sequence of nulls alone stays
 * a list, as no type can be told for it. */
static SEXP kelvor_simplify(const plinx_node *node, SEXP list) {
    R_xlen_t n = XLENGTH(list);
    if (n == 0) return list;
    for (R_xlen_t i = 0; i < n; i++)
        if (!kelvor_simple_item(node->children[i])) return list;
    int type = 0;
    for (R_xlen_t i = 0; i < n; i++) {
        SEXP e = VECTOR_ELT(list, i);
        if (e == R_NilValue) continue;
        int t = TYPEOF(e);
        if ((t != LGLSXP && t != INTSXP && t != REALSXP && t != STRSXP) || XLENGTH(e) != 1 ||
            ATTRIB(e) != R_NilValue)
            return list;
        type = kelvor_common_type(type, t);
        if (type < 0) return list;
    }
    if (type == 0) return list;
    SEXP out = PROTECT(Rf_allocVector(type, n));
    for (R_xlen_t i = 0; i < n; i++) {
        SEXP e = VECTOR_ELT(list, i);
        switch (type) {
        case LGLSXP: LOGICAL(out)[i] = e == R_NilValue ? NA_LOGICAL : LOGICAL(e)[0]; break;
        case INTSXP: INTEGER(out)[i] = e == R_NilValue ? NA_INTEGER : INTEGER(e)[0]; break;
        case REALSXP:
            REAL(out)[i] = e == R_NilValue      ? NA_REAL
                           : TYPEOF(e) == INTSXP ? (double)INTEGER(e)[0]
                                                 : REAL(e)[0];
            break;
        default: SET_STRING_ELT(out, i, e == R_NilValue ? NA_STRING : STRING_ELT(e, 0)); break;
        }
    }
    UNPROTECT(1);
    return out;
}

/* Whether every item of a sequence is a scalar written in place (no
 * alias, anchor or null node): the items that need none of the alias
 * bookkeeping of kelvor_convert_node. */
static bool kelvor_plain_items(const plinx_doc *doc, const plinx_node *node) {
    for (uint32_t i = 0; i < node->count; i++) {
        const plinx_node *item = node->children[i];
        if (item == NULL || item->type != PLINX_NODE_SCALAR || plinx_node_anchor(doc, item).len != 0)
            return false;
        /* a tag may call a handler or stay on the value */
        if (plinx_node_tag(doc, item).len != 0) return false;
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
 * join, and the list is simplified as any other. */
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
        kelvor_count_nodes(doc, item, 1, false, options);
        value = kelvor_untagged_scalar(doc, item, options); /* plain items have no tag */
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
    SEXP result = kelvor_simplify(node, list);
    UNPROTECT(3);
    return result;
}

static SEXP kelvor_convert_seq(const plinx_doc *doc, const plinx_node *node,
                               kelvor_convert_opts *options, const kelvor_ancestor *link) {
    R_xlen_t n = (R_xlen_t)node->count;
    if (options->simplify && n > 0 && kelvor_plain_items(doc, node))
        return kelvor_scalar_seq(doc, node, options, link);
    SEXP list = PROTECT(Rf_allocVector(VECSXP, n));
    for (R_xlen_t i = 0; i < n; i++)
        SET_VECTOR_ELT(list, i, kelvor_convert_node(doc, node->children[i], options, link));
    SEXP result = options->simplify ? kelvor_simplify(node, list) : list;
    UNPROTECT(1);
    return result;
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
static void kelvor_check_duplicates(const plinx_doc *doc, const plinx_node *node, SEXP names,
                                    kelvor_convert_opts *options) {
    R_xlen_t n = XLENGTH(names);
    SEXP dup = kelvor_first_duplicate(names, n);
    if (dup == NULL) return;
    plinx_span at = {};
    int seen = 0;
    for (R_xlen_t i = 0; i < n; i++) {
        if (STRING_ELT(names, i) != dup) continue;
        if (++seen == 2) {
            /* a key written as an alias is shown where the alias is */
            const plinx_node *key = node->children[2 * i];
            at = key->type == PLINX_NODE_ALIAS ? kelvor_alias_pos(doc, key) : kelvor_node_pos(doc, key);
            break;
        }
    }
    if (at.line == 0) at = kelvor_node_pos(doc, node);
    kelvor_stopf_at("duplicate_key", options->path, &at,
                    "Duplicate mapping key '%s' at line %u, column %u; set duplicate_keys = TRUE to "
                    "allow duplicates.",
                    R_CHAR(dup), at.line, at.column);
}

/* A mapping whose keys are all scalars, as a named list; `written_keys`
 * when none of them is an alias. */
static SEXP kelvor_named_list(const plinx_doc *doc, const plinx_node *node,
                              kelvor_convert_opts *options, const kelvor_ancestor *link,
                              bool written_keys) {
    R_xlen_t n = (R_xlen_t)node->count;
    SEXP values = PROTECT(Rf_allocVector(VECSXP, n));
    /* `names` is either a known vector that every key so far matches
     * (`shared`), or this mapping's own, filled up to the current key. */
    SEXP names = R_NilValue;
    bool shared = false;
    PROTECT_INDEX names_index;
    PROTECT_WITH_INDEX(names, &names_index);
    for (R_xlen_t i = 0; i < n; i++) {
        const plinx_node *key = node->children[2 * i];
        if (!written_keys) {
            kelvor_check_key(doc, key, options);
            key = kelvor_scalar_behind(key);
        }
        if (options->tags_error && kelvor_has_text(doc) && plinx_node_tag(doc, key).len != 0 &&
            kelvor_node_tag_class(doc, key) == KELVOR_TAG_UNSUPPORTED)
            kelvor_stop_unsupported_tag(doc, key, options);
        /* a key that is written as the name a known vector has in its
         * place needs no string made or looked up */
        if (shared && kelvor_source_is(doc, key, STRING_ELT(names, i))) {
            SET_VECTOR_ELT(values, i, kelvor_convert_node(doc, node->children[2 * i + 1], options, link));
            continue;
        }
        SEXP name = PROTECT(kelvor_key_name(doc, key, options));
        if (i == 0) {
            names = kelvor_known_names(options, name, n);
            shared = names != R_NilValue;
            if (!shared) names = Rf_allocVector(STRSXP, n);
            REPROTECT(names, names_index);
        } else if (shared && STRING_ELT(names, i) != name) {
            SEXP other = kelvor_other_names(options, names, i, name);
            if (other != R_NilValue) {
                names = other;
            } else {
                SEXP own = Rf_allocVector(STRSXP, n);
                for (R_xlen_t j = 0; j < i; j++) SET_STRING_ELT(own, j, STRING_ELT(names, j));
                names = own;
                shared = false;
            }
            REPROTECT(names, names_index);
        }
        if (!shared) SET_STRING_ELT(names, i, name);
        UNPROTECT(1);
        SET_VECTOR_ELT(values, i, kelvor_convert_node(doc, node->children[2 * i + 1], options, link));
    }
    if (!shared && (!options->duplicate_keys || n == 1)) {
        /* a shared vector passed this check when it was made */
        if (n > 1) kelvor_check_duplicates(doc, node, names, options);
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
    kelvor_key_set seen;
    if (!options->duplicate_keys) kelvor_keys_init(&seen, (size_t)n);
    for (R_xlen_t i = 0; i < n; i++) {
        const plinx_node *key_node = node->children[2 * i];
        SEXP key = kelvor_convert_node(doc, key_node, options, link);
        SET_VECTOR_ELT(keys, i, key);
        /* keys compare by value: null keys, and collections written alike */
        if (!options->duplicate_keys && !kelvor_keys_add(&seen, key))
            kelvor_stop_duplicate_key(doc, key_node, key, options);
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
    /* one look at the keys: a merge key decides, else any key that is not
     * a scalar makes a kelvor_map */
    bool object = false, written_keys = true;
    for (uint32_t i = 0; i < node->count; i++) {
        const plinx_node *key = node->children[2 * (size_t)i];
        if (options->merge_keys && kelvor_is_merge_key(doc, key))
            return kelvor_merged_map(doc, node, options, link);
        if (key != NULL && key->type == PLINX_NODE_SCALAR) continue;
        written_keys = false;
        if (!object && kelvor_scalar_behind(key) == NULL) object = true;
    }
    return object ? kelvor_map_object(doc, node, options, link)
                  : kelvor_named_list(doc, node, options, link, written_keys);
}

#define KELVOR_STACK_MARGIN ((size_t)1 << 20)

static SEXP kelvor_convert_collection(const plinx_doc *doc, const plinx_node *node,
                                      kelvor_convert_opts *options, const kelvor_ancestor *ancestors) {
    if (options->max_depth != 0 && options->depth >= options->max_depth) {
        plinx_span at = kelvor_node_pos(doc, node);
        kelvor_stop_depth_limit(&at, options);
    }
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

static SEXP kelvor_convert_untagged(const plinx_doc *doc, const plinx_node *node,
                                    kelvor_convert_opts *options, const kelvor_ancestor *ancestors);

/* A node with a tag: given to its handler, or converted with the tag
 * kept on the value when the tag is none of the core ones. */
static SEXP kelvor_convert_tagged(const plinx_doc *doc, const plinx_node *node,
                                  kelvor_convert_opts *options, const kelvor_ancestor *ancestors) {
    if (kelvor_handles(doc, node, options))
        return kelvor_handled_value(doc, node, options, kelvor_convert_collection, ancestors);
    if (kelvor_node_tag_class(doc, node) != KELVOR_TAG_UNSUPPORTED)
        return kelvor_convert_untagged(doc, node, options, ancestors);
    if (options->tags_error) kelvor_stop_unsupported_tag(doc, node, options);
    SEXP value = PROTECT(kelvor_convert_untagged(doc, node, options, ancestors));
    value = kelvor_keep_tag(doc, node, value);
    UNPROTECT(1);
    return value;
}

static SEXP kelvor_convert_value(const plinx_doc *doc, const plinx_node *node,
                                 kelvor_convert_opts *options, const kelvor_ancestor *ancestors) {
    if (kelvor_has_text(doc) && plinx_node_tag(doc, node).len != 0)
        return kelvor_convert_tagged(doc, node, options, ancestors);
    /* the most common node, typed without asking for its tag again */
    if (node->type == PLINX_NODE_SCALAR) return kelvor_boxed(kelvor_untagged_scalar(doc, node, options));
    return kelvor_convert_untagged(doc, node, options, ancestors);
}

static SEXP kelvor_convert_untagged(const plinx_doc *doc, const plinx_node *node,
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

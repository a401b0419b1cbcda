/*
 * Merge keys: a mapping key "<<" whose value is a mapping, or a sequence
 * of mappings, adds their pairs to the mapping that holds it, as files
 * written for CI services and container tools expect. Keys written in the
 * mapping itself win over merged ones, and among the merged mappings the
 * earlier wins. Merging works on the converted values, so an alias merged
 * in counts its nodes toward max_nodes as any alias expansion does.
 */
#include "kelvor_to_r.h"

#include <cstdio>
#include <cstring>

static const char kelvor_merge_tag[] = "tag:yaml.org,2002:merge";

/* Whether a key is the merge key: "<<" written plain without a tag, or
 * any scalar tagged as a merge. */
bool kelvor_is_merge_key(const plinx_doc *doc, const plinx_node *key) {
    if (key == NULL || key->type != PLINX_NODE_SCALAR || !kelvor_has_text(doc)) return false;
    if (plinx_node_tag(doc, key).len != 0) {
        char tag[sizeof kelvor_merge_tag];
        size_t len = plinx_tag_resolve(doc, key, tag, sizeof tag);
        return len == sizeof kelvor_merge_tag - 1 && memcmp(tag, kelvor_merge_tag, len) == 0;
    }
    return key->style == PLINX_STYLE_PLAIN && key->value.len == 2 &&
           memcmp(kelvor_raw(doc, key->value), "<<", 2) == 0;
}

static void kelvor_stop_bad_merge(const plinx_doc *doc, const plinx_node *key, const plinx_node *value,
                                  kelvor_convert_opts *options) KELVOR_NORETURN;
static void kelvor_stop_bad_merge(const plinx_doc *doc, const plinx_node *key, const plinx_node *value,
                                  kelvor_convert_opts *options) {
    plinx_span at = {};
    if (value != NULL)
        at = value->type == PLINX_NODE_ALIAS ? kelvor_alias_pos(doc, value) : kelvor_node_pos(doc, value);
    if (at.line == 0) at = kelvor_node_pos(doc, key);
    kelvor_stopf_at("merge", options->path, &at,
                    "The value of the merge key '<<' at line %u, column %u is not a mapping or a "
                    "sequence of mappings.",
                    at.line, at.column);
}

/* Checks the value of a merge key; true when it is one mapping, false
 * when it is a sequence of mappings. */
static bool kelvor_merge_value_is_map(const plinx_doc *doc, const plinx_node *key,
                                      const plinx_node *value, kelvor_convert_opts *options) {
    const plinx_node *target = kelvor_behind_aliases(value);
    if (target != NULL && target->type == PLINX_NODE_MAP) return true;
    if (target == NULL || target->type != PLINX_NODE_SEQ) kelvor_stop_bad_merge(doc, key, value, options);
    for (uint32_t i = 0; i < target->count; i++) {
        const plinx_node *item = kelvor_behind_aliases(target->children[i]);
        /* shown at the alias that brought the sequence, if it came so */
        if (item == NULL || item->type != PLINX_NODE_MAP)
            kelvor_stop_bad_merge(doc, key, value != target ? value : target->children[i], options);
    }
    return false;
}

static bool kelvor_is_map_object(SEXP value) { return Rf_inherits(value, "kelvor_map"); }

/* The converted mappings a merge key brings, as a list. */
static SEXP kelvor_merge_sources(SEXP converted, bool one_map) {
    if (!one_map) return converted;
    SEXP list = Rf_allocVector(VECSXP, 1);
    SET_VECTOR_ELT(list, 0, converted);
    return list;
}

/* The pairs of one converted mapping: its keys (a names vector, or the
 * keys list of a kelvor_map) and its values. */
static SEXP kelvor_source_keys(SEXP source) {
    return kelvor_is_map_object(source) ? VECTOR_ELT(source, 0) : Rf_getAttrib(source, R_NamesSymbol);
}
static SEXP kelvor_source_values(SEXP source) {
    return kelvor_is_map_object(source) ? VECTOR_ELT(source, 1) : source;
}

/* Key i of a source: a name, or in a kelvor_map result the key value
 * (a name becomes the string it is). */
static SEXP kelvor_source_key(SEXP keys, R_xlen_t i, bool as_value) {
    if (TYPEOF(keys) == STRSXP) {
        SEXP name = STRING_ELT(keys, i);
        return as_value ? Rf_ScalarString(name) : name;
    }
    return VECTOR_ELT(keys, i);
}

/* A description of a key for messages. */
static void kelvor_describe_key(SEXP key, char *buf, size_t size) {
    if (TYPEOF(key) == CHARSXP)
        snprintf(buf, size, "'%.200s'", R_CHAR(key));
    else if (key == R_NilValue)
        snprintf(buf, size, "null");
    else if (TYPEOF(key) == STRSXP && XLENGTH(key) == 1)
        snprintf(buf, size, "'%.200s'", R_CHAR(STRING_ELT(key, 0)));
    else if (Rf_inherits(key, "kelvor_map") || Rf_getAttrib(key, R_NamesSymbol) != R_NilValue)
        snprintf(buf, size, "(a mapping)");
    else if (TYPEOF(key) == VECSXP || XLENGTH(key) != 1)
        snprintf(buf, size, "(a sequence)");
    else {
        SEXP text = PROTECT(Rf_coerceVector(key, STRSXP));
        snprintf(buf, size, "'%.200s'", R_CHAR(STRING_ELT(text, 0)));
        UNPROTECT(1);
    }
}

void kelvor_stop_duplicate_key(const plinx_doc *doc, const plinx_node *key, SEXP value,
                               kelvor_convert_opts *options) {
    plinx_span at = {};
    if (key != NULL)
        at = key->type == PLINX_NODE_ALIAS ? kelvor_alias_pos(doc, key) : kelvor_node_pos(doc, key);
    char shown[256];
    const plinx_node *written = kelvor_behind_aliases(key);
    if (written != NULL && written->type == PLINX_NODE_SEQ)
        snprintf(shown, sizeof shown, "(a sequence)");
    else if (written != NULL && written->type == PLINX_NODE_MAP)
        snprintf(shown, sizeof shown, "(a mapping)");
    else
        kelvor_describe_key(value, shown, sizeof shown);
    kelvor_stopf_at("duplicate_key", options->path, &at,
                    "Duplicate mapping key %s at line %u, column %u; set duplicate_keys = TRUE to allow "
                    "duplicates.",
                    shown, at.line, at.column);
}

SEXP kelvor_merged_map(const plinx_doc *doc, const plinx_node *node, kelvor_convert_opts *options,
                       const kelvor_ancestor *link) {
    R_xlen_t n = (R_xlen_t)node->count;
    /* per pair: the key (a name, or a key value), the value, and for a
     * merge key the list of mappings it brings */
    SEXP keys = PROTECT(Rf_allocVector(VECSXP, n));
    SEXP values = PROTECT(Rf_allocVector(VECSXP, n));
    SEXP sources = PROTECT(Rf_allocVector(VECSXP, n));
    bool *merge = (bool *)R_alloc((size_t)n, sizeof(bool));
    bool map_object = false;
    R_xlen_t bound = 0;
    for (R_xlen_t i = 0; i < n; i++) {
        const plinx_node *key = node->children[2 * i];
        const plinx_node *value = node->children[2 * i + 1];
        merge[i] = kelvor_is_merge_key(doc, key);
        if (merge[i]) {
            bool one_map = kelvor_merge_value_is_map(doc, key, value, options);
            SEXP converted = PROTECT(kelvor_convert_node(doc, value, options, link));
            SEXP list = kelvor_merge_sources(converted, one_map);
            SET_VECTOR_ELT(sources, i, list);
            UNPROTECT(1);
            for (R_xlen_t j = 0; j < XLENGTH(list); j++) {
                SEXP source = VECTOR_ELT(list, j);
                map_object = map_object || kelvor_is_map_object(source);
                bound += XLENGTH(kelvor_source_values(source));
            }
            continue;
        }
        bound++;
        if (options->aliases_error && key->type == PLINX_NODE_ALIAS) kelvor_stop_alias(doc, key, options);
        const plinx_node *scalar = kelvor_scalar_behind(key);
        if (scalar != NULL) {
            if (options->tags_error && plinx_node_tag(doc, scalar).len != 0 &&
                kelvor_node_tag_class(doc, scalar) == KELVOR_TAG_UNSUPPORTED)
                kelvor_stop_unsupported_tag(doc, scalar, options);
            SET_VECTOR_ELT(keys, i, Rf_ScalarString(kelvor_key_name(doc, scalar, options)));
        } else {
            map_object = true;
            SET_VECTOR_ELT(keys, i, kelvor_convert_node(doc, key, options, link));
        }
        SET_VECTOR_ELT(values, i, kelvor_convert_node(doc, value, options, link));
    }
    /* a kelvor_map result holds scalar keys as their typed values */
    if (map_object)
        for (R_xlen_t i = 0; i < n; i++)
            if (!merge[i] && kelvor_scalar_behind(node->children[2 * i]) != NULL)
                SET_VECTOR_ELT(keys, i, kelvor_convert_node(doc, node->children[2 * i], options, link));

    kelvor_key_set seen;
    kelvor_keys_init(&seen, (size_t)bound);
    SEXP out_keys = PROTECT(Rf_allocVector(map_object ? VECSXP : STRSXP, bound));
    SEXP out_values = PROTECT(Rf_allocVector(VECSXP, bound));
    for (R_xlen_t i = 0; i < n; i++) {
        if (merge[i]) continue;
        SEXP key = VECTOR_ELT(keys, i);
        if (!map_object) key = STRING_ELT(key, 0);
        if (!kelvor_keys_add(&seen, key) && !options->duplicate_keys)
            kelvor_stop_duplicate_key(doc, node->children[2 * i], key, options);
    }
    R_xlen_t count = 0;
    for (R_xlen_t i = 0; i < n; i++) {
        if (!merge[i]) {
            SEXP key = VECTOR_ELT(keys, i);
            if (map_object)
                SET_VECTOR_ELT(out_keys, count, key);
            else
                SET_STRING_ELT(out_keys, count, STRING_ELT(key, 0));
            SET_VECTOR_ELT(out_values, count++, VECTOR_ELT(values, i));
            continue;
        }
        SEXP list = VECTOR_ELT(sources, i);
        for (R_xlen_t j = 0; j < XLENGTH(list); j++) {
            SEXP source = VECTOR_ELT(list, j);
            SEXP source_keys = kelvor_source_keys(source);
            SEXP source_values = kelvor_source_values(source);
            for (R_xlen_t k = 0; k < XLENGTH(source_values); k++) {
                SEXP key = PROTECT(kelvor_source_key(source_keys, k, map_object));
                if (map_object) SET_VECTOR_ELT(out_keys, count, key);
                UNPROTECT(1);
                /* stored before it joins the set, so the set's keys stay protected */
                if (!kelvor_keys_add(&seen, key)) continue;
                if (!map_object) SET_STRING_ELT(out_keys, count, key);
                SET_VECTOR_ELT(out_values, count++, VECTOR_ELT(source_values, k));
            }
        }
    }
    SEXP result;
    if (map_object) {
        out_keys = PROTECT(Rf_xlengthgets(out_keys, count));
        out_values = PROTECT(Rf_xlengthgets(out_values, count));
        static const char *names[] = {"keys", "values", ""};
        result = PROTECT(Rf_mkNamed(VECSXP, names));
        SET_VECTOR_ELT(result, 0, out_keys);
        SET_VECTOR_ELT(result, 1, out_values);
        Rf_setAttrib(result, R_ClassSymbol, Rf_mkString("kelvor_map"));
    } else {
        out_keys = PROTECT(Rf_xlengthgets(out_keys, count));
        result = PROTECT(Rf_xlengthgets(out_values, count));
        Rf_setAttrib(result, R_NamesSymbol, out_keys);
        PROTECT(result);
    }
    UNPROTECT(8);
    return result;
}

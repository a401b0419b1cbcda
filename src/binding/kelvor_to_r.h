/*
 * What the units of the YAML to R conversion share: kelvor_to_r.cpp
 * (nodes, collections and aliases), kelvor_to_r_scalar.cpp (scalar text
 * and typing), kelvor_to_r_numbers.cpp (numbers), kelvor_to_r_tags.cpp
 * (tag classes) and kelvor_to_r_cache.cpp (the caches of one parse call).
 * Internal to the binding: C++ linkage, nothing here is exported.
 */
#ifndef KELVOR_TO_R_H
#define KELVOR_TO_R_H

#include "kelvor.h"

/* ----------------------------------------------------------------------
 * Positions and source text
 * ---------------------------------------------------------------------- */

inline bool kelvor_has_text(const plinx_doc *doc) { return doc != NULL && doc->text != NULL; }

template <typename Span>
inline const char *kelvor_raw(const plinx_doc *doc, const Span &span) {
    return doc->text + span.offset;
}

/* The first placed span of a node or of the first node below it; line 0
 * when there is none. */
plinx_span kelvor_node_pos(const plinx_doc *doc, const plinx_node *node);
/* Where to report a problem with an alias. */
plinx_span kelvor_alias_pos(const plinx_doc *doc, const plinx_node *alias);

/* ----------------------------------------------------------------------
 * Scalars
 * ---------------------------------------------------------------------- */

/* A converted scalar before it becomes an R value, so that a sequence of
 * like scalars can be filled straight into one atomic vector. An object
 * in it is not protected: it is stored or boxed before anything else is
 * allocated. */
struct kelvor_scalar {
    int type;    /* LGLSXP, INTSXP, REALSXP, STRSXP or NILSXP; VECSXP: `object` is the value */
    int integer; /* LGLSXP, INTSXP; STRSXP: its place among the recent strings, or 0 */
    double real; /* REALSXP */
    SEXP object; /* STRSXP: the CHARSXP; VECSXP: the value */
};

inline kelvor_scalar kelvor_null_value(void) { return {NILSXP, 0, 0, R_NilValue}; }
inline kelvor_scalar kelvor_lgl_value(int value) { return {LGLSXP, value, 0, R_NilValue}; }
inline kelvor_scalar kelvor_int_value(int value) { return {INTSXP, value, 0, R_NilValue}; }
inline kelvor_scalar kelvor_real_value(double value) { return {REALSXP, 0, value, R_NilValue}; }
inline kelvor_scalar kelvor_object_value(SEXP value) { return {VECSXP, 0, 0, value}; }

/* Texts up to this many bytes go through the table of recent strings,
 * found by a hash of their bytes. */
#define KELVOR_SHORT_TEXT 64
/* The decoded text of a scalar as a CHARSXP marked UTF-8. */
SEXP kelvor_scalar_char(const plinx_doc *doc, const plinx_node *node, kelvor_convert_opts *options);
/* Whether a scalar node's value is the text of the CHARSXP `chr`, told
 * from its source alone: the same bytes, which are their own value (one
 * line, no escapes). */
bool kelvor_source_is(const plinx_doc *doc, const plinx_node *node, SEXP chr);
/* The scalar's text as a string value. */
kelvor_scalar kelvor_string_value(const plinx_doc *doc, const plinx_node *node,
                                  kelvor_convert_opts *options);
/* A scalar node without a tag, typed by the core schema. */
kelvor_scalar kelvor_untagged_scalar(const plinx_doc *doc, const plinx_node *node,
                                     kelvor_convert_opts *options);
/* A scalar node typed by its tag or, without one, by the core schema. */
kelvor_scalar kelvor_scalar_value(const plinx_doc *doc, const plinx_node *node,
                                  kelvor_convert_opts *options);
/* The R value of a converted scalar. */
SEXP kelvor_boxed(kelvor_scalar value);
/* Scalar and null nodes as R values. */
SEXP kelvor_convert_scalar(const plinx_doc *doc, const plinx_node *node, kelvor_convert_opts *options);
SEXP kelvor_convert_null(const plinx_doc *doc, const plinx_node *node, kelvor_convert_opts *options);

/* Numbers: the exact R value of an integer or float scalar, or its string
 * when the text does not have the form. */
kelvor_scalar kelvor_convert_int(const plinx_doc *doc, const plinx_node *node,
                                 kelvor_convert_opts *options);
kelvor_scalar kelvor_convert_float(const plinx_doc *doc, const plinx_node *node,
                                   kelvor_convert_opts *options);

/* ----------------------------------------------------------------------
 * Tags
 * ---------------------------------------------------------------------- */

/* The KELVOR_TAG_* class of a node's tag (the node has one, and the
 * document has text). */
int kelvor_node_tag_class(const plinx_doc *doc, const plinx_node *node);
void kelvor_stop_unsupported_tag(const plinx_doc *doc, const plinx_node *node,
                                 kelvor_convert_opts *options) KELVOR_NORETURN;

/* ----------------------------------------------------------------------
 * Caches of one parse call (kelvor_to_r_cache.cpp)
 * ---------------------------------------------------------------------- */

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

struct kelvor_name_cache {
    SEXP names;  /* STRSXP: recent short strings, by a hash of their text */
    SEXP shapes; /* VECSXP: recent names vectors, by first name and count */
    SEXP boxes;  /* VECSXP: the strings' shared vectors of length 1 */
};

/* Sets up an empty cache; protects one value for the rest of the call. */
void kelvor_cache_init(kelvor_alias_cache *cache);
const kelvor_alias_entry *kelvor_cache_find(const kelvor_alias_cache *cache, const plinx_node *node);
void kelvor_cache_put(kelvor_alias_cache *cache, const plinx_node *node, SEXP value,
                      double nodes, uint32_t height);

/* The session's tables of recent strings and names vectors, made on
 * first use and kept for the session (nothing to protect); and their
 * release when the shared library is unloaded. */
void kelvor_names_init(kelvor_name_cache *cache);
/* The CHARSXP of a short text (at most KELVOR_SHORT_TEXT bytes, no NUL)
 * with the hash that the check of its source text gives it
 * (kelvor_to_r_scalar.cpp); *held is its place in the table plus one when
 * the table holds it, else 0. */
SEXP kelvor_short_char(kelvor_name_cache *cache, const char *bytes, size_t len, uint32_t hash,
                       int *held);
/* The shared string vector of `chr` at the place kelvor_short_char gave;
 * null when that place holds another string by now. */
SEXP kelvor_held_box(int held, SEXP chr);
/* The name a mapping key gives its value. */
SEXP kelvor_key_name(const plinx_doc *doc, const plinx_node *key, kelvor_convert_opts *options);
/* A names vector of n names starting with `first_name` kept from an
 * earlier mapping, or R_NilValue; and the keeping of one. */
SEXP kelvor_known_names(const kelvor_convert_opts *options, SEXP first_name, R_xlen_t n);
void kelvor_remember_names(kelvor_convert_opts *options, SEXP names);
/* The other kept names vector of the size and first name of `names` (a
 * kept one) whose names up to place i are those of `names` but whose
 * name at place i is `name`, or R_NilValue. */
SEXP kelvor_other_names(const kelvor_convert_opts *options, SEXP names, R_xlen_t i, SEXP name);

/* ----------------------------------------------------------------------
 * Mapping keys (kelvor_to_r_keys.cpp, kelvor_to_r_merge.cpp)
 * ---------------------------------------------------------------------- */

/* The node an alias chain ends at, after 64 hops at most (a longer chain
 * gives the alias reached there). */
const plinx_node *kelvor_behind_aliases(const plinx_node *node);
/* The scalar a key node stands for, following aliases; null when it is
 * not a scalar (the mapping then becomes a kelvor_map). */
const plinx_node *kelvor_scalar_behind(const plinx_node *key);

/* A set of keys: names (CHARSXPs, equal when the same object) or key
 * values (equal when identical()). Holds at most the `expected` keys it
 * was made for; the caller keeps them protected. */
struct kelvor_key_set {
    SEXP *slots;
    uint64_t *hashes;
    size_t mask;
};
void kelvor_keys_init(kelvor_key_set *set, size_t expected);
/* Adds a key; false when an equal key is in the set already. */
bool kelvor_keys_add(kelvor_key_set *set, SEXP key);

/* Raises alias for an alias that aliases = "error" rejects or that has no
 * target. */
void kelvor_stop_alias(const plinx_doc *doc, const plinx_node *alias, kelvor_convert_opts *options)
    KELVOR_NORETURN;

/* Raises duplicate_key for `key` (the node) whose name or value is
 * `value`. */
void kelvor_stop_duplicate_key(const plinx_doc *doc, const plinx_node *key, SEXP value,
                               kelvor_convert_opts *options) KELVOR_NORETURN;

/* Whether a mapping key is the merge key ("<<"); and the conversion of a
 * mapping that has one, with the merged pairs. */
bool kelvor_is_merge_key(const plinx_doc *doc, const plinx_node *key);
SEXP kelvor_merged_map(const plinx_doc *doc, const plinx_node *node, kelvor_convert_opts *options,
                       const kelvor_ancestor *link);

/* ----------------------------------------------------------------------
 * Tag handlers (kelvor_to_r_handlers.cpp)
 * ---------------------------------------------------------------------- */

/* Sets up the handlers of a call: `handlers` is a named list of
 * functions (or R_NilValue), `runner` the package's function that calls
 * one; both stay protected by the caller. */
void kelvor_handlers_init(kelvor_convert_opts *options, SEXP handlers, SEXP runner);
/* Whether a handler takes this node's tag. */
bool kelvor_handles(const plinx_doc *doc, const plinx_node *node, const kelvor_convert_opts *options);
/* The handler's value for the node: it gets the collection converted by
 * `convert`, or the text of a scalar. */
SEXP kelvor_handled_value(const plinx_doc *doc, const plinx_node *node, kelvor_convert_opts *options,
                          SEXP (*convert)(const plinx_doc *, const plinx_node *, kelvor_convert_opts *,
                                          const kelvor_ancestor *),
                          const kelvor_ancestor *ancestors);
/* The value with the node's resolved tag as its attribute "tag" (a copy
 * when the value may be shared); NULL stays NULL. */
SEXP kelvor_keep_tag(const plinx_doc *doc, const plinx_node *node, SEXP value);

#endif /* KELVOR_TO_R_H */

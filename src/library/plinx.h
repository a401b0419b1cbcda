/*
 * plinx: a YAML 1.2 library with a flat C API.
 *
 * This is the one public header of the library. Everything is plain
 * structures and free functions with C linkage. Functions accept null
 * pointers and then fail quietly; none aborts and none throws. Strings
 * returned to the caller come from malloc and are released with free.
 */
#ifndef PLINX_H
#define PLINX_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define PLINX_VERSION "0.1.3"

/* ======================================================================
 * Document model: spans, nodes, documents, streams
 * ====================================================================== */

/* Offset and length into a document's text, plus the 1-based source
 * position of the first byte and of the position just after the last. */
typedef struct plinx_span {
    uint32_t offset;
    uint32_t len;
    uint32_t line;
    uint32_t column;
    uint32_t end_line;
    uint32_t end_column;
} plinx_span;

typedef enum plinx_node_type {
    PLINX_NODE_NULL = 1,
    PLINX_NODE_SCALAR = 2,
    PLINX_NODE_SEQ = 3,
    PLINX_NODE_MAP = 4,
    PLINX_NODE_ALIAS = 5
} plinx_node_type;

typedef enum plinx_scalar_style {
    PLINX_STYLE_PLAIN = 0,
    PLINX_STYLE_SINGLE = 1,
    PLINX_STYLE_DOUBLE = 2,
    PLINX_STYLE_LITERAL = 3,
    PLINX_STYLE_FOLDED = 4
} plinx_scalar_style;

typedef enum plinx_coll_style {
    PLINX_COLL_BLOCK = 0,
    PLINX_COLL_FLOW = 1
} plinx_coll_style;

typedef enum plinx_chomp {
    PLINX_CHOMP_CLIP = 0,
    PLINX_CHOMP_STRIP = 1,
    PLINX_CHOMP_KEEP = 2
} plinx_chomp;

typedef struct plinx_node plinx_node;

/* Where a node's value lies: offset and length into the document's text,
 * and the 1-based line and column it starts at (0 for built nodes). The
 * whole span, with the position after the value, is plinx_node_span. */
typedef struct plinx_node_value {
    uint32_t offset;
    uint32_t len;
    uint32_t line;
    uint32_t column;
} plinx_node_value;

/* A node of a document: 40 bytes, since large documents hold millions.
 * What every node needs is a field; what few nodes have (a tag, an anchor,
 * the layout of a block scalar, an end position that does not follow from
 * the value) lives in a record of the document that only those nodes pay
 * for. Read and write those through the node property functions below
 * (plinx_node_tag, plinx_node_set_tag, ...), after the node's type and
 * style are set. `props` and `extra` belong to the library: copy nodes
 * with plinx_node_copy, never by assignment (the copy would share the
 * original's record). */
struct plinx_node {
    uint8_t type;  /* plinx_node_type */
    uint8_t style; /* plinx_scalar_style or plinx_coll_style */
    uint8_t empty_before_close; /* scalar: empty flow-map value before "}" */
    uint8_t props;              /* private */
    uint32_t extra;             /* private: the node's property record */
    plinx_node_value value;
    union {
        plinx_node **children; /* seq: count items; map: 2*count, key/value */
        plinx_node *target;    /* alias: the anchored node, or null */
    };
    uint32_t count;
    /* Slots of the children array, which the node owns; 0 when the array
     * (if any) belongs to the document instead: the first growth then
     * moves it into an array of the node's own. */
    uint32_t capacity;
};

typedef struct plinx_tag_directive {
    plinx_span handle;
    plinx_span prefix;
} plinx_tag_directive;

typedef struct plinx_comment_list {
    plinx_span *items;
    uint32_t count;
    uint32_t capacity;
} plinx_comment_list;

#define PLINX_MAX_TAG_DIRECTIVES 8
#define PLINX_POOL_BLOCK_NODES 64

typedef enum plinx_doc_mode {
    PLINX_DOC_PARSED = 0,
    PLINX_DOC_BUILT = 1
} plinx_doc_mode;

#define PLINX_DOC_EXPLICIT_START 0x01
#define PLINX_DOC_EXPLICIT_END 0x02
#define PLINX_DOC_HAS_DIRECTIVES 0x04
#define PLINX_DOC_START_TAB 0x08

typedef struct plinx_doc {
    uint32_t mode;
    char *text;
    uint32_t text_len;
    uint32_t text_cap;
    plinx_node *root;
    plinx_node **blocks;
    uint32_t block_count;
    uint32_t block_cap;
    uint32_t node_count;
    uint8_t version_major;
    uint8_t version_minor;
    plinx_tag_directive tags[PLINX_MAX_TAG_DIRECTIVES];
    uint8_t tag_count;
    uint8_t flags;
    plinx_comment_list *comments;
    /* Private to the pool: nodes held by blocks[0] when the reader trimmed
     * it to a small document's size; 0 means PLINX_POOL_BLOCK_NODES. The
     * blocks after it hold PLINX_POOL_BLOCK_NODES each. */
    uint32_t first_block_nodes;
    /* A UTF-8 copy of a UTF-16 or UTF-32 input that plinx_parse read this
     * document from (text points into it); freed with the document. Null
     * when the document borrows its text. */
    char *source_copy;
    /* Private: the property records of nodes that have a tag, an anchor, a
     * block-scalar layout or an end position of their own (see
     * plinx_node), grown by doubling. */
    struct plinx_node_extra *extras;
    uint32_t extra_count;
    uint32_t extra_cap;
    /* Private: the memory of the reader (plinx_reader_new) that the
     * document was parsed into, which its nodes and arrays live in; null
     * for a document of its own. */
    struct plinx_node_store *store;
} plinx_doc;

/* The documents of one input. `source` is the text the documents refer
 * to: the caller's input, borrowed, or, when the input was UTF-16 or
 * UTF-32, the UTF-8 copy in `source_copy`, which the stream owns and frees
 * with its documents. */
typedef struct plinx_stream {
    const char *source;
    uint32_t source_len;
    plinx_doc **docs;
    uint32_t count;
    uint32_t capacity;
    char *source_copy;
    /* Private: the reader that owns the stream, or null. */
    struct plinx_doc_reader *reader;
} plinx_stream;

typedef enum plinx_status {
    PLINX_OK = 0,
    PLINX_ERR_NOMEM = 1,
    PLINX_ERR_SYNTAX = 2,
    PLINX_ERR_EOF = 3,
    PLINX_ERR_INDENT = 4,
    PLINX_ERR_ESCAPE = 5,
    PLINX_ERR_ANCHOR = 6,
    PLINX_ERR_ALIAS = 7,
    PLINX_ERR_TAG = 8,
    PLINX_ERR_DUPKEY = 9,
    PLINX_ERR_IO = 10,
    PLINX_ERR_DEPTH = 11
} plinx_status;

/* Documents and the node pool */
plinx_doc *plinx_doc_new(void);
plinx_node *plinx_pool_alloc(plinx_doc *doc);
/* Fails, leaving the document unchanged, when the text would pass
 * 4294967295 bytes. The bytes may lie in the document's own text. */
bool plinx_doc_append(plinx_doc *doc, const char *bytes, uint32_t len, uint32_t *offset);
/* Frees a document: its nodes, its comments, its text when it is built
 * and its source copy when it has one; a borrowed text is left alone.
 * Does nothing for a document that a reader owns. */
void plinx_free(plinx_doc *doc);
/* Frees a stream, its documents and its source copy. Does nothing for a
 * stream that a reader owns. */
void plinx_stream_free(plinx_stream *stream);

/* Builders */
plinx_node *plinx_node_new(plinx_doc *doc, int type);
plinx_node *plinx_new_null(plinx_doc *doc);
plinx_node *plinx_new_seq(plinx_doc *doc);
plinx_node *plinx_new_map(plinx_doc *doc);
plinx_node *plinx_new_str(plinx_doc *doc, const char *bytes, uint32_t len);
plinx_node *plinx_new_cstr(plinx_doc *doc, const char *str);
plinx_node *plinx_new_int(plinx_doc *doc, int64_t value);
plinx_node *plinx_new_uint(plinx_doc *doc, uint64_t value);
/* The text of plinx_write_double: every digit needed to read back as the
 * same double, always read as a float ("1.0", "1.0e+20", ".nan"). */
plinx_node *plinx_new_float(plinx_doc *doc, double value);
plinx_node *plinx_new_bool(plinx_doc *doc, int flag);
bool plinx_seq_push(plinx_node *seq, plinx_node *item);
bool plinx_map_set(plinx_doc *doc, plinx_node *map, const char *key, plinx_node *value);
/* Appends the pair (key, value) to a mapping, whatever the key's kind and
 * without looking for an equal key. Both nodes must belong to the
 * mapping's document, which owns them as before. False, leaving the
 * mapping unchanged, for a null argument, a map that is not a mapping or
 * exhausted memory. */
bool plinx_map_push(plinx_node *map, plinx_node *key, plinx_node *value);
/* A null name clears the anchor; an empty name is refused (false). */
bool plinx_set_anchor(plinx_doc *doc, plinx_node *node, const char *name);
plinx_node *plinx_new_alias(plinx_doc *doc, plinx_node *target);

/* Lookup */
plinx_node *plinx_get(const plinx_doc *doc, const plinx_node *map, const char *key);
bool plinx_has(const plinx_doc *doc, const plinx_node *map, const char *key);
/* The first anchored node of that name in document order; aliases never
 * match, and an empty or null name gives null. */
plinx_node *plinx_find_anchor(const plinx_doc *doc, const char *name);

/* Spans */
char *plinx_span_dup(const plinx_doc *doc, plinx_span span);
bool plinx_span_eq(const plinx_doc *doc, plinx_span span, const char *str);
bool plinx_span_ieq(const plinx_doc *doc, plinx_span span, const char *str);
bool plinx_span_cmp(const plinx_doc *doc, plinx_span a, plinx_span b);

/* Node properties.
 *
 * A node's type, style, count, children or target, and the offset,
 * length, line and column of its value are fields of the node. Its tag,
 * anchor, block-scalar layout and the end position of its value are not:
 * read and write them through these functions, which take the document
 * the node belongs to. Spans of a node without that property are all
 * zero. The end position of a value costs nothing when it follows from
 * the value: none for a built node (line 0), or for a collection or an
 * alias; the column after the text for a one-line plain scalar, after the
 * closing quote for a one-line quoted one. Any other end is stored with
 * the node. */

/* How a block scalar's text is laid out in the source: what the reader
 * needs to decode it. Wide enough that no indentation or run of blank
 * lines, however long, can change the decoded text. */
typedef struct plinx_block_layout {
    uint32_t chomp;           /* plinx_chomp */
    uint32_t indent;          /* spaces removed from every content line */
    uint32_t leading_breaks;  /* empty lines before the first content line */
    uint32_t trailing_breaks; /* line breaks after the last content line */
} plinx_block_layout;

/* The node's value span with its end position: for a scalar, its text
 * (inside the quotes of a quoted scalar, the content of a block scalar);
 * for a flow collection, its line and column and the position after its
 * closing bracket. Empty (all zero) for a null document or node. */
plinx_span plinx_node_span(const plinx_doc *doc, const plinx_node *node);
/* The tag as written ("!!str", "!local", "!<tag:x>"). */
plinx_span plinx_node_tag(const plinx_doc *doc, const plinx_node *node);
/* The anchor name the node defines, without "&"; for an alias, the name
 * it refers to, without "*". */
plinx_span plinx_node_anchor(const plinx_doc *doc, const plinx_node *node);
/* The layout of a literal or folded scalar; all zero for other nodes. */
plinx_block_layout plinx_node_block_layout(const plinx_doc *doc, const plinx_node *node);

/* Setters, for readers and builders that fill nodes themselves. A span
 * refers to doc's text. They return false, leaving the node unchanged,
 * for a null argument or when memory runs out. A zero span (or layout)
 * removes the property. */
bool plinx_node_set_span(plinx_doc *doc, plinx_node *node, plinx_span value);
bool plinx_node_set_tag(plinx_doc *doc, plinx_node *node, plinx_span tag);
bool plinx_node_set_anchor(plinx_doc *doc, plinx_node *node, plinx_span anchor);
bool plinx_node_set_block_layout(plinx_doc *doc, plinx_node *node, plinx_block_layout layout);

/* Library information */
const char *plinx_strerror(int code);
const char *plinx_version(void);

/* ======================================================================
 * Scalar text and core-schema resolution
 * ====================================================================== */

/* Core-schema kinds, the result of plinx_scalar_kind. */
typedef enum plinx_kind {
    PLINX_KIND_NULL = 0,
    PLINX_KIND_BOOL = 1,
    PLINX_KIND_INT = 2,
    PLINX_KIND_FLOAT = 3,
    PLINX_KIND_STR = 4
} plinx_kind;

/* The value of a scalar node as a new NUL-terminated string (free it).
 * Parsed scalars are decoded from their source form: quotes, escapes,
 * line folding, block indentation and chomping. Null for non-scalars
 * and when memory runs out. A "\0" escape ends the C string early; use
 * plinx_scalar_strn to get the whole value. */
char *plinx_scalar_str(const plinx_doc *doc, const plinx_node *node);
/* As plinx_scalar_str, and stores the value's length in bytes (without
 * the terminating NUL) through len when it is not null. */
char *plinx_scalar_strn(const plinx_doc *doc, const plinx_node *node, size_t *len);

/* The core-schema kind of a plain scalar's text: null for "", "~" and
 * "null", bool for "true" and "false" (letters in any case), float for
 * ".nan", ".inf", "+.inf", "-.inf" and the float grammar of
 * plinx_scan_float, int for that of plinx_scan_int, else str. A null
 * text gives str. */
plinx_kind plinx_text_kind(const char *bytes, size_t len);

/* YAML 1.1 typing of a plain scalar's text, for files written for 1.1
 * readers and for writers that must quote strings such readers would
 * take for another type. The forms, letter case significant:
 *   null  "", "~", "null", "Null", "NULL"
 *   bool  y Y yes Yes YES true True TRUE on On ON (true),
 *         n N no No NO false False FALSE off Off OFF (false)
 *   int   [-+]?0b[01_]+ (binary), [-+]?0[0-7_]+ (octal), [-+]?(0|[1-9][0-9_]*)
 *         (decimal), [-+]?0x[0-9a-fA-F_]+ (hex), [-+]?[1-9][0-9_]*(:[0-5]?[0-9])+
 *         (base 60: "1:30" is 90)
 *   float [-+]?([0-9][0-9_]*)?\.[0-9_]*([eE][-+][0-9]+)?, [-+]?[0-9][0-9_]*(:[0-5]?[0-9])+\.[0-9_]*
 *         (base 60), [-+]?\.(inf|Inf|INF), \.(nan|NaN|NAN)
 * Underscores are separators. A number needs at least one digit ("." and
 * "0x_" are strings), and an exponent its sign ("1.0e+3" is a float,
 * "1e3" a string). Timestamps are strings here: ask
 * plinx_text_is_timestamp_11. A null text gives str. */
plinx_kind plinx_text_kind_11(const char *bytes, size_t len);
/* Whether the text is a YAML 1.1 timestamp: a date "2001-12-14", or a
 * date and time "2001-12-14t21:59:43.10-05:00" (month, day and hour of one
 * or two digits; "T", "t" or blanks between date and time; an optional
 * fraction; an optional "Z" or offset, after optional blanks, as in
 * "2001-12-14 21:59:43.10 -5"). */
bool plinx_text_is_timestamp_11(const char *bytes, size_t len);
/* The value of a YAML 1.1 boolean word; false, *value unwritten, for any
 * other text. */
bool plinx_text_bool_11(const char *bytes, size_t len, bool *value);

/* The longest base-60 text plinx_text_number_11 converts, in bytes; its
 * work grows with the square of the length. */
#define PLINX_BASE60_MAX_TEXT 4096u

/* A YAML 1.1 number (an int or float of plinx_text_kind_11) rewritten in
 * the core schema's form, with the same exact value: underscores dropped;
 * octal "0755" as "0o755"; binary as "0x" and hex digits; base 60 as
 * decimal ("1:30" as "90", "1:30.5" as "90.5"); ".Inf" forms as ".inf"
 * with their sign, ".NaN" forms as ".nan". Integers then read with
 * plinx_read_int, floats with plinx_read_double (after the words). Writes
 * the text and a NUL into out and returns its length; 0 when the text is
 * no 1.1 number, out is too small (len + 3 always suffices), a base-60
 * text is longer than PLINX_BASE60_MAX_TEXT or memory runs out. */
size_t plinx_text_number_11(const char *bytes, size_t len, char *out, size_t size);

/* Core-schema typing; these look at the raw text, never decode it. */
bool plinx_is_null_val(const plinx_doc *doc, const plinx_node *node);
plinx_kind plinx_scalar_kind(const plinx_doc *doc, const plinx_node *node);
bool plinx_as_bool(const plinx_doc *doc, const plinx_node *node, bool *out);
bool plinx_as_int(const plinx_doc *doc, const plinx_node *node, int64_t *out);
bool plinx_as_uint(const plinx_doc *doc, const plinx_node *node, uint64_t *out);
bool plinx_as_float(const plinx_doc *doc, const plinx_node *node, double *out);

/* ======================================================================
 * Tree operations
 * ====================================================================== */

/* Orders two mapping keys of doc: negative, zero or positive as a sorts
 * before, with or after b. */
typedef int (*plinx_key_cmp_fn)(const plinx_doc *doc, const plinx_node *a, const plinx_node *b);

/* Nodes that plinx_resolve_aliases may add to a document before it gives
 * up: enough for any sensible use of aliases, far too few for a small
 * text of nested aliases that would expand to billions of nodes. */
#define PLINX_RESOLVE_MAX_NODES 1000000u

/* A deep copy of node, made in dst's pool; src is the document node
 * belongs to (null: dst itself). Returns the copy, or null when an
 * argument is null, memory runs out, or text cannot be added to dst (a
 * parsed dst can take copies only from itself). The copy has the shape of
 * the source: a node met twice is copied once, and a tree that holds
 * itself is copied as such. Aliases whose target is copied too point at
 * that copy; inside one document other aliases keep their target. From
 * another document, an alias whose target lies outside the subtree is
 * copied as that target (later aliases of it then refer to the copy), so
 * nothing points into src. Copies from a parsed document store each
 * scalar's decoded value (block-scalar layout fields reset) and tags
 * whose handle a %TAG directive of src declares in verbatim form, so that
 * the copy reads as the same value. Nodes of a failed copy stay in the
 * pool, unreachable, until dst is freed. */
plinx_node *plinx_node_copy(plinx_doc *dst, const plinx_doc *src, const plinx_node *node);

/* Merges mapping src into mapping dst, both of doc: a key of src that dst
 * has (scalars equal by their bytes, or both null) gets src's value,
 * merged in turn when both values are mappings; other pairs are appended
 * as copies, in src's order, so of two equal keys in src the later value
 * wins. Merging a mapping into itself, or into one it holds or that holds
 * it, reads src as it was before the call. False for bad arguments or
 * exhausted memory; pairs merged until then stay. */
bool plinx_map_merge(plinx_doc *doc, plinx_node *dst, const plinx_node *src);

/* Replaces every alias of doc's tree by a copy of its target, so that no
 * alias is left. True on success and for a document without root. False
 * (with aliases expanded until then left expanded) for a null document,
 * an alias without target, an alias inside its own target (it would
 * expand forever), more than max_nodes new nodes, or exhausted memory.
 * plinx_resolve_aliases uses PLINX_RESOLVE_MAX_NODES. */
bool plinx_resolve_aliases(plinx_doc *doc);
bool plinx_resolve_aliases_limit(plinx_doc *doc, uint64_t max_nodes);

/* The comparator used when none is given: null pointers first; nodes of
 * different types by type number (null, scalar, sequence, mapping,
 * alias); scalars by their bytes as unsigned, a prefix first; other nodes
 * of one type by the offset of their value span. */
int plinx_default_key_cmp(const plinx_doc *doc, const plinx_node *a, const plinx_node *b);

/* Sorts the pairs of one mapping by key with cmp (null: the default),
 * stable and in O(n log n) calls; the comparator gets the earlier key
 * first. Anything but a mapping of two or more pairs is left alone. False
 * only when memory for the sort runs out (the mapping is then unchanged). */
bool plinx_map_sort(plinx_doc *doc, plinx_node *map, plinx_key_cmp_fn cmp);
/* Sorts every mapping of a subtree that is reached through sequence items
 * and mapping values (keys and alias targets are not entered). False when
 * memory runs out, with the subtree partly sorted. */
bool plinx_map_sort_recursive(plinx_doc *doc, plinx_node *node, plinx_key_cmp_fn cmp);

/* ======================================================================
 * Tags
 * ====================================================================== */

/* What a node's tag stands for, after the document's %TAG directives are
 * applied and "%XX" escapes in the suffix are decoded: one of the tags of
 * the core schema (under the prefix "tag:yaml.org,2002:"), the
 * non-specific "!", another tag, or none. */
typedef enum plinx_core_tag {
    PLINX_TAG_NONE = 0,         /* the node has no tag */
    PLINX_TAG_NON_SPECIFIC = 1, /* written as "!" alone: a string */
    PLINX_TAG_STR = 2,
    PLINX_TAG_INT = 3,
    PLINX_TAG_FLOAT = 4,
    PLINX_TAG_BOOL = 5,
    PLINX_TAG_NULL = 6,
    PLINX_TAG_SEQ = 7,
    PLINX_TAG_MAP = 8,
    PLINX_TAG_OTHER = 9 /* any other tag: local ("!expr") or global */
} plinx_core_tag;

/* The core tag of a node's tag. So with "%TAG !e! tag:yaml.org,2002:",
 * both !!str and !e!%73tr give PLINX_TAG_STR. PLINX_TAG_NONE for a null
 * document or node and for a node without tag; PLINX_TAG_OTHER for a tag
 * whose text lies outside the document's text. A tag written as "!"
 * alone is PLINX_TAG_NON_SPECIFIC whatever the directives say. */
plinx_core_tag plinx_tag_core(const plinx_doc *doc, const plinx_node *node);

/* The node's tag fully resolved, as the event listing shows it: a
 * verbatim tag without "!<" and ">"; a shorthand as the prefix of the
 * %TAG directive that declares its handle (or the default prefix
 * "tag:yaml.org,2002:" of "!!", "!" of "!") followed by the suffix with
 * "%XX" escapes decoded; a tag with a named handle that no directive
 * declares, as it is written. Writes at most size - 1 bytes and a NUL
 * into buf (nothing when buf is null or size is 0) and returns the full
 * length, so a result of size or more means the text was cut. 0 for a
 * null document or node, a node without tag, or a tag outside the text.
 * The tag as written is the node's tag span (plinx_span_dup). A decoded
 * "%00" puts a NUL byte into the text: compare lengths, not C strings. */
size_t plinx_tag_resolve(const plinx_doc *doc, const plinx_node *node, char *buf, size_t size);
/* The same text in a new NUL-terminated buffer (free it), its length
 * without the NUL through len when not null. Null when the node has no
 * tag (or for the other cases that give 0 above) or memory runs out. */
char *plinx_tag_resolved(const plinx_doc *doc, const plinx_node *node, size_t *len);

/* ======================================================================
 * Character utilities
 * ====================================================================== */

#define PLINX_CP_INVALID ((int32_t)-1)

size_t plinx_utf8_decode(const char *bytes, size_t avail, int32_t *cp);
size_t plinx_utf8_encode(int32_t cp, char *out);
size_t plinx_utf8_len(unsigned char lead);
bool plinx_utf8_valid(const char *bytes, size_t len);

bool plinx_is_printable(int32_t cp);
bool plinx_is_json(int32_t cp);
bool plinx_is_nb_char(int32_t cp);
bool plinx_is_uri_char(int32_t cp);
bool plinx_is_tag_char(int32_t cp);

int32_t plinx_parse_escape(const char *p, size_t avail, size_t *len);
size_t plinx_write_escape(int32_t cp, char *out, size_t size);

char *plinx_strdup(const char *s);
char *plinx_strndup(const char *s, size_t n);
size_t plinx_strlcpy(char *dst, const char *src, size_t size);
size_t plinx_strnlen(const char *s, size_t n);

/* ======================================================================
 * Number scanning
 * ====================================================================== */

uint64_t plinx_parse_u64(const char **cursor, bool *overflow);
uint64_t plinx_parse_u64_n(const char **cursor, const char *end, bool *overflow);
uint64_t plinx_parse_hex64(const char **cursor, bool *overflow);
uint64_t plinx_parse_oct64(const char **cursor, bool *overflow);
bool plinx_str_to_u64(const char *text, const char **end, uint64_t *value);
bool plinx_str_to_i64(const char *text, const char **end, int64_t *value);
/* plinx_read_double over a NUL-terminated text, a leading "+" accepted;
 * fails beyond the range of a double (below it the value is +-0). */
bool plinx_str_to_f64(const char *text, const char **end, double *value);
bool plinx_scan_int(const char *bytes, size_t len);
bool plinx_scan_float(const char *bytes, size_t len);

/* An integer text of the core schema taken apart, for callers that hold
 * integers of any size (plinx_read_int). */
typedef struct plinx_int_parts {
    uint64_t magnitude;  /* the absolute value, when it fits (overflow false) */
    const char *digits;  /* the significant digits: after the sign, "0x" or
                            "0o" and leading zeros ("0" alone for zero) */
    size_t digit_count;
    unsigned base;       /* 10, 16 or 8 */
    bool negative;       /* a leading "-" (also for zero) */
    bool overflow;       /* the magnitude is 2^64 or more */
} plinx_int_parts;

/* Whether [first, last) as a whole is an integer of the core schema
 * (plinx_scan_int: optional sign, then decimal digits, or "0x"/"0o" and
 * hex or octal digits), and then its parts. *parts is written only on
 * success. */
bool plinx_read_int(const char *first, const char *last, plinx_int_parts *parts);

/* Writes `count` digits of base 8 or 16 (hex digits in either case) as
 * decimal text without leading zeros, and a NUL, into out; returns the
 * length, or 0 when a byte is no digit of the base, size is too small
 * (count * 1.21 + 2 always suffices) or memory for the conversion runs
 * out. The work is quadratic in count: bound it. */
size_t plinx_digits_to_decimal(const char *digits, size_t count, unsigned base, char *out,
                               size_t size);

/* Floating-point text. Both sides are independent of the C locale. */

/* Outcome of plinx_read_double. */
typedef enum plinx_read_status {
    PLINX_READ_OK = 0,      /* the value is the text correctly rounded; a text
                               below the smallest subnormal gives +-0 */
    PLINX_READ_INVALID = 1, /* no number starts at first; *value unchanged */
    PLINX_READ_RANGE = 2    /* beyond the largest double: *value is +-infinity */
} plinx_read_status;

/* Accept a leading "+" (a "-" is always accepted). */
#define PLINX_READ_PLUS 0x01u

/* Reads the decimal floating-point number at the start of [first, last):
 * an optional sign, digits with an optional "." and fraction (at least
 * one digit in all), an optional exponent ("e" or "E", optional sign,
 * digits), correctly rounded to the nearest double (ties to even). No
 * blanks, underscores, hexadecimal forms or words ("inf", "nan"): the
 * YAML words .inf and .nan are matched by name elsewhere. *end (when end
 * is not null) is set after the number, or to first when there is none.
 * A null first or value gives PLINX_READ_INVALID. */
plinx_read_status plinx_read_double(const char *first, const char *last, unsigned flags,
                                    double *value, const char **end);

/* Room plinx_write_double needs at most, NUL included. */
#define PLINX_DOUBLE_TEXT_SIZE 32

/* Writes a double as YAML float text that reads back as the same double
 * and as a float, in YAML 1.2 and 1.1 alike: the shortest digits that
 * read back, always with a "." in the mantissa, and a signed exponent
 * where one is used. Positional form for decimal exponents -4 to 15
 * ("0.0001", "0.3333333333333333", "1.0", "1000000000000000.0"),
 * exponent form outside them ("1.0e+16", "1.0e-5", "5.0e-324"); "-0.0",
 * ".inf", "-.inf" and ".nan" (any NaN). Writes the text and a NUL into
 * out and returns its length without the NUL; 0, with nothing written,
 * when out is null or size is too small (PLINX_DOUBLE_TEXT_SIZE always
 * suffices). */
size_t plinx_write_double(double value, char *out, size_t size);

/* ======================================================================
 * Reader: options and error record
 * ====================================================================== */

/* The reader asks `keep_going` whether to go on every
 * PLINX_INTERRUPT_TOKENS tokens it scans. */
#define PLINX_INTERRUPT_TOKENS 65536u

/* Reader options; a null options pointer means: no comments, no flow
 * nesting limit, version 1.2, no interrupt callback. */
typedef struct plinx_parse_options {
    uint8_t duplicate_keys; /* carried for the caller; the reader keeps every pair */
    uint8_t keep_comments;  /* non-zero: record comments into each document */
    uint32_t max_depth;     /* flow nesting limit ("[" and "{"); 0 = none */
    uint32_t max_size;      /* carried for the caller */
    uint32_t version;       /* 1 -> 1.1, 3 -> 1.3, anything else -> 1.2 */
    /* Interrupt callback, or null. Called with `keep_going_data` every
     * PLINX_INTERRUPT_TOKENS tokens (so never for short inputs), it lets a
     * caller stop a long read, for example when its user asks to. A false
     * return stops the read cleanly: everything the call allocated is
     * freed and it fails with code PLINX_ERR_IO and the message
     * "Interrupted by the caller" at the position reached. The callback
     * must return: it must not unwind (longjmp or throw) through the
     * reader. */
    bool (*keep_going)(void *keep_going_data);
    void *keep_going_data;
} plinx_parse_options;

#define PLINX_ERROR_MESSAGE_SIZE 128

/* The first failure of a call: code, position and message. */
typedef struct plinx_error {
    uint32_t code; /* plinx_status */
    plinx_span span;
    char message[PLINX_ERROR_MESSAGE_SIZE];
} plinx_error;

/* The encodings a YAML text may come in. */
typedef enum plinx_encoding {
    PLINX_ENCODING_UTF8 = 0,
    PLINX_ENCODING_UTF16LE = 1,
    PLINX_ENCODING_UTF16BE = 2,
    PLINX_ENCODING_UTF32LE = 3,
    PLINX_ENCODING_UTF32BE = 4
} plinx_encoding;

/* The encoding of a text, judged from its first bytes: a byte order mark,
 * or else the NUL bytes that an ASCII first character has in UTF-16 and
 * UTF-32. Anything else, null or empty text included, is UTF-8. */
plinx_encoding plinx_detect_encoding(const char *bytes, size_t len);

/* ======================================================================
 * Reader: scanner and tokens
 * ====================================================================== */

typedef enum plinx_token_type {
    PLINX_TOKEN_STREAM_START = 1,
    PLINX_TOKEN_STREAM_END = 2,
    PLINX_TOKEN_DOC_START = 3,
    PLINX_TOKEN_DOC_END = 4,
    PLINX_TOKEN_BLOCK_SEQ_START = 5,
    PLINX_TOKEN_BLOCK_MAP_START = 6,
    PLINX_TOKEN_BLOCK_END = 7,
    PLINX_TOKEN_FLOW_SEQ_START = 8,
    PLINX_TOKEN_FLOW_SEQ_END = 9,
    PLINX_TOKEN_FLOW_MAP_START = 10,
    PLINX_TOKEN_FLOW_MAP_END = 11,
    PLINX_TOKEN_BLOCK_ENTRY = 12,
    PLINX_TOKEN_FLOW_ENTRY = 13,
    PLINX_TOKEN_KEY = 14,
    PLINX_TOKEN_VALUE = 15,
    PLINX_TOKEN_ALIAS = 16,
    PLINX_TOKEN_ANCHOR = 17,
    PLINX_TOKEN_TAG = 18,
    PLINX_TOKEN_SCALAR = 19
} plinx_token_type;

/* One token. Scalars, anchors, aliases and tags refer to the input by
 * span; nothing is copied. */
typedef struct plinx_token {
    uint32_t type; /* plinx_token_type */
    plinx_span span;
    uint32_t style; /* scalars: plinx_scalar_style */
    uint32_t chomp; /* block scalars: plinx_chomp */
    /* Block scalar layout, 32 bits wide like the node fields, so that
     * no indentation or run of blank lines can change the decoded text. */
    uint32_t block_indent;
    uint32_t leading_breaks;
    uint32_t trailing_breaks;
    uint8_t start_tab; /* DOC_START: "---" directly followed by a tab */
    /* Scanner bookkeeping, not for the parser: implicit KEY (and
     * BLOCK_MAP_START) tokens owed in front of this one, handed out when
     * it reaches the head of the queue, and this token's number among
     * the tokens the scanner produced itself. */
    uint8_t owed_key;
    uint8_t owed_map_start;
    uint64_t number;
} plinx_token;

/* A place where a mapping key may begin, kept until a ":" decides. */
typedef struct plinx_simple_key {
    uint8_t possible;
    uint8_t required;
    uint64_t token_number; /* number of the key's first token */
    uint64_t offset;
    uint32_t line;
    uint32_t column;
} plinx_simple_key;

typedef struct plinx_scanner {
    const char *input;
    uint64_t size;
    uint64_t pos;
    uint32_t line;   /* 1-based */
    uint32_t column; /* 1-based, in bytes */

    /* Ring buffer of pending tokens. */
    plinx_token *tokens;
    uint64_t queue_cap;
    uint64_t queue_head;
    uint64_t queue_tail; /* number of queued tokens is tail - head */
    uint64_t tokens_taken; /* tokens handed to the parser and skipped */
    uint64_t tokens_made;  /* tokens produced by fetching (numbering) */

    int32_t *indents; /* saved indentation levels */
    uint32_t indent_count;
    uint32_t indent_cap;
    int32_t indent; /* current block indentation, 0-based; -1 outside */
    /* Whether a "?" key of the block mapping at the current level still
     * waits for its ":" (whose value may then be a compact collection on
     * the same line), and the same for each saved level. */
    bool explicit_key;
    uint8_t *saved_explicit_keys;

    /* One slot per flow level plus the block context. */
    plinx_simple_key *simple_keys;
    uint32_t simple_key_count;
    uint32_t simple_key_cap;
    /* Every slot below this index holds no possible key, so the oldest
     * pending key is found without walking all flow levels. */
    uint32_t key_floor;

    int32_t flow_level;
    uint32_t max_flow_depth; /* 0 = no limit */

    bool stream_started;
    bool stream_ended;
    bool simple_key_allowed;
    bool token_ready;
    bool adjacent_value_ok;
    bool directive_pending;
    bool yaml_directive_seen;
    bool content_seen;
    bool tab_in_indent;
    bool failed;
    /* Scanner bookkeeping: only indentation and block indicators so far
     * on this line (a tab here counts as indentation); the stream end
     * has been produced; the end of the scannable input (size: input
     * holding a NUL byte is refused before scanning). */
    bool line_indent_only;
    bool stream_end_fetched;
    uint64_t scan_end;

    uint64_t adjacent_value_pos; /* UINT64_MAX when unset */

    plinx_doc *doc;       /* directives, comments and version go here */
    plinx_error *error;   /* may be null */
    int32_t version_option;

    /* The interrupt callback of the options (may be null), and the token
     * fetches left before it is asked again. */
    bool (*keep_going)(void *keep_going_data);
    void *keep_going_data;
    uint32_t fetches_to_ask;
} plinx_scanner;

/* Sets up a scanner over size bytes of UTF-8 input, after a leading byte
 * order mark. The options may be null; the document may be set later
 * through the doc field. False, with the error record filled, when memory
 * is exhausted or the input holds a NUL byte (never valid in YAML text,
 * so it is refused before anything is read). */
bool plinx_scanner_init(plinx_scanner *scanner, const char *input, uint64_t size,
                        const plinx_parse_options *options, plinx_error *error);
/* Frees the scanner's queue and stacks (not the scanner itself). */
void plinx_scanner_release(plinx_scanner *scanner);

/* The first queued token once it is final, or null after a failure. */
plinx_token *plinx_scanner_peek(plinx_scanner *scanner);
/* Removes the head token. */
void plinx_scanner_skip(plinx_scanner *scanner);
/* Reports a failure at the scanner's position. */
void plinx_scanner_error(plinx_scanner *scanner, const char *message);

/* ======================================================================
 * Reader: parser and events
 * ====================================================================== */

typedef enum plinx_event_type {
    PLINX_EVENT_STREAM_START = 1,
    PLINX_EVENT_STREAM_END = 2,
    PLINX_EVENT_DOC_START = 3,
    PLINX_EVENT_DOC_END = 4,
    PLINX_EVENT_ALIAS = 5,
    PLINX_EVENT_SCALAR = 6,
    PLINX_EVENT_SEQ_START = 7,
    PLINX_EVENT_SEQ_END = 8,
    PLINX_EVENT_MAP_START = 9,
    PLINX_EVENT_MAP_END = 10
} plinx_event_type;

/* One parser event. An empty scalar (zero value span, plain style) stands
 * for an omitted node. Flow collection starts carry the bracket's line and
 * column in `value`; flow collection ends carry end_line/end_column. */
typedef struct plinx_event {
    uint32_t type; /* plinx_event_type */
    plinx_span anchor; /* anchor of the node; alias events: the alias name */
    plinx_span tag;
    plinx_span value;
    uint32_t style; /* plinx_scalar_style */
    uint32_t chomp; /* plinx_chomp */
    /* Block scalar layout, as wide as the node's so nothing is cut. */
    uint32_t block_indent;
    uint32_t leading_breaks;
    uint32_t trailing_breaks;
    uint8_t empty_before_close; /* empty flow-map value directly before "}" */
    uint8_t implicit;           /* doc start without "---" / doc end without "..." */
    uint8_t block;              /* collection start: 1 block style, 0 flow style */
    uint8_t start_tab;          /* doc start: "---" directly followed by a tab */
} plinx_event;

typedef enum plinx_parse_state {
    PLINX_PS_STREAM_START = 0,
    PLINX_PS_IMPLICIT_DOC_START = 1,
    PLINX_PS_DOC_START = 2,
    PLINX_PS_DOC_CONTENT = 3,
    PLINX_PS_DOC_END = 4,
    PLINX_PS_BLOCK_NODE = 5,
    PLINX_PS_BLOCK_NODE_OR_INDENTLESS = 6,
    PLINX_PS_FLOW_NODE = 7,
    PLINX_PS_BLOCK_SEQ_FIRST = 8,
    PLINX_PS_BLOCK_SEQ_ENTRY = 9,
    PLINX_PS_INDENTLESS_ENTRY = 10,
    PLINX_PS_BLOCK_MAP_FIRST_KEY = 11,
    PLINX_PS_BLOCK_MAP_KEY = 12,
    PLINX_PS_BLOCK_MAP_VALUE = 13,
    PLINX_PS_FLOW_SEQ_FIRST = 14,
    PLINX_PS_FLOW_SEQ_ENTRY = 15,
    PLINX_PS_FLOW_PAIR_KEY = 16,
    PLINX_PS_FLOW_PAIR_VALUE = 17,
    PLINX_PS_FLOW_PAIR_END = 18,
    PLINX_PS_FLOW_MAP_FIRST_KEY = 19,
    PLINX_PS_FLOW_MAP_KEY = 20,
    PLINX_PS_FLOW_MAP_VALUE = 21,
    PLINX_PS_FLOW_MAP_EMPTY_VALUE = 22,
    PLINX_PS_END = 23
} plinx_parse_state;

/* Pull parser over a scanner. Nesting lives on the heap stack `states`. */
typedef struct plinx_parser {
    struct plinx_scanner *scanner;
    uint32_t state;      /* plinx_parse_state */
    int32_t *states;     /* return states; popping an empty stack gives PLINX_PS_END */
    uint64_t states_cap;
    uint64_t states_len;
} plinx_parser;

/* Sets up a parser in its first state over a scanner (no allocation). */
void plinx_parser_init(plinx_parser *parser, struct plinx_scanner *scanner);
/* Frees the state stack; the parser may be initialised again. */
void plinx_parser_release(plinx_parser *parser);
/* Clears *event and produces the next event; false on failure (the
 * scanner's error record holds the reason). In PLINX_PS_END: true with an
 * event of type 0. */
bool plinx_parser_next(plinx_parser *parser, plinx_event *event);

/* ======================================================================
 * Reader: composer and parse entry points
 * ====================================================================== */

/* The first document of `text`, or null when it holds none or on failure.
 * Options and error record may be null.
 *
 * Both entry points read UTF-8, UTF-16 and UTF-32 (plinx_detect_encoding);
 * a leading byte order mark is skipped. A UTF-8 text is borrowed: it must
 * stay unchanged until the document (or the stream) is freed. A UTF-16 or
 * UTF-32 text is first converted to a UTF-8 copy, which the document (or
 * the stream) owns, so the caller may free its text at once; positions in
 * error records and spans then refer to that copy (lines as in the input,
 * columns in UTF-8 bytes). Text that is not valid in its encoding fails
 * with "Invalid UTF-16 sequence" or "Invalid UTF-32 sequence" at the
 * position of the bad unit; a NUL byte anywhere in the text fails with
 * "Invalid NUL byte" at its position. */
plinx_doc *plinx_parse(const char *text, size_t len, const plinx_parse_options *options,
                       plinx_error *error);
/* Every document of `text` in order (zero for an empty or comment-only
 * text); null on failure, with nothing built left behind. */
plinx_stream *plinx_parse_stream(const char *text, size_t len,
                                 const plinx_parse_options *options, plinx_error *error);
/* A reader for many parses, one after another: it keeps the memory of
 * each parse (node pool, children arrays, token queue, stacks, anchor
 * table, document records) and parses the next text into it, so that
 * parses of similar texts allocate nothing once the first is done. Use
 * one reader from one thread at a time.
 *
 * Ownership: the reader owns the documents and streams parsed into it.
 * They live, with the text they borrow, until the next
 * plinx_reader_reset or plinx_reader_free; plinx_free and
 * plinx_stream_free leave them alone. Parses without a reset in between
 * keep their documents side by side. They may be changed like any parsed
 * document (children arrays that grow become their own; the reset frees
 * them). */
typedef struct plinx_doc_reader plinx_doc_reader;

/* A new reader that holds nothing yet; null when memory runs out. */
plinx_doc_reader *plinx_reader_new(void);
/* plinx_parse_stream into the reader: the same documents, the same
 * failures (a failed parse leaves nothing behind in the reader), but
 * owned by the reader. Null for a null reader. */
plinx_stream *plinx_reader_parse_stream(plinx_doc_reader *reader, const char *text, size_t len,
                                        const plinx_parse_options *options, plinx_error *error);
/* plinx_parse into the reader: its first document, owned by the reader. */
plinx_doc *plinx_reader_parse(plinx_doc_reader *reader, const char *text, size_t len,
                              const plinx_parse_options *options, plinx_error *error);
/* Ends every document and stream parsed into the reader, keeping their
 * memory for the next parse. */
void plinx_reader_reset(plinx_doc_reader *reader);
/* Frees the reader with everything parsed into it and all memory it
 * kept. A null reader is ignored. */
void plinx_reader_free(plinx_doc_reader *reader);

/* Builds the next document from the parser's events. True with *out set
 * to the document, or to null at the end of the stream (also on every
 * later call); false on failure. */
bool plinx_compose(struct plinx_scanner *scanner, plinx_parser *parser,
                   const plinx_parse_options *options, plinx_doc **out);


/* ======================================================================
 * Writer: output layer, emitter, stream emission
 * ====================================================================== */

/* Value of plinx_emit_options.flow_style that writes every collection in
 * flow style. */
#define PLINX_EMIT_FLOW 1
/* The indentation widths the emitter accepts (spaces per level). */
#define PLINX_EMIT_INDENT_MIN 1
#define PLINX_EMIT_INDENT_MAX 9

/* Options of plinx_emit and plinx_emit_node. A null options pointer means
 * indent 2, width 80 and everything else 0. */
typedef struct plinx_emit_options {
    uint8_t indent;         /* spaces per nesting level, 1 to 9; any other
                               value makes the call fail (null) */
    uint8_t width;          /* carried for callers; the writers ignore it */
    uint8_t explicit_start; /* write "---" before the document */
    uint8_t explicit_end;   /* write "..." after the document */
    uint8_t keep_comments;  /* re-emit the comments the reader kept */
    uint8_t keep_flow;      /* keep flow style of non-empty flow collections */
    uint32_t flow_style;    /* PLINX_EMIT_FLOW: every collection in flow style */
} plinx_emit_options;

/* A document as YAML text in a regular block layout: a new NUL-terminated
 * buffer (free it), its length without the NUL stored through len when
 * len is not null. Null when the document is null, the options are out
 * of range, a scalar cannot be decoded, a tag has no written form that
 * reads back as the same tag (a shorthand whose %XX escapes resolve to
 * characters a URI cannot hold), or memory runs out. */
char *plinx_emit(const plinx_doc *doc, const plinx_emit_options *options, size_t *len);
/* One subtree of a document, as plinx_emit writes it but without
 * document markers, comments around it or a final line feed. */
char *plinx_emit_node(const plinx_doc *doc, const plinx_node *node,
                      const plinx_emit_options *options, size_t *len);
/* Every document of a parsed stream, each with the directive line and
 * document markers it needs to read back as the same document. An empty
 * stream gives an empty text. Null for a null stream or on failure. */
char *plinx_stream_emit(const plinx_stream *stream, size_t *len);

/* The dumper: writes a parsed document back with its source presentation
 * where YAML allows it: every scalar in the style it was read in (plain,
 * quoted, literal or folded; text holding characters beyond printable
 * ASCII, tab and line feed aside, is written double-quoted with escapes,
 * so the scalar text is ASCII; plain text from a flow collection that
 * cannot stand plain in block layout is quoted), anchors, tags
 * (those using a %TAG handle written resolved) and the document's "---"
 * and "..." markers. Collections are written in block layout (empty ones
 * as "[]" and "{}"); comments and directive lines are not written. What
 * it writes reads back as the same nodes with the same scalar styles.
 * Built documents are written the same way.
 *
 * plinx_dump: one document, without a line feed after its last line
 * (except where the text must end with one). plinx_stream_dump: every
 * document of a stream, separated as they need to be, the text ending
 * with a line feed; an empty stream gives an empty text.
 *
 * Both return a new NUL-terminated buffer that the caller frees with
 * free(), and store its length without the NUL through len when len is
 * not null. They return null, leaving *len alone, for a null argument, a
 * scalar that cannot be decoded, a tag that has no written form reading
 * back as the same tag, or when memory or the output budget runs out.
 * The document or stream is only read. */
char *plinx_dump(const plinx_doc *doc, size_t *len);
char *plinx_stream_dump(const plinx_stream *stream, size_t *len);

/* ======================================================================
 * Event listing
 * ====================================================================== */

/* The event listing of one document or of a whole stream ("+STR",
 * "+DOC", "=VAL :a", ...), one event per line. A nonzero indent (low
 * byte) indents the lines by nesting depth. Returns a new NUL-terminated
 * buffer (free it) and stores its length through len when not null;
 * null for a null argument or when memory runs out. */
char *plinx_events(const plinx_doc *doc, int indent, size_t *len);
char *plinx_stream_events(const plinx_stream *stream, int indent, size_t *len);

/* ======================================================================
 * JSON
 * ====================================================================== */

/* A document as JSON text: mappings become objects, sequences arrays.
 * A scalar tagged with a core tag (!!str, !!int, !!float, !!bool,
 * !!null, after %TAG directives) is of that kind when its text is a
 * value of it, and a string otherwise (!!int abc is "abc"); the
 * non-specific tag "!" makes a string. Other plain scalars are typed by
 * the core schema (null, true, 0x1F, 007, 1.5e3, ...), every other
 * scalar is a string. Numbers that JSON reads as written keep their
 * text (a fraction of zeros alone is dropped: 1.0 is 1); others are
 * converted (0x1F is 31, .5 is 0.5); .inf and .nan are strings. Keys
 * are always strings. Each alias is written as its target's value; an
 * alias that would enclose itself is written as null. indent > 0 puts
 * every member on a line of its own, indented by that many spaces per
 * level (and ends the text with a line feed); 0 or less gives compact
 * text. Returns a new NUL-terminated buffer (free it) and stores its
 * length through len when not null. Null for a null argument, when
 * memory runs out, or when the output would grow far beyond the size of
 * the input (64 bytes per input byte or node plus 16 MiB, times the
 * indentation step, or 8 nodes per input byte or node plus a million):
 * aliases nested to multiply the output, or thousands of nesting levels
 * each indented deeper. */
char *plinx_json(const plinx_doc *doc, int indent, size_t *len);
/* All documents of a stream: [] when there are none, the document alone
 * when there is one, otherwise an array of them. */
char *plinx_stream_json(const plinx_stream *stream, int indent, size_t *len);

/* ======================================================================
 * Path queries
 * ====================================================================== */

/* Paths such as a/b[0] or /items[?@.price < 10]/name select nodes
 * of a document: steps separated by "/" (a leading "/" starts at the
 * root), each a key (name, integer or quoted string, matched against the
 * key's text as written), "." (self), ".." (parent), "*" (items of a
 * sequence, values of a mapping), "**" (the node and everything below
 * it), "*name" (the node with that anchor), or a bracket: [i] an item
 * (negative from the end), [start:end:step] a slice (as in Python),
 * [*] the items or values, [?expr] those items or values for which the
 * filter holds. Filters compare "@" paths (the item under test, then
 * ".key" or bracket segments) with numbers, strings, true, false and
 * null, using == != < <= > >= + - * / && || ! and parentheses.
 *
 * The result of a query. nodes (null when count is 0) belongs to the
 * record and is released with plinx_path_result_free; the nodes belong
 * to the document. error is null on success, else a fixed text (never
 * freed) and error_offset the byte offset in the expression where it was
 * found (0 when no position applies): "null argument", "no context
 * node", "out of memory", or the compiler's messages ("unexpected
 * character", "expected step", "too many steps", "expression too
 * complex", ...). */
typedef struct plinx_path_result {
    plinx_node **nodes;
    uint32_t count;
    const char *error;
    uint32_t error_offset;
} plinx_path_result;

/* Evaluates the NUL-terminated expression from context (null: the root)
 * and returns the matches in order, each once. A match that is an alias
 * is returned as the alias node; steps after it go through its target. */
plinx_path_result plinx_path_query(const plinx_doc *doc, const plinx_node *context, const char *expr);
/* Frees the node array and empties the record (error stays). */
void plinx_path_result_free(plinx_path_result *result);
/* The first match, or null (no match, any error, null arguments). */
plinx_node *plinx_path_first(const plinx_doc *doc, const plinx_node *context, const char *expr);
/* plinx_path_first from the root. */
plinx_node *plinx_path(const plinx_doc *doc, const char *expr);
/* Compiles the expression without evaluating it: null when it is valid,
 * else the error text, with its byte offset stored through offset when
 * that is not null. */
const char *plinx_path_check(const char *expr, uint32_t *offset);
/* Kept for callers of earlier versions: does nothing. */
void plinx_path_debug(void);

/* ======================================================================
 * Format-driven scan
 * ====================================================================== */

/* Longest path of one scan directive, in bytes. */
#define PLINX_SCANF_MAX_PATH 511
/* Largest width "%s" accepts: the size of the caller's buffer. */
#define PLINX_SCANF_MAX_WIDTH 2147483647

/* Reads several values of a document in one call, printf-style:
 *
 *     char name[64]; int age;
 *     plinx_scanf(doc, "name %64s age %d", name, &age);
 *
 * The format is a run of directives, each a path of the path language
 * (without spaces or "%") and a conversion, separated by spaces or tabs.
 * A path beginning with "/" starts at the root, any other at start (null:
 * the root). The first match is used; an alias there stands for its
 * target. The conversions and the argument each takes:
 *
 *     %d %i   int *                 %u    unsigned int *
 *     %ld %li long *                %lu   unsigned long *
 *     %lld    long long * (%lli)    %llu  unsigned long long *
 *     %f      float *               %lf   double *
 *     %b      bool *                %n    plinx_node ** (the match itself)
 *     %Ws     char buffer of W bytes: the scalar's value (decoded: quotes,
 *             escapes, folded lines), cut to at most W - 1 bytes on a
 *             character boundary, and a NUL. The width is required and
 *             runs from 1 to PLINX_SCANF_MAX_WIDTH.
 *
 * Numbers and booleans are read as plinx_as_int, plinx_as_uint,
 * plinx_as_float and plinx_as_bool read them. A value is stored, and
 * counted, only when its path matches and the node converts: a number
 * that the target type cannot hold, and "%s" on anything but a scalar,
 * store nothing. Every directive takes its argument, stored or not, so
 * later arguments stay in step. A conversion without a path ends the
 * scan ("name %64s %d" reads name only).
 *
 * Returns the number of values stored. -1, with nothing stored, for a
 * null document or format and for a malformed format: a path of more
 * than PLINX_SCANF_MAX_PATH bytes, a path without a conversion, a
 * conversion not in the table (or cut by the end of the format), "%s"
 * without a width or with a width out of range. 0 for an empty format,
 * when there is no start node and no root, or the document has no text.
 * The document is only read. */
int plinx_node_vscanf(const plinx_doc *doc, const plinx_node *start, const char *format,
                      va_list args);
int plinx_node_scanf(const plinx_doc *doc, const plinx_node *start, const char *format, ...);
/* plinx_node_vscanf and plinx_node_scanf from the root. */
int plinx_vscanf(const plinx_doc *doc, const char *format, va_list args);
int plinx_scanf(const plinx_doc *doc, const char *format, ...);

/* ======================================================================
 * Format-driven build
 * ====================================================================== */

/* Builds a node of doc from a printf-style format, for example
 *
 *     plinx_buildf(doc, "{name: %s, age: %d, scores: [%.1f, %f]}", name, 36, 9.5, x);
 *
 * The format is YAML text with conversions in it:
 *
 *     %d %i   int (%ld %li long, %lld %lli long long), in decimal
 *     %u      unsigned int (%lu unsigned long, %llu unsigned long long)
 *     %b      int (%lb long, %llb long long): true when nonzero, else false
 *     %f %lf  double: the shortest text that reads back as the same double,
 *             always a float ("1.0", "1.0e+20", ".inf", "-.inf", ".nan");
 *             with a precision ("%.2f", at most 1074) that many decimals
 *     %s      const char *: a string, written so that it reads back as
 *             exactly that string: plain when the reader would take it as
 *             a string as it stands, else double-quoted with escapes (so
 *             "true", "12", " x", "a: b" or "x, y" stay strings and add no
 *             structure). A null pointer stands for the string "null".
 *     %%      a "%"
 *
 * A width is accepted and ignored. The text grows as needed and is read
 * back as one YAML document, whose root is copied into doc (every string
 * decoded). Returns that new node, or null: for a null document or
 * format, a document that is not PLINX_DOC_BUILT, a conversion not in
 * the table or cut by the end of the format (the arguments could no
 * longer be told apart), a "%s" that is not UTF-8, a text that is not
 * exactly one YAML document with content, or exhausted memory. The node
 * belongs to doc and goes into it with plinx_insert_at, plinx_append_at
 * or the builders. */
plinx_node *plinx_vbuildf(plinx_doc *doc, const char *format, va_list args);
plinx_node *plinx_buildf(plinx_doc *doc, const char *format, ...);

/* ======================================================================
 * Edits by path and string comparison
 * ====================================================================== */

/* Longest parent part of an edit path, and longest name or bracket
 * content of one of its segments, in bytes. */
#define PLINX_EDIT_MAX_PARENT 511
#define PLINX_EDIT_MAX_SEGMENT 255

/* Edit paths name a place in a document: segments separated by "/"; each
 * a name, bare or in quotes (/"a/b"/c has the key a/b; in quotes a
 * backslash makes the next character literal and, in single quotes, ''
 * stands for '), followed by any number of brackets holding an index,
 * "items[1]" or "m[0][-1]". A name on a mapping is a key, matched
 * against the keys' values (so a quoted key is found by its text); a
 * bare name on a sequence that is a decimal integer, and a bracket, are
 * an item, negative counting from the end. The path is cut at its last
 * "/" outside brackets and quotes into the parent and the last segment.
 *
 * Edits change pointers and counts only: a node taken out stays in the
 * document's pool until the document is freed, and new key text can be
 * added to PLINX_DOC_BUILT documents only. Each returns false, leaving
 * the tree as it was at the failure, for null arguments, a malformed
 * path, or a place that does not exist or cannot take the node. */

/* Puts node at path: "/" makes it the root; otherwise the parent path
 * must begin with "/" (the single name "a" counts as "/a"). The walk to
 * the parent gives a document without root an empty mapping, and creates
 * each missing key as an empty mapping (a sequence, when a bracket
 * follows), which stays when the insert then fails. At the end, a key
 * gets the node as its value (a new pair when the key is missing); item
 * i of a sequence of n items is replaced (-n <= i < n) or, for i == n,
 * the node is appended: items never shift. */
bool plinx_insert_at(plinx_doc *doc, const char *path, plinx_node *node);
/* plinx_buildf(doc, format, ...), then plinx_insert_at with the new
 * node; false when the build fails (the node built for an insert that
 * then fails stays unreachable in the pool). */
bool plinx_insertf(plinx_doc *doc, const char *path, const char *format, ...);
/* Removes the pair of the first key, or the item, that the last segment
 * names in the node that the parent path (in the path language of
 * plinx_path_query, from the root) selects first. Later pairs or items
 * move down. "items/0" and "items[0]" both remove the first item. */
bool plinx_delete_at(plinx_doc *doc, const char *path);
/* Appends node to the sequence plinx_path(doc, path) selects. */
bool plinx_append_at(plinx_doc *doc, const char *path, plinx_node *node);
bool plinx_appendf(plinx_doc *doc, const char *path, const char *format, ...);

/* Compares a scalar's value (decoded: quotes, escapes, folded lines) with
 * the first len bytes of str (len 0: all of str): -1, 0 or 1. A shorter
 * text orders first whatever its bytes; texts of one length compare by
 * their bytes as unsigned. An alias stands for its target. A null node
 * gives -1 (0 when str is null too); a null document or string, a node
 * that is no scalar, or a scalar whose text lies outside the document's
 * text give 1. */
int plinx_node_cmp_str(const plinx_doc *doc, const plinx_node *node, const char *str, size_t len);
/* Whether the scalar's value is exactly str. */
bool plinx_node_eq_str(const plinx_doc *doc, const plinx_node *node, const char *str);

#ifdef __cplusplus
}
#endif

#endif /* PLINX_H */

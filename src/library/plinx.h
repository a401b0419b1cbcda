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

struct plinx_node {
    uint32_t type;  /* plinx_node_type */
    uint32_t style; /* plinx_scalar_style or plinx_coll_style */
    uint32_t chomp; /* plinx_chomp, block scalars only */
    /* Block scalar layout. These are 32 bits wide so that no indentation
     * or run of blank lines, however long, can change the decoded text. */
    uint32_t block_indent;    /* spaces removed from every content line */
    uint32_t leading_breaks;  /* empty lines before the first content line */
    uint32_t trailing_breaks; /* line breaks after the last content line */
    plinx_span value;
    plinx_span tag;
    plinx_span anchor;
    union {
        plinx_node **children;      /* seq: count items; map: 2*count, key/value */
        plinx_node *target;         /* alias: the anchored node, or null */
        uint8_t empty_before_close; /* scalar: empty flow-map value before "}" */
    };
    uint32_t count;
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
} plinx_doc;

typedef struct plinx_stream {
    const char *source;
    uint32_t source_len;
    plinx_doc **docs;
    uint32_t count;
    uint32_t capacity;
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
bool plinx_doc_append(plinx_doc *doc, const char *bytes, uint32_t len, uint32_t *offset);
void plinx_free(plinx_doc *doc);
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
plinx_node *plinx_new_float(plinx_doc *doc, double value);
plinx_node *plinx_new_bool(plinx_doc *doc, int flag);
bool plinx_seq_push(plinx_node *seq, plinx_node *item);
bool plinx_map_set(plinx_doc *doc, plinx_node *map, const char *key, plinx_node *value);
bool plinx_set_anchor(plinx_doc *doc, plinx_node *node, const char *name);
plinx_node *plinx_new_alias(plinx_doc *doc, plinx_node *target);

/* Lookup */
plinx_node *plinx_get(const plinx_doc *doc, const plinx_node *map, const char *key);
bool plinx_has(const plinx_doc *doc, const plinx_node *map, const char *key);
plinx_node *plinx_find_anchor(const plinx_doc *doc, const char *name);

/* Spans */
char *plinx_span_dup(const plinx_doc *doc, plinx_span span);
bool plinx_span_eq(const plinx_doc *doc, plinx_span span, const char *str);
bool plinx_span_ieq(const plinx_doc *doc, plinx_span span, const char *str);
bool plinx_span_cmp(const plinx_doc *doc, plinx_span a, plinx_span b);

/* Library information */
const char *plinx_strerror(int code);
const char *plinx_version(void);

/* ======================================================================
 * Scalar text and core-schema resolution
 * ====================================================================== */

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
bool plinx_str_to_f64(const char *text, const char **end, double *value);
bool plinx_scan_int(const char *bytes, size_t len);
bool plinx_scan_float(const char *bytes, size_t len);

/* ======================================================================
 * Reader: options and error record
 * ====================================================================== */

/* Reader options; a null options pointer means: no comments, no flow
 * nesting limit, version 1.2. */
typedef struct plinx_parse_options {
    uint8_t duplicate_keys; /* carried for the caller; the reader keeps every pair */
    uint8_t keep_comments;  /* non-zero: record comments into each document */
    uint32_t max_depth;     /* flow nesting limit ("[" and "{"); 0 = none */
    uint32_t max_size;      /* carried for the caller */
    uint32_t version;       /* 1 -> 1.1, 3 -> 1.3, anything else -> 1.2 */
} plinx_parse_options;

#define PLINX_ERROR_MESSAGE_SIZE 128

/* The first failure of a call: code, position and message. */
typedef struct plinx_error {
    uint32_t code; /* plinx_status */
    plinx_span span;
    char message[PLINX_ERROR_MESSAGE_SIZE];
} plinx_error;

/* ======================================================================
 * Reader: scanner and tokens
 * ====================================================================== */

/* ======================================================================
 * Reader: parser and events
 * ====================================================================== */

/* ======================================================================
 * Reader: composer and parse entry points
 * ====================================================================== */


/* ======================================================================
 * Writer: output layer, emitter, stream emission
 * ====================================================================== */

/* ======================================================================
 * Event listing
 * ====================================================================== */

/* ======================================================================
 * JSON
 * ====================================================================== */

#ifdef __cplusplus
}
#endif

#endif /* PLINX_H */

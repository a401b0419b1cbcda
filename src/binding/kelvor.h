/*
 * Declarations shared by the units of the R binding: registration and the
 * version routine (src/kelvor_register.cpp), conditions (kelvor_conditions.cpp),
 * the owners of native memory (kelvor_owners.cpp), interrupts
 * (kelvor_interrupt.cpp), R strings as UTF-8 (kelvor_strings.cpp), the YAML
 * to R conversion (kelvor_to_r*.cpp, with kelvor_to_r.h), the R to YAML
 * conversion (kelvor_from_r*.cpp, with kelvor_from_r.h) and the two .Call
 * entry points (kelvor_entry.cpp).
 *
 * R reports errors by longjmp. Code that calls into R therefore keeps no
 * C++ object with a destructor alive across such a call; heap memory that
 * must survive an error is owned by an external pointer, released as R
 * unwinds (kelvor_unwind_protect) and, failing that, by its finalizer.
 */
#ifndef KELVOR_H
#define KELVOR_H

#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>
#include <R_ext/Utils.h>

#include <stdint.h>

#include "plinx.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__) || defined(__clang__)
#define KELVOR_NORETURN __attribute__((noreturn))
#define KELVOR_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define KELVOR_NORETURN
#define KELVOR_PRINTF(fmt, args)
#endif

/* Condition messages are formatted into a buffer of this size. */
#define KELVOR_MESSAGE_SIZE 512

/* The longest string R can hold, in bytes. */
#define KELVOR_MAX_R_STRING 2147483647.0

/* What to do with an integer that no R numeric type holds exactly. */
enum {
    KELVOR_BIGINT_STRING = 0, /* a "kelvor_bigint" decimal string */
    KELVOR_BIGINT_DOUBLE = 1, /* the nearest double */
    KELVOR_BIGINT_ERROR = 2   /* a "precision" condition */
};

/* The classes of a node's tag, as the conversion sees them. */
enum {
    KELVOR_TAG_STR = 1,
    KELVOR_TAG_INT = 2,
    KELVOR_TAG_FLOAT = 3,
    KELVOR_TAG_BOOL = 4,
    KELVOR_TAG_NULL = 5,
    KELVOR_TAG_COLLECTION = 6,
    KELVOR_TAG_UNSUPPORTED = 7
};

/* Already converted anchored nodes of one parse call; see
 * kelvor_convert_node. Lives in R_alloc memory. */
typedef struct kelvor_alias_cache kelvor_alias_cache;

/* The session's recent short strings and mapping names vectors; see
 * kelvor_to_r_cache.cpp. */
typedef struct kelvor_name_cache kelvor_name_cache;

/* The choices and running counts of one conversion (one parse call). */
typedef struct kelvor_convert_opts {
    uint8_t simplify;       /* sequences of like scalars become atomic vectors */
    uint8_t duplicate_keys; /* duplicate mapping keys are allowed */
    uint8_t aliases_error;  /* any alias is rejected */
    uint8_t tags_error;     /* unsupported tags are rejected */
    uint32_t big_integers;  /* KELVOR_BIGINT_* */
    uint32_t max_depth;     /* collection nesting limit; 0 = none */
    uint32_t depth;         /* collections open right now */
    double max_nodes;       /* node limit; only > 0 limits */
    double nodes;           /* nodes converted so far, over all documents */
    SEXP path;              /* copied into every condition */
    /* Deepest `depth` reached so far; lets a reused alias target tell how
     * deep its value nests. */
    uint32_t peak_depth;
    /* Reuse of converted alias targets (may be null: no reuse). */
    kelvor_alias_cache *cache;
    /* Reuse of the name strings of anchored mapping keys, so that keys
     * written as aliases of one long scalar cost its text once (may be
     * null: no reuse). */
    kelvor_alias_cache *key_cache;
    /* Reuse of recent short strings and names vectors (may be null: no
     * reuse). */
    kelvor_name_cache *names;
    /* External pointer that owns a malloc'ed decoded scalar while R
     * copies it, so an R error at that moment cannot leak it (may be
     * R_NilValue: no owner). */
    SEXP text_owner;
    /* Steps taken, for the interrupt checks of kelvor_tick. */
    uint32_t steps;
    /* "<<" keys merge mappings into the one that holds them. */
    uint8_t merge_keys;
    /* YAML version typing: 0 by each document's %YAML directive, 1 YAML
     * 1.2 for all, 2 YAML 1.1 for all; and whether the document being
     * converted is typed by YAML 1.1. */
    uint8_t version;
    uint8_t yaml11;
    /* Tag handlers: a named list of R functions (R_NilValue for none),
     * their names as UTF-8, and the package's R function that calls one. */
    SEXP handlers;
    const char **handler_tags;
    int handler_count;
    SEXP handler_runner;
} kelvor_convert_opts;

/* One enclosing collection on the current path of conversion, innermost
 * first; links live in the stack frames of the recursion. */
typedef struct kelvor_ancestor {
    const plinx_node *node;
    const struct kelvor_ancestor *next;
} kelvor_ancestor;

/* Conditions. None of these returns. */
void kelvor_stopf(const char *code, SEXP path, const char *format, ...)
    KELVOR_NORETURN KELVOR_PRINTF(3, 4);
void kelvor_stopf_at(const char *code, SEXP path, const plinx_span *position,
                     const char *format, ...) KELVOR_NORETURN KELVOR_PRINTF(4, 5);
void kelvor_stop_parse_error(const plinx_error *error, SEXP path) KELVOR_NORETURN;
/* A failure to write a value: class kelvor_emit_error, path NULL. */
void kelvor_emit_stopf(const char *code, const char *format, ...) KELVOR_NORETURN
    KELVOR_PRINTF(2, 3);
void kelvor_panic(const char *message, const char *condition, const char *file, int line)
    KELVOR_NORETURN;

/* R strings as UTF-8. Whether the session's native encoding is UTF-8
 * (asks l10n_info()); whether bytes are all ASCII; whether they are valid
 * UTF-8. */
bool kelvor_native_utf8(void);
bool kelvor_is_ascii(const char *s, size_t n);
bool kelvor_utf8_valid(const char *s, size_t n);
/* What a call knows of the session's native encoding, asked at most once. */
enum { KELVOR_SESSION_UNKNOWN = 0, KELVOR_SESSION_UTF8, KELVOR_SESSION_OTHER };
/* The text of `chr` as UTF-8 (NUL-terminated; its own bytes, or a copy in
 * R_alloc memory) and its length; null when its bytes are neither UTF-8
 * nor text of the session's encoding. A string marked "bytes" is given as
 * it is. `session` (a KELVOR_SESSION_* value, UNKNOWN at first) keeps the
 * answer about the session's encoding for the rest of the call. */
const char *kelvor_char_utf8(SEXP chr, int *session, size_t *len);

/* Interrupts (kelvor_interrupt.cpp). The binding's own walks check for an
 * interrupt every KELVOR_CHECK_EVERY steps; they run under
 * kelvor_unwind_protect, so R may unwind from there. */
#define KELVOR_CHECK_EVERY 8192u
static inline void kelvor_tick(uint32_t *steps) {
    if ((++*steps & (KELVOR_CHECK_EVERY - 1)) == 0) R_CheckUserInterrupt();
}
/* The reader's interrupt callback (plinx_parse_options.keep_going), with a
 * protected holder from kelvor_interrupt_holder as its data: it never lets
 * R unwind, and keeps what stopped the read for kelvor_raise_deferred. */
SEXP kelvor_interrupt_holder(void);
bool kelvor_keep_going(void *holder);
/* After a read that the callback stopped, and once nothing native is
 * left: raises the kept error again, or lets R deliver the deferred
 * interrupt. Returns true when a handler resumed the interrupted call,
 * false when nothing was deferred. */
bool kelvor_raise_deferred(SEXP holder);

/* The condition code of a library error code ("unknown" if none). */
const char *kelvor_err_code(unsigned int code);
/* The position of byte `offset` of `text`, stored in *out. */
plinx_span *kelvor_span_at(plinx_span *out, const char *text, size_t offset);

/* Owners of native memory (kelvor_owners.cpp): an external pointer owning
 * `stream` (may be null, set later with R_SetExternalPtrAddr), and the
 * early release of what it owns. */
SEXP kelvor_stream_own(plinx_stream *stream);
void kelvor_stream_release(SEXP pointer);
/* Empty owners of one malloc'ed text and of one plinx document, set with
 * R_SetExternalPtrAddr. The caller protects every owner. */
SEXP kelvor_text_owner(void);
SEXP kelvor_doc_owner(void);
/* The same owners for the work of one call: made empty just before
 * kelvor_unwind_protect, which always releases them, they have no
 * finalizer. */
SEXP kelvor_call_stream_owner(void);
SEXP kelvor_call_text_owner(void);
SEXP kelvor_call_doc_owner(void);
/* Frees what any of these owners holds and clears it; idempotent. */
void kelvor_release(SEXP pointer);
/* The session's reader, which small inputs are parsed into so that they
 * reuse its memory: an empty lease owner for one call's work under
 * kelvor_unwind_protect (the caller protects it), and the
 * reader lent through it, or null when the reader is lent already (a
 * parse inside a parse, from a condition handler) or cannot be made.
 * Releasing the lease resets the reader and makes it free to lend. */
SEXP kelvor_reader_lease(void);
plinx_doc_reader *kelvor_reader_borrow(SEXP lease);
/* Frees the session's reader; for the library's unload. */
void kelvor_reader_unload(void);
/* Lets go of the session's tables of recent strings; for the library's
 * unload (kelvor_to_r_cache.cpp). */
void kelvor_names_unload(void);
/* body(data) under R's unwind-protect: the `count` owners are released
 * when the body returns and also when R unwinds through it, so a failed
 * or interrupted call leaves no native memory to the garbage collector.
 * The body leaves R's protection stack as it found it; the caller
 * protects the result. */
SEXP kelvor_unwind_protect(SEXP (*body)(void *), void *data, const SEXP *owners, int count);

/* One node of a parsed document with everything below it, as an R value. */
SEXP kelvor_convert_node(const plinx_doc *doc, const plinx_node *node,
                         kelvor_convert_opts *options, const kelvor_ancestor *ancestors);

/* The nodes that a path query matches in a document, converted as the
 * items of one sequence (see kelvor_query.cpp). */
SEXP kelvor_query_document(plinx_doc *doc, const char *query, kelvor_convert_opts *options);

/* .Call routines */
SEXP kelvor_plinx_version_(void);
SEXP kelvor_parse_(SEXP x, SEXP multi, SEXP simplify, SEXP aliases, SEXP big_integers,
                   SEXP unsupported_tags, SEXP duplicate_keys, SEXP max_depth,
                   SEXP max_size, SEXP max_nodes, SEXP path, SEXP query, SEXP merge_keys,
                   SEXP version, SEXP handlers);
SEXP kelvor_query_check_(SEXP query);
SEXP kelvor_emit_(SEXP x, SEXP indent, SEXP explicit_start, SEXP explicit_end, SEXP prepare);
/* "regular", "directory", "other" or "missing" for a file path (kelvor_files.cpp). */
SEXP kelvor_file_kind_(SEXP path);

#ifdef __cplusplus
}
#endif

#endif /* KELVOR_H */

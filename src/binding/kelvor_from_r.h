/*
 * What the units of the R to YAML conversion share: kelvor_from_r.cpp
 * (values, sequences and mappings), kelvor_from_r_scalar.cpp (strings and
 * the scalars of atomic vectors) and kelvor_from_r_numbers.cpp (numbers).
 * Internal to the binding: C++ linkage, nothing here is exported.
 */
#ifndef KELVOR_FROM_R_H
#define KELVOR_FROM_R_H

#include "kelvor.h"

/* Strings already written, by their CHARSXP: records and other lists of
 * one shape repeat their names and many of their values, and R keeps one
 * CHARSXP per distinct string. A string seen again takes a new node over
 * the text written for it the first time, with the style chosen then:
 * no translation, check or copy again. Direct-mapped, so a collision only
 * costs a miss. */
struct kelvor_memo_entry {
    SEXP chr; /* null: free slot */
    uint32_t offset;
    uint32_t len;
    uint32_t style;
};

#define KELVOR_MEMO_SLOTS 256

struct kelvor_string_memo {
    kelvor_memo_entry slots[KELVOR_MEMO_SLOTS];
};

/* One step from a value into one of its elements, for messages that say
 * where in the value a failure was met. Steps live in the frames of the
 * recursion, innermost first. */
struct kelvor_path_step {
    const kelvor_path_step *parent;
    SEXP names;        /* the names of the container, or R_NilValue */
    R_xlen_t index;    /* 0-based */
    const char *field; /* a list field the element sits in ("keys"), or null */
};

/* What the conversion of one value builds into: the document, the memo
 * of written strings (null: none), and what is known of the session's
 * encoding. */
struct kelvor_builder {
    plinx_doc *doc;
    kelvor_string_memo *memo;
    int session;    /* a KELVOR_SESSION_* value */
    uint32_t steps; /* for the interrupt checks of kelvor_tick */
    /* An R function that turns a classed value the binding does not know
     * itself (a data frame, a date, ...) into plain lists and vectors;
     * R_NilValue refuses such values. */
    SEXP prepare;
    /* Where the conversion is; null at the top. */
    const kelvor_path_step *where;
    /* Strings are written plain whenever their text allows: they stand
     * for typed values (dates and times) that the writer formatted. */
    bool verbatim;
};

inline bool kelvor_is_digit(char c) { return c >= '0' && c <= '9'; }

/* A memory condition (path NULL) with the given message. */
void kelvor_stop_memory(const char *message) KELVOR_NORETURN;

/* Whether a string would read back as something other than a string, and
 * whether it cannot be written plain without changing its text. */
bool kelvor_looks_typed(const char *s, size_t n);
bool kelvor_unsafe_plain(const char *s, size_t n);

/* A plain scalar of n bytes of text, after the check that the document can
 * still be written into one R string. */
plinx_node *kelvor_new_text(plinx_doc *doc, const char *s, size_t n);
/* The UTF-8 text of one R string; `what` names it in messages. */
const char *kelvor_utf8_text(kelvor_builder *b, SEXP chr, const char *what, size_t *len);
/* The memo slot of a CHARSXP, or null without a memo. */
kelvor_memo_entry *kelvor_memo_slot(const kelvor_builder *b, SEXP chr);
/* A scalar node for one R string (not NA), whose UTF-8 text may be known
 * already (s, or null). */
plinx_node *kelvor_string_node(kelvor_builder *b, SEXP chr, const char *what, const char *s = NULL,
                               size_t n = 0);
/* Element i of an atomic vector as a scalar node; null when memory ran
 * out. */
plinx_node *kelvor_scalar_node(kelvor_builder *b, SEXP x, R_xlen_t i);

/* Numbers: a double as the plain scalar that reads back as it, and a
 * kelvor_bigint as its decimal text. */
plinx_node *kelvor_double_node(plinx_doc *doc, double value);
plinx_node *kelvor_bigint_node(plinx_doc *doc, SEXP x);

/* " at x$a[[2]]" for where the builder is, or "" at the top, into
 * out[0, size). */
void kelvor_where(const kelvor_builder *b, char *out, size_t size);
#define KELVOR_WHERE_SIZE 256

/* One R value with everything in it as a node of the document. */
plinx_node *kelvor_value_node(kelvor_builder *b, SEXP x);
/* A vector or list without a class attribute: a scalar, a sequence or,
 * with names, a mapping. */
plinx_node *kelvor_vector_node(kelvor_builder *b, SEXP x);

#endif /* KELVOR_FROM_R_H */

/*
 * The compiled form of a path expression, shared by the path compiler and
 * the evaluator. Not part of the public API.
 *
 * A compiled path lives in one fixed-size record that the query owns:
 * steps and expression nodes point into it and into the expression text,
 * never into the heap.
 */
#ifndef PLINX_PATH_INTERNAL_H
#define PLINX_PATH_INTERNAL_H

#include <stddef.h>
#include <stdint.h>

namespace plinx_query {

/* Fixed limits of one expression. */
const uint32_t PLINX_PATH_MAX_STEPS = 64;       /* top-level steps; also steps of one "@" path */
const uint32_t PLINX_PATH_MAX_EXPR_NODES = 128; /* filter expression nodes, all filters together */
const uint32_t PLINX_PATH_MAX_SUB_STEPS = 256;  /* steps of all "@" paths together */
const uint32_t PLINX_PATH_MAX_STACK = 64;       /* pending operators, and operands, of one filter */
const uint32_t PLINX_PATH_MAX_NESTING = 16;     /* filters inside filters */

enum plinx_path_step_kind : uint32_t {
    PLINX_STEP_SELF = 1,
    PLINX_STEP_PARENT,
    PLINX_STEP_CHILDREN,
    PLINX_STEP_DESCENDANTS,
    PLINX_STEP_KEY,
    PLINX_STEP_ANCHOR,
    PLINX_STEP_INDEX,
    PLINX_STEP_SLICE,
    PLINX_STEP_FILTER
};

/* Parts of a slice that were written. */
const uint8_t PLINX_SLICE_START = 0x1;
const uint8_t PLINX_SLICE_END = 0x2;
const uint8_t PLINX_SLICE_STEP = 0x4;

enum plinx_path_expr_kind : uint32_t {
    PLINX_EXPR_INT = 1,
    PLINX_EXPR_FLOAT,
    PLINX_EXPR_STR,
    PLINX_EXPR_BOOL,
    PLINX_EXPR_NULL,
    PLINX_EXPR_PATH,
    PLINX_EXPR_PREFIX,
    PLINX_EXPR_INFIX
};

enum plinx_path_op : uint32_t {
    PLINX_OP_OR = 1,
    PLINX_OP_AND,
    PLINX_OP_EQ,
    PLINX_OP_NE,
    PLINX_OP_LT,
    PLINX_OP_LE,
    PLINX_OP_GT,
    PLINX_OP_GE,
    PLINX_OP_ADD,
    PLINX_OP_SUB,
    PLINX_OP_MUL,
    PLINX_OP_DIV,
    PLINX_OP_NEG,
    PLINX_OP_NOT
};

struct plinx_path_expr;

struct plinx_path_step {
    uint32_t kind;                  /* plinx_path_step_kind */
    const char *name;               /* key and anchor steps: raw bytes in the expression */
    uint32_t name_len;
    int64_t first;                  /* index steps: the index; slices: the start */
    int64_t second;                 /* slices: the end */
    int64_t third;                  /* slices: the step */
    uint8_t slice_flags;            /* PLINX_SLICE_* */
    const plinx_path_expr *filter;  /* filter steps: the expression's root */
};

struct plinx_path_expr {
    uint32_t kind; /* plinx_path_expr_kind */
    uint32_t op;   /* prefix and infix nodes: plinx_path_op */
    int64_t int_value;
    double float_value;
    bool bool_value;
    const char *text; /* strings: raw bytes between the quotes */
    uint32_t text_len;
    const plinx_path_step *steps; /* "@" paths: the first step */
    uint32_t step_count;
    const plinx_path_expr *left;  /* prefix: the operand; infix: the left side */
    const plinx_path_expr *right; /* infix: the right side */
};

/* One compiled expression: the top-level steps and the pool that filter
 * expressions and their "@" paths are taken from. */
struct plinx_path_compiled {
    plinx_path_step steps[PLINX_PATH_MAX_STEPS];
    uint32_t step_count;
    bool absolute;
    plinx_path_expr exprs[PLINX_PATH_MAX_EXPR_NODES];
    uint32_t expr_count;
    plinx_path_step sub_steps[PLINX_PATH_MAX_SUB_STEPS];
    uint32_t sub_step_count;
    const char *error; /* null, or a fixed message */
    uint32_t error_offset;
};

/* Compiles len bytes of text into *out (which the caller zeroes or not:
 * it is reset here). False with out->error and out->error_offset set when
 * the expression does not compile. The compiled form points into text. */
bool compile(const char *text, size_t len, plinx_path_compiled *out);

} // namespace plinx_query

#endif /* PLINX_PATH_INTERNAL_H */

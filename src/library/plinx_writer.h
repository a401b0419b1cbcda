/*
 * The YAML writer's internals: the writer state over the shared output
 * text, the tests that choose a scalar's style, the scalar and tag
 * writers (plinx_scalar_write.cpp), and the emitter's engine
 * (plinx_emitter.cpp) that stream emission (plinx_stream_emit.cpp) runs
 * once per document. Not part of the public API.
 */
#ifndef PLINX_WRITER_H
#define PLINX_WRITER_H

#include "plinx_internal.h"
#include "plinx_output.h"

namespace plinx_core {

/* The state of one writing run. */
struct plinx_writer {
    out_text out;
    plinx_emit_options opts;
    const plinx_doc *doc; /* every span of the written nodes points into its text */
    uint32_t next_comment; /* the first of the document's comments not yet written */
    /* The dumper's run: scalars keep their source style where it can
     * carry their text, and scalar text is written in ASCII (other
     * characters double-quoted as escapes). */
    bool dump_mode;
};

/* ------------------------------------------------------------ the output */

inline bool writer_fail(plinx_writer *w) {
    w->out.failed = true;
    return false;
}
inline bool buf_append(plinx_writer *w, const char *bytes, size_t n) {
    return out_append(&w->out, bytes, n);
}
inline bool buf_putc(plinx_writer *w, char c) { return out_putc(&w->out, c); }
template <size_t N>
inline bool buf_literal(plinx_writer *w, const char (&s)[N]) {
    return out_append(&w->out, s, N - 1);
}
inline bool write_spaces(plinx_writer *w, uint64_t n) {
    if (n == 1) return out_putc(&w->out, ' ');
    return out_spaces(&w->out, n);
}
/* level x indent spaces; nothing for a level of 0 or less. */
inline bool write_indent(plinx_writer *w, int64_t level) {
    if (level <= 0) return !w->out.failed;
    return write_spaces(w, (uint64_t)level * w->opts.indent);
}
inline char last_byte(const plinx_writer *w) { return out_last(&w->out); }
inline bool at_line_start(const plinx_writer *w) { return w->out.len == 0 || last_byte(w) == '\n'; }
inline bool ends_with_two_breaks(const plinx_writer *w) {
    return w->out.len >= 2 && w->out.buf[w->out.len - 1] == '\n' && w->out.buf[w->out.len - 2] == '\n';
}
inline bool ensure_line_start(plinx_writer *w) {
    if (at_line_start(w)) return !w->out.failed;
    return buf_putc(w, '\n');
}
/* The bytes of a span of the writer's document; fails the run when the
 * span lies outside the text. */
bool write_span(plinx_writer *w, const plinx_span &span);

/* ------------------------------------------------------------------ tags */

/* A node's tag, resolved where the document's %TAG directives declare its
 * handle so that it needs no directive to mean the same tag, in the
 * shortest form that reads back as it. */
bool write_tag(plinx_writer *w, const plinx_span &tag);

/* --------------------------------------------------------------- scalars */

/* A scalar node at a nesting level, in the style its node records where
 * that style can carry its text, else double-quoted: inside a flow
 * collection (in_flow), where it must stay on one line (one_line: flow
 * content and implicit keys), or at the top of the text (root). */
bool write_scalar(plinx_writer *w, const plinx_node *node, int32_t level, bool in_flow,
                  bool one_line, bool root);

/* Whether a scalar's text runs over more than one line when the dumper
 * writes it (block scalars, line breaks in plain or single-quoted text):
 * such a key must be written after "? ". False when it cannot be decoded. */
bool dump_scalar_spans_lines(plinx_writer *w, const plinx_node *node);

/* Line feeds at the end of the text. */
size_t trailing_line_feeds(const char *s, size_t n);

/* ------------------------------------------------------------ the engine */

inline bool is_null_like(const plinx_node *n) { return !n || n->type == 0 || n->type == PLINX_NODE_NULL; }
inline bool has_props(const plinx_doc *doc, const plinx_node *n) {
    return n && (has_anchor(doc, n) || has_tag(doc, n));
}
inline bool is_collection(const plinx_node *n) {
    return n && (n->type == PLINX_NODE_SEQ || n->type == PLINX_NODE_MAP);
}
inline bool is_block_scalar(const plinx_node *n) {
    return n && n->type == PLINX_NODE_SCALAR &&
           (n->style == PLINX_STYLE_LITERAL || n->style == PLINX_STYLE_FOLDED);
}

/* Properties ("&anchor !tag") of a node that has some, without a
 * trailing space; tags declared by %TAG are written resolved. */
void write_present_props(plinx_writer *w, const plinx_node *n);
/* The same for any node; true when it had properties to write. */
bool write_props(plinx_writer *w, const plinx_node *n);
/* The word a null node stands for: its source word ("~", "null", ...)
 * when it came from text, else "null". */
bool write_null_word(plinx_writer *w, const plinx_node *n);

/* An implicit key written from key_start on that is longer than YAML
 * allows (1024 characters) becomes an explicit one: "? " is put in front
 * of it. True when that was done. */
bool promote_long_key(plinx_writer *w, uint64_t key_start);

/* A writer for doc with the options (null: the defaults) and the output
 * budget for that many units. */
void writer_init(plinx_writer *w, const plinx_doc *doc, const plinx_emit_options *opts,
                 uint64_t units);
/* Writes a node and everything below it; `root` when it stands at the top
 * of the text. False when the run failed. */
bool emit_tree(plinx_writer *w, const plinx_node *node, bool root);

/* The dumper (plinx_dumper.cpp): a writer set up for it, a node and its
 * subtree at the top of a document, and one document with its markers
 * (bare_start_ok: the document may begin without "---" there; *ended is
 * set when it was closed with "..."). False when the run failed. */
void dump_writer_init(plinx_writer *w, uint64_t units);
bool dump_tree(plinx_writer *w, const plinx_node *root);
bool dump_document(plinx_writer *w, const plinx_doc *d, bool bare_start_ok, bool *ended);

}  // namespace plinx_core

#endif /* PLINX_WRITER_H */

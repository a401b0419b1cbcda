/*
 * Event listing: a document tree written as the parse events that would
 * produce it, one per line ("+STR", "+DOC ---", "+MAP {}", "=VAL :a",
 * "=ALI *x", ...). This is the notation conformance suites compare
 * parsers by, so scalar values are shown decoded and escaped and tags
 * fully resolved.
 */
#include "plinx_internal.h"
#include "plinx_output.h"

using namespace plinx_core;

namespace {

typedef out_text text_buf;

// Thin wrappers over the output buffer; none reports failure, which the buffer keeps in its
// `failed` flag for the callers that check it.
inline void put(text_buf *b, const char *s, size_t n) { out_append(b, s, n); }
inline void put_str(text_buf *b, const char *s) { out_append(b, s, strlen(s)); }
inline void put_char(text_buf *b, char c) { out_putc(b, c); }

/* ------------------------------------------------------------- writer */

struct writer {
    text_buf out;
    // Set from the low byte of the caller's indent argument; when false, start_line writes nothing
    // and every event starts at column one.
    bool indented;
};

// Depth counts spaces: document events use 1, the root node 2 and each child one more than its
// parent, so a sequence item at the root's level shows as three spaces.
void start_line(writer *w, uint32_t depth) {
    if (w->indented) out_spaces(&w->out, depth);
}

void end_line(writer *w) { put_char(&w->out, '\n'); }

/* ------------------------------------------------------------ escaping */

void put_hex_byte(text_buf *b, unsigned char c) {
    // Backslash, 'x' and two hex digits: write_hex_escape returns 2 + 2 = 4, so the buffer is
    // exactly full.
    char esc[4];
    put(b, esc, write_hex_escape(c, 'x', 2, esc));
}

/* Writes the character cp, whose UTF-8 form is s[0..n), as it appears in
 * a value: the common controls as backslash letters, other printable
 * characters as they are, everything else as an escape. */
void put_value_char(text_buf *b, int32_t cp, const char *s, size_t n) {
    // Backslash is printable but must be doubled, so these cases are checked before the printable
    // test below.
    switch (cp) {
    case 0x00: put(b, "\\0", 2); return;
    case 0x09: put(b, "\\t", 2); return;
    case 0x0A: put(b, "\\n", 2); return;
    case 0x0D: put(b, "\\r", 2); return;
    case 0x5C: put(b, "\\\\", 2); return;
    default: break;
    }
    if (cp >= 0x20 && plinx_is_printable(cp)) {
        put(b, s, n);
        return;
    }
    char esc[10];
    // Only the returned length is appended, so the escape needs no NUL.
    size_t len = plinx_write_escape(cp, esc, sizeof esc);
    put(b, esc, len);
}

// Backslash, controls, DEL and every byte from 0x80 up fall out of the plain runs, so they go
// through decoding and escaping one character at a time.
bool is_plain_ascii(unsigned char c) { return c >= 0x20 && c < 0x7F && c != '\\'; }

/* Every byte of the value is shown, NUL bytes included. */
void put_escaped_value(text_buf *b, const char *s, size_t n) {
    walk_escapable(
        s, n, is_plain_ascii,
        [b](const char *bytes, size_t count) { return out_append(b, bytes, count); },
        [b](int32_t cp, const char *bytes, size_t count) {
            // A byte that starts no valid UTF-8 sequence is shown by value, e.g. a lone 0xFF
            // becomes "\xFF".
            if (cp == PLINX_CP_INVALID)
                put_hex_byte(b, (unsigned char)bytes[0]);
            else
                put_value_char(b, cp, bytes, count);
            // Returning false once the buffer has failed stops the walk early.
            return !b->failed;
        });
}

/* --------------------------------------------------------------- tags */

/* The tag resolved, written straight into the listing. */
void put_resolved_tag(text_buf *b, const plinx_doc *doc, const char *t, size_t n) {
    // Two passes: the call with room 0 only measures, then the same length is reserved and written
    // in place; len is advanced by hand because no NUL is written.
    resolved_tag r = resolve_tag(doc, t, n);
    size_t len = write_resolved_tag(r, nullptr, 0);
    if (!out_reserve(b, len)) return;
    b->len += write_resolved_tag(r, b->buf + b->len, len);
}

void put_properties(text_buf *b, const plinx_doc *doc, const plinx_node *node) {
    // An empty span means the property is absent; when present, the anchor comes before the tag,
    // e.g. " &a <tag:yaml.org,2002:str>".
    plinx_span anchor_span = node_anchor(doc, node), tag_span = node_tag(doc, node);
    const char *anchor = anchor_span.len ? span_text(doc, anchor_span) : nullptr;
    if (anchor) {
        put(b, " &", 2);
        put(b, anchor, anchor_span.len);
    }
    const char *tag = tag_span.len ? span_text(doc, tag_span) : nullptr;
    if (tag) {
        put(b, " <", 2);
        put_resolved_tag(b, doc, tag, tag_span.len);
        put_char(b, '>');
    }
}

/* -------------------------------------------------------- node events */

char style_indicator(uint32_t style) {
    static const char indicators[] = "'\"|>";
    // Styles 1 to 4 index the string, e.g. 3 gives '|'; every other style is shown as plain ':'.
    if (style >= 1 && style <= 4) return indicators[style - 1];
    return ':';
}

/* The scalar's value, decoded where the source form is not the value. */
bool put_scalar_value(text_buf *b, const plinx_doc *doc, const plinx_node *node) {
    scalar_text text;
    scalar_text_result got = get_scalar_text(doc, node, &text);
    // Marking the buffer failed makes write_tree stop at its next check.
    if (got == SCALAR_TEXT_NO_MEMORY) {
        b->failed = true;
        return false;
    }
    // A value span outside the text writes nothing after the indicator; the line is still ended.
    if (got == SCALAR_TEXT_OK) put_escaped_value(b, text.s, text.n);
    release_scalar_text(&text);
    return true;
}

void write_leaf(writer *w, const plinx_doc *doc, const plinx_node *node, uint32_t depth) {
    text_buf *b = &w->out;
    // An empty child slot is written as an empty plain value without properties.
    if (!node) {
        start_line(w, depth);
        put_str(b, "=VAL :");
        end_line(w);
        return;
    }
    switch (node->type) {
    // A null node is an empty plain value that can still carry an anchor and a tag.
    case PLINX_NODE_NULL:
        start_line(w, depth);
        put_str(b, "=VAL");
        put_properties(b, doc, node);
        put_str(b, " :");
        end_line(w);
        return;
    case PLINX_NODE_SCALAR:
        start_line(w, depth);
        put_str(b, "=VAL");
        put_properties(b, doc, node);
        put_char(b, ' ');
        put_char(b, style_indicator(node->style));
        put_scalar_value(b, doc, node);
        end_line(w);
        return;
    case PLINX_NODE_ALIAS: {
        start_line(w, depth);
        put_str(b, "=ALI *");
        plinx_span anchor = node_anchor(doc, node);
        // When the anchor span lies outside the text, the name is null and the line reads just
        // "=ALI *".
        const char *name = span_text(doc, anchor);
        if (name) put(b, name, anchor.len);
        end_line(w);
        return;
    }
    // Collections never come here: write_tree sends only nodes that are neither sequence nor
    // mapping.
    default: return; /* other types have no event */
    }
}

void write_collection_start(writer *w, const plinx_doc *doc, const plinx_node *node,
                            uint32_t depth) {
    bool seq = node->type == PLINX_NODE_SEQ;
    start_line(w, depth);
    put_str(&w->out, seq ? "+SEQ" : "+MAP");
    // The flow marker comes before the properties, e.g. "+MAP {} &a".
    if (node->style == PLINX_COLL_FLOW) put_str(&w->out, seq ? " []" : " {}");
    put_properties(&w->out, doc, node);
    end_line(w);
}

void write_collection_end(writer *w, const plinx_node *node, uint32_t depth) {
    start_line(w, depth);
    put_str(&w->out, node->type == PLINX_NODE_SEQ ? "-SEQ" : "-MAP");
    end_line(w);
}

/* ---------------------------------------------------------- tree walk */

enum walk_state : uint8_t {
    EXAMINE,
    SEQ_OPEN,
    SEQ_NEXT,
    SEQ_CLOSE,
    MAP_OPEN,
    MAP_KEY,
    MAP_VALUE,
    MAP_CLOSE
};

// For sequences index counts items done; for mappings it counts pairs done, key and value both.
struct frame {
    const plinx_node *node;
    uint32_t index;
    walk_state state;
    uint32_t depth;
};

typedef work_stack<frame> frame_stack;

bool push_frame(frame_stack *st, const plinx_node *node, uint32_t depth) {
    // Every node starts in EXAMINE with index 0.
    return st->push(frame{node, 0, EXAMINE, depth});
}

/* The i-th child slot of a collection (mappings: key, value, key, ...). */
const plinx_node *child_at(const plinx_node *node, uint64_t slot) {
    // A collection without a children array yields null slots, written as empty values.
    return node->children ? node->children[slot] : nullptr;
}

/* Walks the tree with a heap stack, so deep nesting costs no machine
 * stack. Returns false when memory ran out. */
bool write_tree(writer *w, const plinx_doc *doc, const plinx_node *root) {
    // The root sits at depth 2, one below the "+DOC" line at depth 1.
    frame_stack st = {};
    bool ok = push_frame(&st, root, 2);
    while (ok && !st.empty() && !w->out.failed) {
        // Taken again each turn: a push may grow the stack and move its items, so f is stale after
        // any push_frame.
        frame *f = &st.top();
        const plinx_node *n = f->node;
        switch (f->state) {
        case EXAMINE:
            if (n && n->type == PLINX_NODE_SEQ)
                f->state = SEQ_OPEN;
            else if (n && n->type == PLINX_NODE_MAP)
                f->state = MAP_OPEN;
            else {
                write_leaf(w, doc, n, f->depth);
                st.pop();
            }
            break;
        case SEQ_OPEN:
        case MAP_OPEN:
            write_collection_start(w, doc, n, f->depth);
            f->state = f->state == SEQ_OPEN ? SEQ_NEXT : MAP_KEY;
            break;
        case SEQ_NEXT:
            // count is the number of items here; for mappings below it is the number of pairs.
            if (f->index >= n->count) {
                f->state = SEQ_CLOSE;
            } else {
                uint32_t depth = f->depth + 1;
                // The index is advanced and the child read before the push, because f must not be
                // used after it.
                const plinx_node *child = child_at(n, f->index++);
                ok = push_frame(&st, child, depth);
            }
            break;
        case MAP_KEY:
            if (f->index >= n->count) {
                f->state = MAP_CLOSE;
            } else {
                uint32_t depth = f->depth + 1;
                // Keys sit at even slots and values at odd ones: with count 2 the keys are slots 0
                // and 2 and the values 1 and 3.
                const plinx_node *key = child_at(n, 2 * (uint64_t)f->index);
                // The state changes before the push so that the frame resumes with the value once
                // the key's subtree is popped.
                f->state = MAP_VALUE;
                ok = push_frame(&st, key, depth);
            }
            break;
        case MAP_VALUE: {
            uint32_t depth = f->depth + 1;
            const plinx_node *value = child_at(n, 2 * (uint64_t)f->index + 1);
            // The pair is counted here, after its value is chosen and before the push, for the
            // same reason as above.
            f->index++;
            f->state = MAP_KEY;
            ok = push_frame(&st, value, depth);
            break;
        }
        case SEQ_CLOSE:
        case MAP_CLOSE:
            write_collection_end(w, n, f->depth);
            st.pop();
            break;
        }
    }
    // Released on every exit, including after a failed push.
    st.release();
    return ok && !w->out.failed;
}

bool write_document(writer *w, const plinx_doc *doc) {
    start_line(w, 1);
    // "---" and "..." appear only when the document wrote its markers explicitly.
    put_str(&w->out, (doc->flags & PLINX_DOC_EXPLICIT_START) ? "+DOC ---" : "+DOC");
    end_line(w);
    if (!write_tree(w, doc, doc->root)) return false;
    start_line(w, 1);
    put_str(&w->out, (doc->flags & PLINX_DOC_EXPLICIT_END) ? "-DOC ..." : "-DOC");
    end_line(w);
    return !w->out.failed;
}

void writer_open(writer *w, int indent, uint64_t units) {
    out_init(&w->out, output_budget(units, 1));
    // Only the low byte of indent decides; e.g. 256 gives unindented output.
    w->indented = (indent & 0xFF) != 0;
    put_str(&w->out, "+STR\n");
}

char *writer_finish(writer *w, bool ok, size_t *len) {
    // Indented output ends without a final newline; unindented output ends with one.
    if (w->indented)
        put_str(&w->out, "-STR");
    else
        put_str(&w->out, "-STR\n");
    // A failure in the document walk is passed to out_finish through the buffer's flag.
    if (!ok) w->out.failed = true;
    return out_finish(&w->out, len);
}

} // namespace

extern "C" {

char *plinx_events(const plinx_doc *doc, int indent, size_t *len) {
    // A null document gives null without touching len.
    if (!doc) return nullptr;
    writer w;
    writer_open(&w, indent, doc_units(doc));
    bool ok = write_document(&w, doc);
    return writer_finish(&w, ok, len);
}

char *plinx_stream_events(const plinx_stream *stream, int indent, size_t *len) {
    if (!stream) return nullptr;
    writer w;
    writer_open(&w, indent, stream_units(stream));
    bool ok = true;
    // Null document entries are skipped, a missing docs array gives just "+STR" and "-STR", and
    // the first failed document ends the loop.
    for (uint32_t i = 0; ok && stream->docs && i < stream->count; i++)
        if (stream->docs[i]) ok = write_document(&w, stream->docs[i]);
    return writer_finish(&w, ok, len);
}

} // extern "C"

/*
 * The dumper: writes a parsed document back as YAML with the presentation
 * the reader recorded (scalar styles, anchors, tags, document markers), in
 * block layout with compact forms: the first pair of a mapping and the
 * first item of a sequence continue the line of the "- ", "? " or ": "
 * that holds them, and a sequence under a key stands at the key's column.
 *
 * Every node is written at a level: the column of its entries (or of its
 * block scalar's content) is level x 2. The tree is walked with an
 * explicit stack, complex keys included, so nesting costs heap, not
 * machine stack.
 *
 * The guiding rule of every layout choice is that the text must read back
 * as the same nodes with the same scalar styles.
 */
#include "plinx_writer.h"

using namespace plinx_core;

namespace {

const uint8_t kDumpIndent = 2;

enum dump_state : uint8_t {
    DS_NODE,           /* write the node */
    DS_SEQ_ITEM,       /* block sequence: next item */
    DS_MAP_KEY,        /* block mapping: next key */
    DS_MAP_VALUE,      /* block mapping: the value after an implicit key */
    DS_EXPLICIT_VALUE  /* block mapping: the ":" line after a "? " key */
};

enum dump_flags : uint8_t {
    DF_INLINE = 0x01,       /* right after "- ", "? " or ": " at the node's column */
    DF_KEY = 0x02,          /* an implicit key: one line */
    DF_ROOT = 0x04,         /* the root of the document */
    DF_FIRST_INLINE = 0x08  /* collection: the first entry continues the line */
};

struct dump_frame {
    const plinx_node *node;
    uint64_t key_start; /* maps: where the current implicit key's text begins */
    uint32_t index;
    uint8_t state;
    uint8_t flags;
    int32_t level;
};

typedef work_stack<dump_frame> dump_stack;

bool push_node(plinx_writer *w, dump_stack *st, const plinx_node *node, int32_t level,
               uint8_t flags) {
    if (w->out.failed) return false;
    dump_frame f = {node, 0, 0, DS_NODE, flags, level};
    return st->push(f) || writer_fail(w);
}

/* A node that reads back from nothing at its place: no node, a null
 * without properties or source word, a parsed empty plain scalar without
 * properties. */
bool writes_nothing(const plinx_writer *w, const plinx_node *n) {
    if (!n || n->type == 0) return true;
    if (has_props(w->doc, n)) return false;
    if (n->type == PLINX_NODE_NULL) return n->value.len == 0 || w->doc->mode != PLINX_DOC_PARSED;
    return n->type == PLINX_NODE_SCALAR && n->style == PLINX_STYLE_PLAIN && n->value.len == 0 &&
           w->doc->mode == PLINX_DOC_PARSED;
}

/* A node whose properties are all it writes: the colon after it as a key
 * needs a space, or it would join the anchor or tag. */
bool writes_props_only(const plinx_writer *w, const plinx_node *n) {
    if (!n || !has_props(w->doc, n)) return false;
    if (n->type == PLINX_NODE_NULL) return n->value.len == 0 || w->doc->mode != PLINX_DOC_PARSED;
    return n->type == PLINX_NODE_SCALAR && n->style == PLINX_STYLE_PLAIN && n->value.len == 0;
}

/* Keys that cannot stand as implicit keys: collections, text over several
 * lines, and the empty key. */
bool needs_explicit_key(plinx_writer *w, const plinx_node *key) {
    if (writes_nothing(w, key)) return true;
    if (is_collection(key)) return true;
    return dump_scalar_spans_lines(w, key);
}

bool is_non_empty_collection(const plinx_node *n) { return is_collection(n) && n->count > 0; }

/* A plain scalar that begins like a document marker: at the start of a
 * line it would be read as one, so it is moved off the line start (after
 * "--- " or "? ") rather than quoted. */
bool looks_like_marker(plinx_writer *w, const plinx_node *n) {
    if (!n || n->type != PLINX_NODE_SCALAR || n->style != PLINX_STYLE_PLAIN || n->value.len < 3)
        return false;
    const char *s = span_text(w->doc, n->value);
    if (!s || !((s[0] == '-' || s[0] == '.') && s[1] == s[0] && s[2] == s[0])) return false;
    if (!(n->value.len == 3 || is_blank(s[3]) || is_break(s[3]))) return false;
    /* quoted text needs no such move */
    return dump_scalar_is_plain(w, n);
}

void write_collection_start(plinx_writer *w, dump_stack *st) {
    dump_frame &f = st->top();
    const plinx_node *n = f.node;
    bool seq = n->type == PLINX_NODE_SEQ;
    if (n->count == 0) {
        if (write_props(w, n)) buf_putc(w, ' ');
        buf_append(w, seq ? "[]" : "{}", 2);
        st->pop();
        return;
    }
    bool props = has_props(w->doc, n);
    if (props) {
        if (!at_line_start(w) && last_byte(w) != ' ') buf_putc(w, ' ');
        write_present_props(w, n);
    }
    f.flags = (f.flags & DF_INLINE) && !props ? DF_FIRST_INLINE : 0;
    f.index = 0;
    f.state = seq ? DS_SEQ_ITEM : DS_MAP_KEY;
}

void write_node(plinx_writer *w, dump_stack *st) {
    dump_frame &f = st->top();
    const plinx_node *n = f.node;
    if (!n || n->type == 0) {
        buf_literal(w, "null");
        st->pop();
        return;
    }
    switch (n->type) {
    case PLINX_NODE_NULL: {
        bool props = write_props(w, n);
        if (n->value.len > 0 && w->doc->mode == PLINX_DOC_PARSED) {
            if (props) buf_putc(w, ' ');
            write_null_word(w, n);
        } else if (!props) {
            buf_literal(w, "null");
        }
        break;
    }
    case PLINX_NODE_SCALAR: {
        bool props = write_props(w, n);
        if (props && !(n->style == PLINX_STYLE_PLAIN && n->value.len == 0)) buf_putc(w, ' ');
        write_scalar(w, n, f.level, false, (f.flags & DF_KEY) != 0, (f.flags & DF_ROOT) != 0);
        break;
    }
    case PLINX_NODE_ALIAS:
        buf_putc(w, '*');
        write_span(w, node_anchor(w->doc, n));
        break;
    case PLINX_NODE_SEQ:
    case PLINX_NODE_MAP:
        write_collection_start(w, st);
        return;
    default:
        break;
    }
    st->pop();
}

/* A block entry starts on a line of its own at the level's column, unless
 * it is the first one of a collection that continues the line. After a
 * block scalar that kept its line breaks the output is at a line start
 * already, and no further line feed may be added. */
void begin_entry(plinx_writer *w, const dump_frame &f) {
    if (f.index == 0 && (f.flags & DF_FIRST_INLINE)) return;
    ensure_line_start(w);
    write_indent(w, f.level);
}


/* An indicator ("-", "?" or ":") and the child written after it on the
 * same line; a child that writes nothing leaves the indicator alone. The
 * push comes last: it may move the frames of the stack. */
void write_after_indicator(plinx_writer *w, dump_stack *st, char indicator, const plinx_node *child,
                           int32_t level) {
    bool nothing = writes_nothing(w, child);
    buf_putc(w, indicator);
    if (nothing) return;
    buf_putc(w, ' ');
    push_node(w, st, child, level + 1, DF_INLINE);
}
void write_seq_item(plinx_writer *w, dump_stack *st) {
    dump_frame &f = st->top();
    const plinx_node *n = f.node;
    if (f.index >= n->count) {
        st->pop();
        return;
    }
    begin_entry(w, f);
    const plinx_node *item = n->children[f.index++];
    int32_t level = f.level;
    write_after_indicator(w, st, '-', item, level);
}

void write_map_key(plinx_writer *w, dump_stack *st) {
    dump_frame &f = st->top();
    const plinx_node *n = f.node;
    if (f.index >= n->count) {
        st->pop();
        return;
    }
    begin_entry(w, f);
    const plinx_node *key = n->children[2 * (uint64_t)f.index];
    int32_t level = f.level;
    if (needs_explicit_key(w, key) || (at_line_start(w) && looks_like_marker(w, key))) {
        f.state = DS_EXPLICIT_VALUE;
        write_after_indicator(w, st, '?', key, level);
        return;
    }
    f.key_start = w->out.len;
    f.state = DS_MAP_VALUE;
    push_node(w, st, key, level + 1, DF_KEY);
}

/* The value of the current pair, after its ":" line's indentation. */
void write_explicit_value(plinx_writer *w, dump_stack *st) {
    dump_frame &f = st->top();
    ensure_line_start(w);
    write_indent(w, f.level);
    const plinx_node *value = f.node->children[2 * (uint64_t)f.index + 1];
    int32_t level = f.level;
    f.index++;
    f.state = DS_MAP_KEY;
    write_after_indicator(w, st, ':', value, level);
}

void write_map_value(plinx_writer *w, dump_stack *st) {
    dump_frame &f = st->top();
    if (promote_long_key(w, f.key_start)) {
        write_explicit_value(w, st);
        return;
    }
    const plinx_node *key = f.node->children[2 * (uint64_t)f.index];
    const plinx_node *value = f.node->children[2 * (uint64_t)f.index + 1];
    int32_t level = f.level;
    f.index++;
    f.state = DS_MAP_KEY;
    /* an alias name or a property would take the colon into it */
    bool spaced = (key && key->type == PLINX_NODE_ALIAS) || writes_props_only(w, key);
    buf_append(w, spaced ? " :" : ":", spaced ? 2 : 1);
    if (writes_nothing(w, value)) return;
    if (is_non_empty_collection(value)) {
        /* a block sequence under a key may stand at the key's column */
        push_node(w, st, value, value->type == PLINX_NODE_SEQ ? level : level + 1, 0);
        return;
    }
    buf_putc(w, ' ');
    push_node(w, st, value, level + 1, 0);
}

} // namespace

namespace plinx_core {

/* The node and everything below it, at level 0 at the top of a document. */
bool dump_tree(plinx_writer *w, const plinx_node *root) {
    dump_stack st = {};
    push_node(w, &st, root, 0, DF_ROOT);
    while (!st.empty() && !w->out.failed) {
        switch (st.top().state) {
        case DS_NODE: write_node(w, &st); break;
        case DS_SEQ_ITEM: write_seq_item(w, &st); break;
        case DS_MAP_KEY: write_map_key(w, &st); break;
        case DS_MAP_VALUE: write_map_value(w, &st); break;
        case DS_EXPLICIT_VALUE: write_explicit_value(w, &st); break;
        default: writer_fail(w); break;
        }
    }
    st.release();
    return !w->out.failed;
}

/* One document with its markers. `bare_start_ok` says whether a document
 * may begin without "---" here: at the start of the text or after "...".
 * Sets *ended when the document was closed with "...". */
bool dump_document(plinx_writer *w, const plinx_doc *d, bool bare_start_ok, bool *ended) {
    const plinx_doc *saved = w->doc;
    w->doc = d;
    const plinx_node *root = d->root;
    bool empty = writes_nothing(w, root);
    bool marker = (d->flags & (PLINX_DOC_EXPLICIT_START | PLINX_DOC_HAS_DIRECTIVES)) ||
                  !bare_start_ok || !root || (empty && d->mode == PLINX_DOC_PARSED) ||
                  looks_like_marker(w, root);
    if (marker) {
        buf_literal(w, "---");
        if (!empty) buf_putc(w, is_non_empty_collection(root) && !has_props(d, root) ? '\n' : ' ');
    }
    if (!empty)
        dump_tree(w, root);
    else if (!marker)
        buf_literal(w, "null"); /* a built null: the text may not be empty */
    *ended = false;
    if (d->flags & PLINX_DOC_EXPLICIT_END) {
        ensure_line_start(w);
        buf_literal(w, "...\n");
        *ended = true;
    }
    w->doc = saved;
    return !w->out.failed;
}

void dump_writer_init(plinx_writer *w, uint64_t units) {
    plinx_emit_options opts = {};
    opts.indent = kDumpIndent;
    opts.width = 80;
    writer_init(w, nullptr, &opts, units);
    w->dump_mode = true;
}

} // namespace plinx_core

extern "C" char *plinx_dump(const plinx_doc *doc, size_t *len) {
    if (!doc) return nullptr;
    plinx_writer w;
    dump_writer_init(&w, doc_units(doc));
    bool ended;
    dump_document(&w, doc, true, &ended);
    return out_finish(&w.out, len);
}

extern "C" char *plinx_stream_dump(const plinx_stream *stream, size_t *len) {
    if (!stream) return nullptr;
    plinx_writer w;
    dump_writer_init(&w, stream_units(stream));
    bool ended = true; /* the start of the text is as good as after "..." */
    uint32_t count = stream->docs ? stream->count : 0;
    for (uint32_t i = 0; i < count && !w.out.failed; i++) {
        const plinx_doc *d = stream->docs[i];
        if (!d) continue;
        dump_document(&w, d, ended, &ended);
        ensure_line_start(&w);
    }
    return out_finish(&w.out, len);
}

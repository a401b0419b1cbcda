/*
 * The emitter: writes a document tree as YAML in a regular block layout,
 * with flow collections only where the options or the node styles ask for
 * them, plain scalars unless the plain test objects, and the other scalars
 * in their recorded style where it can carry their text. It walks the tree
 * with an explicit stack, so deep nesting costs heap, not machine stack.
 *
 * The guiding rule of every layout choice is that the text must read back
 * as the same document.
 */
#include "plinx_writer.h"

namespace plinx_core {

namespace {

enum emit_state : uint8_t {
    ST_NODE = 0,
    ST_FLOW_SEQ = 1,
    ST_FLOW_MAP_KEY = 3,
    ST_FLOW_MAP_VALUE = 4,
    ST_BLOCK_SEQ = 6,
    ST_BLOCK_SEQ_AFTER = 7,
    ST_BLOCK_MAP_KEY = 8,
    ST_BLOCK_MAP_EXPLICIT_VALUE = 9,
    ST_BLOCK_MAP_VALUE = 10,
    ST_BLOCK_MAP_AFTER = 11
};

enum emit_flags : uint8_t {
    FL_FLOW = 0x01,          /* inside a flow collection */
    FL_KEY = 0x02,           /* an implicit key: must stay on one line */
    FL_ROOT = 0x04,          /* the node written at the top of the text */
    FL_COMPACT = 0x08,       /* the first entry continues the current line */
    FL_SPACE_BEFORE = 0x10   /* the pair's key needs a space before ":" */
};

struct plinx_emit_frame {
    const plinx_node *node;
    uint64_t key_start; /* maps: where the current key's text begins */
    uint32_t index;
    uint8_t state;
    uint8_t flags;
    int32_t level;
};

typedef work_stack<plinx_emit_frame> emit_stack;

inline bool stack_push(plinx_writer *w, emit_stack *st, const plinx_node *node, int32_t level,
                       uint8_t flags) {
    if (w->out.failed) return false;
    plinx_emit_frame f = {node, 0, 0, ST_NODE, flags, level};
    return st->push(f) || writer_fail(w);
}

/* Whether a collection is written in flow style. Empty collections always
 * are ("[]", "{}"): written as nothing they would read back as null. Inside
 * a flow collection everything is flow: block layout cannot stand there. */
bool writes_flow(const plinx_writer *w, const plinx_node *n, bool in_flow) {
    if (in_flow || n->count == 0) return true;
    if (w->opts.flow_style == PLINX_EMIT_FLOW) return true;
    return n->style == PLINX_COLL_FLOW && w->opts.keep_flow;
}

bool is_block_collection(const plinx_writer *w, const plinx_node *n, bool in_flow) {
    return is_collection(n) && !writes_flow(w, n, in_flow);
}

/* ----------------------------------------------------------------------
 * Comments
 * ---------------------------------------------------------------------- */

bool comments_on(const plinx_writer *w) {
    const plinx_doc *d = w->doc;
    return w->opts.keep_comments && d && d->comments && d->comments->count > 0 && d->text;
}

/* Comments that stand on lines before `line`, each on a line of its own at
 * the given level. True when any was written. */
bool write_leading_comments(plinx_writer *w, uint32_t line, int32_t level) {
    if (!comments_on(w) || line == 0) return false;
    const plinx_comment_list *list = w->doc->comments;
    bool wrote = false;
    while (w->next_comment < list->count && list->items[w->next_comment].line < line) {
        ensure_line_start(w);
        write_indent(w, level);
        write_span(w, list->items[w->next_comment]);
        w->next_comment++;
        wrote = true;
    }
    return wrote;
}

/* The source line where a node's text begins: for a block collection,
 * that of its first entry (block collections have no position of their
 * own). Comments before it are written before the entry that holds it. */
uint32_t first_line(const plinx_writer *w, const plinx_node *n) {
    /* the walk costs the nesting depth at every entry: take it only when a
     * comment waits to be written */
    if (!comments_on(w) || w->next_comment >= w->doc->comments->count) return 0;
    while (is_block_collection(w, n, false) && n->children) n = n->children[0];
    return is_null_like(n) ? 0 : n->value.line;
}

/* A comment on the last line of a scalar follows it on that line. Block
 * scalars take none: a comment after their last line would read back as
 * content, so it waits and comes out before whatever follows. */
void write_trailing_comment(plinx_writer *w, const plinx_node *node) {
    if (!comments_on(w) || !node || node->type != PLINX_NODE_SCALAR || is_block_scalar(node))
        return;
    const plinx_comment_list *list = w->doc->comments;
    const uint32_t end_line = node_span(w->doc, node).end_line;
    while (w->next_comment < list->count) {
        const plinx_span &c = list->items[w->next_comment];
        if (c.line < end_line) {
            w->next_comment++;
            continue;
        }
        if (c.line == end_line) {
            buf_append(w, "  ", 2);
            write_span(w, c);
            w->next_comment++;
        }
        return;
    }
}

/* ----------------------------------------------------------------------
 * The engine
 * ---------------------------------------------------------------------- */

uint64_t dash_pad(const plinx_writer *w) { return w->opts.indent > 1 ? w->opts.indent - 1 : 1; }

/* Writes "-" or "?" (or ":" of an explicit value) and pushes the node that
 * follows it at level + 1. A block mapping continues the line when the
 * indicator and its padding reach exactly the next level's column; a
 * block sequence, and any block collection with properties, starts on the
 * next line. */
bool push_after_indicator(plinx_writer *w, emit_stack *st, char indicator,
                          const plinx_node *child, int32_t level, bool compact_seq) {
    buf_putc(w, indicator);
    if (is_block_collection(w, child, false) && !has_props(w->doc, child)) {
        bool compact = w->opts.indent > 1 &&
                       (child->type == PLINX_NODE_MAP || compact_seq);
        if (compact) write_spaces(w, dash_pad(w));
        return stack_push(w, st, child, level + 1, compact ? FL_COMPACT : 0);
    }
    write_spaces(w, dash_pad(w));
    return stack_push(w, st, child, level + 1, 0);
}

/* Start of a block entry: on a line of its own at the level's column,
 * unless it is the first entry of a collection that continues the line. */
inline void begin_block_entry(plinx_writer *w, plinx_emit_frame &f, bool wrote_comments) {
    if (f.index == 0 && (f.flags & FL_COMPACT) && !wrote_comments) return;
    ensure_line_start(w);
    write_indent(w, f.level);
}

/* A parsed plain scalar without text: a null, also when the reader kept
 * it as a scalar ("{a: }"), or under a tag the empty content of that tag
 * ("!!str" is an empty string). */
bool is_empty_plain(const plinx_writer *w, const plinx_node *n) {
    return w->doc->mode == PLINX_DOC_PARSED && n->value.len == 0 &&
           (n->type == PLINX_NODE_NULL || (n->type == PLINX_NODE_SCALAR && n->style == PLINX_STYLE_PLAIN));
}

void emit_node_start(plinx_writer *w, emit_stack *st) {
    plinx_emit_frame &f = st->top();
    const plinx_node *n = f.node;
    if (n && is_empty_plain(w, n)) {
        /* Its properties alone read back as the same node; a word after a
         * tag would become its content ("!!str null" is the text null). */
        if (!write_props(w, n)) buf_literal(w, "null");
        st->pop();
        return;
    }
    if (is_null_like(n)) {
        if (write_props(w, n)) buf_putc(w, ' ');
        write_null_word(w, n);
        st->pop();
        return;
    }
    switch (n->type) {
    case PLINX_NODE_SCALAR:
        if (write_props(w, n)) buf_putc(w, ' ');
        write_scalar(w, n, f.level, f.flags & FL_FLOW, f.flags & (FL_FLOW | FL_KEY), f.flags & FL_ROOT);
        st->pop();
        return;
    case PLINX_NODE_ALIAS:
        buf_putc(w, '*');
        write_span(w, node_anchor(w->doc, n));
        st->pop();
        return;
    case PLINX_NODE_SEQ:
    case PLINX_NODE_MAP:
        break;
    default:
        st->pop();
        return;
    }
    bool seq = n->type == PLINX_NODE_SEQ;
    bool in_flow = f.flags & FL_FLOW;
    if (writes_flow(w, n, in_flow)) {
        if (write_props(w, n)) buf_putc(w, ' ');
        buf_putc(w, seq ? '[' : '{');
        f.flags = (uint8_t)((f.flags & ~(FL_KEY | FL_COMPACT)) | FL_FLOW);
        f.state = seq ? ST_FLOW_SEQ : ST_FLOW_MAP_KEY;
        return;
    }
    if (has_props(w->doc, n)) {
        if (!at_line_start(w) && last_byte(w) != ' ') buf_putc(w, ' ');
        write_props(w, n);
        f.flags = (uint8_t)(f.flags & ~FL_COMPACT);
    }
    f.state = seq ? ST_BLOCK_SEQ : ST_BLOCK_MAP_KEY;
}

void emit_flow_seq(plinx_writer *w, emit_stack *st) {
    plinx_emit_frame &f = st->top();
    const plinx_node *n = f.node;
    if (f.index >= n->count) {
        buf_putc(w, ']');
        st->pop();
        return;
    }
    if (f.index > 0) buf_append(w, ", ", 2);
    const plinx_node *item = n->children[f.index++];
    int32_t level = f.level;
    stack_push(w, st, item, level, FL_FLOW);
}

/* Keys: a null key writes its properties (and source word) or nothing; an
 * alias or a properties-only key needs a space before the colon, or the
 * colon would join the name. */
bool write_simple_key_prefix(plinx_writer *w, plinx_emit_frame &f, const plinx_node *key) {
    f.flags = (uint8_t)(f.flags & ~FL_SPACE_BEFORE);
    if (is_null_like(key)) {
        bool props = write_props(w, key);
        bool word = key && w->doc->mode == PLINX_DOC_PARSED && key->value.len > 0;
        if (word) {
            if (props) buf_putc(w, ' ');
            write_null_word(w, key);
        } else if (props) {
            f.flags |= FL_SPACE_BEFORE;
        }
        return true;
    }
    if (key->type == PLINX_NODE_ALIAS) f.flags |= FL_SPACE_BEFORE;
    return false;
}

void emit_flow_map_key(plinx_writer *w, emit_stack *st) {
    plinx_emit_frame &f = st->top();
    const plinx_node *n = f.node;
    if (f.index >= n->count) {
        buf_putc(w, '}');
        st->pop();
        return;
    }
    if (f.index > 0) buf_append(w, ", ", 2);
    f.key_start = w->out.len;
    f.state = ST_FLOW_MAP_VALUE;
    const plinx_node *key = n->children[2 * (uint64_t)f.index];
    int32_t level = f.level;
    if (!write_simple_key_prefix(w, f, key)) stack_push(w, st, key, level, FL_FLOW | FL_KEY);
}

void emit_flow_map_value(plinx_writer *w, emit_stack *st) {
    plinx_emit_frame &f = st->top();
    const plinx_node *value = f.node->children[2 * (uint64_t)f.index + 1];
    promote_long_key(w, f.key_start);
    buf_append(w, (f.flags & FL_SPACE_BEFORE) ? " : " : ": ", (f.flags & FL_SPACE_BEFORE) ? 3 : 2);
    f.index++;
    f.state = ST_FLOW_MAP_KEY;
    int32_t level = f.level;
    stack_push(w, st, value, level, FL_FLOW);
}

void emit_block_seq(plinx_writer *w, emit_stack *st) {
    plinx_emit_frame &f = st->top();
    const plinx_node *n = f.node;
    if (f.index >= n->count) {
        st->pop();
        return;
    }
    const plinx_node *item = n->children[f.index];
    bool comments = write_leading_comments(w, first_line(w, item), f.level);
    begin_block_entry(w, f, comments);
    f.state = ST_BLOCK_SEQ_AFTER;
    int32_t level = f.level;
    push_after_indicator(w, st, '-', item, level, false);
}

void emit_block_seq_after(plinx_writer *w, emit_stack *st) {
    plinx_emit_frame &f = st->top();
    write_trailing_comment(w, f.node->children[f.index]);
    f.index++;
    f.state = ST_BLOCK_SEQ;
}

void emit_block_map_key(plinx_writer *w, emit_stack *st) {
    plinx_emit_frame &f = st->top();
    const plinx_node *n = f.node;
    if (f.index >= n->count) {
        st->pop();
        return;
    }
    const plinx_node *key = n->children[2 * (uint64_t)f.index];
    bool comments = write_leading_comments(w, first_line(w, key), f.level);
    begin_block_entry(w, f, comments);
    int32_t level = f.level;
    if (is_collection(key)) {
        f.state = ST_BLOCK_MAP_EXPLICIT_VALUE;
        push_after_indicator(w, st, '?', key, level, true);
        return;
    }
    f.key_start = w->out.len;
    f.state = ST_BLOCK_MAP_VALUE;
    if (!write_simple_key_prefix(w, f, key)) stack_push(w, st, key, level, FL_KEY);
}

/* The value of a pair once its key is written, after ":" (implicit) or at
 * the start of the ":" line (explicit). */
void emit_pair_value(plinx_writer *w, emit_stack *st, bool explicit_key) {
    plinx_emit_frame &f = st->top();
    const plinx_node *value = f.node->children[2 * (uint64_t)f.index + 1];
    int32_t level = f.level;
    f.state = ST_BLOCK_MAP_AFTER;
    if (is_null_like(value) && !has_props(w->doc, value)) {
        buf_putc(w, ':');
        return;
    }
    if (explicit_key && is_block_collection(w, value, false) && !has_props(w->doc, value)) {
        push_after_indicator(w, st, ':', value, level, true);
        return;
    }
    if (is_block_collection(w, value, false)) {
        /* a block sequence under a key stands at the key's column */
        buf_putc(w, ':');
        bool seq = value->type == PLINX_NODE_SEQ;
        stack_push(w, st, value, seq && !explicit_key ? level : level + 1, 0);
        return;
    }
    buf_putc(w, ':');
    write_spaces(w, explicit_key ? dash_pad(w) : 1);
    stack_push(w, st, value, level + 1, 0);
}

void emit_block_map_value(plinx_writer *w, emit_stack *st) {
    plinx_emit_frame &f = st->top();
    if (promote_long_key(w, f.key_start)) {
        ensure_line_start(w);
        write_indent(w, f.level);
        emit_pair_value(w, st, true);
        return;
    }
    if (f.flags & FL_SPACE_BEFORE) buf_putc(w, ' ');
    emit_pair_value(w, st, false);
}

void emit_block_map_explicit_value(plinx_writer *w, emit_stack *st) {
    plinx_emit_frame &f = st->top();
    ensure_line_start(w);
    write_indent(w, f.level);
    emit_pair_value(w, st, true);
}

void emit_block_map_after(plinx_writer *w, emit_stack *st) {
    plinx_emit_frame &f = st->top();
    write_trailing_comment(w, f.node->children[2 * (uint64_t)f.index + 1]);
    f.index++;
    f.state = ST_BLOCK_MAP_KEY;
}

} // namespace

/* Properties ("&anchor !tag") of a node that has some. Tags declared by
 * %TAG are written resolved. */
void write_present_props(plinx_writer *w, const plinx_node *n) {
    plinx_span anchor = node_anchor(w->doc, n), tag = node_tag(w->doc, n);
    if (anchor.len > 0) {
        buf_putc(w, '&');
        write_span(w, anchor);
    }
    if (tag.len > 0) {
        if (anchor.len > 0) buf_putc(w, ' ');
        write_tag(w, tag);
    }
}

/* Properties without a trailing space; true when any was written. Most
 * nodes have none, which costs no call. */
bool write_props(plinx_writer *w, const plinx_node *n) {
    if (!has_props(w->doc, n)) return false;
    write_present_props(w, n);
    return true;
}

/* The word a null node stands for: its source word ("~", "null", ...) when
 * it came from text, else "null". */
bool write_null_word(plinx_writer *w, const plinx_node *n) {
    if (n && w->doc && w->doc->mode == PLINX_DOC_PARSED && n->type == PLINX_NODE_NULL &&
        n->value.len > 0 && n->value.len <= 4) {
        const char *s = span_text(w->doc, n->value);
        if (s && is_null_word(s, n->value.len))
            return buf_append(w, s, n->value.len);
    }
    return buf_literal(w, "null");
}

/* Longest key written as an implicit key: longer ones are written after
 * "? ", since YAML limits implicit keys to 1024 characters. */
static const uint64_t kImplicitKeyMax = 1024;

bool promote_long_key(plinx_writer *w, uint64_t key_start) {
    if (w->out.len - key_start <= kImplicitKeyMax) return false;
    if (!out_reserve(&w->out, 2)) return false;
    memmove(w->out.buf + key_start + 2, w->out.buf + key_start, (size_t)(w->out.len - key_start));
    w->out.buf[key_start] = '?';
    w->out.buf[key_start + 1] = ' ';
    w->out.len += 2;
    return true;
}

void writer_init(plinx_writer *w, const plinx_doc *doc, const plinx_emit_options *opts,
                 uint64_t units) {
    memset(w, 0, sizeof *w);
    w->doc = doc;
    if (opts) {
        w->opts = *opts;
    } else {
        w->opts.indent = 2;
        w->opts.width = 80;
    }
    out_init(&w->out, output_budget(units, w->opts.indent));
}

bool emit_tree(plinx_writer *w, const plinx_node *root, bool at_root) {
    uint8_t flags = at_root ? FL_ROOT : 0;
    if (!root) return buf_literal(w, "null");
    emit_stack st = {};
    stack_push(w, &st, root, 0, flags);
    while (!st.empty() && !w->out.failed) {
        switch (st.top().state) {
        case ST_NODE: emit_node_start(w, &st); break;
        case ST_FLOW_SEQ: emit_flow_seq(w, &st); break;
        case ST_FLOW_MAP_KEY: emit_flow_map_key(w, &st); break;
        case ST_FLOW_MAP_VALUE: emit_flow_map_value(w, &st); break;
        case ST_BLOCK_SEQ: emit_block_seq(w, &st); break;
        case ST_BLOCK_SEQ_AFTER: emit_block_seq_after(w, &st); break;
        case ST_BLOCK_MAP_KEY: emit_block_map_key(w, &st); break;
        case ST_BLOCK_MAP_EXPLICIT_VALUE: emit_block_map_explicit_value(w, &st); break;
        case ST_BLOCK_MAP_VALUE: emit_block_map_value(w, &st); break;
        case ST_BLOCK_MAP_AFTER: emit_block_map_after(w, &st); break;
        default: writer_fail(w); break;
        }
    }
    st.release();
    return !w->out.failed;
}

} // namespace plinx_core

using namespace plinx_core;

namespace {

bool options_valid(const plinx_emit_options *opts) {
    return !opts || (opts->indent >= PLINX_EMIT_INDENT_MIN && opts->indent <= PLINX_EMIT_INDENT_MAX);
}

} // namespace

extern "C" char *plinx_emit(const plinx_doc *doc, const plinx_emit_options *options,
                            size_t *len) {
    if (!doc || !options_valid(options)) return nullptr;
    plinx_writer w;
    writer_init(&w, doc, options, doc_units(doc));
    const plinx_node *root = doc->root;
    if (comments_on(&w) && root && root->value.line > 0) {
        const plinx_comment_list *list = doc->comments;
        while (w.next_comment < list->count && list->items[w.next_comment].line < root->value.line) {
            ensure_line_start(&w);
            write_span(&w, list->items[w.next_comment]);
            w.next_comment++;
        }
        if (w.out.len > 0) buf_putc(&w, '\n');
    }
    if (w.opts.explicit_start) buf_literal(&w, "---\n");
    if (root) emit_tree(&w, root, true);
    if (comments_on(&w)) {
        const plinx_comment_list *list = doc->comments;
        while (w.next_comment < list->count) {
            ensure_line_start(&w);
            write_span(&w, list->items[w.next_comment]);
            w.next_comment++;
        }
    }
    if (!ends_with_two_breaks(&w)) buf_putc(&w, '\n');
    if (w.opts.explicit_end) buf_literal(&w, "...\n");
    return out_finish(&w.out, len);
}

extern "C" char *plinx_emit_node(const plinx_doc *doc, const plinx_node *node,
                                 const plinx_emit_options *options, size_t *len) {
    if (!doc || !node || !options_valid(options)) return nullptr;
    plinx_writer w;
    writer_init(&w, doc, options, doc_units(doc));
    emit_tree(&w, node, true);
    return out_finish(&w.out, len);
}

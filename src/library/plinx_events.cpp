/*
 * Event listing: a document tree written as the parse events that would
 * produce it, one per line ("+STR", "+DOC ---", "+MAP {}", "=VAL :a",
 * "=ALI *x", ...). This is the notation conformance suites compare
 * parsers by, so scalar values are shown decoded and escaped and tags
 * fully resolved.
 */
#include "plinx.h"

#include <stdlib.h>
#include <string.h>

namespace {

const char core_schema_prefix[] = "tag:yaml.org,2002:";

/* ------------------------------------------------------ output buffer */

struct text_buf {
    char *p;
    size_t len;
    size_t cap;
    uint64_t budget; /* most bytes the text may take */
    bool failed;     /* an append ran out of memory or budget; the text is incomplete */
};

/* The most output one call may write: this many bytes per byte of text or
 * node of what it lists, plus a floor. Indented lines grow with the
 * nesting depth, so a short text of nested collections ("[" or "- "
 * repeated) would otherwise list gigabytes; no listing of an ordinary
 * document comes near the bound. */
const uint64_t output_bytes_per_input_unit = 64;
const uint64_t output_bytes_floor = (uint64_t)16 << 20;

uint64_t output_budget_for(uint64_t units) {
    if (units > (UINT64_MAX - output_bytes_floor) / output_bytes_per_input_unit) return UINT64_MAX;
    return units * output_bytes_per_input_unit + output_bytes_floor;
}

uint64_t doc_units(const plinx_doc *doc) {
    return doc ? (uint64_t)doc->text_len + doc->node_count : 0;
}

/* Makes room for n more bytes and the final NUL: the growing part, out of
 * line so that the common case below stays small. */
__attribute__((noinline)) bool grow_buf(text_buf *b, size_t n) {
    if (b->failed) return false;
    if (n > SIZE_MAX - b->len - 1) {
        b->failed = true;
        return false;
    }
    size_t need = b->len + n + 1;
    if (need <= b->cap) return true;
    if (need > b->budget) {
        b->failed = true;
        return false;
    }
    size_t cap = b->cap ? b->cap : 256;
    while (cap < need) {
        if (cap > SIZE_MAX / 2) {
            cap = need;
            break;
        }
        cap *= 2;
    }
    char *p = (char *)realloc(b->p, cap);
    if (!p) {
        b->failed = true;
        return false;
    }
    b->p = p;
    b->cap = cap;
    return true;
}

inline bool buf_reserve(text_buf *b, size_t n) {
    if (!b->failed && n < b->cap - b->len) return true;
    return grow_buf(b, n);
}

inline void put(text_buf *b, const char *s, size_t n) {
    if (!buf_reserve(b, n)) return;
    if (n) memcpy(b->p + b->len, s, n);
    b->len += n;
}

void put_str(text_buf *b, const char *s) { put(b, s, strlen(s)); }

void put_char(text_buf *b, char c) { put(b, &c, 1); }

void put_spaces(text_buf *b, size_t n) {
    if (!buf_reserve(b, n)) return;
    memset(b->p + b->len, ' ', n);
    b->len += n;
}

/* ------------------------------------------------------------- writer */

struct writer {
    text_buf out;
    bool indented;
};

/* The span's bytes, or null when it is empty or outside the text. */
const char *span_text(const plinx_doc *doc, const plinx_span &span) {
    if (!doc->text || span.len == 0) return nullptr;
    if ((uint64_t)span.offset + span.len > doc->text_len) return nullptr;
    return doc->text + span.offset;
}

void start_line(writer *w, uint32_t depth) {
    if (w->indented) put_spaces(&w->out, depth);
}

void end_line(writer *w) { put_char(&w->out, '\n'); }

/* ------------------------------------------------------------ escaping */

const char hex_digits[] = "0123456789ABCDEF";

void put_hex_byte(text_buf *b, unsigned char c) {
    char esc[4] = {'\\', 'x', hex_digits[c >> 4], hex_digits[c & 15]};
    put(b, esc, 4);
}

/* Writes the character cp, whose UTF-8 form is s[0..n), as it appears in
 * a value: the common controls as backslash letters, other printable
 * characters as they are, everything else as an escape. */
void put_value_char(text_buf *b, int32_t cp, const char *s, size_t n) {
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
    size_t len = plinx_write_escape(cp, esc, sizeof esc);
    put(b, esc, len);
}

bool is_plain_ascii(unsigned char c) { return c >= 0x20 && c < 0x7F && c != '\\'; }

/* Every byte of the value is shown, NUL bytes included. */
void put_escaped_value(text_buf *b, const char *s, size_t n) {
    size_t i = 0;
    while (i < n) {
        size_t run = i;
        while (run < n && is_plain_ascii((unsigned char)s[run])) run++;
        if (run > i) {
            put(b, s + i, run - i);
            i = run;
            continue;
        }
        int32_t cp;
        size_t len = plinx_utf8_decode(s + i, n - i, &cp);
        if (len == 0) {
            put_hex_byte(b, (unsigned char)s[i]);
            i++;
            continue;
        }
        put_value_char(b, cp, s + i, len);
        i += len;
    }
}

/* --------------------------------------------------------------- tags */

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

/* A tag suffix under a declared prefix: "%HH" stands for the byte HH. */
void put_percent_decoded(text_buf *b, const char *s, size_t n) {
    size_t i = 0;
    while (i < n) {
        if (s[i] == '%' && i + 2 < n && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
            put_char(b, (char)(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2])));
            i += 3;
        } else {
            put_char(b, s[i]);
            i++;
        }
    }
}

/* Length of the tag's handle: "!!", a named "!x!", or the primary "!". */
size_t tag_handle_length(const char *t, size_t n) {
    if (n >= 2 && t[1] == '!') return 2;
    for (size_t i = 1; i < n; i++)
        if (t[i] == '!') return i + 1;
    return 1;
}

/* The %TAG directive of the document for this handle, or null. */
const plinx_tag_directive *find_directive(const plinx_doc *doc, const char *handle, size_t n) {
    size_t count = doc->tag_count < PLINX_MAX_TAG_DIRECTIVES ? doc->tag_count
                                                             : PLINX_MAX_TAG_DIRECTIVES;
    for (size_t i = 0; i < count; i++) {
        const plinx_tag_directive *d = &doc->tags[i];
        const char *h = span_text(doc, d->handle);
        if (h && d->handle.len == n && memcmp(h, handle, n) == 0) return d;
    }
    return nullptr;
}

void put_resolved_tag(text_buf *b, const plinx_doc *doc, const char *t, size_t n) {
    if (t[0] != '!') {
        put(b, t, n);
        return;
    }
    if (n >= 3 && t[1] == '<' && t[n - 1] == '>') {
        put(b, t + 2, n - 3);
        return;
    }
    size_t handle = tag_handle_length(t, n);
    const plinx_tag_directive *d = find_directive(doc, t, handle);
    if (d) {
        const char *prefix = span_text(doc, d->prefix);
        if (prefix) put(b, prefix, d->prefix.len);
        put_percent_decoded(b, t + handle, n - handle);
    } else if (handle == 2) {
        put_str(b, core_schema_prefix);
        put(b, t + 2, n - 2);
    } else {
        put(b, t, n);
    }
}

void put_properties(text_buf *b, const plinx_doc *doc, const plinx_node *node) {
    const char *anchor = span_text(doc, node->anchor);
    if (anchor) {
        put(b, " &", 2);
        put(b, anchor, node->anchor.len);
    }
    const char *tag = span_text(doc, node->tag);
    if (tag) {
        put(b, " <", 2);
        put_resolved_tag(b, doc, tag, node->tag.len);
        put_char(b, '>');
    }
}

/* -------------------------------------------------------- node events */

char style_indicator(uint32_t style) {
    static const char indicators[] = "'\"|>";
    if (style >= 1 && style <= 4) return indicators[style - 1];
    return ':';
}

/* A flow scalar without line breaks, escapes or doubled quotes reads as
 * its source text, so it needs no decoded copy. */
bool source_is_value(const char *s, size_t n, uint32_t style) {
    if (style > PLINX_STYLE_DOUBLE) return false;
    char special = style == PLINX_STYLE_SINGLE ? '\'' : style == PLINX_STYLE_DOUBLE ? '\\' : '\n';
    for (size_t i = 0; i < n; i++)
        if (s[i] == '\n' || s[i] == '\r' || s[i] == special) return false;
    return true;
}

/* A built document stores final text, shown as it is; a parsed one is
 * decoded first. */
bool put_scalar_value(text_buf *b, const plinx_doc *doc, const plinx_node *node) {
    const char *raw = span_text(doc, node->value);
    if (raw && doc->mode != PLINX_DOC_BUILT && source_is_value(raw, node->value.len, node->style)) {
        put_escaped_value(b, raw, node->value.len);
        return true;
    }
    if (doc->mode == PLINX_DOC_BUILT) {
        const char *s = span_text(doc, node->value);
        if (s) put_escaped_value(b, s, node->value.len);
        return true;
    }
    size_t len = 0;
    char *value = plinx_scalar_strn(doc, node, &len);
    if (!value) {
        b->failed = true;
        return false;
    }
    put_escaped_value(b, value, len);
    free(value);
    return true;
}

void write_leaf(writer *w, const plinx_doc *doc, const plinx_node *node, uint32_t depth) {
    text_buf *b = &w->out;
    if (!node) {
        start_line(w, depth);
        put_str(b, "=VAL :");
        end_line(w);
        return;
    }
    switch (node->type) {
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
        const char *name = span_text(doc, node->anchor);
        if (name) put(b, name, node->anchor.len);
        end_line(w);
        return;
    }
    default: return; /* other types have no event */
    }
}

void write_collection_start(writer *w, const plinx_doc *doc, const plinx_node *node,
                            uint32_t depth) {
    bool seq = node->type == PLINX_NODE_SEQ;
    start_line(w, depth);
    put_str(&w->out, seq ? "+SEQ" : "+MAP");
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

struct frame {
    const plinx_node *node;
    uint32_t index;
    walk_state state;
    uint32_t depth;
};

struct frame_stack {
    frame *items;
    size_t count;
    size_t cap;
};

bool push_frame(frame_stack *st, const plinx_node *node, uint32_t depth) {
    if (st->count == st->cap) {
        size_t cap = st->cap ? st->cap * 2 : 32;
        frame *items = (frame *)realloc(st->items, cap * sizeof *items);
        if (!items) return false;
        st->items = items;
        st->cap = cap;
    }
    st->items[st->count++] = frame{node, 0, EXAMINE, depth};
    return true;
}

/* The i-th child slot of a collection (mappings: key, value, key, ...). */
const plinx_node *child_at(const plinx_node *node, uint64_t slot) {
    return node->children ? node->children[slot] : nullptr;
}

/* Walks the tree with a heap stack, so deep nesting costs no machine
 * stack. Returns false when memory ran out. */
bool write_tree(writer *w, const plinx_doc *doc, const plinx_node *root) {
    frame_stack st = {nullptr, 0, 0};
    bool ok = push_frame(&st, root, 2);
    while (ok && st.count > 0 && !w->out.failed) {
        frame *f = &st.items[st.count - 1];
        const plinx_node *n = f->node;
        switch (f->state) {
        case EXAMINE:
            if (n && n->type == PLINX_NODE_SEQ)
                f->state = SEQ_OPEN;
            else if (n && n->type == PLINX_NODE_MAP)
                f->state = MAP_OPEN;
            else {
                write_leaf(w, doc, n, f->depth);
                st.count--;
            }
            break;
        case SEQ_OPEN:
        case MAP_OPEN:
            write_collection_start(w, doc, n, f->depth);
            f->state = f->state == SEQ_OPEN ? SEQ_NEXT : MAP_KEY;
            break;
        case SEQ_NEXT:
            if (f->index >= n->count) {
                f->state = SEQ_CLOSE;
            } else {
                uint32_t depth = f->depth + 1;
                const plinx_node *child = child_at(n, f->index++);
                ok = push_frame(&st, child, depth);
            }
            break;
        case MAP_KEY:
            if (f->index >= n->count) {
                f->state = MAP_CLOSE;
            } else {
                uint32_t depth = f->depth + 1;
                const plinx_node *key = child_at(n, 2 * (uint64_t)f->index);
                f->state = MAP_VALUE;
                ok = push_frame(&st, key, depth);
            }
            break;
        case MAP_VALUE: {
            uint32_t depth = f->depth + 1;
            const plinx_node *value = child_at(n, 2 * (uint64_t)f->index + 1);
            f->index++;
            f->state = MAP_KEY;
            ok = push_frame(&st, value, depth);
            break;
        }
        case SEQ_CLOSE:
        case MAP_CLOSE:
            write_collection_end(w, n, f->depth);
            st.count--;
            break;
        }
    }
    free(st.items);
    return ok && !w->out.failed;
}

bool write_document(writer *w, const plinx_doc *doc) {
    start_line(w, 1);
    put_str(&w->out, (doc->flags & PLINX_DOC_EXPLICIT_START) ? "+DOC ---" : "+DOC");
    end_line(w);
    if (!write_tree(w, doc, doc->root)) return false;
    start_line(w, 1);
    put_str(&w->out, (doc->flags & PLINX_DOC_EXPLICIT_END) ? "-DOC ..." : "-DOC");
    end_line(w);
    return !w->out.failed;
}

void writer_open(writer *w, int indent, uint64_t units) {
    w->out = text_buf{nullptr, 0, 0, output_budget_for(units), false};
    w->indented = (indent & 0xFF) != 0;
    put_str(&w->out, "+STR\n");
}

char *writer_finish(writer *w, bool ok, size_t *len) {
    put_str(&w->out, w->indented ? "-STR" : "-STR\n");
    if (!ok || w->out.failed) {
        free(w->out.p);
        return nullptr;
    }
    w->out.p[w->out.len] = '\0';
    if (len) *len = w->out.len;
    return w->out.p;
}

} // namespace

extern "C" {

char *plinx_events(const plinx_doc *doc, int indent, size_t *len) {
    if (!doc) return nullptr;
    writer w;
    writer_open(&w, indent, doc_units(doc));
    bool ok = write_document(&w, doc);
    return writer_finish(&w, ok, len);
}

char *plinx_stream_events(const plinx_stream *stream, int indent, size_t *len) {
    if (!stream) return nullptr;
    writer w;
    uint64_t units = stream->source_len;
    for (uint32_t i = 0; stream->docs && i < stream->count; i++) {
        const plinx_doc *d = stream->docs[i];
        /* parsed documents share the stream's source, built ones own text */
        if (d) units += d->mode == PLINX_DOC_BUILT ? doc_units(d) : d->node_count;
    }
    writer_open(&w, indent, units);
    bool ok = true;
    for (uint32_t i = 0; ok && i < stream->count; i++)
        if (stream->docs && stream->docs[i]) ok = write_document(&w, stream->docs[i]);
    return writer_finish(&w, ok, len);
}

} // extern "C"

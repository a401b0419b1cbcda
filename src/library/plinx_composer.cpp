/*
 * Composer and parse entry points: parser events to node trees.
 *
 * Nodes come from the document's pool; nesting is tracked on a heap frame
 * stack, never on the machine stack. Anchors go into a hash table keyed by
 * name so that aliases resolve in constant time to the newest definition,
 * however many anchors a document holds.
 */
#include "plinx.h"
#include "plinx_doc_internal.h"
#include "plinx_reader_internal.h"

#include <stdlib.h>
#include <string.h>

namespace {

using namespace plinx_core;

/* ---- anchor table ------------------------------------------------------- */

struct anchor_slot {
    const char *name; /* null: free slot */
    uint32_t len;
    uint64_t hash;
    plinx_node *node;
};

/* Open addressing with linear probing, kept at most half full. */
struct anchor_table {
    anchor_slot *slots;
    size_t cap; /* a power of two, or 0 before the first anchor */
    size_t count;
    uint64_t seed;
};

constexpr size_t kFirstAnchorSlots = 16;

uint64_t hash_name(uint64_t seed, const char *name, uint32_t len) {
    uint64_t h = 0xcbf29ce484222325ULL ^ seed;
    for (uint32_t i = 0; i < len; i++) {
        h ^= (unsigned char)name[i];
        h *= 0x100000001b3ULL;
    }
    /* Spread every input bit over the low bits used for the slot index. */
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return h;
}

anchor_slot *find_slot(const anchor_table &table, const char *name, uint32_t len, uint64_t hash) {
    size_t mask = table.cap - 1;
    for (size_t i = (size_t)hash & mask;; i = (i + 1) & mask) {
        anchor_slot &slot = table.slots[i];
        if (!slot.name) return &slot;
        if (slot.hash == hash && slot.len == len && memcmp(slot.name, name, len) == 0)
            return &slot;
    }
}

bool grow_anchor_table(anchor_table &table) {
    size_t cap = table.cap ? table.cap * 2 : kFirstAnchorSlots;
    if (cap > SIZE_MAX / sizeof(anchor_slot)) return false;
    anchor_slot *slots = static_cast<anchor_slot *>(calloc(cap, sizeof(anchor_slot)));
    if (!slots) return false;
    anchor_table grown = {slots, cap, table.count, table.seed};
    for (size_t i = 0; i < table.cap; i++) {
        const anchor_slot &old = table.slots[i];
        if (old.name) *find_slot(grown, old.name, old.len, old.hash) = old;
    }
    free(table.slots);
    table = grown;
    return true;
}

/* Remembers (name -> node); a redefined name now names the new node. */
bool register_anchor(anchor_table &table, const char *text, plinx_node *node,
                     const plinx_span &anchor) {
    if (anchor.len == 0) return true;
    if ((table.count + 1) * 2 > table.cap && !grow_anchor_table(table)) return false;
    const char *name = text + anchor.offset;
    uint64_t hash = hash_name(table.seed, name, anchor.len);
    anchor_slot *slot = find_slot(table, name, anchor.len, hash);
    if (!slot->name) {
        *slot = {name, anchor.len, hash, node};
        table.count++;
    } else {
        slot->node = node;
    }
    return true;
}

plinx_node *lookup_anchor(const anchor_table &table, const char *text, const plinx_span &name) {
    if (table.count == 0 || name.len == 0) return nullptr;
    const char *bytes = text + name.offset;
    anchor_slot *slot = find_slot(table, bytes, name.len, hash_name(table.seed, bytes, name.len));
    return slot->name ? slot->node : nullptr;
}

/* ---- frame stack -------------------------------------------------------- */

/* An open collection. Its children wait on the composer's shared child
 * stack from `first_child` on (a mapping's keys and values alternate there
 * as they will in its array) and move into an array of exactly their
 * number when the collection ends: one allocation per collection, no
 * growing, no spare slots. */
struct frame {
    plinx_node *node;
    size_t first_child;
};

constexpr size_t kFirstFrames = 32;
constexpr size_t kFirstPendingChildren = 64;

struct composer {
    plinx_scanner *scanner;
    plinx_parser *parser;
    plinx_doc *doc;
    const char *text;
    anchor_table anchors;
    frame *frames;
    size_t frames_len;
    size_t frames_cap;
    plinx_node **children; /* children of every open collection, innermost last */
    size_t children_len;
    size_t children_cap;
    plinx_node *next_node; /* the pool block being filled, and its room */
    uint32_t nodes_left;
};

/* A node from a new pool block, which then serves the next ones. */
__attribute__((noinline)) plinx_node *node_from_new_block(composer &c) {
    plinx_node *node = plinx_internal::take_node(c.doc);
    if (!node) return nullptr;
    uint32_t block, slot;
    plinx_internal::locate_node(c.doc, c.doc->node_count - 1, &block, &slot);
    uint32_t slots = block == 0 ? plinx_internal::first_block_slots(c.doc) : PLINX_POOL_BLOCK_NODES;
    uint32_t left = slots - slot - 1, room = UINT32_MAX - c.doc->node_count;
    c.next_node = node + 1;
    c.nodes_left = left < room ? left : room;
    return node;
}

/* The document's next zeroed node. The composer is the only one to take
 * nodes while it builds, so it walks the current block itself instead of
 * working out each node's block and slot. */
inline plinx_node *new_node(composer &c) {
    if (c.nodes_left == 0) return node_from_new_block(c);
    c.nodes_left--;
    c.doc->node_count++;
    plinx_node *node = c.next_node++;
    memset(node, 0, sizeof *node);
    return node;
}

bool out_of_memory(composer &c) {
    plinx_scanner_error(c.scanner, "Out of memory");
    return false;
}

bool push_frame(composer &c, plinx_node *node) {
    if (c.frames_len == c.frames_cap) {
        size_t cap = c.frames_cap ? c.frames_cap * 2 : kFirstFrames;
        if (cap > SIZE_MAX / sizeof(frame)) return out_of_memory(c);
        void *grown = realloc(c.frames, cap * sizeof(frame));
        if (!grown) return out_of_memory(c);
        c.frames = static_cast<frame *>(grown);
        c.frames_cap = cap;
    }
    c.frames[c.frames_len++] = {node, c.children_len};
    return true;
}

void release_composer(composer &c) {
    free(c.anchors.slots);
    free(c.frames);
    free(c.children);
}

/* The composer's stacks and anchor table, kept by a reader between
 * documents and parses. */
struct composer_memory {
    anchor_table anchors;
    frame *frames;
    size_t frames_cap;
    plinx_node **children;
    size_t children_cap;
};

void lend_memory(composer &c, composer_memory &kept) {
    if (kept.anchors.count) memset(kept.anchors.slots, 0, kept.anchors.cap * sizeof(anchor_slot));
    c.anchors = kept.anchors;
    c.anchors.count = 0;
    c.frames = kept.frames;
    c.frames_cap = kept.frames_cap;
    c.children = kept.children;
    c.children_cap = kept.children_cap;
}

void take_back_memory(composer &c, composer_memory &kept) {
    kept.anchors = c.anchors;
    kept.frames = c.frames;
    kept.frames_cap = c.frames_cap;
    kept.children = c.children;
    kept.children_cap = c.children_cap;
}

/* ---- building nodes ----------------------------------------------------- */

__attribute__((always_inline)) inline bool is_null_text(const char *text, const plinx_span &value) {
    return plinx_core::is_null_word(text + value.offset, value.len);
}

/* A scalar node without properties, from what its event or token holds. */
template <typename Source>
plinx_node *make_scalar(composer &c, const Source &from, const plinx_span &value, uint8_t empty_before_close) {
    plinx_node *node = new_node(c);
    if (!node) return nullptr;
    node->type = PLINX_NODE_SCALAR;
    node->style = (uint8_t)from.style;
    node->empty_before_close = empty_before_close;
    if (from.style == PLINX_STYLE_PLAIN && !empty_before_close && is_null_text(c.text, value))
        node->type = PLINX_NODE_NULL;
    if (!set_node_span(c.doc, node, value)) return nullptr;
    if (from.style == PLINX_STYLE_LITERAL || from.style == PLINX_STYLE_FOLDED) {
        plinx_block_layout layout = {from.chomp, from.block_indent, from.leading_breaks, from.trailing_breaks};
        if (!set_node_layout(c.doc, node, layout)) return nullptr;
    }
    return node;
}

/* A scalar of the scanner's quick path: plain or quoted, on one line. Its
 * end mostly follows from the value; a plain value with blanks after it
 * takes the general way. */
__attribute__((always_inline)) inline plinx_node *quick_scalar(composer &c, const plinx_token &token) {
    plinx_node *node = new_node(c);
    if (!node) return nullptr;
    const plinx_span &value = token.span;
    bool plain = token.style == PLINX_STYLE_PLAIN;
    node->type = plain && is_null_text(c.text, value) ? PLINX_NODE_NULL : PLINX_NODE_SCALAR;
    node->style = (uint8_t)token.style;
    if (value.end_line != value.line || value.end_column != value_end_column(value.column, value.len, !plain)) {
        return set_node_span(c.doc, node, value) ? node : nullptr;
    }
    node->value.offset = value.offset;
    node->value.len = value.len;
    node->value.line = value.line;
    node->value.column = value.column;
    return node;
}

plinx_node *build_scalar(composer &c, const plinx_event &ev) {
    plinx_node *node = make_scalar(c, ev, ev.value, ev.empty_before_close);
    if (!node) return nullptr;
    /* The parser leaves absent properties zeroed, and a present one is
     * never empty: most scalars have neither. */
    if ((ev.tag.len | ev.anchor.len) == 0) return node;
    if (!set_node_tag(c.doc, node, ev.tag) || !set_node_anchor(c.doc, node, ev.anchor)) return nullptr;
    return node;
}

plinx_node *build_alias(composer &c, const plinx_event &ev) {
    plinx_node *node = new_node(c);
    if (!node) return nullptr;
    node->type = PLINX_NODE_ALIAS;
    node->target = lookup_anchor(c.anchors, c.text, ev.anchor);
    return set_node_anchor(c.doc, node, ev.anchor) ? node : nullptr;
}

plinx_node *build_collection(composer &c, const plinx_event &ev) {
    plinx_node *node = new_node(c);
    if (!node) return nullptr;
    node->type = ev.type == PLINX_EVENT_SEQ_START ? PLINX_NODE_SEQ : PLINX_NODE_MAP;
    node->style = ev.block ? PLINX_COLL_BLOCK : PLINX_COLL_FLOW;
    plinx_span start = {};
    start.line = ev.value.line;
    start.column = ev.value.column;
    if (!set_node_span(c.doc, node, start) || !set_node_tag(c.doc, node, ev.tag) ||
        !set_node_anchor(c.doc, node, ev.anchor))
        return nullptr;
    return node;
}

/* Doubles the stack of children waiting for their collection to close. */
__attribute__((noinline)) bool grow_pending_children(composer &c) {
    size_t cap = c.children_cap ? c.children_cap * 2 : kFirstPendingChildren;
    if (cap > SIZE_MAX / sizeof(plinx_node *)) return out_of_memory(c);
    void *grown = realloc(c.children, cap * sizeof(plinx_node *));
    if (!grown) return out_of_memory(c);
    c.children = static_cast<plinx_node **>(grown);
    c.children_cap = cap;
    return true;
}

/* Hangs a finished child under the innermost open collection. */
inline bool attach(composer &c, plinx_node *child) {
    if (c.children_len == c.children_cap && !grow_pending_children(c)) return false;
    c.children[c.children_len++] = child;
    return true;
}

/* Closes the innermost collection: its waiting children become its array. */
bool close_collection(composer &c, const plinx_event &end) {
    const frame &top = c.frames[--c.frames_len];
    plinx_node *node = top.node;
    plinx_span span = node_span(c.doc, node);
    span.end_line = end.value.end_line;
    span.end_column = end.value.end_column;
    if (!set_node_span(c.doc, node, span)) return out_of_memory(c);
    size_t slots = c.children_len - top.first_child;
    bool map = node->type == PLINX_NODE_MAP;
    /* A mapping only ever ends after a value, so its slots come in pairs. */
    size_t entries = map ? slots / 2 : slots;
    c.children_len = top.first_child;
    if (entries == 0) return true;
    if (entries > UINT32_MAX) return out_of_memory(c);
    size_t used = map ? entries * 2 : entries;
    /* In a reader's document the array is the reader's (capacity 0). */
    plinx_node_store *store = c.doc->store;
    plinx_node **array = store ? plinx_internal::store_take_children(store, used)
                               : static_cast<plinx_node **>(malloc(used * sizeof(plinx_node *)));
    if (!array) return out_of_memory(c);
    memcpy(array, c.children + top.first_child, used * sizeof(plinx_node *));
    node->children = array;
    node->count = (uint32_t)entries;
    node->capacity = store ? 0 : (uint32_t)entries;
    return true;
}

plinx_node *build_node(composer &c, const plinx_event &ev) {
    plinx_node *node = nullptr;
    switch (ev.type) {
    case PLINX_EVENT_SCALAR:
        node = build_scalar(c, ev);
        break;
    case PLINX_EVENT_ALIAS:
        node = build_alias(c, ev);
        break;
    default:
        node = build_collection(c, ev);
        break;
    }
    if (!node) {
        out_of_memory(c);
        return nullptr;
    }
    /* A collection's anchor is known before its children are read, so an
     * alias inside it may name the collection itself. */
    if (ev.type != PLINX_EVENT_ALIAS && !register_anchor(c.anchors, c.text, node, ev.anchor)) {
        out_of_memory(c);
        return nullptr;
    }
    return node;
}

bool is_node_event(uint32_t type) {
    return type == PLINX_EVENT_SCALAR || type == PLINX_EVENT_ALIAS ||
           type == PLINX_EVENT_SEQ_START || type == PLINX_EVENT_MAP_START;
}

/* What take_child_step did. */
enum step_taken { kTakenNone, kTakenNode, kTakenFailed };

/* The children of collections that are scalars or collections without
 * properties, omitted children, and the ends of collections, taken
 * without parser events (nearly all nodes of a document are). The events
 * the parser would have given are all zero but for their type, style and
 * the positions of flow brackets, and are made here alike. */
step_taken take_child_step(composer &c) {
    const plinx_token *token = nullptr;
    plinx_node *node;
    plinx_reader::child_step step = plinx_reader::parser_child_step(c.parser, &token);
    switch (step) {
    case plinx_reader::kStepScalar:
        node = make_scalar(c, *token, token->span, 0);
        break;
    case plinx_reader::kStepAlias: {
        plinx_event ev = {};
        ev.anchor = token->span;
        node = build_alias(c, ev);
        break;
    }
    case plinx_reader::kStepEmpty:
    case plinx_reader::kStepEmptyAtClose: {
        /* As the parser's omitted node: a plain scalar without text. */
        plinx_event ev = {};
        ev.style = PLINX_STYLE_PLAIN;
        node = make_scalar(c, ev, ev.value, step == plinx_reader::kStepEmptyAtClose);
        break;
    }
    case plinx_reader::kStepSeqStart:
    case plinx_reader::kStepMapStart:
    case plinx_reader::kStepFlowSeqStart:
    case plinx_reader::kStepFlowMapStart: {
        plinx_event ev = {};
        bool map = step == plinx_reader::kStepMapStart || step == plinx_reader::kStepFlowMapStart;
        ev.type = map ? PLINX_EVENT_MAP_START : PLINX_EVENT_SEQ_START;
        ev.block = step == plinx_reader::kStepSeqStart || step == plinx_reader::kStepMapStart;
        if (!ev.block) {
            ev.value.line = token->span.line;
            ev.value.column = token->span.column;
        }
        node = build_collection(c, ev);
        if (!node) return out_of_memory(c), kTakenFailed;
        return attach(c, node) && push_frame(c, node) ? kTakenNode : kTakenFailed;
    }
    case plinx_reader::kStepEnd:
    case plinx_reader::kStepFlowEnd: {
        plinx_event ev = {};
        if (step == plinx_reader::kStepFlowEnd) {
            ev.value.end_line = token->span.end_line;
            ev.value.end_column = token->span.end_column;
        }
        return close_collection(c, ev) ? kTakenNode : kTakenFailed;
    }
    case plinx_reader::kStepOther:
        return kTakenNone;
    default:
        return kTakenFailed;
    }
    if (!node) return out_of_memory(c), kTakenFailed;
    return attach(c, node) ? kTakenNode : kTakenFailed;
}

/* A quick path's scalar, hung under the innermost open collection;
 * false on failure (reported). */
__attribute__((always_inline)) inline bool attach_quick(composer &c, const plinx_token &token) {
    plinx_node *node = quick_scalar(c, token);
    if (!node) return out_of_memory(c);
    return attach(c, node);
}

/* A quick path's key and, unless only the key was read (its ":" then
 * waits for the parser, which waits for the value), its value. */
__attribute__((always_inline)) inline step_taken attach_pair(composer &c, plinx_reader::simple_pair found,
                                                             const plinx_token &key,
                                                             const plinx_token &value) {
    if (!attach_quick(c, key)) return kTakenFailed;
    if (found == plinx_reader::kPairKey) {
        c.parser->state = PLINX_PS_BLOCK_MAP_VALUE;
        return kTakenNode;
    }
    return attach_quick(c, value) ? kTakenNode : kTakenFailed;
}

/* "key: value" lines of the innermost block mapping, read by the
 * scanner's quick path without tokens or events. */
step_taken take_simple_pairs(composer &c) {
    step_taken taken = kTakenNone;
    plinx_token key, value;
    for (;;) {
        plinx_reader::simple_pair pair = plinx_reader::scan_simple_pair(c.scanner, &key, &value);
        if (pair == plinx_reader::kPairNone) return taken;
        if (pair == plinx_reader::kPairFailed) return kTakenFailed;
        taken = attach_pair(c, pair, key, value);
        if (taken != kTakenNode || pair == plinx_reader::kPairKey) return taken;
    }
}

/* The value of the innermost block mapping, when the scanner's quick path
 * can read it; the parser then waits for the next key. */
step_taken take_simple_value(composer &c) {
    plinx_token value;
    plinx_reader::simple_pair found = plinx_reader::scan_simple_value(c.scanner, &value);
    if (found == plinx_reader::kPairNone) return kTakenNone;
    if (found == plinx_reader::kPairFailed) return kTakenFailed;
    if (!attach_quick(c, value)) return kTakenFailed;
    c.parser->state = PLINX_PS_BLOCK_MAP_KEY;
    return kTakenNode;
}

/* A block mapping whose first line the scanner's quick path reads, as the
 * child of "- " or of a ":" whose value starts on a later line. */
step_taken take_first_pair(composer &c, bool after_entry) {
    plinx_token key, value;
    plinx_reader::simple_pair found = plinx_reader::scan_first_pair(c.scanner, after_entry, &key, &value);
    if (found == plinx_reader::kPairNone) return kTakenNone;
    if (found == plinx_reader::kPairFailed || !plinx_reader::parser_take_first_pair(c.parser)) return kTakenFailed;
    plinx_event ev = {};
    ev.type = PLINX_EVENT_MAP_START;
    ev.block = 1;
    plinx_node *map = build_collection(c, ev);
    if (!map) return out_of_memory(c), kTakenFailed;
    if (!attach(c, map) || !push_frame(c, map)) return kTakenFailed;
    return attach_pair(c, found, key, value);
}

/* A one-line flow collection of scalars that the scanner's quick path
 * read, as the child of "- " or of a block mapping's ":". */
__attribute__((noinline)) step_taken take_flow_line(composer &c, bool after_entry) {
    plinx_reader::quick_flow flow;
    plinx_reader::simple_pair found = plinx_reader::scan_flow_line(c.scanner, after_entry, &flow);
    if (found == plinx_reader::kPairNone) return kTakenNone;
    if (found == plinx_reader::kPairFailed) return kTakenFailed;
    plinx_reader::parser_take_quick_child(c.parser);
    plinx_event ev = {};
    ev.type = flow.map ? PLINX_EVENT_MAP_START : PLINX_EVENT_SEQ_START;
    ev.value.line = flow.line;
    ev.value.column = flow.open_column;
    plinx_node *collection = build_collection(c, ev);
    if (!collection) return out_of_memory(c), kTakenFailed;
    if (!attach(c, collection) || !push_frame(c, collection)) return kTakenFailed;
    for (uint32_t i = 0; i < flow.count; i++) {
        const plinx_reader::quick_value &v = flow.items[i];
        plinx_token token = {};
        token.style = v.style;
        token.span = plinx_reader::make_span(v.text_at, v.text_end - v.text_at, flow.line, flow.columns[i], flow.line,
                                             flow.end_columns[i]);
        if (!attach_quick(c, token)) return kTakenFailed;
    }
    plinx_event end = {};
    end.value.end_line = flow.line;
    end.value.end_column = flow.end_column;
    return close_collection(c, end) ? kTakenNode : kTakenFailed;
}

/* The end of the innermost block collection, where the scanner's quick
 * path finds the next line indented less. */
step_taken take_block_end(composer &c) {
    plinx_reader::simple_pair found = plinx_reader::scan_block_end(c.scanner);
    if (found == plinx_reader::kPairNone) return kTakenNone;
    if (found == plinx_reader::kPairFailed) return kTakenFailed;
    plinx_reader::parser_take_block_end(c.parser);
    plinx_event end = {};
    return close_collection(c, end) ? kTakenNode : kTakenFailed;
}

/* The quick paths, where the parser waits for a child of a block
 * collection, for as long as they read something; false on failure. */
bool take_quick_lines(composer &c) {
    for (;;) {
        step_taken taken;
        const uint32_t state = c.parser->state;
        switch (state) {
        case PLINX_PS_BLOCK_MAP_KEY:
            taken = take_simple_pairs(c);
            if (taken == kTakenNone) taken = take_block_end(c);
            break;
        case PLINX_PS_BLOCK_MAP_VALUE:
            taken = take_simple_value(c);
            if (taken == kTakenNone) taken = take_flow_line(c, false);
            if (taken == kTakenNone) taken = take_first_pair(c, false);
            break;
        case PLINX_PS_BLOCK_SEQ_FIRST:
        case PLINX_PS_BLOCK_SEQ_ENTRY:
        case PLINX_PS_INDENTLESS_ENTRY:
            /* The next entry's "-" is fetched as the parser's next look
             * would fetch it. */
            if (c.scanner->queue_tail == c.scanner->queue_head && !plinx_reader::fetch_head(c.scanner)) return false;
            taken = take_flow_line(c, true);
            if (taken == kTakenNone) taken = take_first_pair(c, true);
            break;
        default:
            return true;
        }
        if (taken == kTakenFailed) return false;
        /* Each path reads on while it can: another round only helps where
         * it left the parser in another state. */
        if (taken == kTakenNone || c.parser->state == state) return true;
    }
}

/* Reads the events of one root node and builds its tree. */
bool compose_root(composer &c, plinx_node **root) {
    plinx_event ev;
    for (;;) {
        if (c.frames_len > 0) {
            /* The quick paths may close the root too: a block end closes
             * an indented root collection. */
            if (!take_quick_lines(c)) return false;
            if (c.frames_len == 0) return true;
            step_taken taken = take_child_step(c);
            if (taken == kTakenFailed) return false;
            if (taken == kTakenNode) {
                if (c.frames_len == 0) return true;
                continue;
            }
        }
        if (!plinx_parser_next(c.parser, &ev)) return false;
        if (is_node_event(ev.type)) {
            plinx_node *node = build_node(c, ev);
            if (!node) return false;
            if (c.frames_len == 0)
                *root = node;
            else if (!attach(c, node))
                return false;
            bool opens = ev.type == PLINX_EVENT_SEQ_START || ev.type == PLINX_EVENT_MAP_START;
            if (opens && !push_frame(c, node)) return false;
        } else if ((ev.type == PLINX_EVENT_SEQ_END || ev.type == PLINX_EVENT_MAP_END) &&
                   c.frames_len > 0) {
            if (!close_collection(c, ev)) return false;
        } else {
            /* The parser always yields a whole node here; anything else
             * would mean the document has no root to build. */
            plinx_scanner_error(c.scanner, "Expected node content");
            return false;
        }
        if (c.frames_len == 0) return true;
    }
}

uint8_t minor_version(const plinx_parse_options *options) {
    if (!options) return 2;
    if (options->version == 1) return 1;
    if (options->version == 3) return 3;
    return 2;
}

/* Makes a zeroed document (a new one, or one of a reader's) a parsed
 * document of the scanner's text. */
bool start_parsed_doc(plinx_doc *doc, plinx_scanner *scanner, const plinx_parse_options *options) {
    doc->mode = PLINX_DOC_PARSED;
    doc->text = const_cast<char *>(scanner->input);
    doc->text_len = (uint32_t)scanner->size;
    doc->version_major = 1;
    doc->version_minor = minor_version(options);
    if (options && options->keep_comments) {
        doc->comments = static_cast<plinx_comment_list *>(calloc(1, sizeof(plinx_comment_list)));
        if (!doc->comments) return false;
    }
    return true;
}

plinx_doc *new_parsed_doc(plinx_scanner *scanner, const plinx_parse_options *options) {
    plinx_doc *doc = plinx_doc_new();
    if (doc && !start_parsed_doc(doc, scanner, options)) {
        plinx_free(doc);
        return nullptr;
    }
    return doc;
}

/* Reads up to the next document start. True with *started false at the
 * end of the stream. */
bool find_document_start(plinx_parser *parser, plinx_event *ev, bool *started) {
    *started = false;
    for (;;) {
        if (!plinx_parser_next(parser, ev)) return false;
        if (ev->type == PLINX_EVENT_DOC_START) {
            *started = true;
            return true;
        }
        if (ev->type == PLINX_EVENT_STREAM_END || parser->state == PLINX_PS_END) return true;
    }
}

bool compose_document(composer &c, const plinx_event &start) {
    plinx_doc *doc = c.doc;
    if (!start.implicit) doc->flags |= PLINX_DOC_EXPLICIT_START;
    if (start.start_tab) doc->flags |= PLINX_DOC_START_TAB;
    plinx_node *root = nullptr;
    if (!compose_root(c, &root)) return false;
    doc->root = root;
    plinx_event end;
    if (!plinx_parser_next(c.parser, &end)) return false;
    if (end.type == PLINX_EVENT_DOC_END && !end.implicit) doc->flags |= PLINX_DOC_EXPLICIT_END;
    return true;
}

void set_error(plinx_error *error, uint32_t code, const char *message) {
    if (!error) return;
    error->code = code;
    plinx_strlcpy(error->message, message, sizeof error->message);
}

bool stream_append(plinx_stream *stream, plinx_doc *doc) {
    if (stream->count == stream->capacity) {
        uint64_t cap = stream->capacity ? (uint64_t)stream->capacity * 2 : 4;
        if (cap > UINT32_MAX || cap > SIZE_MAX / sizeof(plinx_doc *)) return false;
        void *grown = realloc(stream->docs, (size_t)cap * sizeof(plinx_doc *));
        if (!grown) return false;
        stream->docs = static_cast<plinx_doc **>(grown);
        stream->capacity = (uint32_t)cap;
    }
    stream->docs[stream->count++] = doc;
    return true;
}

/* Checks the arguments shared by both entry points and resets the error
 * record. False when the text cannot be read at all. */
bool begin_parse(const char *text, size_t len, plinx_error *error) {
    if (error) {
        error->code = PLINX_OK;
        error->message[0] = '\0';
    }
    if (!text) {
        set_error(error, PLINX_ERR_SYNTAX, "NULL source");
        return false;
    }
    /* Spans hold 32-bit offsets: a longer text would wrap them. */
    if ((uint64_t)len > UINT32_MAX) {
        set_error(error, PLINX_ERR_SYNTAX, "Input larger than 4294967295 bytes");
        return false;
    }
    return true;
}

/* Points the text at a UTF-8 copy when it comes in UTF-16 or UTF-32;
 * *copy then holds the buffer to free. False when it cannot be converted. */
bool to_utf8(const char **text, size_t *len, char **copy, plinx_error *error) {
    *copy = nullptr;
    plinx_encoding encoding = plinx_detect_encoding(*text, *len);
    if (encoding == PLINX_ENCODING_UTF8) return true;
    size_t copy_len = 0;
    if (!plinx_reader::transcode_to_utf8(*text, *len, encoding, copy, &copy_len, error)) return false;
    *text = *copy;
    *len = copy_len;
    return true;
}

struct reader {
    plinx_scanner scanner;
    plinx_parser parser;
};

bool open_reader(reader &r, const char *text, size_t len, const plinx_parse_options *options,
                 plinx_error *error) {
    plinx_parser_init(&r.parser, &r.scanner);
    return plinx_scanner_init(&r.scanner, text, len, options, error);
}

void close_reader(reader &r) {
    plinx_parser_release(&r.parser);
    plinx_scanner_release(&r.scanner);
}

bool stream_finished(const reader &r) {
    return r.parser.state == PLINX_PS_END || r.scanner.stream_ended;
}

/* Comments after the last "..." are met while looking for a document that
 * never comes: they belong at the end of the one before. */
void move_comments(plinx_doc *from, plinx_doc *to) {
    if (!to || !from->comments || !to->comments) return;
    const plinx_comment_list *src = from->comments;
    plinx_comment_list *dst = to->comments;
    for (uint32_t i = 0; i < src->count; i++) {
        if (dst->count == dst->capacity) {
            if (dst->capacity > UINT32_MAX / 2) return;
            uint32_t cap = dst->capacity ? dst->capacity * 2 : 16;
            void *grown = realloc(dst->items, (size_t)cap * sizeof(plinx_span));
            if (!grown) return; /* as in the scanner: a comment that cannot be kept is dropped */
            dst->items = static_cast<plinx_span *>(grown);
            dst->capacity = cap;
        }
        dst->items[dst->count++] = src->items[i];
    }
}

} // namespace

/* A reader: the reading machinery and the memory of its parses, kept from
 * one parse to the next (see plinx.h). Documents and streams are records
 * made once and handed out again after a reset; those below docs_used
 * (streams_used) belong to parses since the last reset. */
struct plinx_doc_reader {
    plinx_scanner scanner;
    plinx_parser parser;
    composer_memory memory;
    plinx_node_store store;
    plinx_doc **docs;
    uint32_t docs_used, docs_made, docs_cap;
    plinx_stream **streams;
    uint32_t streams_used, streams_made, streams_cap;
};

namespace {

/* Grows an array of record pointers by doubling (8 first). */
template <typename T>
bool grow_records(T ***records, uint32_t *cap) {
    uint64_t grown_cap = *cap ? (uint64_t)*cap * 2 : 8;
    if (grown_cap > UINT32_MAX) return false;
    void *grown = realloc(*records, (size_t)grown_cap * sizeof(T *));
    if (!grown) return false;
    *records = static_cast<T **>(grown);
    *cap = (uint32_t)grown_cap;
    return true;
}

/* The next record of a reader's list (documents or streams): one handed
 * out before and given back by a reset, or a new zeroed one. */
template <typename T>
T *take_record(T ***records, uint32_t *used, uint32_t *made, uint32_t *cap) {
    if (*used == *made) {
        if (*made == *cap && !grow_records(records, cap)) return nullptr;
        T *record = static_cast<T *>(calloc(1, sizeof(T)));
        if (!record) return nullptr;
        (*records)[(*made)++] = record;
    }
    return (*records)[(*used)++];
}

/* The reader's next empty document record. */
plinx_doc *reader_take_doc(plinx_doc_reader *r) {
    plinx_doc *doc = take_record(&r->docs, &r->docs_used, &r->docs_made, &r->docs_cap);
    if (doc) doc->store = &r->store;
    return doc;
}

/* Gives back the document taken last. */
void reader_drop_last_doc(plinx_doc_reader *r) { plinx_internal::end_stored_doc(r->docs[--r->docs_used]); }

/* A parsed document for the composer: the reader's when there is one. */
plinx_doc *take_parsed_doc(plinx_doc_reader *r, plinx_scanner *scanner, const plinx_parse_options *options) {
    if (!r) return new_parsed_doc(scanner, options);
    plinx_doc *doc = reader_take_doc(r);
    if (doc && !start_parsed_doc(doc, scanner, options)) {
        reader_drop_last_doc(r);
        return nullptr;
    }
    return doc;
}

void drop_parsed_doc(plinx_doc_reader *r, plinx_doc *doc) {
    if (r)
        reader_drop_last_doc(r);
    else
        plinx_free(doc);
}

/* plinx_compose, plus the document composed before (or null), which gets
 * the comments that follow the last document, and the reader (or null)
 * whose memory the document and the composer use. */
bool compose_next(plinx_scanner *scanner, plinx_parser *parser,
                  const plinx_parse_options *options, plinx_doc **out, plinx_doc *previous,
                  plinx_doc_reader *reader = nullptr) {
    if (out) *out = nullptr;
    if (!scanner || !parser || !out) return false;
    /* After the end of the stream there is nothing left to read. */
    if (parser->state == PLINX_PS_END || scanner->stream_ended) return true;

    composer c = {};
    c.scanner = scanner;
    c.parser = parser;
    c.text = scanner->input;
    c.doc = take_parsed_doc(reader, scanner, options);
    if (!c.doc) return out_of_memory(c);
    if (reader) lend_memory(c, reader->memory);
    c.anchors.seed = (uint64_t)(uintptr_t)c.doc;
    scanner->doc = c.doc;

    plinx_event start;
    bool started = false;
    bool ok = find_document_start(parser, &start, &started) &&
              (!started || compose_document(c, start));
    if (reader)
        take_back_memory(c, reader->memory);
    else
        release_composer(c);
    if (!ok || !started) {
        if (ok) move_comments(c.doc, previous);
        scanner->doc = nullptr;
        drop_parsed_doc(reader, c.doc);
        return ok;
    }
    plinx_reader::trim_pool_to_fit(c.doc);
    *out = c.doc;
    return true;
}

/* ---- reader ------------------------------------------------------------- */

plinx_stream *reader_take_stream(plinx_doc_reader *r) {
    plinx_stream *stream = take_record(&r->streams, &r->streams_used, &r->streams_made, &r->streams_cap);
    if (stream) stream->reader = r;
    return stream;
}

/* Empties a stream record, keeping its document array. */
void end_stream(plinx_stream *stream) {
    free(stream->source_copy);
    stream->source_copy = nullptr;
    stream->source = nullptr;
    stream->source_len = 0;
    stream->count = 0;
}

/* What the reader had handed out before a parse. */
struct reader_mark {
    uint32_t docs_used, streams_used;
    plinx_internal::store_mark store;
};

reader_mark mark_reader(const plinx_doc_reader *r) { return {r->docs_used, r->streams_used, r->store.next}; }

/* Ends what was handed out since the mark. */
void rewind_reader(plinx_doc_reader *r, const reader_mark &mark) {
    while (r->docs_used > mark.docs_used) reader_drop_last_doc(r);
    while (r->streams_used > mark.streams_used) end_stream(r->streams[--r->streams_used]);
    plinx_internal::store_rewind(&r->store, mark.store);
}

/* Points the reader's scanner and parser at a new text, keeping their
 * queue and stacks. */
bool restart_reading(plinx_doc_reader *r, const char *text, size_t len, const plinx_parse_options *options,
                     plinx_error *error) {
    int32_t *states = r->parser.states;
    uint64_t states_cap = r->parser.states_cap;
    plinx_parser_init(&r->parser, &r->scanner);
    r->parser.states = states;
    r->parser.states_cap = states_cap;
    return plinx_reader::scanner_restart(&r->scanner, text, len, options, error);
}

bool reader_stream_finished(const plinx_doc_reader *r) {
    return r->parser.state == PLINX_PS_END || r->scanner.stream_ended;
}

/* Reads every document of the text into the stream (whose records come
 * from the reader); false on failure. */
bool read_stream_into(plinx_doc_reader *r, plinx_stream *stream, const plinx_parse_options *options,
                      plinx_error *error) {
    while (!reader_stream_finished(r)) {
        plinx_doc *doc = nullptr;
        plinx_doc *last = stream->count ? stream->docs[stream->count - 1] : nullptr;
        if (!compose_next(&r->scanner, &r->parser, options, &doc, last, r)) return false;
        if (!doc) break;
        if (!stream_append(stream, doc)) {
            set_error(error, PLINX_ERR_NOMEM, "ERR_NOMEM");
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" {

plinx_doc_reader *plinx_reader_new(void) {
    return static_cast<plinx_doc_reader *>(calloc(1, sizeof(plinx_doc_reader)));
}

plinx_stream *plinx_reader_parse_stream(plinx_doc_reader *reader, const char *text, size_t len,
                                        const plinx_parse_options *options, plinx_error *error) {
    if (!reader) {
        set_error(error, PLINX_ERR_SYNTAX, "NULL reader");
        return nullptr;
    }
    char *copy = nullptr;
    if (!begin_parse(text, len, error) || !to_utf8(&text, &len, &copy, error)) return nullptr;
    reader_mark mark = mark_reader(reader);
    plinx_stream *stream = reader_take_stream(reader);
    if (!stream) {
        free(copy);
        set_error(error, PLINX_ERR_NOMEM, "ERR_NOMEM");
        return nullptr;
    }
    stream->source_copy = copy;
    stream->source = text;
    stream->source_len = (uint32_t)len;
    bool ok = restart_reading(reader, text, len, options, error) && read_stream_into(reader, stream, options, error);
    reader->scanner.doc = nullptr;
    if (!ok) {
        rewind_reader(reader, mark);
        return nullptr;
    }
    return stream;
}

plinx_doc *plinx_reader_parse(plinx_doc_reader *reader, const char *text, size_t len,
                              const plinx_parse_options *options, plinx_error *error) {
    if (!reader) {
        set_error(error, PLINX_ERR_SYNTAX, "NULL reader");
        return nullptr;
    }
    char *copy = nullptr;
    if (!begin_parse(text, len, error) || !to_utf8(&text, &len, &copy, error)) return nullptr;
    reader_mark mark = mark_reader(reader);
    plinx_doc *doc = nullptr;
    bool ok = restart_reading(reader, text, len, options, error) &&
              compose_next(&reader->scanner, &reader->parser, options, &doc, nullptr, reader);
    reader->scanner.doc = nullptr;
    if (!ok) rewind_reader(reader, mark);
    if (doc)
        doc->source_copy = copy;
    else
        free(copy);
    return ok ? doc : nullptr;
}

void plinx_reader_reset(plinx_doc_reader *reader) {
    if (!reader) return;
    rewind_reader(reader, reader_mark{});
}

void plinx_reader_free(plinx_doc_reader *reader) {
    if (!reader) return;
    plinx_reader_reset(reader);
    for (uint32_t i = 0; i < reader->docs_made; i++) {
        free(reader->docs[i]->blocks);
        free(reader->docs[i]->extras);
        free(reader->docs[i]);
    }
    for (uint32_t i = 0; i < reader->streams_made; i++) {
        free(reader->streams[i]->docs);
        free(reader->streams[i]);
    }
    free(reader->docs);
    free(reader->streams);
    plinx_internal::store_release(&reader->store);
    plinx_scanner_release(&reader->scanner);
    plinx_parser_release(&reader->parser);
    free(reader->memory.anchors.slots);
    free(reader->memory.frames);
    free(reader->memory.children);
    free(reader);
}

bool plinx_compose(plinx_scanner *scanner, plinx_parser *parser,
                   const plinx_parse_options *options, plinx_doc **out) {
    return compose_next(scanner, parser, options, out, nullptr);
}

plinx_doc *plinx_parse(const char *text, size_t len, const plinx_parse_options *options,
                       plinx_error *error) {
    char *copy = nullptr;
    if (!begin_parse(text, len, error) || !to_utf8(&text, &len, &copy, error)) return nullptr;
    reader r;
    plinx_doc *doc = nullptr;
    if (open_reader(r, text, len, options, error) && !plinx_compose(&r.scanner, &r.parser, options, &doc))
        doc = nullptr;
    close_reader(r);
    if (doc)
        doc->source_copy = copy;
    else
        free(copy);
    return doc;
}

plinx_stream *plinx_parse_stream(const char *text, size_t len,
                                 const plinx_parse_options *options, plinx_error *error) {
    char *copy = nullptr;
    if (!begin_parse(text, len, error) || !to_utf8(&text, &len, &copy, error)) return nullptr;
    plinx_stream *stream = static_cast<plinx_stream *>(calloc(1, sizeof(plinx_stream)));
    if (!stream) {
        free(copy);
        set_error(error, PLINX_ERR_NOMEM, "ERR_NOMEM");
        return nullptr;
    }
    stream->source_copy = copy;
    stream->source = text;
    stream->source_len = (uint32_t)len;

    reader r;
    bool ok = open_reader(r, text, len, options, error);
    while (ok && !stream_finished(r)) {
        plinx_doc *doc = nullptr;
        plinx_doc *last = stream->count ? stream->docs[stream->count - 1] : nullptr;
        if (!compose_next(&r.scanner, &r.parser, options, &doc, last)) {
            ok = false;
        } else if (!doc) {
            break;
        } else if (!stream_append(stream, doc)) {
            plinx_free(doc);
            set_error(error, PLINX_ERR_NOMEM, "ERR_NOMEM");
            ok = false;
        }
    }
    close_reader(r);
    if (!ok) {
        plinx_stream_free(stream);
        return nullptr;
    }
    return stream;
}

} // extern "C"

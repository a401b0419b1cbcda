// See tree_events.h.
#include "tree_events.h"

#include <string.h>

#include <vector>

namespace tree_events {
namespace {

// A node event as both sides can tell it: type, style, the value span of
// scalars with its positions, the positions of flow collections (start on
// the opening event, end on the closing one), and whether an empty scalar
// stands right before a flow mapping's "}".
struct node_event {
    uint32_t type;
    uint32_t style;
    plinx_span span;
    uint32_t empty_before_close;
    // Every span field is compared, so both sides must zero the parts they leave out. Closing
    // events carry style 0 on both sides.
    bool operator==(const node_event &o) const {
        return type == o.type && style == o.style && span.offset == o.span.offset && span.len == o.span.len &&
               span.line == o.span.line && span.column == o.span.column && span.end_line == o.span.end_line &&
               span.end_column == o.span.end_column && empty_before_close == o.empty_before_close;
    }
};

// Zero-initialised, so span fields that an event does not carry compare equal as 0.
node_event event_of(uint32_t type, uint32_t style = 0) {
    node_event e = {};
    e.type = type;
    e.style = style;
    return e;
}

// The start (or, for a closing event, end) position of a flow collection.
node_event flow_bracket(uint32_t type, const plinx_span &span, bool closing) {
    // An opening event keeps only the start line and column, and a closing one only the end line
    // and column. Offset and length stay 0, so only bracket positions are compared.
    node_event e = event_of(type, closing ? 0 : (uint32_t)PLINX_COLL_FLOW);
    if (closing) {
        e.span.end_line = span.end_line;
        e.span.end_column = span.end_column;
    } else {
        e.span.line = span.line;
        e.span.column = span.column;
    }
    return e;
}

// Pre-order walk with an explicit stack. A collection is pushed again as closing before its
// children, so its end event pops after all of them.
void tree_events(const plinx_doc *doc, std::vector<node_event> *out) {
    struct step {
        const plinx_node *node;
        bool closing;
    };
    std::vector<step> pending{{doc->root, false}};
    while (!pending.empty()) {
        step at = pending.back();
        pending.pop_back();
        const plinx_node *n = at.node;
        // Null nodes, such as a document without a root, produce no event.
        if (!n) continue;
        bool seq = n->type == PLINX_NODE_SEQ, map = n->type == PLINX_NODE_MAP;
        if (seq || map) {
            uint32_t type = seq ? (at.closing ? PLINX_EVENT_SEQ_END : PLINX_EVENT_SEQ_START)
                                : (at.closing ? PLINX_EVENT_MAP_END : PLINX_EVENT_MAP_START);
            if (n->style == PLINX_COLL_FLOW)
                out->push_back(flow_bracket(type, plinx_node_span(doc, n), at.closing));
            else
                out->push_back(event_of(type, at.closing ? 0 : (uint32_t)PLINX_COLL_BLOCK));
            if (at.closing) continue;
            pending.push_back({n, true});
            // A mapping stores key and value per entry, so {a: 1, b: 2} has count 2 and 4 slots.
            // Pushing children[3] down to children[0] makes them pop as a, 1, b, 2.
            size_t slots = (size_t)n->count * (map ? 2 : 1);
            for (size_t i = slots; i > 0; i--) pending.push_back({n->children[i - 1], false});
        } else if (n->type == PLINX_NODE_ALIAS) {
            out->push_back(event_of(PLINX_EVENT_ALIAS));
        } else {
            node_event e = event_of(PLINX_EVENT_SCALAR, n->style);
            e.span = plinx_node_span(doc, n);
            e.empty_before_close = n->empty_before_close;
            out->push_back(e);
        }
    }
}

// The parser's node events, and its error record when it stops early.
bool parser_events(const char *text, size_t size, std::vector<node_event> *out, plinx_error *error) {
    plinx_scanner scanner;
    plinx_parser parser;
    plinx_parser_init(&parser, &scanner);
    bool ok = plinx_scanner_init(&scanner, text, size, nullptr, error);
    // End events take block or flow from a stack of their start events. An end with an empty stack
    // counts as block.
    std::vector<bool> flow_open;
    while (ok) {
        plinx_event ev;
        if (!plinx_parser_next(&parser, &ev)) {
            ok = false;
            break;
        }
        // Stream and document events fall to the default case and are never compared, so the tree
        // side emits none.
        if (ev.type == PLINX_EVENT_STREAM_END || ev.type == 0) break;
        switch (ev.type) {
        case PLINX_EVENT_SCALAR: {
            node_event e = event_of(ev.type, ev.style);
            e.span = ev.value;
            e.empty_before_close = ev.empty_before_close;
            out->push_back(e);
            break;
        }
        case PLINX_EVENT_SEQ_START:
        case PLINX_EVENT_MAP_START:
            flow_open.push_back(!ev.block);
            out->push_back(ev.block ? event_of(ev.type, PLINX_COLL_BLOCK) : flow_bracket(ev.type, ev.value, false));
            break;
        case PLINX_EVENT_SEQ_END:
        case PLINX_EVENT_MAP_END: {
            bool flow = !flow_open.empty() && flow_open.back();
            if (!flow_open.empty()) flow_open.pop_back();
            out->push_back(flow ? flow_bracket(ev.type, ev.value, true) : event_of(ev.type));
            break;
        }
        case PLINX_EVENT_ALIAS:
            out->push_back(event_of(ev.type));
            break;
        default:
            break;
        }
    }
    plinx_parser_release(&parser);
    plinx_scanner_release(&scanner);
    // Becomes false only when the scanner fails to start or plinx_parser_next fails. Reaching
    // stream end keeps it true.
    return ok;
}

// Only the message and the start line and column are compared, not the offset or the end.
bool same_error(const plinx_error &a, const plinx_error &b) {
    return strcmp(a.message, b.message) == 0 && a.span.line == b.span.line && a.span.column == b.span.column;
}

} // namespace

bool tree_holds_parser_events(const char *text, size_t size, const plinx_stream *stream) {
    // A missing stream, or input that is not UTF-8, counts as agreement.
    if (!stream || plinx_detect_encoding(text, size) != PLINX_ENCODING_UTF8) return true;
    std::vector<node_event> want, got;
    plinx_error error = {};
    if (!parser_events(text, size, &want, &error)) return true;
    // The events of all documents are appended to one list, matching the parser's single pass over
    // the stream.
    for (uint32_t i = 0; i < stream->count; i++) tree_events(stream->docs[i], &got);
    return want == got;
}

bool fails_like_parser(const char *text, size_t size, const plinx_stream *stream, const plinx_error &error) {
    if (plinx_detect_encoding(text, size) != PLINX_ENCODING_UTF8) return true;
    /* %TAG directives are kept, and checked for repeats, only by a
     * document; the bare parser has none. */
    if (!stream && strcmp(error.message, "Duplicate TAG directive") == 0) return true;
    std::vector<node_event> events;
    plinx_error parser_error = {};
    // When the parser reads the text, agreement requires that the tree parse succeeded too.
    if (parser_events(text, size, &events, &parser_error)) return stream != nullptr;
    if (strcmp(parser_error.message, "Undefined tag handle") == 0) return true;
    // Both sides failed, so agreement needs the same message at the same line and column.
    return stream == nullptr && same_error(error, parser_error);
}

} // namespace tree_events

// See tree_events.h.
#include "tree_events.h"

#include <vector>

namespace tree_events {
namespace {

struct node_event {
    uint32_t type;
    uint32_t offset, len, style;
    bool operator==(const node_event &o) const {
        return type == o.type && offset == o.offset && len == o.len && style == o.style;
    }
};

void tree_events(const plinx_node *root, std::vector<node_event> *out) {
    struct step {
        const plinx_node *node;
        bool closing;
    };
    std::vector<step> pending{{root, false}};
    while (!pending.empty()) {
        step at = pending.back();
        pending.pop_back();
        const plinx_node *n = at.node;
        if (!n) continue;
        bool seq = n->type == PLINX_NODE_SEQ, map = n->type == PLINX_NODE_MAP;
        if (at.closing) {
            out->push_back({seq ? (uint32_t)PLINX_EVENT_SEQ_END : (uint32_t)PLINX_EVENT_MAP_END, 0, 0, 0});
        } else if (seq || map) {
            out->push_back({seq ? (uint32_t)PLINX_EVENT_SEQ_START : (uint32_t)PLINX_EVENT_MAP_START, 0, 0, n->style});
            pending.push_back({n, true});
            size_t slots = (size_t)n->count * (map ? 2 : 1);
            for (size_t i = slots; i > 0; i--) pending.push_back({n->children[i - 1], false});
        } else if (n->type == PLINX_NODE_ALIAS) {
            out->push_back({PLINX_EVENT_ALIAS, 0, 0, 0});
        } else {
            out->push_back({PLINX_EVENT_SCALAR, n->value.offset, n->value.len, n->style});
        }
    }
}

// The parser's node events; false when it stops early.
bool parser_events(const char *text, size_t size, std::vector<node_event> *out) {
    plinx_scanner scanner;
    plinx_parser parser;
    plinx_error error = {};
    plinx_parser_init(&parser, &scanner);
    bool ok = plinx_scanner_init(&scanner, text, size, nullptr, &error);
    while (ok) {
        plinx_event ev;
        if (!plinx_parser_next(&parser, &ev)) {
            ok = false;
            break;
        }
        if (ev.type == PLINX_EVENT_STREAM_END || ev.type == 0) break;
        switch (ev.type) {
        case PLINX_EVENT_SCALAR:
            out->push_back({ev.type, ev.value.offset, ev.value.len, ev.style});
            break;
        case PLINX_EVENT_SEQ_START:
        case PLINX_EVENT_MAP_START:
            out->push_back({ev.type, 0, 0, ev.block ? (uint32_t)PLINX_COLL_BLOCK : (uint32_t)PLINX_COLL_FLOW});
            break;
        case PLINX_EVENT_SEQ_END:
        case PLINX_EVENT_MAP_END:
        case PLINX_EVENT_ALIAS:
            out->push_back({ev.type, 0, 0, 0});
            break;
        default:
            break;
        }
    }
    plinx_parser_release(&parser);
    plinx_scanner_release(&scanner);
    return ok;
}

} // namespace

bool tree_holds_parser_events(const char *text, size_t size, const plinx_stream *stream) {
    if (!stream || plinx_detect_encoding(text, size) != PLINX_ENCODING_UTF8) return true;
    std::vector<node_event> want, got;
    if (!parser_events(text, size, &want)) return true;
    for (uint32_t i = 0; i < stream->count; i++) tree_events(stream->docs[i]->root, &got);
    return want == got;
}

} // namespace tree_events

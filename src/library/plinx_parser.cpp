/*
 * Parser: turns the scanner's tokens into events, one per call.
 *
 * A state machine whose return states live on a heap stack, so that
 * nesting depth costs heap memory and never machine stack. Node
 * properties (anchor, tag) are gathered in front of the node they belong
 * to, omitted nodes become empty scalars, and named tag handles are checked
 * against the %TAG directives of the document being composed.
 */
#include "plinx.h"
#include "plinx_reader_internal.h"

#include <stdlib.h>
#include <string.h>

namespace {

constexpr uint64_t kFirstStateSlots = 16;

bool fail(plinx_parser *parser, const char *message) {
    plinx_scanner_error(parser->scanner, message);
    return false;
}

/* Reports a failure where the token that shows it begins: the scanner may
 * already have read lines past it. */
bool fail_at_token(plinx_parser *parser, const plinx_token *token, const char *message) {
    return plinx_reader::fail_at(parser->scanner, token->span.line, token->span.column, message);
}

/* The parser looks at the same head token several times before taking it;
 * once the scanner has settled it, it is read straight from the queue. */
inline plinx_token *peek(plinx_parser *parser) {
    plinx_scanner *s = parser->scanner;
    if (s->token_ready && !s->failed) return &s->tokens[s->queue_head & (s->queue_cap - 1)];
    return plinx_scanner_peek(s);
}

/* Taking a settled head token is the scanner's skip without the payment
 * of owed tokens, which settling has already made. `head` is the token
 * peek gave. */
inline void skip(plinx_parser *parser, const plinx_token *head) {
    plinx_scanner *s = parser->scanner;
    if (!s->token_ready) {
        plinx_scanner_skip(s);
        return;
    }
    if (head->type == PLINX_TOKEN_STREAM_END) s->stream_ended = true;
    s->queue_head++;
    s->tokens_taken++;
    s->token_ready = false;
}

bool push_state(plinx_parser *parser, int32_t state) {
    if (parser->states_len == parser->states_cap) {
        uint64_t cap = parser->states_cap ? parser->states_cap * 2 : kFirstStateSlots;
        if (cap > SIZE_MAX / sizeof(int32_t)) return fail(parser, "Out of memory");
        void *grown = realloc(parser->states, (size_t)(cap * sizeof(int32_t)));
        if (!grown) return fail(parser, "Out of memory");
        parser->states = static_cast<int32_t *>(grown);
        parser->states_cap = cap;
    }
    parser->states[parser->states_len++] = state;
    return true;
}

void pop_state(plinx_parser *parser) {
    parser->state = parser->states_len ? (uint32_t)parser->states[--parser->states_len]
                                       : (uint32_t)PLINX_PS_END;
}

bool is_token(const plinx_token *token, uint32_t type) { return token->type == type; }

/* The omitted node of the grammar: a plain scalar without text. The
 * event was cleared on entry, so only the type needs setting. */
bool emit_empty_scalar(plinx_event *event) {
    event->type = PLINX_EVENT_SCALAR;
    event->style = PLINX_STYLE_PLAIN;
    return true;
}

/* ---- tag handles ------------------------------------------------------ */

/* Length of the named handle ("!e!" in "!e!foo"), or 0 when the tag has no
 * named handle to check: the lone "!", primary handles ("!foo"), the
 * secondary handle "!!" and verbatim tags. */
uint32_t named_handle_length(const char *tag, uint32_t len) {
    if (len < 2 || tag[0] != '!' || tag[len - 1] == '>') return 0;
    if (tag[1] == '<' || tag[1] == '!') return 0;
    for (uint32_t i = 2; i < len; i++)
        if (tag[i] == '!') return i + 1;
    return 0;
}

bool handle_declared(const plinx_doc *doc, const char *handle, uint32_t len) {
    if (!doc || !doc->text) return false;
    for (uint32_t i = 0; i < doc->tag_count && i < PLINX_MAX_TAG_DIRECTIVES; i++) {
        const plinx_span &h = doc->tags[i].handle;
        if (h.len != len || (uint64_t)h.offset + h.len > doc->text_len) continue;
        if (memcmp(doc->text + h.offset, handle, len) == 0) return true;
    }
    return false;
}

bool check_tag_handle(plinx_parser *parser, const plinx_span &tag) {
    const plinx_scanner *scanner = parser->scanner;
    if ((uint64_t)tag.offset + tag.len > scanner->size) return true;
    const char *text = scanner->input + tag.offset;
    uint32_t handle_len = named_handle_length(text, tag.len);
    if (handle_len == 0) return true;
    if (!handle_declared(scanner->doc, text, handle_len))
        return fail(parser, "Undefined tag handle");
    return true;
}

/* ---- nodes -------------------------------------------------------------- */

/* Gathers anchor and tag tokens into the event. Returns the first token
 * after them, or null on failure. */
plinx_token *read_properties(plinx_parser *parser, plinx_event *event) {
    bool has_anchor = false, has_tag = false;
    for (;;) {
        plinx_token *token = peek(parser);
        if (!token) return nullptr;
        if (is_token(token, PLINX_TOKEN_ANCHOR)) {
            if (token->span.len != 0) {
                if (has_anchor) {
                    fail(parser, "Node cannot have multiple anchors");
                    return nullptr;
                }
                has_anchor = true;
                event->anchor = token->span;
            }
        } else if (is_token(token, PLINX_TOKEN_TAG)) {
            if (has_tag) {
                fail(parser, "Node cannot have multiple tags");
                return nullptr;
            }
            if (!check_tag_handle(parser, token->span)) return nullptr;
            has_tag = true;
            event->tag = token->span;
        } else {
            return token;
        }
        skip(parser, token);
    }
}

void copy_scalar(plinx_event *event, const plinx_token *token) {
    event->type = PLINX_EVENT_SCALAR;
    event->value = token->span;
    event->style = token->style;
    event->chomp = token->chomp;
    event->block_indent = token->block_indent;
    event->leading_breaks = token->leading_breaks;
    event->trailing_breaks = token->trailing_breaks;
}

void start_collection(plinx_event *event, uint32_t type, bool block, const plinx_token *token) {
    event->type = type;
    event->block = block ? 1 : 0;
    if (!block) {
        event->value.line = token->span.line;
        event->value.column = token->span.column;
    }
}

/* Tokens before which a node may be omitted: the node is an empty scalar
 * and the token stays for the enclosing collection or document. */
bool ends_omitted_node(uint32_t type) {
    switch (type) {
    case PLINX_TOKEN_STREAM_END:
    case PLINX_TOKEN_DOC_START:
    case PLINX_TOKEN_DOC_END:
    case PLINX_TOKEN_BLOCK_END:
    case PLINX_TOKEN_FLOW_SEQ_END:
    case PLINX_TOKEN_FLOW_MAP_END:
    case PLINX_TOKEN_BLOCK_ENTRY:
    case PLINX_TOKEN_FLOW_ENTRY:
    case PLINX_TOKEN_KEY:
    case PLINX_TOKEN_VALUE:
        return true;
    default:
        return false;
    }
}

bool parse_node(plinx_parser *parser, plinx_event *event, bool block, bool indentless) {
    plinx_token *token = peek(parser);
    if (!token) return false;
    if (is_token(token, PLINX_TOKEN_ALIAS)) {
        pop_state(parser);
        event->type = PLINX_EVENT_ALIAS;
        event->anchor = token->span;
        skip(parser, token);
        return true;
    }
    token = read_properties(parser, event);
    if (!token) return false;

    switch (token->type) {
    case PLINX_TOKEN_BLOCK_ENTRY:
        if (!indentless) break;
        parser->state = PLINX_PS_INDENTLESS_ENTRY;
        start_collection(event, PLINX_EVENT_SEQ_START, true, token);
        return true;
    case PLINX_TOKEN_BLOCK_SEQ_START:
        if (!block) return fail(parser, "Expected node content");
        parser->state = PLINX_PS_BLOCK_SEQ_FIRST;
        start_collection(event, PLINX_EVENT_SEQ_START, true, token);
        skip(parser, token);
        return true;
    case PLINX_TOKEN_BLOCK_MAP_START:
        if (!block) return fail(parser, "Expected node content");
        parser->state = PLINX_PS_BLOCK_MAP_FIRST_KEY;
        start_collection(event, PLINX_EVENT_MAP_START, true, token);
        skip(parser, token);
        return true;
    case PLINX_TOKEN_SCALAR:
        pop_state(parser);
        copy_scalar(event, token);
        skip(parser, token);
        return true;
    case PLINX_TOKEN_FLOW_SEQ_START:
        parser->state = PLINX_PS_FLOW_SEQ_FIRST;
        start_collection(event, PLINX_EVENT_SEQ_START, false, token);
        skip(parser, token);
        return true;
    case PLINX_TOKEN_FLOW_MAP_START:
        parser->state = PLINX_PS_FLOW_MAP_FIRST_KEY;
        start_collection(event, PLINX_EVENT_MAP_START, false, token);
        skip(parser, token);
        return true;
    default:
        break;
    }
    if (ends_omitted_node(token->type)) {
        pop_state(parser);
        return emit_empty_scalar(event);
    }
    return fail_at_token(parser, token, "Expected node content");
}

/* Pushes the return state and parses the node that comes next. */
bool parse_child(plinx_parser *parser, plinx_event *event, int32_t return_state, bool block,
                 bool indentless) {
    /* Most children are scalars without properties: the state they return
     * to is set at once instead of being pushed and popped again. */
    plinx_token *token = peek(parser);
    if (!token) return false;
    if (is_token(token, PLINX_TOKEN_SCALAR)) {
        parser->state = (uint32_t)return_state;
        copy_scalar(event, token);
        skip(parser, token);
        return true;
    }
    if (!push_state(parser, return_state)) return false;
    return parse_node(parser, event, block, indentless);
}

/* ---- documents ---------------------------------------------------------- */

bool parse_stream_start(plinx_parser *parser, plinx_event *event) {
    plinx_token *token = peek(parser);
    if (!token) return false;
    if (!is_token(token, PLINX_TOKEN_STREAM_START)) return fail(parser, "Expected stream start");
    skip(parser, token);
    parser->state = PLINX_PS_IMPLICIT_DOC_START;
    event->type = PLINX_EVENT_STREAM_START;
    return true;
}

bool parse_document_start(plinx_parser *parser, plinx_event *event, bool implicit_allowed) {
    plinx_token *token = peek(parser);
    if (!token) return false;
    while (is_token(token, PLINX_TOKEN_DOC_END)) {
        skip(parser, token);
        implicit_allowed = true;
        token = peek(parser);
        if (!token) return false;
    }
    plinx_scanner *scanner = parser->scanner;
    if (is_token(token, PLINX_TOKEN_STREAM_END)) {
        if (scanner->directive_pending) return fail(parser, "Directive without document");
        skip(parser, token);
        parser->state = PLINX_PS_END;
        event->type = PLINX_EVENT_STREAM_END;
        return true;
    }
    if (is_token(token, PLINX_TOKEN_DOC_START)) {
        event->start_tab = token->start_tab;
        skip(parser, token);
        scanner->directive_pending = false;
        if (!push_state(parser, PLINX_PS_DOC_END)) return false;
        parser->state = PLINX_PS_DOC_CONTENT;
        event->type = PLINX_EVENT_DOC_START;
        return true;
    }
    if (!implicit_allowed) return fail(parser, "Expected document start");
    /* Directives belong to a document that starts with "---". */
    if (scanner->directive_pending) return fail_at_token(parser, token, "Expected '---' after directives");
    scanner->directive_pending = false;
    if (!push_state(parser, PLINX_PS_DOC_END)) return false;
    parser->state = PLINX_PS_BLOCK_NODE;
    event->type = PLINX_EVENT_DOC_START;
    event->implicit = 1;
    return true;
}

bool parse_document_content(plinx_parser *parser, plinx_event *event) {
    plinx_token *token = peek(parser);
    if (!token) return false;
    if (is_token(token, PLINX_TOKEN_STREAM_END) || is_token(token, PLINX_TOKEN_DOC_START) ||
        is_token(token, PLINX_TOKEN_DOC_END)) {
        pop_state(parser);
        return emit_empty_scalar(event);
    }
    return parse_node(parser, event, true, false);
}

bool parse_document_end(plinx_parser *parser, plinx_event *event) {
    plinx_token *token = peek(parser);
    if (!token) return false;
    event->type = PLINX_EVENT_DOC_END;
    if (is_token(token, PLINX_TOKEN_DOC_END)) {
        skip(parser, token);
        parser->state = PLINX_PS_IMPLICIT_DOC_START;
    } else {
        event->implicit = 1;
        parser->state = PLINX_PS_DOC_START;
    }
    return true;
}

/* ---- block collections -------------------------------------------------- */

bool parse_block_seq_entry(plinx_parser *parser, plinx_event *event) {
    plinx_token *token = peek(parser);
    if (!token) return false;
    if (is_token(token, PLINX_TOKEN_BLOCK_ENTRY)) {
        skip(parser, token);
        token = peek(parser);
        if (!token) return false;
        if (is_token(token, PLINX_TOKEN_BLOCK_ENTRY) || is_token(token, PLINX_TOKEN_BLOCK_END)) {
            parser->state = PLINX_PS_BLOCK_SEQ_ENTRY;
            return emit_empty_scalar(event);
        }
        return parse_child(parser, event, PLINX_PS_BLOCK_SEQ_ENTRY, true, false);
    }
    if (is_token(token, PLINX_TOKEN_BLOCK_END)) {
        pop_state(parser);
        event->type = PLINX_EVENT_SEQ_END;
        skip(parser, token);
        return true;
    }
    return fail(parser, "Expected block sequence entry");
}

bool parse_indentless_entry(plinx_parser *parser, plinx_event *event) {
    plinx_token *token = peek(parser);
    if (!token) return false;
    if (!is_token(token, PLINX_TOKEN_BLOCK_ENTRY)) {
        pop_state(parser);
        event->type = PLINX_EVENT_SEQ_END;
        return true;
    }
    skip(parser, token);
    token = peek(parser);
    if (!token) return false;
    switch (token->type) {
    case PLINX_TOKEN_KEY:
    case PLINX_TOKEN_VALUE:
    case PLINX_TOKEN_BLOCK_ENTRY:
    case PLINX_TOKEN_BLOCK_END:
        parser->state = PLINX_PS_INDENTLESS_ENTRY;
        return emit_empty_scalar(event);
    default:
        return parse_child(parser, event, PLINX_PS_INDENTLESS_ENTRY, true, false);
    }
}

/* After "?" or ":" in a block mapping: does the node between them and the
 * next indicator stay empty? */
bool block_map_part_is_empty(const plinx_token *token) {
    return is_token(token, PLINX_TOKEN_KEY) || is_token(token, PLINX_TOKEN_VALUE) ||
           is_token(token, PLINX_TOKEN_BLOCK_END);
}

bool parse_block_map_key(plinx_parser *parser, plinx_event *event) {
    plinx_token *token = peek(parser);
    if (!token) return false;
    if (is_token(token, PLINX_TOKEN_KEY)) {
        skip(parser, token);
        token = peek(parser);
        if (!token) return false;
        if (block_map_part_is_empty(token)) {
            parser->state = PLINX_PS_BLOCK_MAP_VALUE;
            return emit_empty_scalar(event);
        }
        return parse_child(parser, event, PLINX_PS_BLOCK_MAP_VALUE, true, true);
    }
    if (is_token(token, PLINX_TOKEN_VALUE)) {
        parser->state = PLINX_PS_BLOCK_MAP_VALUE;
        return emit_empty_scalar(event);
    }
    if (is_token(token, PLINX_TOKEN_BLOCK_END)) {
        pop_state(parser);
        event->type = PLINX_EVENT_MAP_END;
        skip(parser, token);
        return true;
    }
    return fail(parser, "Expected mapping key");
}

bool parse_block_map_value(plinx_parser *parser, plinx_event *event) {
    plinx_token *token = peek(parser);
    if (!token) return false;
    if (is_token(token, PLINX_TOKEN_VALUE)) {
        skip(parser, token);
        token = peek(parser);
        if (!token) return false;
        if (block_map_part_is_empty(token)) {
            parser->state = PLINX_PS_BLOCK_MAP_KEY;
            return emit_empty_scalar(event);
        }
        return parse_child(parser, event, PLINX_PS_BLOCK_MAP_KEY, true, true);
    }
    parser->state = PLINX_PS_BLOCK_MAP_KEY;
    return emit_empty_scalar(event);
}

/* ---- flow collections --------------------------------------------------- */

void end_flow_collection(plinx_parser *parser, plinx_event *event, uint32_t type,
                         const plinx_token *bracket) {
    pop_state(parser);
    event->type = type;
    event->value.end_line = bracket->span.end_line;
    event->value.end_column = bracket->span.end_column;
    skip(parser, bracket);
}

/* The token that starts the next entry of a flow collection, past the comma
 * that separates it from the previous one. Commas are checked alike in
 * sequences and mappings: "[, a]", "{, a: 1}", "[a,, b]" and
 * "{a: 1,, b: 2}" would otherwise read as extra empty entries. Null on
 * failure. */
plinx_token *next_flow_entry(plinx_parser *parser, bool first, uint32_t end_type,
                             const char *expected) {
    plinx_token *token = peek(parser);
    if (!token) return nullptr;
    if (first) {
        if (!is_token(token, PLINX_TOKEN_FLOW_ENTRY)) return token;
        fail(parser, "Leading comma not allowed");
        return nullptr;
    }
    if (is_token(token, end_type)) return token;
    if (!is_token(token, PLINX_TOKEN_FLOW_ENTRY)) {
        fail(parser, expected);
        return nullptr;
    }
    skip(parser, token);
    token = peek(parser);
    if (!token || !is_token(token, PLINX_TOKEN_FLOW_ENTRY)) return token;
    fail(parser, "Empty entry not allowed");
    return nullptr;
}

bool parse_flow_seq_entry(plinx_parser *parser, plinx_event *event, bool first) {
    plinx_token *token = next_flow_entry(parser, first, PLINX_TOKEN_FLOW_SEQ_END,
                                         "Expected ',' or ']'");
    if (!token) return false;
    if (is_token(token, PLINX_TOKEN_FLOW_SEQ_END)) {
        end_flow_collection(parser, event, PLINX_EVENT_SEQ_END, token);
        return true;
    }
    if (is_token(token, PLINX_TOKEN_KEY)) {
        /* "? key : value" (or an implicit key) inside a flow sequence is a
         * mapping of one pair. */
        parser->state = PLINX_PS_FLOW_PAIR_KEY;
        start_collection(event, PLINX_EVENT_MAP_START, false, token);
        skip(parser, token);
        return true;
    }
    return parse_child(parser, event, PLINX_PS_FLOW_SEQ_ENTRY, false, false);
}

bool parse_flow_pair_key(plinx_parser *parser, plinx_event *event) {
    plinx_token *token = peek(parser);
    if (!token) return false;
    if (is_token(token, PLINX_TOKEN_VALUE) || is_token(token, PLINX_TOKEN_FLOW_ENTRY) ||
        is_token(token, PLINX_TOKEN_FLOW_SEQ_END)) {
        parser->state = PLINX_PS_FLOW_PAIR_VALUE;
        return emit_empty_scalar(event);
    }
    return parse_child(parser, event, PLINX_PS_FLOW_PAIR_VALUE, false, false);
}

bool parse_flow_pair_value(plinx_parser *parser, plinx_event *event) {
    plinx_token *token = peek(parser);
    if (!token) return false;
    if (is_token(token, PLINX_TOKEN_VALUE)) {
        skip(parser, token);
        token = peek(parser);
        if (!token) return false;
        if (!is_token(token, PLINX_TOKEN_FLOW_ENTRY) && !is_token(token, PLINX_TOKEN_FLOW_SEQ_END))
            return parse_child(parser, event, PLINX_PS_FLOW_PAIR_END, false, false);
    }
    parser->state = PLINX_PS_FLOW_PAIR_END;
    return emit_empty_scalar(event);
}

bool parse_flow_pair_end(plinx_parser *parser, plinx_event *event) {
    parser->state = PLINX_PS_FLOW_SEQ_ENTRY;
    event->type = PLINX_EVENT_MAP_END;
    return true;
}

bool parse_flow_map_key(plinx_parser *parser, plinx_event *event, bool first) {
    plinx_token *token = next_flow_entry(parser, first, PLINX_TOKEN_FLOW_MAP_END,
                                         "Expected ',' or '}'");
    if (!token) return false;
    if (is_token(token, PLINX_TOKEN_KEY)) {
        skip(parser, token);
        token = peek(parser);
        if (!token) return false;
        if (is_token(token, PLINX_TOKEN_FLOW_MAP_END) || is_token(token, PLINX_TOKEN_VALUE) ||
            is_token(token, PLINX_TOKEN_FLOW_ENTRY)) {
            parser->state = PLINX_PS_FLOW_MAP_VALUE;
            return emit_empty_scalar(event);
        }
        return parse_child(parser, event, PLINX_PS_FLOW_MAP_VALUE, false, false);
    }
    if (is_token(token, PLINX_TOKEN_FLOW_MAP_END)) {
        end_flow_collection(parser, event, PLINX_EVENT_MAP_END, token);
        return true;
    }
    /* A key written without ":" ("b" in "{a: 1, b}"). */
    return parse_child(parser, event, PLINX_PS_FLOW_MAP_EMPTY_VALUE, false, false);
}

bool parse_flow_map_value(plinx_parser *parser, plinx_event *event) {
    plinx_token *token = peek(parser);
    if (!token) return false;
    if (is_token(token, PLINX_TOKEN_VALUE)) {
        skip(parser, token);
        token = peek(parser);
        if (!token) return false;
        if (!is_token(token, PLINX_TOKEN_FLOW_MAP_END) && !is_token(token, PLINX_TOKEN_FLOW_ENTRY))
            return parse_child(parser, event, PLINX_PS_FLOW_MAP_KEY, false, false);
    }
    parser->state = PLINX_PS_FLOW_MAP_KEY;
    if (is_token(token, PLINX_TOKEN_FLOW_MAP_END)) event->empty_before_close = 1;
    return emit_empty_scalar(event);
}

/* The indicator that opens each child of a block collection, where the
 * parser stands before it, and the state after the child. */
struct block_child {
    uint32_t indicator;
    int32_t next_state;
    bool indentless;
};

bool block_child_at(uint32_t state, block_child *child) {
    switch (state) {
    case PLINX_PS_BLOCK_MAP_FIRST_KEY:
    case PLINX_PS_BLOCK_MAP_KEY:
        *child = {PLINX_TOKEN_KEY, PLINX_PS_BLOCK_MAP_VALUE, true};
        return true;
    case PLINX_PS_BLOCK_MAP_VALUE:
        *child = {PLINX_TOKEN_VALUE, PLINX_PS_BLOCK_MAP_KEY, true};
        return true;
    case PLINX_PS_BLOCK_SEQ_FIRST:
    case PLINX_PS_BLOCK_SEQ_ENTRY:
        *child = {PLINX_TOKEN_BLOCK_ENTRY, PLINX_PS_BLOCK_SEQ_ENTRY, false};
        return true;
    case PLINX_PS_INDENTLESS_ENTRY:
        *child = {PLINX_TOKEN_BLOCK_ENTRY, PLINX_PS_INDENTLESS_ENTRY, false};
        return true;
    default:
        return false;
    }
}

/* After the indicator: the tokens before which the child is omitted (as
 * parse_block_map_key, parse_block_map_value, parse_block_seq_entry and
 * parse_indentless_entry tell). A block entry starts an indentless
 * sequence inside a mapping; a key or value indicator ends an entry of an
 * indentless sequence but not of an indented one. */
bool omits_block_child(uint32_t state, const plinx_token *token) {
    bool in_map = state == PLINX_PS_BLOCK_MAP_FIRST_KEY || state == PLINX_PS_BLOCK_MAP_KEY ||
                  state == PLINX_PS_BLOCK_MAP_VALUE;
    bool in_seq = state == PLINX_PS_BLOCK_SEQ_FIRST || state == PLINX_PS_BLOCK_SEQ_ENTRY;
    switch (token->type) {
    case PLINX_TOKEN_BLOCK_END:
        return true;
    case PLINX_TOKEN_BLOCK_ENTRY:
        return !in_map;
    case PLINX_TOKEN_KEY:
    case PLINX_TOKEN_VALUE:
        return !in_seq;
    default:
        return false;
    }
}

bool dispatch(plinx_parser *parser, plinx_event *event) {
    switch (parser->state) {
    case PLINX_PS_STREAM_START:
        return parse_stream_start(parser, event);
    case PLINX_PS_IMPLICIT_DOC_START:
        return parse_document_start(parser, event, true);
    case PLINX_PS_DOC_START:
        return parse_document_start(parser, event, false);
    case PLINX_PS_DOC_CONTENT:
        return parse_document_content(parser, event);
    case PLINX_PS_DOC_END:
        return parse_document_end(parser, event);
    case PLINX_PS_BLOCK_NODE:
        return parse_node(parser, event, true, false);
    case PLINX_PS_BLOCK_NODE_OR_INDENTLESS:
        return parse_node(parser, event, true, true);
    case PLINX_PS_FLOW_NODE:
        return parse_node(parser, event, false, false);
    case PLINX_PS_BLOCK_SEQ_FIRST:
    case PLINX_PS_BLOCK_SEQ_ENTRY:
        return parse_block_seq_entry(parser, event);
    case PLINX_PS_INDENTLESS_ENTRY:
        return parse_indentless_entry(parser, event);
    case PLINX_PS_BLOCK_MAP_FIRST_KEY:
    case PLINX_PS_BLOCK_MAP_KEY:
        return parse_block_map_key(parser, event);
    case PLINX_PS_BLOCK_MAP_VALUE:
        return parse_block_map_value(parser, event);
    case PLINX_PS_FLOW_SEQ_FIRST:
        return parse_flow_seq_entry(parser, event, true);
    case PLINX_PS_FLOW_SEQ_ENTRY:
        return parse_flow_seq_entry(parser, event, false);
    case PLINX_PS_FLOW_PAIR_KEY:
        return parse_flow_pair_key(parser, event);
    case PLINX_PS_FLOW_PAIR_VALUE:
        return parse_flow_pair_value(parser, event);
    case PLINX_PS_FLOW_PAIR_END:
        return parse_flow_pair_end(parser, event);
    case PLINX_PS_FLOW_MAP_FIRST_KEY:
        return parse_flow_map_key(parser, event, true);
    case PLINX_PS_FLOW_MAP_KEY:
        return parse_flow_map_key(parser, event, false);
    case PLINX_PS_FLOW_MAP_VALUE:
    case PLINX_PS_FLOW_MAP_EMPTY_VALUE:
        return parse_flow_map_value(parser, event);
    case PLINX_PS_END:
    default:
        return true; /* event type 0: nothing more to read */
    }
}

} // namespace

namespace plinx_reader {

namespace {

/* A child of a flow collection, on its first token, with the state the
 * parser returns to after it: scalars and aliases are taken at once, and
 * flow collections without properties are started, as parse_child would;
 * anything else is left to parse_node in flow context, with the state to
 * return to pushed. */
child_step take_flow_child(plinx_parser *parser, plinx_token *token, int32_t next_state,
                           const plinx_token **child_token) {
    switch (token->type) {
    case PLINX_TOKEN_SCALAR:
    case PLINX_TOKEN_ALIAS:
        parser->state = (uint32_t)next_state;
        *child_token = token;
        skip(parser, token);
        return token->type == PLINX_TOKEN_SCALAR ? kStepScalar : kStepAlias;
    case PLINX_TOKEN_FLOW_SEQ_START:
    case PLINX_TOKEN_FLOW_MAP_START: {
        if (!push_state(parser, next_state)) return kStepFailed;
        bool seq = token->type == PLINX_TOKEN_FLOW_SEQ_START;
        parser->state = seq ? PLINX_PS_FLOW_SEQ_FIRST : PLINX_PS_FLOW_MAP_FIRST_KEY;
        *child_token = token;
        skip(parser, token);
        return seq ? kStepFlowSeqStart : kStepFlowMapStart;
    }
    default:
        if (!push_state(parser, next_state)) return kStepFailed;
        parser->state = PLINX_PS_FLOW_NODE;
        return kStepOther;
    }
}

/* The end of a flow collection, as end_flow_collection. */
child_step end_flow(plinx_parser *parser, plinx_token *bracket, const plinx_token **child_token) {
    pop_state(parser);
    *child_token = bracket;
    skip(parser, bracket);
    return kStepFlowEnd;
}

/* An entry of a flow sequence, as parse_flow_seq_entry. Once a comma is
 * taken, the state is the first entry's, whose check (no comma next) the
 * parser has then already made: an entry handed back to it starts there. */
child_step flow_seq_step(plinx_parser *parser, bool first, const plinx_token **child_token) {
    plinx_token *token = next_flow_entry(parser, first, PLINX_TOKEN_FLOW_SEQ_END, "Expected ',' or ']'");
    if (!token) return kStepFailed;
    if (is_token(token, PLINX_TOKEN_FLOW_SEQ_END)) return end_flow(parser, token, child_token);
    if (is_token(token, PLINX_TOKEN_KEY)) {
        /* A single pair: the parser's own states handle it. */
        parser->state = PLINX_PS_FLOW_SEQ_FIRST;
        return kStepOther;
    }
    return take_flow_child(parser, token, PLINX_PS_FLOW_SEQ_ENTRY, child_token);
}

/* A key of a flow mapping, as parse_flow_map_key. */
child_step flow_key_step(plinx_parser *parser, bool first, const plinx_token **child_token) {
    plinx_token *token = next_flow_entry(parser, first, PLINX_TOKEN_FLOW_MAP_END, "Expected ',' or '}'");
    if (!token) return kStepFailed;
    if (is_token(token, PLINX_TOKEN_FLOW_MAP_END)) return end_flow(parser, token, child_token);
    if (!is_token(token, PLINX_TOKEN_KEY)) {
        /* A key without ":" ("b" in "{a: 1, b}"). */
        parser->state = PLINX_PS_FLOW_MAP_FIRST_KEY;
        return kStepOther;
    }
    skip(parser, token);
    token = peek(parser);
    if (!token) return kStepFailed;
    if (is_token(token, PLINX_TOKEN_FLOW_MAP_END) || is_token(token, PLINX_TOKEN_VALUE) ||
        is_token(token, PLINX_TOKEN_FLOW_ENTRY)) {
        parser->state = PLINX_PS_FLOW_MAP_VALUE;
        return kStepEmpty;
    }
    return take_flow_child(parser, token, PLINX_PS_FLOW_MAP_VALUE, child_token);
}

/* A value of a flow mapping, as parse_flow_map_value. */
child_step flow_value_step(plinx_parser *parser, const plinx_token **child_token) {
    plinx_token *token = peek(parser);
    if (!token) return kStepFailed;
    if (is_token(token, PLINX_TOKEN_VALUE)) {
        skip(parser, token);
        token = peek(parser);
        if (!token) return kStepFailed;
        if (!is_token(token, PLINX_TOKEN_FLOW_MAP_END) && !is_token(token, PLINX_TOKEN_FLOW_ENTRY))
            return take_flow_child(parser, token, PLINX_PS_FLOW_MAP_KEY, child_token);
    }
    parser->state = PLINX_PS_FLOW_MAP_KEY;
    return is_token(token, PLINX_TOKEN_FLOW_MAP_END) ? kStepEmptyAtClose : kStepEmpty;
}

/* The step in a flow collection's states; single pairs in flow sequences
 * are left to the parser. */
child_step flow_step(plinx_parser *parser, const plinx_token **child_token) {
    switch (parser->state) {
    case PLINX_PS_FLOW_SEQ_FIRST:
    case PLINX_PS_FLOW_SEQ_ENTRY:
        return flow_seq_step(parser, parser->state == PLINX_PS_FLOW_SEQ_FIRST, child_token);
    case PLINX_PS_FLOW_MAP_FIRST_KEY:
    case PLINX_PS_FLOW_MAP_KEY:
        return flow_key_step(parser, parser->state == PLINX_PS_FLOW_MAP_FIRST_KEY, child_token);
    case PLINX_PS_FLOW_MAP_VALUE:
    case PLINX_PS_FLOW_MAP_EMPTY_VALUE:
        return flow_value_step(parser, child_token);
    default:
        return kStepOther;
    }
}

} // namespace

void parser_take_block_end(plinx_parser *parser) { pop_state(parser); }

void parser_take_quick_child(plinx_parser *parser) {
    block_child child;
    if (block_child_at(parser->state, &child)) parser->state = (uint32_t)child.next_state;
}

bool parser_take_first_pair(plinx_parser *parser) {
    block_child child;
    if (!block_child_at(parser->state, &child)) return ::fail(parser, "Expected node content");
    if (!push_state(parser, child.next_state)) return false;
    parser->state = PLINX_PS_BLOCK_MAP_KEY;
    return true;
}

child_step parser_child_step(plinx_parser *parser, const plinx_token **child_token) {
    block_child child;
    uint32_t state = parser->state;
    if (!block_child_at(state, &child)) return flow_step(parser, child_token);
    plinx_token *token = peek(parser);
    if (!token) return kStepFailed;
    if (!is_token(token, child.indicator)) {
        /* A mapping value without ":", or a key written as ": x" alone:
         * the omitted node of that place. */
        bool no_value = state == PLINX_PS_BLOCK_MAP_VALUE;
        bool no_key = child.indicator == PLINX_TOKEN_KEY && is_token(token, PLINX_TOKEN_VALUE);
        if (no_value || no_key) {
            parser->state = no_value ? PLINX_PS_BLOCK_MAP_KEY : PLINX_PS_BLOCK_MAP_VALUE;
            return kStepEmpty;
        }
        /* The end of the collection: at a block end where a key or an
         * entry may stand, and for an indentless sequence at anything but
         * its next entry (which stays for the mapping around it). Other
         * tokens are errors, which the parser reports. */
        bool indentless = state == PLINX_PS_INDENTLESS_ENTRY;
        if (!indentless && !is_token(token, PLINX_TOKEN_BLOCK_END)) return kStepOther;
        pop_state(parser);
        if (!indentless) skip(parser, token);
        return kStepEnd;
    }
    skip(parser, token);
    token = peek(parser);
    if (!token) return kStepFailed;
    if (omits_block_child(state, token)) {
        parser->state = (uint32_t)child.next_state;
        return kStepEmpty;
    }
    if (is_token(token, PLINX_TOKEN_SCALAR) || is_token(token, PLINX_TOKEN_ALIAS)) {
        child_step found = is_token(token, PLINX_TOKEN_SCALAR) ? kStepScalar : kStepAlias;
        parser->state = (uint32_t)child.next_state;
        *child_token = token;
        skip(parser, token);
        return found;
    }
    /* The child is a node of its own: the parser goes on where parse_child
     * would, with the state to return to pushed; a collection without
     * properties is started here as parse_node starts it. */
    if (!push_state(parser, child.next_state)) return kStepFailed;
    switch (token->type) {
    case PLINX_TOKEN_BLOCK_MAP_START:
        parser->state = PLINX_PS_BLOCK_MAP_FIRST_KEY;
        skip(parser, token);
        return kStepMapStart;
    case PLINX_TOKEN_BLOCK_SEQ_START:
        parser->state = PLINX_PS_BLOCK_SEQ_FIRST;
        skip(parser, token);
        return kStepSeqStart;
    case PLINX_TOKEN_FLOW_SEQ_START:
    case PLINX_TOKEN_FLOW_MAP_START: {
        bool seq = token->type == PLINX_TOKEN_FLOW_SEQ_START;
        parser->state = seq ? PLINX_PS_FLOW_SEQ_FIRST : PLINX_PS_FLOW_MAP_FIRST_KEY;
        *child_token = token;
        skip(parser, token);
        return seq ? kStepFlowSeqStart : kStepFlowMapStart;
    }
    case PLINX_TOKEN_BLOCK_ENTRY:
        if (!child.indentless) break;
        parser->state = PLINX_PS_INDENTLESS_ENTRY;
        return kStepSeqStart;
    default:
        break;
    }
    parser->state = child.indentless ? PLINX_PS_BLOCK_NODE_OR_INDENTLESS : PLINX_PS_BLOCK_NODE;
    return kStepOther;
}

} // namespace plinx_reader

extern "C" {

void plinx_parser_init(plinx_parser *parser, plinx_scanner *scanner) {
    if (!parser) return;
    memset(parser, 0, sizeof *parser);
    parser->scanner = scanner;
    parser->state = PLINX_PS_STREAM_START;
}

void plinx_parser_release(plinx_parser *parser) {
    if (!parser) return;
    free(parser->states);
    parser->states = nullptr;
    parser->states_cap = 0;
    parser->states_len = 0;
}

bool plinx_parser_next(plinx_parser *parser, plinx_event *event) {
    if (event) memset(event, 0, sizeof *event);
    if (!parser || !event || !parser->scanner) return false;
    return dispatch(parser, event);
}

} // extern "C"

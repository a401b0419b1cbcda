/*
 * Scanner: turns the input bytes into tokens for the parser.
 *
 * The scanner is pull-driven. A token is handed out only once it is final:
 * a scalar, property or flow collection that may still turn out to be a
 * mapping key (a "simple key") keeps the queue open until a ":" or the end
 * of its line decides. Implicit KEY and BLOCK_MAP_START tokens are not
 * shifted into the queue; the token that starts the key carries them as
 * owed tokens, which are placed in front of it when it reaches the head.
 * That keeps every insertion O(1) however long the queue has grown.
 *
 * Simple-key slots (one per flow level, plus the block context) have
 * increasing token numbers and lines from bottom to top, so the oldest
 * pending key is always the lowest possible slot: `key_floor` remembers
 * where that search starts, which keeps the work per token independent of
 * the flow nesting depth.
 *
 * Quick paths. Most lines of configuration and data files are "key: value"
 * lines, "- key: value" entries and short one-line flow collections. For
 * those the composer asks the scanner to read the whole line at once
 * (scan_simple_pair and its siblings, at the end of this file): the line
 * is looked at first without changing anything, and only when it is one of
 * the simple kinds does the scanner move past it, leaving every field
 * exactly as fetching the line's tokens one by one and the parser taking
 * them would have left it. Anything unusual (tabs, escapes, multi-byte
 * characters, properties, lines that may go on) makes the path decline,
 * and the token path reads the line as before.
 */
#include <stdlib.h>
#include <string.h>

#include "plinx_reader_internal.h"

using namespace plinx_reader;

namespace {

const uint64_t kFirstQueueSlots = 16;
const uint32_t kFirstIndentSlots = 16;
const uint32_t kFirstKeySlots = 8;
const uint32_t kFirstCommentSlots = 16;

/* ---------------------------------------------------------------------
 * Error reporting
 * --------------------------------------------------------------------- */

uint32_t code_for_message(const char *message) {
    if (strcmp(message, "Flow nesting exceeds max_depth") == 0) return PLINX_ERR_DEPTH;
    if (strcmp(message, "Out of memory") == 0) return PLINX_ERR_NOMEM;
    if (strcmp(message, "Interrupted by the caller") == 0) return PLINX_ERR_IO;
    return PLINX_ERR_SYNTAX;
}

void report(plinx_scanner *s, uint32_t line, uint32_t column, const char *message) {
    if (s->failed) return; /* the first failure is the one that counts */
    s->failed = true;
    if (!s->error) return;
    s->error->code = code_for_message(message);
    s->error->span.line = line;
    s->error->span.column = column;
    plinx_strlcpy(s->error->message, message, sizeof s->error->message);
}

/* ---------------------------------------------------------------------
 * Token queue (a ring buffer whose capacity is a power of two)
 * --------------------------------------------------------------------- */

uint64_t queue_len(const plinx_scanner *s) { return s->queue_tail - s->queue_head; }

plinx_token *queue_at(plinx_scanner *s, uint64_t counter) {
    return &s->tokens[counter & (s->queue_cap - 1)];
}

/* Doubles the ring. The buffer is reallocated in place where possible; the
 * tokens then run from the head slot to the old end and wrap to slot 0,
 * and the wrapped part moves up behind them. */
bool grow_queue(plinx_scanner *s) {
    uint64_t len = queue_len(s);
    uint64_t old_cap = s->queue_cap;
    uint64_t cap = old_cap * 2;
    if (cap > SIZE_MAX / sizeof(plinx_token)) return fail(s, "Out of memory");
    plinx_token *tokens = (plinx_token *)realloc(s->tokens, (size_t)(cap * sizeof(plinx_token)));
    if (!tokens) return fail(s, "Out of memory");
    uint64_t first = s->queue_head & (old_cap - 1);
    uint64_t run = old_cap - first < len ? old_cap - first : len;
    memcpy(tokens + old_cap, tokens, (size_t)((len - run) * sizeof(plinx_token)));
    s->tokens = tokens;
    s->queue_cap = cap;
    s->queue_head = first;
    s->queue_tail = first + len;
    return true;
}

/* Makes room for `extra` more tokens, keeping one slot spare. */
bool reserve_tokens(plinx_scanner *s, uint64_t extra) {
    while (queue_len(s) + extra + 1 > s->queue_cap)
        if (!grow_queue(s)) return false;
    return true;
}

plinx_span empty_span_here(const plinx_scanner *s) {
    return make_span(s->pos, 0, s->line, s->column, s->line, s->column);
}

/* The queued token with the given number; every token between it and the
 * tail was produced by fetching, so the distance from the tail is exact. */
plinx_token *token_by_number(plinx_scanner *s, uint64_t number) {
    uint64_t back = s->tokens_made - number;
    if (back == 0 || back > queue_len(s)) return nullptr;
    return queue_at(s, s->queue_tail - back);
}

/* Places the KEY (and BLOCK_MAP_START) tokens that the head token owes in
 * front of it. Only ever done at the head, where inserting costs O(1). */
bool pay_owed_tokens(plinx_scanner *s) {
    plinx_token *head = queue_at(s, s->queue_head);
    if (!head->owed_key) return true; /* no map start is owed without a key */
    if (queue_len(s) + 3 > s->queue_cap) {
        if (!reserve_tokens(s, 2)) return false;
        head = queue_at(s, s->queue_head);
    }
    bool key = head->owed_key, map_start = head->owed_map_start;
    head->owed_key = head->owed_map_start = 0;
    /* The key began where its first token begins; anchors, aliases and
     * quoted scalars have a one-byte sigil or quote before their text. */
    uint64_t offset = head->span.offset;
    bool sigil = head->type == PLINX_TOKEN_ANCHOR || head->type == PLINX_TOKEN_ALIAS ||
                 (head->type == PLINX_TOKEN_SCALAR &&
                  (head->style == PLINX_STYLE_SINGLE || head->style == PLINX_STYLE_DOUBLE));
    if (sigil && offset > 0) offset--;
    plinx_span at = make_span(offset, 0, head->span.line, head->span.column, head->span.line,
                              head->span.column);
    uint64_t number = head->number;
    if (key) {
        s->queue_head--;
        fill_token(queue_at(s, s->queue_head), PLINX_TOKEN_KEY, at, number);
    }
    if (map_start) {
        s->queue_head--;
        fill_token(queue_at(s, s->queue_head), PLINX_TOKEN_BLOCK_MAP_START, at, number);
    }
    return true;
}

plinx_token *emit_empty(plinx_scanner *s, uint32_t type) { return push_token(s, type, empty_span_here(s)); }

/* ---------------------------------------------------------------------
 * Indentation levels
 * --------------------------------------------------------------------- */

bool push_indent(plinx_scanner *s, int32_t column) {
    if (s->indent_count == s->indent_cap) {
        if (s->indent_cap > UINT32_MAX / 2) return fail(s, "Out of memory");
        uint32_t cap = s->indent_cap ? s->indent_cap * 2 : kFirstIndentSlots;
        int32_t *grown = (int32_t *)realloc(s->indents, (size_t)cap * sizeof(int32_t));
        if (!grown) return fail(s, "Out of memory");
        s->indents = grown;
        uint8_t *marks = (uint8_t *)realloc(s->saved_explicit_keys, cap);
        if (!marks) return fail(s, "Out of memory");
        s->saved_explicit_keys = marks;
        s->indent_cap = cap;
    }
    s->saved_explicit_keys[s->indent_count] = s->explicit_key;
    s->indents[s->indent_count++] = s->indent;
    s->indent = column;
    s->explicit_key = false;
    return true;
}

/* Opens a block collection at the 0-based column when it lies deeper than
 * the current level; `opened` tells whether it did. */
bool roll_indent(plinx_scanner *s, int64_t column, uint32_t type, bool *opened) {
    *opened = false;
    if (s->flow_level > 0 || s->indent >= column) return true;
    if (!push_indent(s, (int32_t)column)) return false;
    *opened = true;
    return emit_empty(s, type) != nullptr;
}

/* Leaves the innermost block level for the one around it. */
void pop_indent(plinx_scanner *s) {
    if (s->indent_count) {
        s->indent_count--;
        s->indent = s->indents[s->indent_count];
        s->explicit_key = s->saved_explicit_keys[s->indent_count];
    } else {
        s->indent = -1;
        s->explicit_key = false;
    }
}

/* Closes every block level deeper than the 0-based column. */
bool unroll_indent(plinx_scanner *s, int64_t column) {
    if (s->flow_level > 0) return true;
    while (s->indent > column) {
        if (!emit_empty(s, PLINX_TOKEN_BLOCK_END)) return false;
        pop_indent(s);
    }
    return true;
}

/* ---------------------------------------------------------------------
 * Simple keys
 * --------------------------------------------------------------------- */

plinx_simple_key *top_key(plinx_scanner *s) { return &s->simple_keys[s->simple_key_count - 1]; }

bool push_key_slot(plinx_scanner *s) {
    if (s->simple_key_count == s->simple_key_cap) {
        if (s->simple_key_cap > UINT32_MAX / 2) return fail(s, "Out of memory");
        uint32_t cap = s->simple_key_cap ? s->simple_key_cap * 2 : kFirstKeySlots;
        plinx_simple_key *grown =
            (plinx_simple_key *)realloc(s->simple_keys, (size_t)cap * sizeof(plinx_simple_key));
        if (!grown) return fail(s, "Out of memory");
        s->simple_keys = grown;
        s->simple_key_cap = cap;
    }
    memset(&s->simple_keys[s->simple_key_count++], 0, sizeof(plinx_simple_key));
    return true;
}

void pop_key_slot(plinx_scanner *s) {
    if (s->simple_key_count > 1) s->simple_key_count--;
    if (s->key_floor > s->simple_key_count) s->key_floor = s->simple_key_count;
}

/* A key must stay on one line: keys from earlier lines are dropped, and a
 * required one (where the next key of a block mapping must stand) fails.
 * Possible keys sit in increasing line order from the floor upward, so the
 * walk stops at the first key still on the current line. */
bool drop_stale_keys(plinx_scanner *s) {
    while (s->key_floor < s->simple_key_count) {
        plinx_simple_key *key = &s->simple_keys[s->key_floor];
        if (key->possible) {
            if (key->line >= s->line) return true;
            if (key->required) return fail(s, "Expected ':'");
            key->possible = 0;
        }
        s->key_floor++;
    }
    return true;
}

/* Whether drop_stale_keys has anything to do: a possible key from an
 * earlier line, or slots without a possible key to step over. */
inline bool has_stale_key(const plinx_scanner *s) {
    if (s->key_floor >= s->simple_key_count) return false;
    const plinx_simple_key *key = &s->simple_keys[s->key_floor];
    return !key->possible || key->line < s->line;
}

/* Whether unroll_indent would close a block level. */
inline bool closes_block(const plinx_scanner *s, int64_t column) {
    return s->flow_level == 0 && s->indent > column;
}

/* The head is final unless the oldest pending key begins with it. */
bool head_is_final(plinx_scanner *s) {
    if (s->key_floor >= s->simple_key_count) return true;
    const plinx_simple_key *key = &s->simple_keys[s->key_floor];
    return !key->possible || key->token_number != queue_at(s, s->queue_head)->number;
}

/* ---------------------------------------------------------------------
 * Comments and whitespace
 * --------------------------------------------------------------------- */

void record_comment(plinx_scanner *s, plinx_span span) {
    if (!s->doc || !s->doc->comments) return;
    plinx_comment_list *list = s->doc->comments;
    if (list->count == list->capacity) {
        if (list->capacity > UINT32_MAX / 2) return;
        uint32_t cap = list->capacity ? list->capacity * 2 : kFirstCommentSlots;
        plinx_span *grown = (plinx_span *)realloc(list->items, (size_t)cap * sizeof(plinx_span));
        if (!grown) return; /* a comment that cannot be kept is dropped */
        list->items = grown;
        list->capacity = cap;
    }
    list->items[list->count++] = span;
}

/* Moves over a run of spaces, which need none of the tab bookkeeping:
 * indentation is mostly that. */
inline void skip_spaces(plinx_scanner *s) {
    const char *in = s->input;
    uint64_t p = s->pos, end = s->scan_end;
    while (p < end && in[p] == ' ') p++;
    s->column += (uint32_t)(p - s->pos);
    s->pos = p;
}

/* Moves to the next token character, over blanks, comments and breaks. */
bool skip_to_next_token(plinx_scanner *s) {
    for (;;) {
        skip_spaces(s);
        unsigned char c = peek_byte(s);
        while (c == ' ' || c == '\t') {
            if (c == '\t' && s->line_indent_only) s->tab_in_indent = true;
            advance(s);
            c = peek_byte(s);
        }
        if (c == '#') {
            skip_comment(s);
            c = peek_byte(s);
        }
        if (!is_break(c)) return true;
        advance_break(s);
        if (!begin_line(s)) return false;
    }
}

/* What every fetch does first, the quick paths included: moves to the
 * next token character and drops keys left on earlier lines. The stale-key
 * check almost always finds nothing to do, so it is asked first without a
 * call. */
inline bool reach_next_token(plinx_scanner *s) {
    if (!skip_to_next_token(s)) return false;
    return !has_stale_key(s) || drop_stale_keys(s);
}

/* ---------------------------------------------------------------------
 * Stream and document markers
 * --------------------------------------------------------------------- */

bool fetch_stream_start(plinx_scanner *s) {
    s->stream_started = true;
    s->indent = -1;
    s->simple_key_allowed = true;
    s->line_indent_only = true;
    if (!push_key_slot(s)) return false;
    s->key_floor = s->simple_key_count;
    return emit_empty(s, PLINX_TOKEN_STREAM_START) != nullptr;
}

bool fetch_stream_end(plinx_scanner *s) {
    if (s->column != 1) {
        s->line++;
        s->column = 1;
    }
    if (!unroll_indent(s, -1)) return false;
    if (!remove_simple_key(s)) return false;
    /* Keys left open by unclosed flow collections can never be settled now. */
    for (uint32_t i = 0; i < s->simple_key_count; i++) s->simple_keys[i].possible = 0;
    s->key_floor = s->simple_key_count;
    s->simple_key_allowed = false;
    s->stream_end_fetched = true;
    return emit_empty(s, PLINX_TOKEN_STREAM_END) != nullptr;
}

bool fetch_document_start(plinx_scanner *s) {
    if (!unroll_indent(s, -1) || !remove_simple_key(s)) return false;
    s->simple_key_allowed = false;
    s->content_seen = true;
    uint64_t start = s->pos;
    uint32_t line = s->line, column = s->column;
    advance(s, 3);
    plinx_token *token =
        push_token(s, PLINX_TOKEN_DOC_START, make_span(start, 3, line, column, s->line, s->column));
    if (!token) return false;
    token->start_tab = peek_byte(s) == '\t';
    return true;
}

bool fetch_document_end(plinx_scanner *s) {
    if (!unroll_indent(s, -1) || !remove_simple_key(s)) return false;
    s->simple_key_allowed = false;
    s->yaml_directive_seen = false;
    s->content_seen = false;
    uint64_t start = s->pos;
    uint32_t line = s->line, column = s->column;
    advance(s, 3);
    plinx_span span = make_span(start, 3, line, column, s->line, s->column);
    while (is_blank(peek_byte(s))) advance(s);
    if (peek_byte(s) == '#') skip_comment(s);
    unsigned char c = peek_byte(s);
    if (!is_break(c) && c != 0) return fail(s, "Invalid content after '...'");
    return push_token(s, PLINX_TOKEN_DOC_END, span) != nullptr;
}

/* ---------------------------------------------------------------------
 * Directives (no tokens: their content goes to the document)
 * --------------------------------------------------------------------- */

void skip_blanks(plinx_scanner *s) {
    while (is_blank(peek_byte(s))) advance(s);
}

/* Length of the run of non-blank characters at the current position. */
uint64_t run_length(const plinx_scanner *s) {
    uint64_t n = 0;
    while (!is_blank_or_end(peek_byte(s, n))) n++;
    return n;
}

/* Decimal digits of a version part; false when there are none or the
 * value exceeds 255. */
bool read_version_part(plinx_scanner *s, uint8_t *part) {
    uint32_t value = 0;
    uint64_t digits = 0;
    for (unsigned char c = peek_byte(s); c >= '0' && c <= '9'; c = peek_byte(s)) {
        if (value <= 255) value = value * 10 + (uint32_t)(c - '0');
        digits++;
        advance(s);
    }
    if (digits == 0 || value > 255) return false;
    *part = (uint8_t)value;
    return true;
}

bool read_yaml_directive(plinx_scanner *s) {
    if (s->yaml_directive_seen) return fail(s, "Duplicate YAML directive");
    s->yaml_directive_seen = true;
    skip_blanks(s);
    uint32_t version_line = s->line, version_column = s->column;
    uint8_t major = 0, minor = 0;
    if (!read_version_part(s, &major)) return fail(s, "Invalid YAML version");
    if (peek_byte(s) != '.') return fail(s, "Invalid YAML version");
    advance(s);
    if (!read_version_part(s, &minor)) return fail(s, "Invalid YAML version");
    /* Any 1.x is read by the rules of 1.2; another major version may
     * mean anything. */
    if (major != 1) return fail_at(s, version_line, version_column, "Unsupported YAML version");
    if (s->doc) {
        s->doc->version_major = major;
        s->doc->version_minor = minor;
    }
    if (peek_byte(s) == '#') return fail(s, "Comment must be preceded by whitespace");
    skip_blanks(s);
    return true;
}

/* A tag prefix: URI characters, the first of them not a flow indicator
 * (a local prefix starts with "!"). Anything else could not be written
 * back inside a verbatim tag. */
bool is_tag_prefix(const plinx_scanner *s, uint64_t start, uint64_t len) {
    if (len == 0 || !(s->input[start] == '!' || plinx_is_tag_char((unsigned char)s->input[start]))) return false;
    for (uint64_t i = 1; i < len; i++)
        if (!plinx_is_uri_char((unsigned char)s->input[start + i])) return false;
    return true;
}

/* Whether an earlier %TAG line of this document declared the handle. */
bool handle_declared_before(const plinx_scanner *s, uint64_t start, uint64_t len) {
    const plinx_doc *doc = s->doc;
    if (!doc) return false;
    for (uint32_t i = 0; i < doc->tag_count; i++) {
        const plinx_span &h = doc->tags[i].handle;
        if (h.len == len && memcmp(s->input + h.offset, s->input + start, (size_t)len) == 0) return true;
    }
    return false;
}

bool read_tag_directive(plinx_scanner *s) {
    skip_blanks(s);
    uint64_t handle = s->pos, handle_len = run_length(s);
    uint32_t handle_line = s->line, handle_column = s->column;
    advance(s, handle_len);
    skip_blanks(s);
    uint64_t prefix = s->pos, prefix_len = run_length(s);
    if (!is_tag_prefix(s, prefix, prefix_len)) return fail(s, "Invalid TAG directive prefix");
    if (handle_declared_before(s, handle, handle_len))
        return fail_at(s, handle_line, handle_column, "Duplicate TAG directive");
    advance(s, prefix_len);
    skip_blanks(s);
    if (s->doc && s->doc->tag_count < PLINX_MAX_TAG_DIRECTIVES) {
        plinx_tag_directive *tag = &s->doc->tags[s->doc->tag_count++];
        tag->handle = make_span(handle, handle_len, 0, 0, 0, 0);
        tag->prefix = make_span(prefix, prefix_len, 0, 0, 0, 0);
    }
    return true;
}

bool name_is(const plinx_scanner *s, uint64_t start, uint64_t len, const char *name) {
    return len == strlen(name) && memcmp(s->input + start, name, len) == 0;
}

bool fetch_directive(plinx_scanner *s) {
    if (s->content_seen) return fail(s, "Directive after content requires '...'");
    if (!unroll_indent(s, -1) || !remove_simple_key(s)) return false;
    s->simple_key_allowed = false;
    s->directive_pending = true;
    if (s->doc) s->doc->flags |= PLINX_DOC_HAS_DIRECTIVES;
    advance(s); /* % */
    uint64_t name = s->pos, name_len = run_length(s);
    advance(s, name_len);
    if (name_is(s, name, name_len, "YAML")) {
        if (!read_yaml_directive(s)) return false;
    } else if (name_is(s, name, name_len, "TAG")) {
        if (!read_tag_directive(s)) return false;
    } else {
        /* Directives of other names are ignored, whatever they hold. */
        while (!is_break(peek_byte(s)) && !at_end(s)) advance(s);
        return true;
    }
    if (peek_byte(s) == '#') skip_comment(s);
    unsigned char c = peek_byte(s);
    if (!is_break(c) && c != 0) return fail(s, "Extra content after directive");
    return true;
}

/* ---------------------------------------------------------------------
 * Indicators
 * --------------------------------------------------------------------- */

bool fetch_flow_start(plinx_scanner *s, uint32_t type) {
    if (!save_simple_key(s)) return false;
    if (s->max_flow_depth != 0 && (uint32_t)s->flow_level >= s->max_flow_depth)
        return fail(s, "Flow nesting exceeds max_depth");
    if (s->flow_level == INT32_MAX) return fail(s, "Flow nesting exceeds max_depth");
    if (!push_key_slot(s)) return false;
    s->flow_level++;
    s->simple_key_allowed = true;
    s->content_seen = true;
    s->adjacent_value_ok = false;
    uint64_t start = s->pos;
    uint32_t line = s->line, column = s->column;
    advance(s);
    return push_token(s, type, make_span(start, 1, line, column, s->line, s->column)) != nullptr;
}

bool fetch_flow_end(plinx_scanner *s, uint32_t type) {
    if (!remove_simple_key(s)) return false;
    if (s->flow_level > 0) {
        s->flow_level--;
        pop_key_slot(s);
    }
    s->simple_key_allowed = false;
    uint64_t start = s->pos;
    uint32_t line = s->line, column = s->column;
    advance(s);
    if (peek_byte(s) == '#') return fail(s, "Comment must be preceded by whitespace");
    s->adjacent_value_pos = s->pos;
    /* Only a collection closed inside another one can be a JSON-like key
     * followed by an adjacent ":". */
    s->adjacent_value_ok = s->flow_level > 0;
    return push_token(s, type, make_span(start, 1, line, column, s->line, s->column)) != nullptr;
}

bool fetch_flow_entry(plinx_scanner *s) {
    if (!remove_simple_key(s)) return false;
    s->adjacent_value_ok = false;
    s->simple_key_allowed = true;
    uint64_t start = s->pos;
    uint32_t line = s->line, column = s->column;
    advance(s);
    if (peek_byte(s) == '#') return fail(s, "Comment must be preceded by whitespace");
    return push_token(s, PLINX_TOKEN_FLOW_ENTRY, make_span(start, 1, line, column, s->line, s->column)) !=
           nullptr;
}

/* "-" and "?": both open a block collection at their column when needed. */
bool fetch_block_indicator(plinx_scanner *s, uint32_t type) {
    bool entry = type == PLINX_TOKEN_BLOCK_ENTRY;
    if (s->flow_level == 0) {
        if (!s->simple_key_allowed)
            return fail(s, entry ? "Block sequence not allowed here" : "Mapping key not allowed here");
        int64_t column = (int64_t)s->column - 1;
        if (s->tab_in_indent && s->indent < column) return fail(s, "Tab used for indentation");
        bool opened;
        if (!roll_indent(s, column, entry ? PLINX_TOKEN_BLOCK_SEQ_START : PLINX_TOKEN_BLOCK_MAP_START,
                         &opened))
            return false;
        if (!entry) s->explicit_key = true;
    }
    if (!remove_simple_key(s)) return false;
    s->simple_key_allowed = entry || s->flow_level == 0;
    s->content_seen = true;
    uint64_t start = s->pos;
    uint32_t line = s->line, column = s->column;
    advance(s);
    return push_token(s, type, make_span(start, 1, line, column, s->line, s->column)) != nullptr;
}

bool is_value_indicator(const plinx_scanner *s) {
    unsigned char next = peek_byte(s, 1);
    if (is_blank_or_end(next)) return true;
    if (s->flow_level == 0) return false;
    return is_flow_indicator(next) || s->pos == s->adjacent_value_pos || s->adjacent_value_ok;
}

/* ":" settles the pending simple key: the key's first token owes a KEY
 * (and, for a new block mapping, a BLOCK_MAP_START before it). */
bool fetch_value(plinx_scanner *s) {
    s->adjacent_value_ok = false;
    plinx_simple_key *key = top_key(s);
    if (key->possible) {
        plinx_token *first = token_by_number(s, key->token_number);
        if (!first) return fail(s, "Expected ':'");
        if (s->flow_level == 0) {
            int64_t column = (int64_t)key->column - 1;
            if (s->tab_in_indent && s->indent < column) return fail(s, "Tab used for indentation");
            if (s->indent < column) {
                if (!push_indent(s, (int32_t)column)) return false;
                first = token_by_number(s, key->token_number);
                first->owed_map_start = 1;
            }
            /* An implicit key starts a new entry: a "?" before it got no value. */
            s->explicit_key = false;
        }
        first->owed_key = 1;
        key->possible = 0;
        s->simple_key_allowed = false;
        /* A key that already heads the queue gets what it owes now, as it
         * would on its next look: the common "key: value" line then leaves
         * nothing owed for the look to find. */
        if (first == queue_at(s, s->queue_head) && !s->token_ready && !pay_owed_tokens(s)) return false;
        /* No slot from the floor up holds a possible key any more when the
         * floor was this one: moved now, not by the next stale-key walk. */
        if (s->key_floor == s->simple_key_count - 1) s->key_floor = s->simple_key_count;
    } else {
        bool opened = false, emit_key = false;
        if (s->flow_level == 0) {
            if (!s->simple_key_allowed) return fail(s, "Mapping value not allowed here");
            int64_t column = (int64_t)s->column - 1;
            if (s->indent < column && s->tab_in_indent) return fail(s, "Tab used for indentation");
            if (!roll_indent(s, column, PLINX_TOKEN_BLOCK_MAP_START, &opened)) return false;
            /* Only the value of a "?" key may hold a compact collection on
             * the line of its ":"; after an empty implicit key, as after any
             * implicit key, "- x", "? x" and "b: c" are not allowed there. */
            s->simple_key_allowed = !opened && s->explicit_key;
            s->explicit_key = false;
            emit_key = opened;
        } else {
            emit_key = s->simple_key_allowed;
            s->simple_key_allowed = false;
        }
        if (emit_key && !emit_empty(s, PLINX_TOKEN_KEY)) return false;
    }
    uint64_t start = s->pos;
    uint32_t line = s->line, column = s->column;
    advance(s);
    return push_token(s, PLINX_TOKEN_VALUE, make_span(start, 1, line, column, s->line, s->column)) != nullptr;
}

/* Anchors and aliases: the name runs to a blank, a break or a flow
 * indicator, so ":" belongs to it; the span leaves out the sigil. */
bool fetch_anchor_or_alias(plinx_scanner *s, uint32_t type) {
    if (!save_simple_key(s)) return false;
    s->simple_key_allowed = false;
    s->content_seen = true;
    uint32_t line = s->line, column = s->column;
    advance(s);
    uint64_t start = s->pos;
    uint64_t n = 0;
    for (unsigned char c = peek_byte(s); !is_blank_or_end(c) && !is_flow_indicator(c); c = peek_byte(s, n)) n++;
    if (n == 0) return fail_at(s, line, column, type == PLINX_TOKEN_ANCHOR ? "Empty anchor name" : "Empty alias name");
    advance(s, n);
    return push_token(s, type, make_span(start, n, line, column, s->line, s->column)) != nullptr;
}

/* The verbatim tag "!<uri>"; the scanner stands on the "<". */
bool scan_verbatim_tag(plinx_scanner *s) {
    uint64_t n = 1;
    for (unsigned char c = peek_byte(s, n); c != '>'; c = peek_byte(s, ++n)) {
        if (c == 0 || is_break(c)) {
            advance(s, n);
            return fail(s, "Unterminated verbatim tag");
        }
        if (!plinx_is_uri_char(c)) {
            advance(s, n);
            return fail(s, "Invalid character in verbatim tag");
        }
    }
    if (n == 1) {
        advance(s);
        return fail(s, "Invalid character in verbatim tag");
    }
    advance(s, n + 1);
    return true;
}

bool fetch_tag(plinx_scanner *s) {
    if (!save_simple_key(s)) return false;
    s->simple_key_allowed = false;
    s->content_seen = true;
    uint64_t start = s->pos;
    uint32_t line = s->line, column = s->column;
    advance(s); /* ! */
    if (peek_byte(s) == '<') {
        if (!scan_verbatim_tag(s)) return false;
    } else {
        /* A handle and a suffix are URI characters up to a flow indicator;
         * anything else after them is content that lacks its blank. */
        uint64_t n = 0;
        for (unsigned char c = peek_byte(s); plinx_is_uri_char(c) && !is_flow_indicator(c); c = peek_byte(s, n))
            n++;
        advance(s, n);
        /* "!!" and "!e!" are handles: a tag needs a suffix after them. */
        if (n > 0 && s->input[s->pos - 1] == '!') return fail_at(s, line, column, "Missing tag suffix");
    }
    /* The tag ends where its node's content may begin only after a blank;
     * in a flow collection an empty node may also end at "," "]" or "}". */
    unsigned char next = peek_byte(s);
    if (!is_blank_or_end(next) && !(s->flow_level > 0 && (next == ',' || next == ']' || next == '}')))
        return fail(s, "Tag must be followed by whitespace");
    return push_token(s, PLINX_TOKEN_TAG, make_span(start, s->pos - start, line, column, s->line, s->column)) !=
           nullptr;
}

/* First characters of the tokens the indicator switch of fetch_next_token
 * handles; every other character starts a plain scalar. */
struct indicator_starts {
    bool table[256];
    constexpr indicator_starts() : table() {
        const char starts[] = {'[', '{', ']', '}', ',', '*', '&', '!', '|', '>', '\'', '"', '%', '@', '`'};
        for (char c : starts) table[(unsigned char)c] = true;
    }
};
constexpr indicator_starts kIndicatorStarts;

/* A plain scalar. In block context one that turns out to be a key, its
 * ":" following on the same line, has that ":" fetched at once: the token
 * loop would fetch it next anyway, since the key is not settled before,
 * and nothing it checks in between can apply (the key stands on this line,
 * and the ":" lies right of it, inside every open block). That saves a
 * round of the loop for every "key: value" line. */
bool fetch_plain(plinx_scanner *s) {
    uint64_t number = s->tokens_made;
    if (!plinx_scan_plain(s)) return false;
    if (s->flow_level != 0) return true;
    const plinx_simple_key *key = top_key(s);
    if (!key->possible || key->token_number != number || key->line != s->line) return true;
    const char *in = s->input;
    uint64_t p = s->pos, end = s->scan_end;
    while (p < end && in[p] == ' ') p++;
    if (p >= end || in[p] != ':' || !is_blank_or_end(p + 1 < end ? (unsigned char)in[p + 1] : 0)) return true;
    advance(s, p - s->pos);
    return fetch_value(s);
}

/* ---------------------------------------------------------------------
 * Fetching one token
 * --------------------------------------------------------------------- */

bool fetch_next_token(plinx_scanner *s) {
    if (!s->stream_started) return fetch_stream_start(s);
    if (s->stream_end_fetched) return emit_empty(s, PLINX_TOKEN_STREAM_END) != nullptr;
    if (!reach_next_token(s)) return false;
    if (closes_block(s, (int64_t)s->column - 1) && !unroll_indent(s, (int64_t)s->column - 1)) return false;
    if (at_end(s)) return fetch_stream_end(s);

    unsigned char c = peek_byte(s);
    unsigned char next = peek_byte(s, 1);
    bool flow = s->flow_level > 0;

    /* Block indicators keep the line's leading whitespace open: a tab after
     * "- " still counts as indentation for what follows. */
    if (c == '-' && is_blank_or_end(next) && !(s->column == 1 && at_document_marker(s)))
        return fetch_block_indicator(s, PLINX_TOKEN_BLOCK_ENTRY);
    if (c == '?' && is_blank_or_end(next)) return fetch_block_indicator(s, PLINX_TOKEN_KEY);
    if (c == ':' && is_value_indicator(s)) return fetch_value(s);
    s->line_indent_only = false;

    if (s->column == 1) {
        if (c == '%' && !flow) return fetch_directive(s);
        if (at_document_marker(s)) return c == '-' ? fetch_document_start(s) : fetch_document_end(s);
    }
    /* Most tokens are plain scalars starting with a letter or digit: one
     * table lookup sends them on without the indicator switch. */
    if (!kIndicatorStarts.table[c]) {
        if ((c == '-' || c == '?') && flow && is_flow_indicator(next))
            return fail(s, "Invalid character in flow context");
        return fetch_plain(s);
    }
    switch (c) {
    case '[': return fetch_flow_start(s, PLINX_TOKEN_FLOW_SEQ_START);
    case '{': return fetch_flow_start(s, PLINX_TOKEN_FLOW_MAP_START);
    case ']': return fetch_flow_end(s, PLINX_TOKEN_FLOW_SEQ_END);
    case '}': return fetch_flow_end(s, PLINX_TOKEN_FLOW_MAP_END);
    case ',': return fetch_flow_entry(s);
    case '*': return fetch_anchor_or_alias(s, PLINX_TOKEN_ALIAS);
    case '&': return fetch_anchor_or_alias(s, PLINX_TOKEN_ANCHOR);
    case '!': return fetch_tag(s);
    case '|':
    case '>':
        if (flow) return fail(s, "Invalid character");
        return plinx_scan_block(s, c == '|');
    case '\'': return plinx_scan_quoted(s, false);
    case '"': return plinx_scan_quoted(s, true);
    case '%':
    case '@':
    case '`': return fail(s, "Invalid character");
    default: break;
    }
    if ((c == '-' || c == '?') && flow && is_flow_indicator(next))
        return fail(s, "Invalid character in flow context");
    return fetch_plain(s);
}

}  // namespace

/* ---------------------------------------------------------------------
 * Shared with the scalar scanners
 * --------------------------------------------------------------------- */

namespace plinx_reader {

bool fail_at(plinx_scanner *s, uint32_t line, uint32_t column, const char *message) {
    report(s, line, column, message);
    return false;
}

bool fail(plinx_scanner *s, const char *message) { return fail_at(s, s->line, s->column, message); }

bool grow_token_queue(plinx_scanner *s) { return reserve_tokens(s, 1); }

bool remove_simple_key(plinx_scanner *s) {
    plinx_simple_key *key = top_key(s);
    if (key->possible && key->required) return fail(s, "Expected ':'");
    key->possible = 0;
    return true;
}

void skip_comment(plinx_scanner *s) {
    uint64_t start = s->pos;
    uint32_t line = s->line, column = s->column;
    uint64_t n = 0;
    for (unsigned char c = peek_byte(s); c != 0 && !is_break(c); c = peek_byte(s, n)) n++;
    advance(s, n);
    record_comment(s, make_span(start, n, line, column, line, s->column));
}

/* Checks a line that the scanner has just entered after a break. */
bool begin_line(plinx_scanner *s) {
    s->tab_in_indent = false;
    s->line_indent_only = true;
    if (s->flow_level == 0) {
        s->simple_key_allowed = true;
        /* In block context only a tab that starts a line inside a block
         * needs the line looked at. */
        if (peek_byte(s) != '\t' || s->indent < 0) return true;
    }
    uint64_t k = 0;
    while (is_blank(peek_byte(s, k))) k++;
    unsigned char first = peek_byte(s, k);
    bool has_content = !(is_break(first) || first == 0 || first == '#');
    if (peek_byte(s) == '\t' && s->indent >= 0 && has_content)
        return fail(s, "Tab used for indentation");
    if (s->flow_level > 0 && has_content && (int64_t)s->column + (int64_t)k - 1 <= s->indent)
        return fail_at(s, s->line, s->column + (uint32_t)k, "Wrong indentation in flow context");
    return true;
}

}  // namespace plinx_reader

/* Asks the caller's interrupt callback whether to go on; a stop is the
 * scanner's failure, so the reader unwinds as on any error. */
static bool caller_keeps_going(plinx_scanner *s) {
    s->fetches_to_ask = PLINX_INTERRUPT_TOKENS;
    if (!s->keep_going || s->keep_going(s->keep_going_data)) return true;
    report(s, s->line, s->column, "Interrupted by the caller");
    return false;
}

namespace {

/* A NUL byte is never part of a YAML text: the input is refused at once,
 * with the NUL's position, rather than read up to it as if it ended there
 * (which would lose what follows while reporting success). */
bool refuse_nul_byte(plinx_scanner *s) {
    uint64_t from = s->pos;
    const void *nul = s->size > from ? memchr(s->input + from, 0, (size_t)(s->size - from)) : nullptr;
    if (!nul) return true;
    uint64_t at = (uint64_t)((const char *)nul - s->input);
    while (s->pos < at) {
        if (is_break(peek_byte(s)))
            advance_break(s);
        else
            advance(s);
    }
    fail(s, "Invalid NUL byte");
    plinx_scanner_release(s);
    return false;
}

}  // namespace

namespace plinx_reader {

bool scanner_restart(plinx_scanner *s, const char *input, uint64_t size, const plinx_parse_options *options,
                     plinx_error *error) {
    /* The queue and stacks of an earlier input are kept, with their sizes. */
    plinx_scanner kept = *s;
    memset(s, 0, sizeof *s);
    s->tokens = kept.tokens;
    s->queue_cap = kept.queue_cap;
    s->indents = kept.indents;
    s->saved_explicit_keys = kept.saved_explicit_keys;
    s->indent_cap = kept.indent_cap;
    s->simple_keys = kept.simple_keys;
    s->simple_key_cap = kept.simple_key_cap;
    s->input = input;
    s->size = input ? size : 0;
    s->scan_end = s->size;
    s->line = 1;
    s->column = 1;
    /* The byte order mark is no content; positions count from after it. */
    if (s->size >= 3 && memcmp(input, "\xEF\xBB\xBF", 3) == 0) s->pos = 3;
    s->indent = -1;
    s->flow_level = 0;
    s->simple_key_allowed = true;
    s->line_indent_only = true;
    s->adjacent_value_pos = UINT64_MAX;
    s->error = error;
    if (options) {
        s->max_flow_depth = options->max_depth;
        s->version_option = (int32_t)options->version;
        s->keep_going = options->keep_going;
        s->keep_going_data = options->keep_going_data;
    }
    s->fetches_to_ask = PLINX_INTERRUPT_TOKENS;
    if (!s->tokens) {
        s->tokens = (plinx_token *)malloc((size_t)kFirstQueueSlots * sizeof(plinx_token));
        s->queue_cap = s->tokens ? kFirstQueueSlots : 0;
    }
    if (!s->indents) {
        s->indents = (int32_t *)malloc((size_t)kFirstIndentSlots * sizeof(int32_t));
        s->saved_explicit_keys = (uint8_t *)malloc(kFirstIndentSlots);
        s->indent_cap = kFirstIndentSlots;
    }
    if (!s->simple_keys) {
        s->simple_keys = (plinx_simple_key *)malloc((size_t)kFirstKeySlots * sizeof(plinx_simple_key));
        s->simple_key_cap = s->simple_keys ? kFirstKeySlots : 0;
    }
    if (!s->tokens || !s->indents || !s->saved_explicit_keys || !s->simple_keys) {
        plinx_scanner_release(s);
        report(s, s->line, s->column, "Out of memory");
        return false;
    }
    return refuse_nul_byte(s);
}

}  // namespace plinx_reader

/* ---------------------------------------------------------------------
 * Public interface
 * --------------------------------------------------------------------- */

namespace {

/* The bytes of the quick path for "key: value" lines. Keys start with a
 * letter, a digit or "_", so that no indicator, document marker or
 * directive can begin there; values may also start with a few punctuation
 * characters that never begin a token other than a plain scalar. Runs of
 * text stop at whatever plain-scalar rules treat specially, at tabs and
 * carriage returns, and at multi-byte characters, all of which are left
 * to the token path. */
struct pair_bytes {
    bool key_start[256];
    bool value_start[256];
    bool stops[256];
    bool flow_stops[256];   /* plain text inside a flow collection */
    bool single_stops[256]; /* inside '...' */
    bool double_stops[256]; /* inside "..." */
    constexpr pair_bytes() : key_start(), value_start(), stops(), flow_stops(), single_stops(), double_stops() {
        for (int c = 0; c < 256; c++) {
            bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
            key_start[c] = word;
            value_start[c] = word;
            stops[c] = c >= 0x80;
        }
        const char punctuation[] = {'.', '/', '$', '(', ')', '~', '+', '=', '^', ';', '<', '\\'};
        for (char c : punctuation) value_start[(unsigned char)c] = true;
        const char special[] = {' ', '\t', '\n', '\r', '#', ':', '\0'};
        for (char c : special) stops[(unsigned char)c] = flow_stops[(unsigned char)c] = true;
        for (int c = 0x80; c < 256; c++) flow_stops[c] = true;
        const char flow_indicators[] = {',', '[', ']', '{', '}'};
        for (char c : flow_indicators) flow_stops[(unsigned char)c] = true;
        for (int c = 0x80; c < 256; c++) single_stops[c] = double_stops[c] = true;
        const char quoted_special[] = {'\n', '\r', '\0'};
        for (char c : quoted_special) single_stops[(unsigned char)c] = double_stops[(unsigned char)c] = true;
        single_stops[(unsigned char)'\''] = true;
        double_stops[(unsigned char)'"'] = double_stops[(unsigned char)'\\'] = true;
    }
};
constexpr pair_bytes kPairBytes;

/* Whether the plain scalar that ends its line at the break at `at` goes on
 * on a later line, as continue_plain_block decides it in block context
 * under block indentation `indent` (0 or more): a line with more spaces
 * of indentation and something other than a comment. A carriage return
 * counts as going on, so that the token path takes such input. */
__attribute__((always_inline)) inline bool plain_goes_on(const unsigned char *in, uint64_t at, uint64_t end,
                                                          int32_t indent) {
    uint64_t p = at + 1;
    for (;;) {
        uint64_t spaces = 0;
        while (p + spaces < end && in[p + spaces] == ' ') spaces++;
        uint64_t k = spaces;
        while (p + k < end && (in[p + k] == ' ' || in[p + k] == '\t')) k++;
        if (p + k >= end) return false;
        unsigned char c = in[p + k];
        if (c == '\n') {
            p += k + 1;
            continue;
        }
        if (c == '\r') return true;
        return (int64_t)spaces > (int64_t)indent && c != '#';
    }
}

/* One more fetch, as plinx_scanner_peek counts them for the caller's
 * interrupt callback. */
inline bool count_fetch(plinx_scanner *s) { return --s->fetches_to_ask != 0 || caller_keeps_going(s); }

} // namespace

namespace plinx_reader {

namespace {

/* A value on the quick path: where its text lies and where the scanner
 * stands after it. */
using line_value = plinx_reader::quick_value;

/* A quoted scalar at `at` without escapes, doubled quotes or breaks: its
 * text, and the scanner's place after the closing quote. */
__attribute__((always_inline)) inline bool scan_simple_quoted(const unsigned char *in, uint64_t at, uint64_t end,
                                                              line_value *out) {
    const unsigned char quote = in[at];
    out->style = quote == '"' ? PLINX_STYLE_DOUBLE : PLINX_STYLE_SINGLE;
    const bool *stops = quote == '"' ? kPairBytes.double_stops : kPairBytes.single_stops;
    uint64_t q = at + 1;
    out->text_at = q;
    while (q < end && !stops[in[q]]) q++;
    if (q >= end || in[q] != quote) return false;
    out->text_end = q;
    out->stop = q + 1;
    return true;
}

/* Whether a plain scalar of the quick paths may start at `at`: a value
 * character, or "-" before text (`stops` tell what is not text). */
__attribute__((always_inline)) inline bool starts_plain(const unsigned char *in, uint64_t at, uint64_t end,
                                                        const bool *stops) {
    unsigned char first = in[at];
    return kPairBytes.value_start[first] || (first == '-' && at + 1 < end && !stops[in[at + 1]]);
}

/* The value that starts at `at` (past the blanks after ":"), in a block
 * mapping at indentation `indent`, when it is a plain scalar that ends on
 * its line (at the break, the end, or a comment)
 * or a quoted one without escapes, doubled quotes or breaks, followed on
 * its line by nothing but blanks and maybe a comment. False for anything
 * else, which the token path reads. */
__attribute__((always_inline)) inline bool scan_line_value(const plinx_scanner *s, uint64_t at,
                                                            int32_t indent, line_value *out) {
    const unsigned char *in = (const unsigned char *)s->input;
    const uint64_t end = s->scan_end;
    uint64_t q = at;
    if (q >= end) return false;
    unsigned char first = in[q];
    if (first == '"' || first == '\'') {
        if (!scan_simple_quoted(in, q, end, out)) return false;
        /* The token ends at the quote; blanks and a comment after it are
         * the next fetch's to skip. A comment right after it is an error. */
        q = out->stop;
        while (q < end && in[q] == ' ') q++;
        return q >= end || in[q] == '\n' || (in[q] == '#' && q > out->stop);
    }
    if (!starts_plain(in, q, end, kPairBytes.stops)) return false;
    out->style = PLINX_STYLE_PLAIN;
    out->text_at = q;
    uint64_t text_end = q;
    for (;;) {
        uint64_t run = q;
        while (q < end && !kPairBytes.stops[in[q]]) q++;
        if (q > run) text_end = q;
        if (q >= end || in[q] == '\n') break;
        unsigned char c = in[q];
        if (c == ' ') {
            q++;
            continue;
        }
        /* ":" not followed by a blank is text. */
        if (c == ':' && q + 1 < end && !is_blank_or_end(in[q + 1])) {
            text_end = ++q;
            continue;
        }
        /* A comment ends the scalar where it starts, and no line can
         * continue it. */
        if (c == '#' && in[q - 1] == ' ') {
            out->text_end = text_end;
            out->stop = q;
            return true;
        }
        return false;
    }
    if (q < end && plain_goes_on(in, q, end, indent)) return false;
    out->text_end = text_end;
    out->stop = q;
    return true;
}

/* The value's token, and the scanner moved past it as plain or quoted
 * scanning would have left it. */
__attribute__((always_inline)) inline void take_line_value(plinx_scanner *s, const line_value &v,
                                                            uint64_t number, plinx_token *value) {
    const uint32_t line = s->line, column = s->column;
    const uint64_t from = s->pos;
    fill_token(value, PLINX_TOKEN_SCALAR,
               make_span(v.text_at, v.text_end - v.text_at, line,
                         column + (uint32_t)(v.text_at - from) - (v.style == PLINX_STYLE_PLAIN ? 0 : 1), line,
                         column + (uint32_t)(v.stop - from)),
               number);
    value->style = v.style;
    s->simple_key_allowed = false;
    s->content_seen = true;
    s->line_indent_only = false;
    if (v.style != PLINX_STYLE_PLAIN) s->adjacent_value_pos = v.stop;
    s->pos = v.stop;
    s->column = column + (uint32_t)(v.stop - from);
}

/* A line of the quick path from its key on: a plain key ending at ":"
 * and a blank, a break or the end, and, when `whole`, a one-line value. */
struct key_line {
    uint64_t key_at, colon;
    bool whole;
    line_value value;
};

/* Reads the key line at the scanner's position for a block mapping at
 * indentation `indent`; false when the line is not of that kind (a blank
 * or ":" inside the key, another first character). */
__attribute__((always_inline)) inline bool scan_key_line(const plinx_scanner *s, int32_t indent,
                                                          key_line *out) {
    const unsigned char *in = (const unsigned char *)s->input;
    const uint64_t end = s->scan_end, at = s->pos;
    if (at >= end || !kPairBytes.key_start[in[at]]) return false;
    uint64_t q = at + 1;
    while (q < end && !kPairBytes.stops[in[q]]) q++;
    if (q >= end || in[q] != ':') return false;
    const bool space = q + 1 < end && in[q + 1] == ' ';
    if (!space && q + 1 < end && !is_blank_or_end(in[q + 1])) return false;
    out->key_at = at;
    out->colon = q;
    out->whole = false;
    if (space) {
        q += 2;
        while (q < end && in[q] == ' ') q++;
        out->whole = scan_line_value(s, q, indent, &out->value);
    }
    return true;
}

/* The key's token, and the simple-key slot as fetching the key and its
 * ":" settled it: `required` when the key stood at its mapping's level. */
__attribute__((always_inline)) inline void take_key(plinx_scanner *s, const key_line &k, bool required,
                                                     plinx_token *key) {
    const uint32_t line = s->line, column = s->column;
    const uint32_t len = (uint32_t)(k.colon - k.key_at);
    fill_token(key, PLINX_TOKEN_SCALAR, make_span(k.key_at, len, line, column, line, column + len), s->tokens_made);
    key->style = PLINX_STYLE_PLAIN;
    plinx_simple_key *slot = &s->simple_keys[0];
    slot->possible = 0;
    slot->required = required;
    slot->token_number = s->tokens_made;
    slot->offset = k.key_at;
    slot->line = line;
    slot->column = column;
    s->key_floor = 1;
    s->explicit_key = false;
    s->adjacent_value_ok = false;
}

/* After take_key, for a value of another kind: the ":" is fetched into the
 * queue (the key's token counted as made and taken), the scanner just past
 * it. False when memory runs out. */
bool queue_value_indicator(plinx_scanner *s, const key_line &k) {
    s->simple_key_allowed = false;
    s->content_seen = true;
    s->line_indent_only = false;
    s->tokens_made++;
    s->column += (uint32_t)(k.colon - k.key_at);
    s->pos = k.colon;
    const uint32_t line = s->line, column = s->column;
    advance(s);
    return push_token(s, PLINX_TOKEN_VALUE, make_span(k.colon, 1, line, column, line, s->column)) != nullptr;
}

/* Whether the quick path may start: nothing queued or half-read, and in
 * block context. */
bool quick_path_open(const plinx_scanner *s) {
    return !s->failed && s->stream_started && !s->stream_end_fetched && s->flow_level == 0;
}

/* Whether the one queued token is a just-fetched `type` (a ":" or "-")
 * with the scanner right after it; it may have been settled already. */
bool only_indicator_queued(plinx_scanner *s, uint32_t type) {
    if (queue_len(s) != 1) return false;
    const plinx_token *head = queue_at(s, s->queue_head);
    return head->type == type && !head->owed_key && s->pos == (uint64_t)head->span.offset + 1;
}

} // namespace

simple_pair scan_simple_pair(plinx_scanner *s, plinx_token *key, plinx_token *value) {
    if (!quick_path_open(s) || queue_len(s) != 0) return kPairNone;
    if (!reach_next_token(s)) return kPairFailed;
    if ((int64_t)s->column - 1 != (int64_t)s->indent || s->tab_in_indent || !s->simple_key_allowed ||
        s->simple_key_count != 1 || s->simple_keys[0].possible)
        return kPairNone;
    key_line k;
    if (!scan_key_line(s, s->indent, &k)) return kPairNone;

    /* The scanner ends up as after fetching the key with its ":" (KEY, the
     * key, VALUE) and the parser taking the key; with a one-line value,
     * as after fetching that too (a second fetch) and the parser taking
     * the rest. */
    if (!count_fetch(s) || (k.whole && !count_fetch(s))) return kPairFailed;
    take_key(s, k, true, key);
    if (!k.whole) {
        s->tokens_taken += 2;
        s->queue_head++;
        s->queue_tail++;
        return queue_value_indicator(s, k) ? kPairKey : kPairFailed;
    }
    take_line_value(s, k.value, s->tokens_made + 2, value);
    s->tokens_made += 3;
    s->tokens_taken += 4;
    s->queue_head += 3;
    s->queue_tail += 3;
    return kPairTaken;
}

simple_pair scan_first_pair(plinx_scanner *s, bool after_entry, plinx_token *key, plinx_token *value) {
    uint32_t indicator = after_entry ? PLINX_TOKEN_BLOCK_ENTRY : PLINX_TOKEN_VALUE;
    if (!quick_path_open(s) || !only_indicator_queued(s, indicator)) return kPairNone;
    const uint32_t indicator_line = queue_at(s, s->queue_head)->span.line;
    if (!reach_next_token(s)) return kPairFailed;
    /* After ":" the mapping starts on a later line; on the same line it
     * would be a compact mapping, which is not allowed there. */
    if (!after_entry && s->line == indicator_line) return kPairNone;
    const int64_t column = (int64_t)s->column - 1;
    if (column <= (int64_t)s->indent || s->tab_in_indent || !s->simple_key_allowed ||
        s->simple_key_count != 1 || s->simple_keys[0].possible)
        return kPairNone;
    key_line k;
    if (!scan_key_line(s, (int32_t)column, &k)) return kPairNone;

    /* A new block mapping at the key's column: the scanner ends up as
     * after the tokens BLOCK_MAP_START, KEY, the key and VALUE, and maybe
     * the value in a second fetch, and the parser taking them with the
     * indicator before (all but the VALUE when the value is of another
     * kind). */
    if (!count_fetch(s) || (k.whole && !count_fetch(s))) return kPairFailed;
    if (!push_indent(s, (int32_t)column)) return kPairFailed;
    take_key(s, k, false, key);
    if (!k.whole) {
        s->tokens_taken += 4;
        s->queue_head += 2;
        s->queue_tail++;
        s->token_ready = false;
        return queue_value_indicator(s, k) ? kPairKey : kPairFailed;
    }
    take_line_value(s, k.value, s->tokens_made + 2, value);
    s->tokens_made += 3;
    s->tokens_taken += 6;
    s->queue_head += 4;
    s->queue_tail += 3;
    s->token_ready = false;
    return kPairTaken;
}

namespace {

/* A scalar of a one-line flow collection at `at`: plain, or quoted without
 * escapes, doubled quotes or breaks. It ends at ",", "]" or "}" (after
 * blanks), or, for a mapping key, at ": "; *next is where that ending
 * character stands. False for anything else. */
bool scan_flow_scalar(const unsigned char *in, uint64_t at, uint64_t end, bool key, line_value *out,
                      uint64_t *next) {
    uint64_t q = at;
    if (q >= end) return false;
    unsigned char first = in[q];
    if (first == '"' || first == '\'') {
        if (key) return false; /* a quoted key may take an adjacent ":" */
        if (!scan_simple_quoted(in, q, end, out)) return false;
        q = out->stop;
        while (q < end && in[q] == ' ') q++;
        if (q >= end || (in[q] != ',' && in[q] != ']' && in[q] != '}')) return false;
        *next = q;
        return true;
    }
    if (!starts_plain(in, q, end, kPairBytes.flow_stops)) return false;
    out->style = PLINX_STYLE_PLAIN;
    out->text_at = q;
    uint64_t text_end = q;
    for (;;) {
        uint64_t run = q;
        while (q < end && !kPairBytes.flow_stops[in[q]]) q++;
        if (q > run) text_end = q;
        if (q >= end) return false;
        unsigned char c = in[q];
        if (c == ' ') {
            q++;
            continue;
        }
        if (c == ':') {
            unsigned char after = q + 1 < end ? in[q + 1] : 0;
            if (!is_blank_or_end(after) && !is_flow_indicator(after)) {
                text_end = ++q;
                continue;
            }
            if (!key || after != ' ') return false;
            break;
        }
        if (key || (c != ',' && c != ']' && c != '}')) return false;
        break;
    }
    out->text_end = text_end;
    out->stop = q;
    *next = q;
    return true;
}

} // namespace

simple_pair scan_flow_line(plinx_scanner *s, bool after_entry, quick_flow *out) {
    uint32_t indicator = after_entry ? PLINX_TOKEN_BLOCK_ENTRY : PLINX_TOKEN_VALUE;
    if (!quick_path_open(s) || !only_indicator_queued(s, indicator)) return kPairNone;
    const unsigned char *in = (const unsigned char *)s->input;
    const uint64_t end = s->scan_end;
    /* The collection starts on the indicator's line, after a space. */
    uint64_t q = s->pos;
    if (q >= end || in[q] != ' ') return kPairNone;
    while (q < end && in[q] == ' ') q++;
    if (q >= end || (in[q] != '[' && in[q] != '{')) return kPairNone;
    if (s->simple_key_count != 1 || s->simple_keys[0].possible || s->key_floor < 1 ||
        (s->max_flow_depth != 0 && s->max_flow_depth <= (uint32_t)s->flow_level))
        return kPairNone;
    const bool map = in[q] == '{';
    const unsigned char close = map ? '}' : ']';
    const uint64_t open = q;
    uint32_t count = 0, commas = 0;
    q++;
    while (q < end && in[q] == ' ') q++;
    if (q < end && in[q] != close) {
        for (;;) {
            uint64_t next;
            if (count + 2 > kQuickFlowScalars) return kPairNone;
            if (map) {
                if (!scan_flow_scalar(in, q, end, true, &out->items[count], &next)) return kPairNone;
                q = next + 2;
                while (q < end && in[q] == ' ') q++;
                count++;
            }
            if (!scan_flow_scalar(in, q, end, false, &out->items[count++], &next)) return kPairNone;
            q = next;
            if (in[q] == close) break;
            if (in[q] != ',') return kPairNone;
            commas++;
            q++;
            while (q < end && in[q] == ' ') q++;
            /* A comma may end the entries, but not stand for an empty one. */
            if (q < end && in[q] == close) break;
        }
    }
    if (q >= end || in[q] != close) return kPairNone;
    const uint64_t after = ++q;
    /* Nothing else on the line but blanks and a comment. */
    while (q < end && in[q] == ' ') q++;
    if (q < end && in[q] != '\n' && !(in[q] == '#' && q > after)) return kPairNone;

    /* The scanner ends up as after fetching the bracket, each scalar, ":"
     * and comma, and the closing bracket, one fetch each, and the parser
     * taking them with the indicator before. A bracket where a simple key
     * may start is kept as a possible key (it is dropped on the next line,
     * as the ":" that would make it one is not there). */
    const uint64_t tokens = 2 + count + (map ? count / 2 : 0) + commas;
    for (uint64_t i = 0; i < tokens; i++)
        if (!count_fetch(s)) return kPairFailed;
    const uint32_t line = s->line;
    const uint32_t base = s->column;
    const uint64_t from = s->pos;
    const uint64_t number = s->tokens_made;
    out->map = map;
    out->count = count;
    out->line = line;
    out->open_column = base + (uint32_t)(open - from);
    out->end_column = base + (uint32_t)(after - from);
    for (uint32_t i = 0; i < count; i++) {
        const line_value &v = out->items[i];
        uint32_t quote = v.style == PLINX_STYLE_PLAIN ? 0 : 1;
        out->columns[i] = base + (uint32_t)(v.text_at - from) - quote;
        out->end_columns[i] = base + (uint32_t)(v.stop - from);
    }
    if (s->simple_key_allowed) {
        plinx_simple_key *slot = &s->simple_keys[0];
        slot->possible = 1;
        slot->required = (int64_t)s->indent == (int64_t)out->open_column - 1;
        slot->token_number = number;
        slot->offset = open;
        slot->line = line;
        slot->column = out->open_column;
        s->key_floor = 0;
    } else {
        s->key_floor = 1;
    }
    s->simple_key_allowed = false;
    s->content_seen = true;
    s->line_indent_only = false;
    s->adjacent_value_ok = false;
    s->adjacent_value_pos = after;
    s->tokens_made += tokens;
    s->tokens_taken += tokens + 1;
    s->queue_head += tokens + 1;
    s->queue_tail += tokens;
    s->token_ready = false;
    s->pos = after;
    s->column = out->end_column;
    return kPairTaken;
}

simple_pair scan_block_end(plinx_scanner *s) {
    if (!quick_path_open(s) || queue_len(s) != 0) return kPairNone;
    if (!reach_next_token(s)) return kPairFailed;
    if (!closes_block(s, (int64_t)s->column - 1)) return kPairNone;
    /* One level of unroll_indent, its BLOCK_END taken at once. */
    pop_indent(s);
    s->tokens_made++;
    s->tokens_taken++;
    s->queue_head++;
    s->queue_tail++;
    return kPairTaken;
}

bool fetch_head(plinx_scanner *s) { return plinx_scanner_peek(s) != nullptr; }

simple_pair scan_simple_value(plinx_scanner *s, plinx_token *value) {
    if (!quick_path_open(s) || !only_indicator_queued(s, PLINX_TOKEN_VALUE) || s->key_floor < s->simple_key_count)
        return kPairNone;
    const unsigned char *in = (const unsigned char *)s->input;
    const uint64_t end = s->scan_end;
    uint64_t q = s->pos;
    if (q >= end || in[q] != ' ') return kPairNone;
    while (q < end && in[q] == ' ') q++;
    line_value v;
    if (!scan_line_value(s, q, s->indent, &v)) return kPairNone;
    if (!count_fetch(s)) return kPairFailed;
    take_line_value(s, v, s->tokens_made, value);
    s->tokens_made += 1;
    s->tokens_taken += 2;
    s->queue_head += 2;
    s->queue_tail += 1;
    s->token_ready = false;
    return kPairTaken;
}

} // namespace plinx_reader

extern "C" {

bool plinx_scanner_init(plinx_scanner *s, const char *input, uint64_t size, const plinx_parse_options *options,
                        plinx_error *error) {
    if (!s) return false;
    memset(s, 0, sizeof *s);
    return plinx_reader::scanner_restart(s, input, size, options, error);
}


void plinx_scanner_release(plinx_scanner *s) {
    if (!s) return;
    free(s->tokens);
    free(s->indents);
    free(s->saved_explicit_keys);
    free(s->simple_keys);
    s->tokens = nullptr;
    s->indents = nullptr;
    s->saved_explicit_keys = nullptr;
    s->simple_keys = nullptr;
    s->queue_cap = s->queue_head = s->queue_tail = 0;
    s->indent_cap = s->indent_count = 0;
    s->simple_key_cap = s->simple_key_count = 0;
    s->key_floor = 0;
    s->token_ready = false;
}

plinx_token *plinx_scanner_peek(plinx_scanner *s) {
    if (!s || s->failed || !s->tokens) return nullptr;
    if (s->token_ready) return queue_at(s, s->queue_head);
    for (;;) {
        if (queue_len(s) > 0) {
            if (has_stale_key(s) && !drop_stale_keys(s)) return nullptr;
            if (head_is_final(s)) break;
        }
        if (--s->fetches_to_ask == 0 && !caller_keeps_going(s)) return nullptr;
        if (!fetch_next_token(s)) return nullptr;
    }
    plinx_token *head = queue_at(s, s->queue_head);
    /* A map start is only ever owed together with a key, so one byte tells;
     * reading both flags at once would wait on the byte ":" just stored. */
    if (head->owed_key && !pay_owed_tokens(s)) return nullptr;
    s->token_ready = true;
    return queue_at(s, s->queue_head);
}

void plinx_scanner_skip(plinx_scanner *s) {
    if (!s || !s->tokens || queue_len(s) == 0) return;
    /* Owed tokens go out before the token that carries them. */
    if (!s->token_ready && !s->failed && !pay_owed_tokens(s)) return;
    if (queue_at(s, s->queue_head)->type == PLINX_TOKEN_STREAM_END) s->stream_ended = true;
    s->queue_head++;
    s->tokens_taken++;
    s->token_ready = false;
}

void plinx_scanner_error(plinx_scanner *s, const char *message) {
    if (!s || !message) return;
    report(s, s->line, s->column, message);
}

}  // extern "C"

/*
 * Reader internals shared by the scanner and the scalar scanners. Not part
 * of the public API.
 */
#ifndef PLINX_READER_INTERNAL_H
#define PLINX_READER_INTERNAL_H

#include "plinx_internal.h"

namespace plinx_reader {

/* The byte k places ahead of the current position, or 0 past the end of
 * the input (input holding a NUL byte is refused before scanning, so 0
 * always means end). */
inline unsigned char peek_byte(const plinx_scanner *s, uint64_t k = 0) {
    uint64_t at = s->pos + k;
    return at < s->scan_end ? (unsigned char)s->input[at] : 0;
}

inline bool at_end(const plinx_scanner *s) { return s->pos >= s->scan_end; }

using plinx_core::is_blank;
using plinx_core::is_break;
using plinx_core::is_flow_indicator;
using plinx_core::is_hex_digit;
/* Blank, break or end of input (0). */
inline bool is_blank_or_end(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == 0; }

/* Moves over n bytes of one line. */
inline void advance(plinx_scanner *s, uint64_t n = 1) {
    s->pos += n;
    s->column += (uint32_t)n;
}

/* Moves over the line break at the current position (CR LF is one). */
inline void advance_break(plinx_scanner *s) {
    if (peek_byte(s) == '\r' && peek_byte(s, 1) == '\n')
        s->pos += 2;
    else
        s->pos += 1;
    s->line++;
    s->column = 1;
}

/* "---" or "..." k bytes ahead followed by a blank, a break or the end;
 * the caller checks that the position is a line start. */
inline bool at_document_marker(const plinx_scanner *s, uint64_t k = 0) {
    unsigned char c = peek_byte(s, k);
    if (c != '-' && c != '.') return false;
    return peek_byte(s, k + 1) == c && peek_byte(s, k + 2) == c && is_blank_or_end(peek_byte(s, k + 3));
}

inline plinx_span make_span(uint64_t offset, uint64_t len, uint32_t line, uint32_t column,
                            uint32_t end_line, uint32_t end_column) {
    plinx_span span;
    span.offset = (uint32_t)offset;
    span.len = (uint32_t)len;
    span.line = line;
    span.column = column;
    span.end_line = end_line;
    span.end_column = end_column;
    return span;
}

/* Reports a failure at the given position and marks the scanner failed;
 * always returns false so that callers can write `return fail(...)`. */
bool fail_at(plinx_scanner *s, uint32_t line, uint32_t column, const char *message);
/* Same, at the scanner's current position. */
bool fail(plinx_scanner *s, const char *message);

/* Writes a whole token into its queue slot, field by field: a token built
 * aside and copied in would make the next read of its flags wait. */
inline void fill_token(plinx_token *token, uint32_t type, const plinx_span &span, uint64_t number) {
    token->type = type;
    token->span = span;
    token->style = 0;
    token->chomp = 0;
    token->block_indent = 0;
    token->leading_breaks = 0;
    token->trailing_breaks = 0;
    token->start_tab = 0;
    token->owed_key = 0;
    token->owed_map_start = 0;
    token->number = number;
}

/* Makes room for one more token (keeping a slot spare for owed tokens);
 * false, with the failure reported, when memory runs out. */
bool grow_token_queue(plinx_scanner *s);

/* Appends a token to the queue and numbers it; null when memory runs out
 * (the failure is reported). The caller fills the fields it needs. Inline
 * because every token passes here: the span then goes straight into the
 * queue slot instead of through a copy on the stack. */
inline plinx_token *push_token(plinx_scanner *s, uint32_t type, plinx_span span) {
    if (s->queue_tail - s->queue_head + 2 > s->queue_cap && !grow_token_queue(s)) return nullptr;
    plinx_token *token = &s->tokens[s->queue_tail & (s->queue_cap - 1)];
    fill_token(token, type, span, s->tokens_made++);
    s->queue_tail++;
    return token;
}

/* Simple-key bookkeeping (see the scanner). Saving is inline: every
 * scalar, property and flow collection that may start a key comes here. */
inline bool save_simple_key(plinx_scanner *s) {
    if (!s->simple_key_allowed) return true;
    plinx_simple_key *key = &s->simple_keys[s->simple_key_count - 1];
    if (key->possible && key->required) return fail(s, "Expected ':'");
    key->possible = 1;
    key->required = s->flow_level == 0 && (int64_t)s->indent == (int64_t)s->column - 1;
    key->token_number = s->tokens_made;
    key->offset = s->pos;
    key->line = s->line;
    key->column = s->column;
    if (s->key_floor > s->simple_key_count - 1) s->key_floor = s->simple_key_count - 1;
    return true;
}
bool remove_simple_key(plinx_scanner *s);

/* Skips a comment from its "#" to the end of the line (not the break) and
 * records it when the document keeps comments. */
void skip_comment(plinx_scanner *s);

/* Bookkeeping and checks for a line just entered after a break: resets the
 * per-line tab state and rejects tabs used as indentation and flow content
 * that is not indented past the enclosing block. */
bool begin_line(plinx_scanner *s);

/* Converts a UTF-16 or UTF-32 text to a new NUL-terminated UTF-8 buffer
 * (the caller frees it), leaving out a byte order mark. False, with the
 * error record (which may be null) filled, on a unit that encodes no
 * character or when memory runs out. */
bool transcode_to_utf8(const char *text, size_t len, plinx_encoding encoding, char **out, size_t *out_len,
                       plinx_error *error);

/* plinx_scanner_init for a scanner that may hold the queue and stacks of
 * an earlier input (or none: a zeroed scanner): they are kept and reused. */
bool scanner_restart(plinx_scanner *scanner, const char *input, uint64_t size,
                     const plinx_parse_options *options, plinx_error *error);

/* Gives a finished parsed document that holds fewer nodes than one pool
 * block a first block of exactly its size (the composer's last step). */
void trim_pool_to_fit(plinx_doc *doc);

/* What parser_child_step found (see there). */
enum child_step {
    kStepOther,         /* anything else: plinx_parser_next gives the next event */
    kStepScalar,        /* a scalar without properties: its token */
    kStepAlias,         /* an alias: its token */
    kStepEmpty,         /* an omitted node: an empty plain scalar */
    kStepEmptyAtClose,  /* the same, as a flow mapping's last value, right before "}" */
    kStepSeqStart,      /* a block sequence without properties begins */
    kStepMapStart,      /* a block mapping without properties begins */
    kStepFlowSeqStart,  /* a flow sequence without properties begins: its "[" */
    kStepFlowMapStart,  /* a flow mapping without properties begins: its "{" */
    kStepEnd,           /* the block collection ends */
    kStepFlowEnd,       /* the flow collection ends: its "]" or "}" */
    kStepFailed         /* the scanner or parser failed; its error record says why */
};

/* The composer's step through collections, which hold nearly all nodes:
 * where the next event would be a child of a block or flow collection
 * that is a scalar or a collection without anchor or tag, an alias, an
 * omitted child, or the end of the collection, the parser moves on to the
 * state that follows exactly as plinx_parser_next would, and says which
 * it was without making the event. *token is then the token the event
 * would have been made from (the node's, the opening bracket, the closing
 * bracket), readable until the scanner is called again. Anything else
 * gives kStepOther, with the parser where plinx_parser_next yields the
 * same events as it would have without this call. Errors are the ones
 * plinx_parser_next would have reported. */
child_step parser_child_step(plinx_parser *parser, const plinx_token **token);

/* What the quick paths below did. */
enum simple_pair {
    kPairNone,   /* nothing: the line is not of that kind (the scanner may
                  * have moved over blanks, comments and breaks, as its
                  * next fetch would have) */
    kPairTaken,  /* the pair's two scalar tokens are filled in */
    kPairKey,    /* only the key is: its ":" waits in the queue (the value
                  * is something else, or starts on a later line) */
    kPairFailed  /* the scanner failed; its error record says why */
};

/* The quick path for the most common line of a block mapping: a plain
 * key, ": ", and a plain or quoted value that ends on the same line (and
 * maybe a comment after it); or just the plain key, when the value is of
 * another kind. Only
 * where the scanner's queue is empty and the parser waits for the next
 * key of the innermost block mapping (PLINX_PS_BLOCK_MAP_KEY). When the
 * next line is of that kind, the scanner moves past its value exactly as
 * fetching the line's four tokens (KEY, key, VALUE, value) and the parser
 * taking them would have left it, and *key and *value describe the two
 * scalars; the parser's state stays as it is. */
simple_pair scan_simple_pair(plinx_scanner *s, plinx_token *key, plinx_token *value);

/* The same quick path for the value alone, where the parser waits for the
 * value of the innermost block mapping (PLINX_PS_BLOCK_MAP_VALUE) and the
 * scanner's queue holds only the ":" just fetched after the key (the first
 * key of a mapping, or a key after "- "): when a value of that kind
 * follows on the line, the scanner moves past it as fetching it and the
 * parser taking the ":" and the value would have left it. */
simple_pair scan_simple_value(plinx_scanner *s, plinx_token *value);

/* The same quick path (both outcomes) for a block mapping that starts
 * with such a line,
 * as the child the parser waits for after "- " (after_entry) or after the
 * ":" of a key whose value starts on a later line; the scanner's queue
 * holds only that indicator, just fetched. When the mapping's first line
 * is of that kind, the scanner opens the mapping's indentation level and
 * moves past the value as the tokens BLOCK_MAP_START, KEY, the key, VALUE
 * and the value would have; the parser's side is parser_take_first_pair. */
simple_pair scan_first_pair(plinx_scanner *s, bool after_entry, plinx_token *key, plinx_token *value);

/* A scalar read on a quick path: its style, its text, and where the
 * scanner stood after it (the end of its token). */
struct quick_value {
    uint32_t style;
    uint64_t text_at, text_end, stop;
};

/* A flow collection on the quick path: its scalars (a mapping's keys and
 * values in turn) with their token columns, all on `line`. */
const uint32_t kQuickFlowScalars = 32;
struct quick_flow {
    bool map;
    uint32_t count;
    uint32_t line, open_column, end_column; /* "[" or "{", and past the closing bracket */
    quick_value items[kQuickFlowScalars];
    uint32_t columns[kQuickFlowScalars], end_columns[kQuickFlowScalars];
};

/* The same quick path for a flow sequence or mapping that is the child the
 * parser waits for after "- " (after_entry) or after a block mapping's
 * ":", with the scanner's queue holding only that indicator: when the
 * collection stands on the indicator's line, ends there (maybe before a
 * comment), holds no more than kQuickFlowScalars scalars, each plain or
 * quoted without escapes (a mapping's keys plain), and holds nothing else,
 * the scanner moves past it as fetching its tokens one by one and the
 * parser taking them would have left it; the parser's side is
 * parser_take_quick_child. */
simple_pair scan_flow_line(plinx_scanner *s, bool after_entry, quick_flow *out);

/* The quick path for the end of a block collection: where the parser
 * waits for the next key of a block mapping or the next entry of a block
 * sequence and the scanner's queue is empty, when the next token's line
 * is indented less than the innermost block level, the scanner closes
 * that level as unroll_indent does, its BLOCK_END taken at once (the next
 * call closes the next level); the parser's side is
 * parser_take_block_end. */
simple_pair scan_block_end(plinx_scanner *s);

/* Fetches until the queue's head is settled, as the parser's next look
 * would; false when the scanner fails. */
bool fetch_head(plinx_scanner *s);

/* The parser's side of scan_block_end: the collection ends, as its
 * BLOCK_END would end it. */
void parser_take_block_end(plinx_parser *parser);

/* The parser's side of a child that a quick path read whole: the parser
 * waits for what follows the child, as after plinx_parser_next gave the
 * child's last event. */
void parser_take_quick_child(plinx_parser *parser);

/* The parser's side of scan_first_pair: it takes the indicator and the
 * mapping's start and first pair as plinx_parser_next would, and then
 * waits for the mapping's next key. False, with the failure reported,
 * when memory runs out. */
bool parser_take_first_pair(plinx_parser *parser);

}  // namespace plinx_reader

/* The scalar scanners: each starts at the scalar's first character (the
 * quote, or the block indicator) and appends one SCALAR token, or fails. */
bool plinx_scan_plain(plinx_scanner *s);
bool plinx_scan_quoted(plinx_scanner *s, bool double_quoted);
bool plinx_scan_block(plinx_scanner *s, bool literal);

#endif /* PLINX_READER_INTERNAL_H */

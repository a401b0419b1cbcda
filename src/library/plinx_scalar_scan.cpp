/*
 * Scalar scanning: finds where plain, quoted and block scalars end and
 * records their raw text as one SCALAR token. Nothing is copied or decoded
 * here; the token's span, style and block fields are everything the decoder
 * needs later.
 */
#include <stdio.h>
#include <string.h>

#include "plinx_reader_internal.h"

using namespace plinx_reader;

namespace {

/* Bytes that interrupt a run of plain-scalar text: the ones that may end
 * it, and every byte of a multi-byte character, which is checked on its
 * own. One lookup a byte keeps the run loop short. */
struct plain_stops {
    bool block[256];
    bool flow[256];
    constexpr plain_stops() : block(), flow() {
        const char always[] = {' ', '\t', '\n', '\r', '#', ':'};
        for (char c : always) block[(unsigned char)c] = flow[(unsigned char)c] = true;
        const char flow_only[] = {',', '[', ']', '{', '}'};
        for (char c : flow_only) flow[(unsigned char)c] = true;
        for (int c = 0x80; c < 256; c++) block[c] = flow[c] = true;
    }
};
constexpr plain_stops kPlainStops;

/* Bytes that need a look inside a quoted scalar, multi-byte characters
 * included (as for plain scalars). */
struct quoted_stops {
    bool table[256];
    constexpr quoted_stops() : table() {
        const char stops[] = {'"', '\'', '\\', '\n', '\r'};
        for (char c : stops) table[(unsigned char)c] = true;
        for (int c = 0x80; c < 256; c++) table[c] = true;
    }
};
constexpr quoted_stops kQuotedStops;

/* Moves over one UTF-8 sequence, or fails at its first byte. */
bool advance_utf8(plinx_scanner *s) {
    int32_t cp;
    size_t n = plinx_utf8_decode(s->input + s->pos, (size_t)(s->scan_end - s->pos), &cp);
    if (n == 0) return fail(s, "Invalid UTF-8 sequence");
    advance(s, n);
    return true;
}

/* Inline: called once a scalar, and a call costs as much as the push. */
__attribute__((always_inline)) inline plinx_token *push_scalar(plinx_scanner *s, uint32_t style, uint64_t start,
                                                               uint64_t len, uint32_t line, uint32_t column) {
    plinx_token *token =
        push_token(s, PLINX_TOKEN_SCALAR, make_span(start, len, line, column, s->line, s->column));
    if (token) token->style = style;
    return token;
}

/* ---------------------------------------------------------------------
 * Plain scalars
 * --------------------------------------------------------------------- */

/* Scans the rest of the current line of a plain scalar. Stops at a break,
 * at the end, or at what ends the scalar (then *ended is set). Moves
 * *text_end past every character that is not a blank. */
bool scan_plain_line(plinx_scanner *s, bool flow, uint64_t *text_end, bool *ended) {
    const unsigned char *in = (const unsigned char *)s->input;
    const bool *stops = flow ? kPlainStops.flow : kPlainStops.block;
    uint64_t end = s->scan_end;
    uint64_t p = s->pos;
    bool after_blank = false;
    *ended = false;
    for (;;) {
        /* The common case: a run of ordinary ASCII text. */
        uint64_t run = p;
        while (p < end && !stops[in[p]]) p++;
        if (p > run) {
            *text_end = p;
            after_blank = false;
        }
        if (p >= end) break;
        unsigned char c = in[p];
        if (c == ' ' || c == '\t') {
            p++;
            after_blank = true;
            continue;
        }
        if (c == '\n' || c == '\r') break;
        if (c == '#' && after_blank) {
            *ended = true;
            break;
        }
        if (c == ':') {
            unsigned char next = p + 1 < end ? in[p + 1] : 0;
            if (is_blank_or_end(next) || (flow && is_flow_indicator(next))) {
                *ended = true;
                break;
            }
        } else if (flow && is_flow_indicator(c)) {
            *ended = true;
            break;
        }
        if (c >= 0x80) {
            advance(s, p - s->pos);
            if (!advance_utf8(s)) return false;
            p = s->pos;
        } else {
            p++;
        }
        *text_end = p;
        after_blank = false;
    }
    advance(s, p - s->pos);
    return true;
}

/* After a break in block context: moves to the first character of the
 * next line that continues the scalar, over empty and whitespace-only
 * lines. False (nothing decided about the position) when the scalar ends:
 * at the end of input, on a line not indented past the block level, at a
 * comment, or at a document marker. */
bool continue_plain_block(plinx_scanner *s) {
    for (;;) {
        uint64_t spaces = 0;
        while (peek_byte(s, spaces) == ' ') spaces++;
        uint64_t k = spaces;
        while (is_blank(peek_byte(s, k))) k++;
        unsigned char c = peek_byte(s, k);
        if (is_break(c)) {
            advance(s, k);
            advance_break(s);
            continue;
        }
        if (c == 0) return false;
        if ((int64_t)spaces <= (int64_t)s->indent) return false;
        if (c == '#') return false;
        if (spaces == 0 && at_document_marker(s)) return false;
        advance(s, k);
        return true;
    }
}

/* The same in flow context, where indentation only has to clear the
 * enclosing block level and flow indicators end the scalar. */
bool continue_plain_flow(plinx_scanner *s) {
    for (;;) {
        uint64_t k = 0;
        while (is_blank(peek_byte(s, k))) k++;
        unsigned char c = peek_byte(s, k);
        if (is_break(c)) {
            advance(s, k);
            advance_break(s);
            continue;
        }
        if (c == 0 || c == '#' || is_flow_indicator(c)) return false;
        if (c == ':') {
            unsigned char next = peek_byte(s, k + 1);
            if (is_blank_or_end(next) || is_flow_indicator(next)) return false;
        }
        /* Lines the flow collection may not hold end the scalar here, so
         * that the line check reports them. */
        if (peek_byte(s) == '\t' && s->indent >= 0) return false;
        if ((int64_t)s->column + (int64_t)k - 1 <= (int64_t)s->indent) return false;
        if (k == 0 && at_document_marker(s)) return false;
        advance(s, k);
        return true;
    }
}

}  // namespace

bool plinx_scan_plain(plinx_scanner *s) {
    if (!save_simple_key(s)) return false;
    s->simple_key_allowed = false;
    s->content_seen = true;
    const bool flow = s->flow_level > 0;
    uint64_t start = s->pos, text_end = s->pos;
    uint32_t line = s->line, column = s->column;
    for (;;) {
        bool ended;
        if (!scan_plain_line(s, flow, &text_end, &ended)) return false;
        if (ended || at_end(s)) break;
        /* At a break: look for a continuation line, and come back to the
         * break when there is none, so that the break, the indentation and
         * any comment go through the ordinary whitespace skipping. */
        uint64_t break_pos = s->pos;
        uint32_t break_line = s->line, break_column = s->column;
        advance_break(s);
        if (flow ? continue_plain_flow(s) : continue_plain_block(s)) {
            s->tab_in_indent = false;
            continue;
        }
        s->pos = break_pos;
        s->line = break_line;
        s->column = break_column;
        break;
    }
    return push_scalar(s, PLINX_STYLE_PLAIN, start, text_end - start, line, column) != nullptr;
}

/* ---------------------------------------------------------------------
 * Quoted scalars
 * --------------------------------------------------------------------- */

namespace {

/* A backslash escape in a double-quoted scalar; the scanner stands on the
 * backslash. Hex escapes must have all their digits. */
bool scan_escape(plinx_scanner *s) {
    advance(s); /* the backslash */
    if (at_end(s)) return fail(s, "Invalid escape sequence");
    unsigned char c = peek_byte(s);
    if (c == '\t' || (c != 0 && strchr(" \"/0LNP\\_abefnrtv", c))) {
        advance(s);
        return true;
    }
    if (is_break(c)) {
        advance_break(s);
        s->tab_in_indent = false;
        return true;
    }
    /* Hex escapes need all their digits and a code point of Unicode. */
    size_t len = 0;
    if (c != 'x' && c != 'u' && c != 'U') return fail(s, "Invalid escape sequence");
    if (plinx_parse_escape(s->input + s->pos, (size_t)(s->scan_end - s->pos), &len) == PLINX_CP_INVALID)
        return fail(s, "Invalid escape sequence");
    advance(s, len);
    return true;
}

/* The start of a continuation line of a quoted scalar (the break has been
 * consumed): it must be indented past the block level unless it is empty
 * or closes the scalar, and it may not be a document marker. The fault
 * found, reported at the scanner's place, or null. */
const char *quoted_line_problem(plinx_scanner *s, unsigned char quote) {
    s->tab_in_indent = false;
    uint64_t spaces = 0;
    while (peek_byte(s, spaces) == ' ') spaces++;
    unsigned char c = peek_byte(s, spaces);
    bool shallow = (int64_t)spaces <= (int64_t)s->indent;
    if (c > '\r') {
        if (c != quote && shallow) return "Wrong indentation in multiline scalar";
    } else if (c != 0 && !is_break(c) && shallow) {
        return c == '\t' ? "Tab used for indentation" : "Wrong indentation in multiline scalar";
    }
    if (spaces == 0 && at_document_marker(s)) return "Document marker in quoted scalar";
    return nullptr;
}

/* A quoted scalar that no quote closes: reported where it opens, which is
 * where the fault is, not where the reader gave up on it. */
bool fail_unterminated(plinx_scanner *s, bool double_quoted, uint32_t line, uint32_t column) {
    char message[PLINX_ERROR_MESSAGE_SIZE];
    snprintf(message, sizeof message, "Unterminated %s-quoted scalar starting at line %u, column %u",
             double_quoted ? "double" : "single", line, column);
    return fail_at(s, line, column, message);
}

/* Whether the quote character occurs anywhere after the scanner's place. */
bool quote_follows(const plinx_scanner *s, unsigned char quote) {
    if (s->pos >= s->scan_end) return false;
    return memchr(s->input + s->pos, quote, (size_t)(s->scan_end - s->pos)) != nullptr;
}

}  // namespace

bool plinx_scan_quoted(plinx_scanner *s, bool double_quoted) {
    if (!save_simple_key(s)) return false;
    s->simple_key_allowed = false;
    s->content_seen = true;
    const unsigned char quote = double_quoted ? '"' : '\'';
    const unsigned char *in = (const unsigned char *)s->input;
    uint32_t line = s->line, column = s->column;
    advance(s);
    uint64_t start = s->pos;
    for (;;) {
        uint64_t p = s->pos;
        while (p < s->scan_end && !kQuotedStops.table[in[p]]) p++;
        advance(s, p - s->pos);
        if (at_end(s)) return fail_unterminated(s, double_quoted, line, column);
        unsigned char c = in[p];
        if (c == quote) {
            if (!double_quoted && peek_byte(s, 1) == '\'') {
                advance(s, 2);
                continue;
            }
            uint64_t text_end = s->pos;
            advance(s);
            if (peek_byte(s) == '#') return fail(s, "Comment must be preceded by whitespace");
            s->adjacent_value_pos = s->pos;
            if (s->flow_level > 0) s->adjacent_value_ok = true;
            uint32_t style = double_quoted ? PLINX_STYLE_DOUBLE : PLINX_STYLE_SINGLE;
            return push_scalar(s, style, start, text_end - start, line, column) != nullptr;
        }
        if (c == '\\' && double_quoted) {
            if (!scan_escape(s)) return false;
            continue;
        }
        if (is_break(c)) {
            advance_break(s);
            /* a line that cannot continue the scalar, with no quote left to
             * close it: the quote was never closed */
            const char *problem = quoted_line_problem(s, quote);
            if (problem != nullptr)
                return quote_follows(s, quote) ? fail(s, problem)
                                               : fail_unterminated(s, double_quoted, line, column);
            continue;
        }
        if (c >= 0x80) {
            if (!advance_utf8(s)) return false;
            continue;
        }
        advance(s); /* the other quote, or a backslash in single quotes */
    }
}

/* ---------------------------------------------------------------------
 * Block scalars
 * --------------------------------------------------------------------- */

namespace {

struct block_header {
    uint32_t chomp;
    uint32_t indicator; /* 0 when absent */
};

bool is_chomping_indicator(unsigned char c) { return c == '-' || c == '+'; }
bool is_indentation_indicator(unsigned char c) { return c >= '1' && c <= '9'; }

/* The header after "|" or ">": at most one indentation digit and one
 * chomping indicator, in either order and right after the indicator, then
 * blanks, an optional comment and the end of the line. */
bool scan_block_header(plinx_scanner *s, block_header *header) {
    header->chomp = PLINX_CHOMP_CLIP;
    header->indicator = 0;
    bool chomp_seen = false, indent_seen = false;
    for (;;) {
        unsigned char c = peek_byte(s);
        if (!chomp_seen && is_chomping_indicator(c)) {
            header->chomp = c == '-' ? PLINX_CHOMP_STRIP : PLINX_CHOMP_KEEP;
            chomp_seen = true;
        } else if (!indent_seen && is_indentation_indicator(c)) {
            header->indicator = (uint32_t)(c - '0');
            indent_seen = true;
        } else {
            break;
        }
        advance(s);
    }
    unsigned char c = peek_byte(s);
    if (c == '#') return fail(s, "Comment must be preceded by whitespace");
    if (is_blank(c)) {
        while (is_blank(peek_byte(s))) advance(s);
        if (peek_byte(s) == '#') skip_comment(s);
        c = peek_byte(s);
    }
    if (c != 0 && !is_break(c)) return fail(s, "Invalid block scalar header");
    if (is_break(c)) advance_break(s);
    return true;
}

/* Content indentation without an indicator, found by looking ahead: the
 * first line holding more than spaces gives it, when it lies deeper than
 * the block level. Otherwise the scalar has no content lines, and its
 * longest blank line decides, so that the spaces on blank lines never
 * become content. */
bool detect_content_indent(plinx_scanner *s, uint64_t *content_indent) {
    const unsigned char *in = (const unsigned char *)s->input;
    uint64_t q = s->pos, longest_blank = 0;
    bool found = false;
    uint64_t spaces = 0;
    for (;;) {
        uint64_t n = 0;
        while (q + n < s->scan_end && in[q + n] == ' ') n++;
        if (q + n >= s->scan_end) {
            if (n > longest_blank) longest_blank = n;
            break;
        }
        unsigned char c = in[q + n];
        if (!is_break(c)) {
            /* A document marker ends the scalar: it is no content line. */
            found = !(n == 0 && at_document_marker(s, q - s->pos));
            spaces = n;
            break;
        }
        if (n > longest_blank) longest_blank = n;
        q += n + ((c == '\r' && q + n + 1 < s->scan_end && in[q + n + 1] == '\n') ? 2 : 1);
    }
    int64_t level = s->indent;
    if (found && (int64_t)spaces > level) {
        if (longest_blank > spaces) return fail(s, "Leading spaces exceed content indent");
        *content_indent = spaces;
    } else {
        uint64_t least = (uint64_t)(level + 1);
        *content_indent = longest_blank > least ? longest_blank : least;
    }
    return true;
}

/* Moves over the text of a content line up to its break, checking UTF-8. */
bool scan_content_text(plinx_scanner *s) {
    const unsigned char *in = (const unsigned char *)s->input;
    for (;;) {
        uint64_t p = s->pos;
        while (p < s->scan_end && in[p] < 0x80 && in[p] != '\n' && in[p] != '\r') p++;
        advance(s, p - s->pos);
        if (at_end(s) || is_break(in[p])) return true;
        if (!advance_utf8(s)) return false;
    }
}

}  // namespace

bool plinx_scan_block(plinx_scanner *s, bool literal) {
    if (!remove_simple_key(s)) return false;
    s->simple_key_allowed = true;
    s->content_seen = true;
    uint32_t line = s->line, column = s->column;
    advance(s); /* | or > */
    block_header header;
    if (!scan_block_header(s, &header)) return false;

    uint64_t content_indent = 0;
    if (header.indicator) {
        content_indent = (uint64_t)((int64_t)s->indent + (int64_t)header.indicator);
    } else if (!detect_content_indent(s, &content_indent)) {
        return false;
    }

    uint64_t leading = 0, breaks = 0;
    bool have_content = false;
    uint64_t text_start = s->pos, text_end = s->pos;
    bool new_line = false; /* the scanner stopped at the start of a line */
    while (!at_end(s)) {
        uint64_t n = 0;
        while (n < content_indent && peek_byte(s, n) == ' ') n++;
        unsigned char c = peek_byte(s, n);
        if (n < content_indent && c == '\t') {
            advance(s, n);
            return fail(s, "Tab used for indentation");
        }
        if (c == 0) {
            /* A last line of indentation without a break adds no line after
             * content: the end of the input closes the content's last line,
             * so "|+", "x" and "  " keep only the break after x. A scalar
             * with no content at all still counts it, as the YAML test
             * suite reads "- |+" followed by such a line as one break. */
            advance(s, n);
            if (!have_content) leading++;
            break;
        }
        if (is_break(c)) {
            advance(s, n);
            if (have_content)
                breaks++;
            else
                leading++;
            advance_break(s);
            continue;
        }
        if (n < content_indent || (n == 0 && at_document_marker(s))) {
            new_line = true;
            break;
        }
        uint64_t line_start = s->pos;
        advance(s, n);
        if (!scan_content_text(s)) return false;
        if (!have_content) text_start = line_start;
        have_content = true;
        text_end = s->pos;
        breaks = 1;
        if (at_end(s)) break;
        advance_break(s);
    }
    if (!have_content) {
        breaks = leading;
        leading = 0;
        text_start = text_end = s->pos;
        /* An empty scalar's span sits where its content would have begun. */
    }
    plinx_token *token = push_scalar(s, literal ? PLINX_STYLE_LITERAL : PLINX_STYLE_FOLDED, text_start,
                                     text_end - text_start, line, column);
    if (!token) return false;
    token->chomp = header.chomp;
    token->block_indent = (uint32_t)content_indent;
    token->leading_breaks = (uint32_t)leading;
    token->trailing_breaks = (uint32_t)breaks;
    /* The scalar consumed the break of its last line; the line it stopped
     * at gets the checks that any new line gets. */
    if (new_line && !begin_line(s)) return false;
    return true;
}

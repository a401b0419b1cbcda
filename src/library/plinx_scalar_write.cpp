/*
 * The YAML writer's scalar layer: the tests that decide whether a text may
 * stand plain, single-quoted or as a block scalar, the writers of the four
 * non-plain styles, and tag output.
 *
 * The guiding rule of every quoting choice is that the text must read back
 * as the same scalar. Where a style cannot carry a text (a carriage return
 * in single quotes, a trailing blank in a clipped block scalar, ...) the
 * caller writes it double-quoted, which can carry anything.
 */
#include "plinx_writer.h"

/* The assertion hook. The R binding defines it (and never returns from
 * it); native builds link this weak fallback, which returns, after which
 * the writer fails the call cleanly. Where weak symbols are not dependable
 * the writer just fails the call. */
#if defined(__ELF__) || defined(__APPLE__)
#define PLINX_PANIC_HOOK 1
extern "C" void kelvor_panic(const char *message, const char *condition, const char *file,
                             int line);
extern "C" __attribute__((weak)) void kelvor_panic(const char *, const char *, const char *,
                                                   int) {}
#endif

namespace plinx_core {

bool write_span(plinx_writer *w, const plinx_span &span) {
    const char *s = span_text(w->doc, span);
    if (!s) return writer_fail(w);
    return buf_append(w, s, span.len);
}

/* The suffix of a shorthand reads back as written: tag characters only,
 * and no "%", which the reader would take for the start of an escape. */
static bool shorthand_suffix_ok(const char *s, size_t n) {
    for (size_t i = 0; i < n; i++)
        if (s[i] == '%' || !plinx_is_tag_char((unsigned char)s[i])) return false;
    return true;
}

/* A verbatim tag holds URI characters only, as the reader demands. */
static bool fits_verbatim_tag(const char *t, size_t n) {
    for (size_t i = 0; i < n; i++)
        if (!plinx_is_uri_char((unsigned char)t[i])) return false;
    return n > 0;
}

/* A resolved tag in its shortest form that reads back as the same tag. A
 * shorthand is used only when its suffix is made of tag characters, which
 * keeps it from running into a flow indicator or another handle, and
 * holds no "%"; a verbatim tag is read as it stands. */
static bool write_full_tag(plinx_writer *w, const char *t, size_t n) {
    if (n > kCoreTagPrefixLen && memcmp(t, kCoreTagPrefix, kCoreTagPrefixLen) == 0 &&
        shorthand_suffix_ok(t + kCoreTagPrefixLen, n - kCoreTagPrefixLen)) {
        buf_append(w, "!!", 2);
        return buf_append(w, t + kCoreTagPrefixLen, n - kCoreTagPrefixLen);
    }
    if (n > 1 && t[0] == '!' && shorthand_suffix_ok(t + 1, n - 1)) return buf_append(w, t, n);
    /* A tag that holds other characters (possible only through %XX
     * escapes in a shorthand suffix, which resolve to any byte) has no
     * form that reads back as the same tag, so the call fails instead of
     * writing another tag. */
    if (!fits_verbatim_tag(t, n)) return writer_fail(w);
    buf_append(w, "!<", 2);
    buf_append(w, t, n);
    return buf_putc(w, '>');
}

/* Writes a tag with the document's %TAG handles resolved, as the reader
 * resolves them, so that the text needs no directive to mean the same tag.
 * A verbatim tag is shortened where it can be; a tag that no directive
 * touches is written as it is. */
bool write_tag(plinx_writer *w, const plinx_span &tag) {
    if (tag.len == 0) return !w->out.failed;
    const char *s = span_text(w->doc, tag);
    if (!s) return writer_fail(w);
    resolved_tag r = resolve_tag(w->doc, s, tag.len);
    if (r.as_written || (r.decode && !r.declared)) return buf_append(w, s, tag.len);
    size_t n = write_resolved_tag(r, nullptr, 0);
    char small[128];
    char *full = n <= sizeof small ? small : (char *)malloc(n);
    if (!full) return writer_fail(w);
    write_resolved_tag(r, full, n);
    write_full_tag(w, full, n);
    if (full != small) free(full);
    return !w->out.failed;
}

/* ----------------------------------------------------------------------
 * Plain-scalar tests
 * ---------------------------------------------------------------------- */

/* Printable ASCII (space to tilde): one byte, one character, written as
 * itself by every writer here except for the quote characters. */
static inline bool printable_ascii(unsigned char c) { return c >= 0x20 && c <= 0x7E; }

/* Every code point of the text decodes and satisfies the test, which must
 * accept all printable ASCII (the common case is checked a byte at a time
 * without decoding). */
static bool all_code_points(const char *s, size_t n, bool (*ok)(int32_t)) {
    size_t i = 0;
    while (i < n) {
        if (printable_ascii((unsigned char)s[i])) {
            i++;
            continue;
        }
        int32_t cp;
        size_t used = plinx_utf8_decode(s + i, n - i, &cp);
        if (used == 0 || cp == PLINX_CP_INVALID || !ok(cp)) return false;
        i += used;
    }
    return true;
}

/* Characters a plain scalar may hold and read back unchanged. */
static bool plain_char_ok(int32_t cp) { return plinx_is_nb_char(cp) && cp != 0x85 && cp != 0x2028 && cp != 0x2029; }

/* Characters written as they are inside single quotes and block scalars:
 * printable, no carriage return (it would read back as a line break), no
 * byte order mark and none of the characters older YAML takes as line
 * breaks. Line feeds are handled by the writers. */
static bool verbatim_char_ok(int32_t cp) {
    return cp == '\n' || (plain_char_ok(cp) && cp != '\r');
}

/* What the plain-scalar scan does with a byte: most bytes of ordinary text
 * need no further look, so a text is checked in one pass. */
enum plain_byte : uint8_t {
    PB_PLAIN,  /* printable ASCII (and tab) that may stand anywhere */
    PB_HASH,   /* "#": starts a comment after a blank */
    PB_COLON,  /* ":": ends a key before a blank */
    PB_FLOW,   /* flow indicators: refused inside flow collections */
    PB_BAD,    /* line breaks and other control bytes */
    PB_DECODE  /* DEL and non-ASCII: decoded and checked as a character */
};

struct plain_byte_table {
    uint8_t of[256];
};

constexpr plain_byte_table make_plain_byte_table() {
    plain_byte_table t{};
    for (int c = 0; c < 256; c++) {
        if (c == '\t' || (c >= 0x20 && c <= 0x7E))
            t.of[c] = PB_PLAIN;
        else if (c < 0x20)
            t.of[c] = PB_BAD;
        else
            t.of[c] = PB_DECODE;
    }
    t.of[(unsigned char)'#'] = PB_HASH;
    t.of[(unsigned char)':'] = PB_COLON;
    const char flow[] = ",[]{}";
    for (int k = 0; k < 5; k++) t.of[(unsigned char)flow[k]] = PB_FLOW;
    return t;
}

constexpr plain_byte_table kPlainBytes = make_plain_byte_table();

/* The rules of a plain scalar's first and last bytes: an indicator at the
 * start, a document marker, blanks at either end (the reader strips them),
 * a lone indicator, or a key-ending colon at the end. An implicit key
 * (as_key) may end with a colon, and be one: the ": " written after it
 * ends it. */
static bool plain_ends_refused(const char *s, size_t n, bool as_key, bool dump) {
    char first = s[0], last = s[n - 1];
    if (is_flow_indicator(first)) return true;
    switch (first) {
    case '!': case '"': case '#': case '%': case '&': case '\'': case '*':
    case '>': case '@': case '`': case '|':
        return true;
    default:
        break;
    }
    if (n >= 2 && (first == '-' || first == ':' || first == '?') && is_blank(s[1])) return true;
    /* "---" and "..." mark documents only when a blank or the line's end
     * follows them; the emitter quotes every text that begins with one */
    if (n >= 3 && (first == '-' || first == '.') && s[1] == first && s[2] == first &&
        (!dump || n == 3 || is_blank(s[3])))
        return true;
    if (n == 1 && (first == '-' || first == '?' || (first == ':' && !as_key))) return true;
    return (last == ':' && !as_key) || is_blank(first) || is_blank(last);
}

/* The emitter's test for writing a text plain: no indicator where the
 * reader would take it as one, no comment or key start inside, no line
 * break or other control character, and, inside a flow collection, no flow
 * indicator. The emitter's callers mark keywords and numbers themselves. */
/* The dumper's variant (dump) refuses text beyond ASCII and lets through
 * what only looks like a document marker. */
static bool plain_ok(const char *s, size_t n, bool in_flow, bool dump = false,
                     bool as_key = false) {
    if (n == 0 || plain_ends_refused(s, n, as_key, dump)) return false;
    size_t i = 0;
    while (i < n) {
        if (kPlainBytes.of[(unsigned char)s[i]] == PB_PLAIN) {
            i++;
            continue;
        }
        switch (kPlainBytes.of[(unsigned char)s[i]]) {
        case PB_HASH:
            if (i >= 1 && is_blank(s[i - 1])) return false;
            break;
        case PB_COLON:
            if (i + 1 < n && is_blank(s[i + 1])) return false;
            break;
        case PB_FLOW:
            if (in_flow) return false;
            break;
        case PB_DECODE: {
            if (dump) return false;
            int32_t cp;
            size_t used = plinx_utf8_decode(s + i, n - i, &cp);
            if (used == 0 || cp == PLINX_CP_INVALID || !plain_char_ok(cp)) return false;
            i += used;
            continue;
        }
        default:
            return false;
        }
        i++;
    }
    return true;
}


static bool has_line_feed(const char *s, size_t n) { return memchr(s, '\n', n) != nullptr; }

/* A single-quoted scalar folds its line breaks on reading: blanks next to
 * a break would be dropped. */
static bool single_quoted_ok(const char *s, size_t n) {
    for (size_t i = 0; i < n; i++) {
        if (s[i] != '\n') continue;
        if (i > 0 && is_blank(s[i - 1])) return false;
        if (i + 1 < n && is_blank(s[i + 1])) return false;
    }
    return all_code_points(s, n, verbatim_char_ok);
}

size_t trailing_line_feeds(const char *s, size_t n) {
    size_t t = 0;
    while (t < n && s[n - 1 - t] == '\n') t++;
    return t;
}

/* A block scalar header needs an indentation digit when the reader could
 * not find the indentation from the first line: it begins with a space, or
 * the text begins with empty lines, or there are no content lines. */
static bool needs_indent_indicator(const char *s, size_t n) {
    if (n == 0 || s[0] == '\n' || s[0] == ' ') return true;
    return trailing_line_feeds(s, n) == n;
}

/* ----------------------------------------------------------------------
 * Scalar writers
 * ---------------------------------------------------------------------- */

static uint64_t scalar_indent(const plinx_writer *w, int64_t level) {
    return (uint64_t)(level < 1 ? 1 : level) * w->opts.indent;
}

static bool write_single_quoted(plinx_writer *w, const char *s, size_t n, int64_t level) {
    buf_putc(w, '\'');
    bool after_break = false;
    size_t i = 0;
    while (i < n && !w->out.failed) {
        size_t run = i;
        while (run < n && printable_ascii((unsigned char)s[run]) && s[run] != '\'') run++;
        if (run > i) {
            buf_append(w, s + i, run - i);
            after_break = false;
            i = run;
            continue;
        }
        int32_t cp;
        size_t used = plinx_utf8_decode(s + i, n - i, &cp);
        if (!(used > 0 && cp != PLINX_CP_INVALID)) {
            /* the callers never single-quote text that does not decode */
#ifdef PLINX_PANIC_HOOK
            kelvor_panic("invalid UTF-8", "consumed > 0 && cp != PLINX_CP_INVALID",
                         "plinx_scalar_write.cpp", __LINE__);
#endif
            return writer_fail(w);
        }
        if (cp == '\'') {
            buf_append(w, "''", 2);
            after_break = false;
        } else if (cp == '\n') {
            buf_append(w, "\n\n", after_break ? 1 : 2);
            if (i + 1 == n) {
                write_spaces(w, scalar_indent(w, level));
            } else if (s[i + 1] != '\n') {
                write_spaces(w, scalar_indent(w, level));
            }
            after_break = true;
        } else {
            buf_append(w, s + i, used);
            after_break = false;
        }
        i += used;
    }
    return buf_putc(w, '\'');
}

static bool put_hex_escape(plinx_writer *w, uint32_t value, char letter, size_t digits) {
    char out[10];
    return buf_append(w, out, write_hex_escape(value, letter, digits, out));
}

static bool write_double_quoted(plinx_writer *w, const char *s, size_t n) {
    buf_putc(w, '"');
    walk_escapable(
        s, n, [](unsigned char c) { return printable_ascii(c) && c != '"' && c != '\\'; },
        [w](const char *bytes, size_t count) { return buf_append(w, bytes, count); },
        [w](int32_t cp, const char *bytes, size_t count) {
            char esc[12];
            size_t elen;
            if (cp == PLINX_CP_INVALID) {
                /* A byte that is no UTF-8 cannot be carried as itself; it
                 * is written as the code point of the same number rather
                 * than dropped. */
                put_hex_escape(w, (unsigned char)bytes[0], 'x', 2);
            } else if (cp == '"') {
                buf_append(w, "\\\"", 2);
            } else if (cp == 0xFEFF) {
                /* raw, it could be taken for a byte order mark */
                put_hex_escape(w, (uint32_t)cp, 'u', 4);
            } else if ((elen = plinx_write_escape(cp, esc, sizeof esc)) > 0) {
                buf_append(w, esc, elen);
            } else if (w->dump_mode && cp >= 0x80) {
                /* the dumper's text is ASCII */
                if (cp < 0x10000)
                    put_hex_escape(w, (uint32_t)cp, 'u', 4);
                else
                    put_hex_escape(w, (uint32_t)cp, 'U', 8);
            } else {
                buf_append(w, bytes, count);
            }
            return !w->out.failed;
        });
    return buf_putc(w, '"');
}


/* Block scalar placement: the column of its content lines and the digit
 * that names it relative to the parent's indentation. */
struct block_place {
    uint64_t content;
    unsigned digit;
};

/* The chomping indicator that makes the reader keep exactly the text's
 * trailing line feeds. */
static const char *chomp_indicator(size_t trailing) {
    if (trailing == 0) return "-";
    if (trailing == 1) return "";
    return "+";
}

static bool write_block_header(plinx_writer *w, char indicator, const char *s, size_t n,
                        const block_place &place) {
    buf_putc(w, indicator);
    if (needs_indent_indicator(s, n)) buf_putc(w, (char)('0' + place.digit));
    size_t trailing = trailing_line_feeds(s, n);
    /* a text of line feeds alone has no content line to clip to */
    const char *chomp = trailing == n ? "+" : chomp_indicator(trailing);
    buf_append(w, chomp, strlen(chomp));
    return buf_putc(w, '\n');
}

/* After the last content line a kept scalar writes all of its trailing
 * line feeds; clipped and stripped ones leave the line open for the
 * engine's next separator. */
static bool write_block_trailer(plinx_writer *w, size_t trailing) {
    if (trailing < 2) return !w->out.failed;
    for (size_t k = 0; k < trailing && !w->out.failed; k++) buf_putc(w, '\n');
    return !w->out.failed;
}

static bool write_literal(plinx_writer *w, const char *s, size_t n, const block_place &place) {
    write_block_header(w, '|', s, n, place);
    size_t trailing = trailing_line_feeds(s, n);
    size_t body = n - trailing;
    size_t start = 0;
    for (size_t i = 0; i <= body && body > 0 && !w->out.failed; i++) {
        if (i < body && s[i] != '\n') continue;
        if (start > 0) buf_putc(w, '\n');
        if (i > start) {
            write_spaces(w, place.content);
            buf_append(w, s + start, i - start);
        }
        start = i + 1;
    }
    if (body == 0) {
        /* no content lines: the header's line feed plus one empty line per
         * trailing line feed but the last */
        for (size_t k = 0; k + 1 < trailing && !w->out.failed; k++) buf_putc(w, '\n');
        return buf_putc(w, '\n');
    }
    return write_block_trailer(w, trailing);
}

static bool line_is_spaced(const char *s, size_t start, size_t end) {
    return end > start && is_blank(s[start]);
}

/* Folded scalars: the reader joins two lines that begin with neither a
 * space nor a tab into one, so such a pair gets an extra empty line; line
 * breaks next to a line that begins with a blank are kept as they are. */
static bool write_folded(plinx_writer *w, const char *s, size_t n, const block_place &place) {
    write_block_header(w, '>', s, n, place);
    size_t trailing = trailing_line_feeds(s, n);
    size_t body = n - trailing;
    if (body == 0) {
        for (size_t k = 0; k + 1 < trailing && !w->out.failed; k++) buf_putc(w, '\n');
        return buf_putc(w, '\n');
    }
    size_t pos = 0;
    while (!w->out.failed) {
        size_t end = pos;
        while (end < body && s[end] != '\n') end++;
        bool non_empty = end > pos;
        bool spaced = line_is_spaced(s, pos, end);
        if (non_empty) {
            write_spaces(w, place.content);
            buf_append(w, s + pos, end - pos);
        }
        if (end >= body) break;
        size_t next = end;
        size_t breaks = 0;
        while (next < body && s[next] == '\n') {
            next++;
            breaks++;
        }
        size_t next_end = next;
        while (next_end < body && s[next_end] != '\n') next_end++;
        bool next_spaced = line_is_spaced(s, next, next_end);
        for (size_t k = 0; k < breaks; k++) buf_putc(w, '\n');
        if (non_empty && !spaced && !next_spaced) buf_putc(w, '\n');
        pos = next;
    }
    return write_block_trailer(w, trailing);
}

/* Where a block scalar's content goes: one level deeper than its parent,
 * whose indentation the reader counts from -1 at the top of a document. */
static block_place place_block(const plinx_writer *w, int32_t level, bool root) {
    block_place p;
    unsigned indent = w->opts.indent;
    if (root) {
        p.content = indent < 9 ? indent : 8;
        p.digit = (unsigned)p.content + 1;
    } else {
        p.content = (uint64_t)(level < 1 ? 1 : level) * indent;
        p.digit = indent;
    }
    return p;
}

/* A literal or folded node's text may be written as a block scalar: not
 * empty, every character printable, and no blank at the end of a text
 * whose chomping would drop the line feeds after it (the reader would
 * take the blank for the end of the content). */
static bool block_scalar_ok(const plinx_writer *w, const plinx_node *node, const char *s, size_t n) {
    if (n == 0) return false;
    if (!w->dump_mode && node_layout(w->doc, node).chomp != PLINX_CHOMP_KEEP) {
        size_t t = trailing_line_feeds(s, n);
        if (t < n && is_blank(s[n - 1 - t])) return false;
    }
    return all_code_points(s, n, verbatim_char_ok);
}

/* ----------------------------------------------------------------------
 * The dumper's scalars
 * ---------------------------------------------------------------------- */

static bool has_non_ascii(const char *s, size_t n) {
    for (size_t i = 0; i < n; i++)
        if ((unsigned char)s[i] >= 0x80) return true;
    return false;
}

/* Plain text over several lines: every line must stand plain on its own
 * (the reader strips blanks at line ends and sees indicators at line
 * starts), and the text may not begin or end with a line break. */
static bool plain_lines_ok(const char *s, size_t n) {
    if (n == 0 || s[0] == '\n' || s[n - 1] == '\n') return false;
    size_t start = 0;
    for (size_t i = 0; i <= n; i++) {
        if (i < n && s[i] != '\n') continue;
        if (i > start && !plain_ok(s + start, i - start, false, true)) return false;
        start = i + 1;
    }
    return true;
}

/* A run of k line feeds of the value is written as k + 1 line breaks: a
 * single break between two lines folds into a space on reading. */
static bool write_plain_lines(plinx_writer *w, const char *s, size_t n, int32_t level) {
    size_t i = 0;
    while (i < n && !w->out.failed) {
        size_t end = i;
        while (end < n && s[end] != '\n') end++;
        buf_append(w, s + i, end - i);
        if (end == n) break;
        size_t next = end;
        while (next < n && s[next] == '\n') next++;
        for (size_t k = end; k <= next && !w->out.failed; k++) buf_putc(w, '\n');
        write_spaces(w, scalar_indent(w, level));
        i = next;
    }
    return !w->out.failed;
}

/* A block scalar without text: a stripped header alone reads back as it. */
static bool write_empty_block(plinx_writer *w, const plinx_node *node) {
    buf_putc(w, node->style == PLINX_STYLE_LITERAL ? '|' : '>');
    return buf_append(w, "-\n", 2);
}

/* Keys short enough that "? " is never put in front of them later may
 * end with a colon. */
const size_t kColonKeyMax = 1000;

static bool dump_text(plinx_writer *w, const plinx_node *node, const char *s, size_t n,
                      int32_t level, bool one_line, bool root, bool as_key) {
    if (has_non_ascii(s, n)) return write_double_quoted(w, s, n);
    switch (node->style) {
    case PLINX_STYLE_DOUBLE:
        return write_double_quoted(w, s, n);
    case PLINX_STYLE_LITERAL:
    case PLINX_STYLE_FOLDED:
        if (one_line) return write_double_quoted(w, s, n);
        if (n == 0) return write_empty_block(w, node);
        if (!block_scalar_ok(w, node, s, n)) return write_double_quoted(w, s, n);
        if (node->style == PLINX_STYLE_LITERAL) return write_literal(w, s, n, place_block(w, level, root));
        return write_folded(w, s, n, place_block(w, level, root));
    case PLINX_STYLE_SINGLE:
        break;
    default:
        if (n > 0 && plain_ok(s, n, false, true, as_key && n < kColonKeyMax))
            return buf_append(w, s, n);
        if (!one_line && plain_lines_ok(s, n)) return write_plain_lines(w, s, n, level);
        /* a parsed empty plain scalar is written as nothing: its
         * properties, or the place it stands in, read back as it */
        if (n == 0 && w->doc->mode == PLINX_DOC_PARSED) return !w->out.failed;
        break;
    }
    if (single_quoted_ok(s, n) && !(one_line && has_line_feed(s, n)))
        return write_single_quoted(w, s, n, level);
    return write_double_quoted(w, s, n);
}

/* The dumper keeps the style the source gave a scalar wherever that style
 * can carry the text at its place; non-ASCII text is double-quoted. */
static bool dump_scalar(plinx_writer *w, const plinx_node *node, int32_t level, bool one_line,
                        bool root) {
    /* an implicit key without properties is followed by ":" at once */
    bool as_key = one_line && !has_props(w->doc, node);
    if (node->style == PLINX_STYLE_PLAIN && w->doc->mode == PLINX_DOC_PARSED) {
        const char *raw = span_text(w->doc, node->value);
        size_t n = node->value.len;
        if (raw && n > 0 && plain_ok(raw, n, false, true, as_key && n < kColonKeyMax))
            return buf_append(w, raw, n);
    }
    scalar_text text;
    /* decoded with its length, so that a NUL inside does not cut it */
    if (get_scalar_text(w->doc, node, &text) != SCALAR_TEXT_OK) return writer_fail(w);
    dump_text(w, node, text.s, text.n, level, one_line, root, as_key);
    release_scalar_text(&text);
    return !w->out.failed;
}

bool dump_scalar_spans_lines(plinx_writer *w, const plinx_node *node) {
    if (!node || node->type != PLINX_NODE_SCALAR) return false;
    if (is_block_scalar(node)) return true;
    if (node->style == PLINX_STYLE_DOUBLE) return false;
    const char *raw = span_text(w->doc, node->value);
    if (!raw || (!memchr(raw, '\n', node->value.len) && !memchr(raw, '\r', node->value.len)))
        return false;
    scalar_text text;
    if (get_scalar_text(w->doc, node, &text) != SCALAR_TEXT_OK) return false;
    bool lines = has_line_feed(text.s, text.n);
    release_scalar_text(&text);
    return lines;
}

/* A scalar in the style its node records where that style can carry its
 * text, else double-quoted. Plain text is written plain unless the plain
 * test objects; keywords and numbers are the callers' concern. */
bool write_scalar(plinx_writer *w, const plinx_node *node, int32_t level, bool in_flow,
                  bool one_line, bool root) {
    if (w->dump_mode) return dump_scalar(w, node, level, one_line, root);
    if (node->style == PLINX_STYLE_PLAIN && w->doc->mode == PLINX_DOC_PARSED) {
        /* Source text that passes the plain test holds no line break, so
         * it is its own value: one pass instead of two for most scalars. */
        const char *raw = span_text(w->doc, node->value);
        if (raw && node->value.len > 0 && plain_ok(raw, node->value.len, in_flow))
            return buf_append(w, raw, node->value.len);
    }
    scalar_text text;
    /* a scalar that cannot be decoded is never written as "" */
    if (get_scalar_text(w->doc, node, &text) != SCALAR_TEXT_OK) return writer_fail(w);
    const char *s = text.s;
    size_t n = text.n;
    switch (node->style) {
    case PLINX_STYLE_DOUBLE:
        write_double_quoted(w, s, n);
        break;
    case PLINX_STYLE_SINGLE:
        if (single_quoted_ok(s, n) && !(one_line && has_line_feed(s, n)))
            write_single_quoted(w, s, n, level);
        else
            write_double_quoted(w, s, n);
        break;
    case PLINX_STYLE_LITERAL:
    case PLINX_STYLE_FOLDED:
        if (!one_line && block_scalar_ok(w, node, s, n)) {
            block_place place = place_block(w, level, root);
            if (node->style == PLINX_STYLE_LITERAL)
                write_literal(w, s, n, place);
            else
                write_folded(w, s, n, place);
        } else {
            write_double_quoted(w, s, n);
        }
        break;
    default:
        if (n > 0 && plain_ok(s, n, in_flow))
            buf_append(w, s, n);
        else
            write_double_quoted(w, s, n);
        break;
    }
    release_scalar_text(&text);
    return !w->out.failed;
}

} // namespace plinx_core

/*
 * plinx writer: the output layer shared by the YAML writers (buffer,
 * indentation, properties, the plain-scalar tests and the four quoted and
 * block scalar writers), the emitter that writes a tree in a regular block
 * layout, and stream emission.
 *
 * Everything is plain C-style code over malloc'd buffers: no C++ object
 * with a destructor is ever alive here, so a host that unwinds through the
 * assertion hook (the R binding does) leaves nothing half-destroyed.
 *
 * The guiding rule of every layout and quoting choice below is that the
 * text must read back as the same document. Where a node's recorded style
 * cannot carry its text (a block scalar inside a flow collection, a
 * single-quoted text with a carriage return, ...) the text is written
 * double-quoted, which can carry anything.
 */
#include "plinx.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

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

namespace {

const char kHexDigits[] = "0123456789ABCDEF";
const char kCoreTagPrefix[] = "tag:yaml.org,2002:";
const size_t kCoreTagPrefixLen = 18;
/* Longest key written as an implicit key: longer ones are written after
 * "? ", since YAML limits implicit keys to 1024 characters. */
const uint64_t kImplicitKeyMax = 1024;
const uint32_t kStackInitial = 32;
/* The most output one call may write: this many bytes per byte of text or
 * node of what it writes, plus a floor, times the indentation step. Block
 * layout indents every level one step deeper, so a short text of nested
 * collections (": " or "- " repeated) would otherwise write output
 * quadratic in its length: gigabytes for 100000 levels. Aliases are
 * written as aliases, so nothing else multiplies the output; ordinary
 * documents, and any document up to thousands of levels deep, stay far
 * below the bound. */
const uint64_t kOutputBytesPerUnit = 64;
const uint64_t kOutputFloor = (uint64_t)16 << 20;

/* ======================================================================
 * Output layer
 * ====================================================================== */

struct plinx_writer {
    char *buf;
    uint64_t len;
    uint64_t cap;
    plinx_emit_options opts;
    const plinx_doc *doc;
    bool dump_mode;
    uint32_t next_comment;
    uint64_t budget; /* most bytes of output; 0: not bounded */
    bool failed;     /* sticky: set by the first failed write */
};

/* Bytes of text and nodes of a document: what the output budget scales with. */
uint64_t doc_units(const plinx_doc *doc) {
    return doc ? (uint64_t)doc->text_len + doc->node_count : 0;
}

void set_output_budget(plinx_writer *w, uint64_t units) {
    uint64_t step = w->opts.indent > 0 ? w->opts.indent : 1;
    w->budget = (units * kOutputBytesPerUnit + kOutputFloor) * step;
}

void writer_init(plinx_writer *w, const plinx_doc *doc, const plinx_emit_options *opts) {
    memset(w, 0, sizeof *w);
    w->doc = doc;
    if (opts) {
        w->opts = *opts;
    } else {
        w->opts.indent = 2;
        w->opts.width = 80;
    }
}

bool writer_fail(plinx_writer *w) {
    w->failed = true;
    return false;
}

/* Growing the buffer: the rare path of every write, kept out of line so
 * that the common one (room left) stays a compare and a copy. */
__attribute__((noinline)) bool grow_buffer(plinx_writer *w, uint64_t count) {
    if (w->failed) return false;
    if (count > UINT64_MAX / 4 - w->len) return writer_fail(w);
    uint64_t need = w->len + count;
    if (need < w->cap) return true;
    if (w->budget != 0 && need > w->budget) return writer_fail(w);
    uint64_t cap = w->cap ? w->cap * 2 : 256;
    while (cap < need) cap *= 2;
    if (cap > (uint64_t)SIZE_MAX) return writer_fail(w);
    char *grown = (char *)realloc(w->buf, (size_t)cap);
    if (!grown) return writer_fail(w);
    w->buf = grown;
    w->cap = cap;
    return true;
}

inline bool plinx_buf_reserve(plinx_writer *w, uint64_t count) {
    if (!w->failed && count < w->cap - w->len) return true;
    return grow_buffer(w, count);
}

inline bool plinx_buf_append(plinx_writer *w, const char *bytes, uint64_t count) {
    if (count == 0) return !w->failed;
    if (!plinx_buf_reserve(w, count)) return false;
    memcpy(w->buf + w->len, bytes, (size_t)count);
    w->len += count;
    return true;
}

inline bool plinx_buf_putc(plinx_writer *w, char c) {
    if (!plinx_buf_reserve(w, 1)) return false;
    w->buf[w->len++] = c;
    return true;
}

bool buf_puts(plinx_writer *w, const char *s) { return plinx_buf_append(w, s, strlen(s)); }

inline bool write_spaces(plinx_writer *w, uint64_t count) {
    if (count == 1) return plinx_buf_putc(w, ' ');
    if (count == 0) return !w->failed;
    if (!plinx_buf_reserve(w, count)) return false;
    memset(w->buf + w->len, ' ', (size_t)count);
    w->len += count;
    return true;
}

bool plinx_write_indent(plinx_writer *w, int64_t level) {
    if (level <= 0) return !w->failed;
    return write_spaces(w, (uint64_t)level * w->opts.indent);
}

char last_byte(const plinx_writer *w) { return w->len ? w->buf[w->len - 1] : '\0'; }

bool ends_with_two_breaks(const plinx_writer *w) {
    return w->len >= 2 && w->buf[w->len - 1] == '\n' && w->buf[w->len - 2] == '\n';
}

bool at_line_start(const plinx_writer *w) { return w->len == 0 || last_byte(w) == '\n'; }

bool ensure_line_start(plinx_writer *w) {
    if (at_line_start(w)) return !w->failed;
    return plinx_buf_putc(w, '\n');
}

/* Bytes of a span of the writer's document, or null when the span does not
 * lie inside the text (an empty span gives a valid pointer or "" ). */
const char *span_text(const plinx_doc *doc, const plinx_span &span) {
    if (span.len == 0) return "";
    if (!doc || !doc->text) return nullptr;
    if ((uint64_t)span.offset + span.len > doc->text_len) return nullptr;
    return doc->text + span.offset;
}

bool write_span(plinx_writer *w, const plinx_span &span) {
    const char *s = span_text(w->doc, span);
    if (!s) return writer_fail(w);
    return plinx_buf_append(w, s, span.len);
}

bool all_tag_chars(const char *s, size_t n) {
    for (size_t i = 0; i < n; i++)
        if (!plinx_is_tag_char((unsigned char)s[i])) return false;
    return true;
}

/* A verbatim tag holds URI characters only, as the reader demands. */
bool fits_verbatim_tag(const char *t, size_t n) {
    for (size_t i = 0; i < n; i++)
        if (!plinx_is_uri_char((unsigned char)t[i])) return false;
    return n > 0;
}

/* A resolved tag in its shortest form that reads back as the same tag. A
 * shorthand is used only when its suffix is made of tag characters, which
 * keeps it from running into a flow indicator or another handle. */
bool plinx_write_full_tag(plinx_writer *w, const char *t, size_t n) {
    if (n > kCoreTagPrefixLen && memcmp(t, kCoreTagPrefix, kCoreTagPrefixLen) == 0 &&
        all_tag_chars(t + kCoreTagPrefixLen, n - kCoreTagPrefixLen)) {
        plinx_buf_append(w, "!!", 2);
        return plinx_buf_append(w, t + kCoreTagPrefixLen, n - kCoreTagPrefixLen);
    }
    if (n > 1 && t[0] == '!' && all_tag_chars(t + 1, n - 1)) return plinx_buf_append(w, t, n);
    /* A tag that holds other characters (possible only through %XX
     * escapes in a shorthand suffix, which resolve to any byte) has no
     * form that reads back as the same tag, so the call fails instead of
     * writing another tag. */
    if (!fits_verbatim_tag(t, n)) return writer_fail(w);
    plinx_buf_append(w, "!<", 2);
    plinx_buf_append(w, t, n);
    return plinx_buf_putc(w, '>');
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

/* The handle of a shorthand tag: "!!", a named "!x!", or the primary "!". */
size_t tag_handle_len(const char *s, size_t n) {
    if (n >= 2 && s[1] == '!') return 2;
    for (size_t i = 1; i < n; i++)
        if (s[i] == '!') return i + 1;
    return 1;
}

const plinx_tag_directive *find_tag_directive(const plinx_doc *doc, const char *handle,
                                              size_t len) {
    if (!doc) return nullptr;
    uint32_t count = doc->tag_count < PLINX_MAX_TAG_DIRECTIVES ? doc->tag_count
                                                                : PLINX_MAX_TAG_DIRECTIVES;
    for (uint32_t i = 0; i < count; i++) {
        const plinx_tag_directive &d = doc->tags[i];
        const char *h = span_text(doc, d.handle);
        if (h && d.handle.len == len && memcmp(h, handle, len) == 0) return &d;
    }
    return nullptr;
}

/* Writes a tag with the document's %TAG handles resolved, as the reader
 * resolves them, so that the text needs no directive to mean the same tag.
 * A verbatim tag is shortened where it can be; a tag whose handle no
 * directive declares is written as it is. */
bool plinx_write_tag(plinx_writer *w, const plinx_span &tag) {
    if (tag.len == 0) return !w->failed;
    const char *s = span_text(w->doc, tag);
    if (!s) return writer_fail(w);
    size_t n = tag.len;
    if (n >= 3 && s[0] == '!' && s[1] == '<' && s[n - 1] == '>')
        return plinx_write_full_tag(w, s + 2, n - 3);
    if (s[0] != '!') return plinx_buf_append(w, s, n);
    size_t hlen = tag_handle_len(s, n);
    const plinx_tag_directive *d = find_tag_directive(w->doc, s, hlen);
    if (!d) return plinx_buf_append(w, s, n);
    const char *prefix = span_text(w->doc, d->prefix);
    if (!prefix) return writer_fail(w);
    /* prefix + suffix with %XX escapes of the suffix decoded, as the reader
     * resolves it */
    uint64_t size = (uint64_t)d->prefix.len + (n - hlen) + 1;
    char *full = (char *)malloc((size_t)size);
    if (!full) return writer_fail(w);
    size_t k = 0;
    memcpy(full, prefix, d->prefix.len);
    k = d->prefix.len;
    for (size_t i = hlen; i < n; i++) {
        if (s[i] == '%' && i + 2 < n && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
            full[k++] = (char)(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
            i += 2;
        } else {
            full[k++] = s[i];
        }
    }
    plinx_write_full_tag(w, full, k);
    free(full);
    return !w->failed;
}

/* ----------------------------------------------------------------------
 * Plain-scalar tests
 * ---------------------------------------------------------------------- */

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_break(char c) { return c == '\n' || c == '\r'; }
bool is_flow_indicator(char c) {
    return c == ',' || c == '[' || c == ']' || c == '{' || c == '}';
}

bool equals_word_nocase(const char *s, size_t n, const char *word) {
    if (strlen(word) != n) return false;
    for (size_t i = 0; i < n; i++) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
        if (c != word[i]) return false;
    }
    return true;
}

/* Printable ASCII (space to tilde): one byte, one character, written as
 * itself by every writer here except for the quote characters. */
inline bool printable_ascii(unsigned char c) { return c >= 0x20 && c <= 0x7E; }

/* Every code point of the text decodes and satisfies the test, which must
 * accept all printable ASCII (the common case is checked a byte at a time
 * without decoding). */
bool all_code_points(const char *s, size_t n, bool (*ok)(int32_t)) {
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
bool plain_char_ok(int32_t cp) { return plinx_is_nb_char(cp) && cp != 0x85 && cp != 0x2028 && cp != 0x2029; }

/* Characters written as they are inside single quotes and block scalars:
 * printable, no carriage return (it would read back as a line break), no
 * byte order mark and none of the characters older YAML takes as line
 * breaks. Line feeds are handled by the writers. */
bool verbatim_char_ok(int32_t cp) {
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
 * a lone indicator, or a key-ending colon at the end. */
bool plain_ends_refused(const char *s, size_t n) {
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
    if (n >= 3 && (first == '-' || first == '.') && s[1] == first && s[2] == first) return true;
    if (n == 1 && (first == '-' || first == '?' || first == ':')) return true;
    return last == ':' || is_blank(first) || is_blank(last);
}

/* The emitter's test for writing a text plain: no indicator where the
 * reader would take it as one, no comment or key start inside, no line
 * break or other control character, and, inside a flow collection, no flow
 * indicator. The emitter's callers mark keywords and numbers themselves. */
bool emit_plain_ok(const char *s, size_t n, bool in_flow) {
    if (n == 0 || plain_ends_refused(s, n)) return false;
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

bool has_line_feed(const char *s, size_t n) { return memchr(s, '\n', n) != nullptr; }

/* A single-quoted scalar folds its line breaks on reading: blanks next to
 * a break would be dropped. */
bool single_quoted_ok(const char *s, size_t n) {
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
bool plinx_needs_indent_indicator(const char *s, size_t n) {
    if (n == 0 || s[0] == '\n' || s[0] == ' ') return true;
    return trailing_line_feeds(s, n) == n;
}

/* ----------------------------------------------------------------------
 * Scalar writers
 * ---------------------------------------------------------------------- */

uint64_t scalar_indent(const plinx_writer *w, int64_t level) {
    return (uint64_t)(level < 1 ? 1 : level) * w->opts.indent;
}

bool plinx_write_single_quoted(plinx_writer *w, const char *s, size_t n, int64_t level) {
    plinx_buf_putc(w, '\'');
    bool after_break = false;
    size_t i = 0;
    while (i < n && !w->failed) {
        size_t run = i;
        while (run < n && printable_ascii((unsigned char)s[run]) && s[run] != '\'') run++;
        if (run > i) {
            plinx_buf_append(w, s + i, run - i);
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
                         "plinx_emitter.cpp", __LINE__);
#endif
            return writer_fail(w);
        }
        if (cp == '\'') {
            plinx_buf_append(w, "''", 2);
            after_break = false;
        } else if (cp == '\n') {
            plinx_buf_append(w, "\n\n", after_break ? 1 : 2);
            if (i + 1 == n) {
                write_spaces(w, scalar_indent(w, level));
            } else if (s[i + 1] != '\n') {
                write_spaces(w, scalar_indent(w, level));
            }
            after_break = true;
        } else {
            plinx_buf_append(w, s + i, used);
            after_break = false;
        }
        i += used;
    }
    return plinx_buf_putc(w, '\'');
}

bool write_hex_escape(plinx_writer *w, uint32_t value, char letter, int digits) {
    char out[10];
    out[0] = '\\';
    out[1] = letter;
    for (int d = 0; d < digits; d++) out[2 + d] = kHexDigits[(value >> (4 * (digits - 1 - d))) & 0xF];
    return plinx_buf_append(w, out, 2 + (uint64_t)digits);
}

bool plinx_write_double_quoted(plinx_writer *w, const char *s, size_t n) {
    plinx_buf_putc(w, '"');
    size_t i = 0;
    while (i < n && !w->failed) {
        size_t run = i;
        while (run < n && printable_ascii((unsigned char)s[run]) && s[run] != '"' && s[run] != '\\') run++;
        if (run > i) {
            plinx_buf_append(w, s + i, run - i);
            i = run;
            continue;
        }
        int32_t cp;
        size_t used = plinx_utf8_decode(s + i, n - i, &cp);
        if (used == 0 || cp == PLINX_CP_INVALID) {
            /* A byte that is no UTF-8 cannot be carried as itself; it is
             * written as the code point of the same number rather than
             * dropped. */
            write_hex_escape(w, (unsigned char)s[i], 'x', 2);
            i += 1;
            continue;
        }
        char esc[12];
        size_t elen;
        if (cp == '"') {
            plinx_buf_append(w, "\\\"", 2);
        } else if (cp == 0xFEFF) {
            /* raw, it could be taken for a byte order mark */
            write_hex_escape(w, (uint32_t)cp, 'u', 4);
        } else if ((elen = plinx_write_escape(cp, esc, sizeof esc)) > 0) {
            plinx_buf_append(w, esc, elen);
        } else if (w->dump_mode && cp >= 0x80) {
            if (cp < 0x10000)
                write_hex_escape(w, (uint32_t)cp, 'u', 4);
            else
                write_hex_escape(w, (uint32_t)cp, 'U', 8);
        } else {
            plinx_buf_append(w, s + i, used);
        }
        i += used;
    }
    return plinx_buf_putc(w, '"');
}

/* Block scalar placement: the column of its content lines and the digit
 * that names it relative to the parent's indentation. */
struct block_place {
    uint64_t content;
    unsigned digit;
};

/* The chomping indicator that makes the reader keep exactly the text's
 * trailing line feeds. */
const char *chomp_indicator(size_t trailing) {
    if (trailing == 0) return "-";
    if (trailing == 1) return "";
    return "+";
}

bool write_block_header(plinx_writer *w, char indicator, const char *s, size_t n,
                        const block_place &place) {
    plinx_buf_putc(w, indicator);
    if (plinx_needs_indent_indicator(s, n)) plinx_buf_putc(w, (char)('0' + place.digit));
    size_t trailing = trailing_line_feeds(s, n);
    /* a text of line feeds alone has no content line to clip to */
    buf_puts(w, trailing == n ? "+" : chomp_indicator(trailing));
    return plinx_buf_putc(w, '\n');
}

/* After the last content line a kept scalar writes all of its trailing
 * line feeds; clipped and stripped ones leave the line open for the
 * engine's next separator. */
bool write_block_trailer(plinx_writer *w, size_t trailing) {
    if (trailing < 2) return !w->failed;
    for (size_t k = 0; k < trailing && !w->failed; k++) plinx_buf_putc(w, '\n');
    return !w->failed;
}

bool plinx_write_literal(plinx_writer *w, const char *s, size_t n, const block_place &place) {
    write_block_header(w, '|', s, n, place);
    size_t trailing = trailing_line_feeds(s, n);
    size_t body = n - trailing;
    size_t start = 0;
    for (size_t i = 0; i <= body && body > 0 && !w->failed; i++) {
        if (i < body && s[i] != '\n') continue;
        if (start > 0) plinx_buf_putc(w, '\n');
        if (i > start) {
            write_spaces(w, place.content);
            plinx_buf_append(w, s + start, i - start);
        }
        start = i + 1;
    }
    if (body == 0) {
        /* no content lines: the header's line feed plus one empty line per
         * trailing line feed but the last */
        for (size_t k = 0; k + 1 < trailing && !w->failed; k++) plinx_buf_putc(w, '\n');
        return plinx_buf_putc(w, '\n');
    }
    return write_block_trailer(w, trailing);
}

bool line_is_spaced(const char *s, size_t start, size_t end) {
    return end > start && is_blank(s[start]);
}

/* Folded scalars: the reader joins two lines that begin with neither a
 * space nor a tab into one, so such a pair gets an extra empty line; line
 * breaks next to a line that begins with a blank are kept as they are. */
bool plinx_write_folded(plinx_writer *w, const char *s, size_t n, const block_place &place) {
    write_block_header(w, '>', s, n, place);
    size_t trailing = trailing_line_feeds(s, n);
    size_t body = n - trailing;
    if (body == 0) {
        for (size_t k = 0; k + 1 < trailing && !w->failed; k++) plinx_buf_putc(w, '\n');
        return plinx_buf_putc(w, '\n');
    }
    size_t pos = 0;
    while (!w->failed) {
        size_t end = pos;
        while (end < body && s[end] != '\n') end++;
        bool non_empty = end > pos;
        bool spaced = line_is_spaced(s, pos, end);
        if (non_empty) {
            write_spaces(w, place.content);
            plinx_buf_append(w, s + pos, end - pos);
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
        for (size_t k = 0; k < breaks; k++) plinx_buf_putc(w, '\n');
        if (non_empty && !spaced && !next_spaced) plinx_buf_putc(w, '\n');
        pos = next;
    }
    return write_block_trailer(w, trailing);
}

/* ======================================================================
 * Emitter
 * ====================================================================== */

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

struct emit_stack {
    plinx_emit_frame *frames;
    uint32_t count;
    uint32_t cap;
};

bool stack_push(plinx_writer *w, emit_stack *st, const plinx_node *node, int32_t level,
                uint8_t flags) {
    if (w->failed) return false;
    if (st->count == st->cap) {
        uint64_t cap = st->cap ? (uint64_t)st->cap * 2 : kStackInitial;
        if (cap > UINT32_MAX) return writer_fail(w);
        plinx_emit_frame *grown =
            (plinx_emit_frame *)realloc(st->frames, (size_t)cap * sizeof *grown);
        if (!grown) return writer_fail(w);
        st->frames = grown;
        st->cap = (uint32_t)cap;
    }
    plinx_emit_frame &f = st->frames[st->count++];
    f.node = node;
    f.key_start = 0;
    f.index = 0;
    f.state = ST_NODE;
    f.flags = flags;
    f.level = level;
    return true;
}

bool is_null_like(const plinx_node *n) {
    return !n || n->type == 0 || n->type == PLINX_NODE_NULL;
}

bool has_props(const plinx_node *n) { return n && (n->anchor.len > 0 || n->tag.len > 0); }

bool is_collection(const plinx_node *n) {
    return n && (n->type == PLINX_NODE_SEQ || n->type == PLINX_NODE_MAP);
}

bool is_block_scalar(const plinx_node *n) {
    return n && n->type == PLINX_NODE_SCALAR &&
           (n->style == PLINX_STYLE_LITERAL || n->style == PLINX_STYLE_FOLDED);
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

/* Properties ("&anchor !tag") of a node that has some. Tags declared by
 * %TAG are written resolved. */
void write_present_props(plinx_writer *w, const plinx_node *n) {
    if (n->anchor.len > 0) {
        plinx_buf_putc(w, '&');
        write_span(w, n->anchor);
    }
    if (n->tag.len > 0) {
        if (n->anchor.len > 0) plinx_buf_putc(w, ' ');
        plinx_write_tag(w, n->tag);
    }
}

/* Properties without a trailing space; true when any was written. Most
 * nodes have none, which costs no call. */
inline bool write_props(plinx_writer *w, const plinx_node *n) {
    if (!has_props(n)) return false;
    write_present_props(w, n);
    return true;
}

/* The word a null node stands for: its source word ("~", "null", ...) when
 * it came from text, else "null". */
bool write_null_word(plinx_writer *w, const plinx_node *n) {
    if (n && w->doc && w->doc->mode == PLINX_DOC_PARSED && n->type == PLINX_NODE_NULL &&
        n->value.len > 0 && n->value.len <= 4) {
        const char *s = span_text(w->doc, n->value);
        if (s && (equals_word_nocase(s, n->value.len, "null") ||
                  (n->value.len == 1 && s[0] == '~')))
            return plinx_buf_append(w, s, n->value.len);
    }
    return buf_puts(w, "null");
}

/* The decoded text of a scalar. Built documents hold final text, which is
 * used in place; parsed scalars are decoded into `owned` (free it). */
struct scalar_text {
    const char *s;
    size_t n;
    char *owned;
};

/* A parsed flow scalar on one line whose text holds nothing to undo (no
 * escape in double quotes, no doubled quote in single quotes) decodes to
 * its source text exactly. */
bool reads_as_written(const plinx_node *node, const char *s, size_t n) {
    char special;
    switch (node->style) {
    case PLINX_STYLE_PLAIN: special = '\n'; break;
    case PLINX_STYLE_SINGLE: special = '\''; break;
    case PLINX_STYLE_DOUBLE: special = '\\'; break;
    default: return false;
    }
    for (size_t i = 0; i < n; i++) {
        char c = s[i];
        if (c == '\n' || c == '\r' || c == special) return false;
    }
    return true;
}

bool get_scalar_text(plinx_writer *w, const plinx_node *node, scalar_text *out) {
    out->owned = nullptr;
    if (w->doc->mode == PLINX_DOC_BUILT) {
        out->s = span_text(w->doc, node->value);
        out->n = node->value.len;
        if (!out->s) return writer_fail(w);
        return true;
    }
    const char *raw = span_text(w->doc, node->value);
    if (raw && reads_as_written(node, raw, node->value.len)) {
        out->s = raw;
        out->n = node->value.len;
        return true;
    }
    size_t n = 0;
    char *decoded = plinx_scalar_strn(w->doc, node, &n);
    if (!decoded) return writer_fail(w); /* never written as "" */
    out->s = decoded;
    out->n = n;
    out->owned = decoded;
    return true;
}

/* Where a block scalar's content goes: one level deeper than its parent,
 * whose indentation the reader counts from -1 at the top of a document. */
block_place place_block(const plinx_writer *w, int32_t level, bool root) {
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

bool block_scalar_ok(const plinx_node *node, const char *s, size_t n) {
    if (n == 0) return false;
    if (node->chomp != PLINX_CHOMP_KEEP) {
        size_t t = trailing_line_feeds(s, n);
        if (t < n && is_blank(s[n - 1 - t])) return false;
    }
    return all_code_points(s, n, verbatim_char_ok);
}

bool write_scalar(plinx_writer *w, const plinx_node *node, int32_t level, uint8_t flags) {
    scalar_text text;
    if (!get_scalar_text(w, node, &text)) return false;
    const char *s = text.s;
    size_t n = text.n;
    bool in_flow = flags & FL_FLOW;
    bool one_line = in_flow || (flags & FL_KEY);
    switch (node->style) {
    case PLINX_STYLE_DOUBLE:
        plinx_write_double_quoted(w, s, n);
        break;
    case PLINX_STYLE_SINGLE:
        if (single_quoted_ok(s, n) && !(one_line && has_line_feed(s, n)))
            plinx_write_single_quoted(w, s, n, level);
        else
            plinx_write_double_quoted(w, s, n);
        break;
    case PLINX_STYLE_LITERAL:
    case PLINX_STYLE_FOLDED:
        if (!one_line && block_scalar_ok(node, s, n)) {
            block_place place = place_block(w, level, flags & FL_ROOT);
            if (node->style == PLINX_STYLE_LITERAL)
                plinx_write_literal(w, s, n, place);
            else
                plinx_write_folded(w, s, n, place);
        } else {
            plinx_write_double_quoted(w, s, n);
        }
        break;
    default:
        if (n > 0 && emit_plain_ok(s, n, in_flow))
            plinx_buf_append(w, s, n);
        else
            plinx_write_double_quoted(w, s, n);
        break;
    }
    free(text.owned);
    return !w->failed;
}

/* ----------------------------------------------------------------------
 * Comments
 * ---------------------------------------------------------------------- */

bool comments_on(const plinx_writer *w) {
    const plinx_doc *d = w->doc;
    return w->opts.keep_comments && d && d->comments && d->comments->count > 0 && d->text;
}

bool write_comment_text(plinx_writer *w, const plinx_span &c) { return write_span(w, c); }

/* Comments that stand on lines before `line`, each on a line of its own at
 * the given level. True when any was written. */
bool write_leading_comments(plinx_writer *w, uint32_t line, int32_t level) {
    if (!comments_on(w) || line == 0) return false;
    const plinx_comment_list *list = w->doc->comments;
    bool wrote = false;
    while (w->next_comment < list->count && list->items[w->next_comment].line < line) {
        ensure_line_start(w);
        plinx_write_indent(w, level);
        write_comment_text(w, list->items[w->next_comment]);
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
    while (w->next_comment < list->count) {
        const plinx_span &c = list->items[w->next_comment];
        if (c.line < node->value.end_line) {
            w->next_comment++;
            continue;
        }
        if (c.line == node->value.end_line) {
            plinx_buf_append(w, "  ", 2);
            write_comment_text(w, c);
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
    plinx_buf_putc(w, indicator);
    if (is_block_collection(w, child, false) && !has_props(child)) {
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
void begin_block_entry(plinx_writer *w, plinx_emit_frame &f, bool wrote_comments) {
    if (f.index == 0 && (f.flags & FL_COMPACT) && !wrote_comments) return;
    ensure_line_start(w);
    plinx_write_indent(w, f.level);
}

/* A parsed plain scalar without text: a null, also when the reader kept
 * it as a scalar ("{a: }"), or under a tag the empty content of that tag
 * ("!!str" is an empty string). */
bool is_empty_plain(const plinx_writer *w, const plinx_node *n) {
    return w->doc->mode == PLINX_DOC_PARSED && n->value.len == 0 &&
           (n->type == PLINX_NODE_NULL || (n->type == PLINX_NODE_SCALAR && n->style == PLINX_STYLE_PLAIN));
}

void emit_node_start(plinx_writer *w, emit_stack *st) {
    plinx_emit_frame &f = st->frames[st->count - 1];
    const plinx_node *n = f.node;
    if (n && is_empty_plain(w, n)) {
        /* Its properties alone read back as the same node; a word after a
         * tag would become its content ("!!str null" is the text null). */
        if (!write_props(w, n)) buf_puts(w, "null");
        st->count--;
        return;
    }
    if (is_null_like(n)) {
        if (write_props(w, n)) plinx_buf_putc(w, ' ');
        write_null_word(w, n);
        st->count--;
        return;
    }
    switch (n->type) {
    case PLINX_NODE_SCALAR:
        if (write_props(w, n)) plinx_buf_putc(w, ' ');
        write_scalar(w, n, f.level, f.flags);
        st->count--;
        return;
    case PLINX_NODE_ALIAS:
        plinx_buf_putc(w, '*');
        write_span(w, n->anchor);
        st->count--;
        return;
    case PLINX_NODE_SEQ:
    case PLINX_NODE_MAP:
        break;
    default:
        st->count--;
        return;
    }
    bool seq = n->type == PLINX_NODE_SEQ;
    bool in_flow = f.flags & FL_FLOW;
    if (writes_flow(w, n, in_flow)) {
        if (write_props(w, n)) plinx_buf_putc(w, ' ');
        plinx_buf_putc(w, seq ? '[' : '{');
        f.flags = (uint8_t)((f.flags & ~(FL_KEY | FL_COMPACT)) | FL_FLOW);
        f.state = seq ? ST_FLOW_SEQ : ST_FLOW_MAP_KEY;
        return;
    }
    if (has_props(n)) {
        if (!at_line_start(w) && last_byte(w) != ' ') plinx_buf_putc(w, ' ');
        write_props(w, n);
        f.flags = (uint8_t)(f.flags & ~FL_COMPACT);
    }
    f.state = seq ? ST_BLOCK_SEQ : ST_BLOCK_MAP_KEY;
}

void emit_flow_seq(plinx_writer *w, emit_stack *st) {
    plinx_emit_frame &f = st->frames[st->count - 1];
    const plinx_node *n = f.node;
    if (f.index >= n->count) {
        plinx_buf_putc(w, ']');
        st->count--;
        return;
    }
    if (f.index > 0) plinx_buf_append(w, ", ", 2);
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
            if (props) plinx_buf_putc(w, ' ');
            write_null_word(w, key);
        } else if (props) {
            f.flags |= FL_SPACE_BEFORE;
        }
        return true;
    }
    if (key->type == PLINX_NODE_ALIAS) f.flags |= FL_SPACE_BEFORE;
    return false;
}

/* An implicit key longer than YAML allows becomes an explicit one: "? " is
 * put in front of the key text already written. */
bool promote_long_key(plinx_writer *w, plinx_emit_frame &f) {
    if (w->len - f.key_start <= kImplicitKeyMax) return false;
    if (!plinx_buf_reserve(w, 2)) return false;
    memmove(w->buf + f.key_start + 2, w->buf + f.key_start, (size_t)(w->len - f.key_start));
    w->buf[f.key_start] = '?';
    w->buf[f.key_start + 1] = ' ';
    w->len += 2;
    return true;
}

void emit_flow_map_key(plinx_writer *w, emit_stack *st) {
    plinx_emit_frame &f = st->frames[st->count - 1];
    const plinx_node *n = f.node;
    if (f.index >= n->count) {
        plinx_buf_putc(w, '}');
        st->count--;
        return;
    }
    if (f.index > 0) plinx_buf_append(w, ", ", 2);
    f.key_start = w->len;
    f.state = ST_FLOW_MAP_VALUE;
    const plinx_node *key = n->children[2 * (uint64_t)f.index];
    int32_t level = f.level;
    if (!write_simple_key_prefix(w, f, key)) stack_push(w, st, key, level, FL_FLOW | FL_KEY);
}

void emit_flow_map_value(plinx_writer *w, emit_stack *st) {
    plinx_emit_frame &f = st->frames[st->count - 1];
    const plinx_node *value = f.node->children[2 * (uint64_t)f.index + 1];
    promote_long_key(w, f);
    plinx_buf_append(w, (f.flags & FL_SPACE_BEFORE) ? " : " : ": ", (f.flags & FL_SPACE_BEFORE) ? 3 : 2);
    f.index++;
    f.state = ST_FLOW_MAP_KEY;
    int32_t level = f.level;
    stack_push(w, st, value, level, FL_FLOW);
}

void emit_block_seq(plinx_writer *w, emit_stack *st) {
    plinx_emit_frame &f = st->frames[st->count - 1];
    const plinx_node *n = f.node;
    if (f.index >= n->count) {
        st->count--;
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
    plinx_emit_frame &f = st->frames[st->count - 1];
    write_trailing_comment(w, f.node->children[f.index]);
    f.index++;
    f.state = ST_BLOCK_SEQ;
}

void emit_block_map_key(plinx_writer *w, emit_stack *st) {
    plinx_emit_frame &f = st->frames[st->count - 1];
    const plinx_node *n = f.node;
    if (f.index >= n->count) {
        st->count--;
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
    f.key_start = w->len;
    f.state = ST_BLOCK_MAP_VALUE;
    if (!write_simple_key_prefix(w, f, key)) stack_push(w, st, key, level, FL_KEY);
}

/* The value of a pair once its key is written, after ":" (implicit) or at
 * the start of the ":" line (explicit). */
void emit_pair_value(plinx_writer *w, emit_stack *st, bool explicit_key) {
    plinx_emit_frame &f = st->frames[st->count - 1];
    const plinx_node *value = f.node->children[2 * (uint64_t)f.index + 1];
    int32_t level = f.level;
    f.state = ST_BLOCK_MAP_AFTER;
    if (is_null_like(value) && !has_props(value)) {
        plinx_buf_putc(w, ':');
        return;
    }
    if (explicit_key && is_block_collection(w, value, false) && !has_props(value)) {
        push_after_indicator(w, st, ':', value, level, true);
        return;
    }
    if (is_block_collection(w, value, false)) {
        /* a block sequence under a key stands at the key's column */
        plinx_buf_putc(w, ':');
        bool seq = value->type == PLINX_NODE_SEQ;
        stack_push(w, st, value, seq && !explicit_key ? level : level + 1, 0);
        return;
    }
    plinx_buf_putc(w, ':');
    write_spaces(w, explicit_key ? dash_pad(w) : 1);
    stack_push(w, st, value, level + 1, 0);
}

void emit_block_map_value(plinx_writer *w, emit_stack *st) {
    plinx_emit_frame &f = st->frames[st->count - 1];
    if (promote_long_key(w, f)) {
        ensure_line_start(w);
        plinx_write_indent(w, f.level);
        emit_pair_value(w, st, true);
        return;
    }
    if (f.flags & FL_SPACE_BEFORE) plinx_buf_putc(w, ' ');
    emit_pair_value(w, st, false);
}

void emit_block_map_explicit_value(plinx_writer *w, emit_stack *st) {
    plinx_emit_frame &f = st->frames[st->count - 1];
    ensure_line_start(w);
    plinx_write_indent(w, f.level);
    emit_pair_value(w, st, true);
}

void emit_block_map_after(plinx_writer *w, emit_stack *st) {
    plinx_emit_frame &f = st->frames[st->count - 1];
    write_trailing_comment(w, f.node->children[2 * (uint64_t)f.index + 1]);
    f.index++;
    f.state = ST_BLOCK_MAP_KEY;
}

bool emit_tree(plinx_writer *w, const plinx_node *root, uint8_t flags) {
    if (!root) return buf_puts(w, "null");
    emit_stack st = {nullptr, 0, 0};
    stack_push(w, &st, root, 0, flags);
    while (st.count > 0 && !w->failed) {
        switch (st.frames[st.count - 1].state) {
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
    free(st.frames);
    return !w->failed;
}

bool options_valid(const plinx_emit_options *opts) {
    return !opts || (opts->indent >= PLINX_EMIT_INDENT_MIN && opts->indent <= PLINX_EMIT_INDENT_MAX);
}

char *finish_text(plinx_writer *w, size_t *len) {
    plinx_buf_putc(w, '\0');
    if (w->failed) {
        free(w->buf);
        return nullptr;
    }
    if (len) *len = (size_t)(w->len - 1);
    return w->buf;
}

char *fail_text(plinx_writer *w) {
    free(w->buf);
    return nullptr;
}

/* ======================================================================
 * Stream emission
 * ====================================================================== */

/* Depth-first walk over every scalar of a tree, with a heap stack. The
 * visitor returns 1 (found), 0 (go on) or -1 (failure). */
typedef int (*scalar_visitor)(const plinx_doc *doc, const plinx_node *node);

int walk_scalars(const plinx_doc *doc, const plinx_node *root, scalar_visitor visit) {
    if (!root) return 0;
    const plinx_node **stack = (const plinx_node **)malloc(64 * sizeof *stack);
    if (!stack) return -1;
    uint64_t cap = 64, count = 0;
    stack[count++] = root;
    int result = 0;
    while (count > 0 && result == 0) {
        const plinx_node *n = stack[--count];
        if (n->type == PLINX_NODE_SCALAR) {
            result = visit(doc, n);
            continue;
        }
        if (n->type != PLINX_NODE_SEQ && n->type != PLINX_NODE_MAP) continue;
        uint64_t kids = n->type == PLINX_NODE_MAP ? 2 * (uint64_t)n->count : n->count;
        if (!n->children) continue;
        if (count + kids > cap) {
            uint64_t grown_cap = cap;
            while (count + kids > grown_cap) grown_cap *= 2;
            const plinx_node **grown =
                (const plinx_node **)realloc(stack, (size_t)grown_cap * sizeof *stack);
            if (!grown) {
                result = -1;
                break;
            }
            stack = grown;
            cap = grown_cap;
        }
        for (uint64_t k = kids; k > 0; k--)
            if (n->children[k - 1]) stack[count++] = n->children[k - 1];
    }
    free(stack);
    return result;
}

int visit_trailing_blank_block(const plinx_doc *doc, const plinx_node *n) {
    if (!is_block_scalar(n) || n->chomp == PLINX_CHOMP_KEEP) return 0;
    size_t len = 0;
    char *s = plinx_scalar_strn(doc, n, &len);
    if (!s) return -1;
    size_t t = trailing_line_feeds(s, len);
    int found = t < len && is_blank(s[len - 1 - t]);
    free(s);
    return found;
}

bool raw_span_has(const plinx_doc *doc, const plinx_node *n, bool (*test)(const char *, size_t)) {
    const char *s = span_text(doc, n->value);
    return s && test(s, n->value.len);
}

bool has_tab(const char *s, size_t n) { return memchr(s, '\t', n) != nullptr; }

bool has_tab_after_break(const char *s, size_t n) {
    for (size_t i = 0; i < n; i++) {
        if (!is_break(s[i])) continue;
        size_t k = i + 1;
        while (k < n && s[k] == ' ') k++;
        if (k < n && s[k] == '\t') return true;
    }
    return false;
}

int visit_tab_in_block(const plinx_doc *doc, const plinx_node *n) {
    return is_block_scalar(n) && raw_span_has(doc, n, has_tab);
}

int visit_tab_after_break_in_double(const plinx_doc *doc, const plinx_node *n) {
    return n->style == PLINX_STYLE_DOUBLE && raw_span_has(doc, n, has_tab_after_break);
}

/* The tab scan looks for a tab in the indentation of a line of the input,
 * outside quoted runs and block scalar content indentation. */
struct tab_scanner {
    const char *t;
    size_t n;
    size_t i;
    bool in_block;
    bool block_pending;
    size_t block_indent;
};

size_t line_end(const char *t, size_t n, size_t i) {
    if (i >= n) return i;
    const void *lf = memchr(t + i, '\n', n - i);
    return lf ? (size_t)((const char *)lf - t) : n;
}

bool rest_is_block_header(const char *t, size_t from, size_t end) {
    for (size_t k = from; k < end; k++) {
        char c = t[k];
        if (!(c == ' ' || c == '+' || c == '-' || (c >= '0' && c <= '9'))) return false;
    }
    return true;
}

/* Skips a quoted run that starts at i; returns the index after it. */
size_t skip_quoted(const char *t, size_t n, size_t i) {
    char q = t[i];
    for (size_t k = i + 1; k < n; k++) {
        if (t[k] == q && !(q == '"' && t[k - 1] == '\\')) return k + 1;
    }
    return n;
}

bool input_has_indentation_tab(const char *t, size_t n) {
    bool in_block = false, pending = false;
    size_t block_indent = 0;
    size_t i = 0;
    while (i < n) {
        size_t spaces = 0;
        while (i + spaces < n && t[i + spaces] == ' ') spaces++;
        size_t end = line_end(t, n, i);
        bool has_content = i + spaces < end;
        if (pending && has_content) {
            block_indent = spaces;
            in_block = true;
            pending = false;
        } else if (in_block && has_content && spaces < block_indent) {
            in_block = false;
        }
        size_t k = i;
        while (k < end && (t[k] == ' ' || t[k] == '\t')) {
            if (t[k] == '\t' && !(in_block && k - i >= block_indent)) return true;
            k++;
        }
        if (!in_block && !pending) {
            while (k < end) {
                char c = t[k];
                if (c == '\'' || c == '"') {
                    k = skip_quoted(t, n, k);
                    if (k > end) end = line_end(t, n, k);
                    continue;
                }
                if ((c == '|' || c == '>') && rest_is_block_header(t, k + 1, end)) {
                    pending = true;
                    break;
                }
                k++;
            }
        }
        i = end + 1;
    }
    return false;
}

/* Whether a tab comes before the first "---" of the text (its position,
 * or n when there is none, is where the search for "---" stops). */
bool tab_before_first_marker(const char *t, size_t n, size_t first_tab) {
    if (first_tab >= n) return false;
    for (size_t i = 0; i < first_tab;) {
        const void *dash = memchr(t + i, '-', first_tab - i);
        if (!dash) break;
        i = (size_t)((const char *)dash - t);
        if (i + 3 <= n && t[i + 1] == '-' && t[i + 2] == '-') return false;
        i++;
    }
    return true;
}

/* The two scans of the input give the same answer for every document of
 * one input, so each is made once per stream. */
struct input_scans {
    const char *text;
    uint32_t len;
    bool done;
    bool indentation_tab;
    bool tab_before_marker;
};

void scan_input(input_scans *scans, const plinx_doc *doc) {
    if (scans->done && scans->text == doc->text && scans->len == doc->text_len) return;
    scans->text = doc->text;
    scans->len = doc->text_len;
    scans->done = true;
    const char *t = doc->text ? doc->text : "";
    size_t n = doc->text ? doc->text_len : 0;
    /* Both scans can only answer yes at a tab: most texts hold none. */
    const void *tab = n ? memchr(t, '\t', n) : nullptr;
    size_t first_tab = tab ? (size_t)((const char *)tab - t) : n;
    scans->indentation_tab = tab && input_has_indentation_tab(t, n);
    scans->tab_before_marker = tab_before_first_marker(t, n, first_tab);
}

/* The null root's text: its properties and its word; empty when it has
 * neither properties nor a source word. */
bool null_root_is_silent(const plinx_doc *doc, const plinx_node *root) {
    return !has_props(root) && !(doc->mode == PLINX_DOC_PARSED && root && root->value.len > 0);
}

struct doc_plan {
    bool directive;
    bool start_marker;
    int failed;
};

doc_plan plan_document(const plinx_doc *d, input_scans *scans, bool previous_open) {
    doc_plan p = {false, false, 0};
    const plinx_node *r = d->root;
    bool has_dirs = d->flags & PLINX_DOC_HAS_DIRECTIVES;
    if (has_dirs) {
        scan_input(scans, d);
        p.directive = d->version_major != 0 && !scans->tab_before_marker;
        p.start_marker = true;
        return p;
    }
    if ((d->flags & PLINX_DOC_EXPLICIT_START) || !r || previous_open) {
        p.start_marker = true;
        return p;
    }
    bool coll = is_collection(r);
    if (coll && r->style == PLINX_COLL_FLOW && r->value.column >= 2) {
        p.start_marker = true;
        return p;
    }
    if (coll) {
        scan_input(scans, d);
        if (scans->indentation_tab) {
            p.start_marker = true;
            return p;
        }
    }
    int trailing = walk_scalars(d, r, visit_trailing_blank_block);
    if (trailing < 0) {
        p.failed = 1;
        return p;
    }
    if (trailing) {
        p.start_marker = true;
        return p;
    }
    if (coll) {
        int tab_block = walk_scalars(d, r, visit_tab_in_block);
        int tab_double = tab_block == 0 ? walk_scalars(d, r, visit_tab_after_break_in_double) : 0;
        if (tab_block < 0 || tab_double < 0) {
            p.failed = 1;
            return p;
        }
        if (tab_double) p.start_marker = true;
    }
    if (is_null_like(r) && null_root_is_silent(d, r)) p.start_marker = true;
    return p;
}

bool emit_stream_document(plinx_writer *w, const plinx_doc *d, input_scans *scans,
                          bool *previous_open) {
    w->doc = d;
    doc_plan p = plan_document(d, scans, *previous_open);
    if (p.failed) return writer_fail(w);
    if (p.directive || (d->flags & PLINX_DOC_HAS_DIRECTIVES)) {
        /* a directive may only follow a document that was ended with "..." */
        if (*previous_open) buf_puts(w, "...\n");
    }
    if (p.directive) {
        char line[32];
        snprintf(line, sizeof line, "%%YAML %u.%u\n", (unsigned)d->version_major,
                 (unsigned)d->version_minor);
        buf_puts(w, line);
    }
    const plinx_node *r = d->root;
    if (p.start_marker) {
        buf_puts(w, "---");
        if (!r) {
            plinx_buf_putc(w, '\n');
        } else if (is_null_like(r)) {
            if (!null_root_is_silent(d, r)) {
                plinx_buf_putc(w, ' ');
            } else if ((d->flags & PLINX_DOC_HAS_DIRECTIVES) && !p.directive) {
                buf_puts(w, " null");
            }
        } else if (r->type == PLINX_NODE_SCALAR || r->type == PLINX_NODE_ALIAS ||
                   (is_collection(r) && r->count == 0)) {
            plinx_buf_putc(w, ' ');
        } else {
            plinx_buf_putc(w, '\n');
        }
    }
    if (r && !(is_null_like(r) && null_root_is_silent(d, r))) emit_tree(w, r, FL_ROOT);
    if (!at_line_start(w)) plinx_buf_putc(w, '\n');
    *previous_open = true;
    if (d->flags & PLINX_DOC_EXPLICIT_END) {
        buf_puts(w, "...\n");
        *previous_open = false;
    }
    return !w->failed;
}

} // namespace

extern "C" char *plinx_emit(const plinx_doc *doc, const plinx_emit_options *options,
                            size_t *len) {
    if (!doc || !options_valid(options)) return nullptr;
    plinx_writer w;
    writer_init(&w, doc, options);
    set_output_budget(&w, doc_units(doc));
    const plinx_node *root = doc->root;
    if (comments_on(&w) && root && root->value.line > 0) {
        const plinx_comment_list *list = doc->comments;
        while (w.next_comment < list->count && list->items[w.next_comment].line < root->value.line) {
            ensure_line_start(&w);
            write_comment_text(&w, list->items[w.next_comment]);
            w.next_comment++;
        }
        if (w.len > 0) plinx_buf_putc(&w, '\n');
    }
    if (w.opts.explicit_start) buf_puts(&w, "---\n");
    if (root) emit_tree(&w, root, FL_ROOT);
    if (comments_on(&w)) {
        const plinx_comment_list *list = doc->comments;
        while (w.next_comment < list->count) {
            ensure_line_start(&w);
            write_comment_text(&w, list->items[w.next_comment]);
            w.next_comment++;
        }
    }
    if (!ends_with_two_breaks(&w)) plinx_buf_putc(&w, '\n');
    if (w.opts.explicit_end) buf_puts(&w, "...\n");
    return finish_text(&w, len);
}

extern "C" char *plinx_emit_node(const plinx_doc *doc, const plinx_node *node,
                                 const plinx_emit_options *options, size_t *len) {
    if (!doc || !node || !options_valid(options)) return nullptr;
    plinx_writer w;
    writer_init(&w, doc, options);
    set_output_budget(&w, doc_units(doc));
    emit_tree(&w, node, FL_ROOT);
    return finish_text(&w, len);
}

extern "C" char *plinx_stream_emit(const plinx_stream *stream, size_t *len) {
    if (!stream) return nullptr;
    plinx_writer w;
    writer_init(&w, nullptr, nullptr);
    input_scans scans;
    memset(&scans, 0, sizeof scans);
    bool previous_open = false;
    uint32_t count = stream->docs ? stream->count : 0;
    uint64_t units = stream->source_len;
    for (uint32_t i = 0; i < count; i++) {
        const plinx_doc *d = stream->docs[i];
        if (!d) continue;
        /* parsed documents share the stream's source, built ones own text */
        units += d->mode == PLINX_DOC_BUILT ? doc_units(d) : d->node_count;
    }
    set_output_budget(&w, units);
    for (uint32_t i = 0; i < count && !w.failed; i++) {
        const plinx_doc *d = stream->docs[i];
        if (!d) continue;
        emit_stream_document(&w, d, &scans, &previous_open);
    }
    if (w.failed) return fail_text(&w);
    return finish_text(&w, len);
}

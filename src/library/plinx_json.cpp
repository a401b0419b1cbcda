/* JSON text from document trees: one document, or every document of a
 * stream. Mappings become objects, sequences arrays; plain scalars are
 * typed from their text, every other scalar is a string. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "plinx.h"

namespace {

const size_t first_output_capacity = 256;
const size_t first_frame_capacity = 32;
const size_t first_open_set_capacity = 64; /* a power of two */

/* Aliases of aliases exist only in hand-built trees; a chain this long is
 * taken for a loop and written as null. */
const unsigned max_alias_hops = 64;

/* The most output one call may write: this many bytes per byte (or node)
 * of input, plus a floor for tiny inputs, times the indentation step.
 * Compact JSON of a document without aliases stays far below it, as does
 * ordinary reuse of anchors; nested aliases that multiply at every level
 * ("billion laughs"), or thousands of nesting levels each indented deeper,
 * hit it after some megabytes instead of exhausting memory. Aliases that
 * each add one level to the one before (a chain of "&aN [*aM]") write
 * output quadratic in their number, a node for every byte or two, so the
 * factor also bounds the time such a text costs. */
const uint64_t output_bytes_per_input_unit = 64;
const uint64_t output_bytes_floor = (uint64_t)1 << 20;

/* The most nodes one call may write, counting every expansion of an alias
 * again: this many per byte (or node) of input, plus a floor. A document
 * without aliases writes fewer nodes than it has units. The output bound
 * alone would let a chain of aliases that each nest the one before write
 * a node for nearly every byte of output, a minute of work for a few
 * megabytes of input. */
const uint64_t nodes_per_input_unit = 8;
const uint64_t nodes_floor = 1000000;

const char replacement_character[] = "\xEF\xBF\xBD";

enum frame_state : uint32_t {
    FRAME_VALUE,   /* the node still has to be written */
    FRAME_MEMBERS, /* an open collection; index is the next child */
};

struct plinx_json_frame {
    const plinx_node *node;
    uint32_t index;
    uint32_t state;
    uint32_t level;
};

/* The collections currently being written, so that a collection reached
 * again inside itself (an alias to an ancestor, or a hand-built cycle) is
 * seen in constant time. Open addressing with linear probing. */
struct open_set {
    const plinx_node **slots;
    size_t cap;
    size_t count;
};

struct plinx_json_writer {
    char *buf;
    size_t len;
    size_t cap;
    int indent;
    const plinx_doc *doc;
    open_set open;
    plinx_json_frame *frames;
    size_t frame_count;
    size_t frame_cap;
    uint64_t output_budget;
    uint64_t node_budget; /* nodes left to write */
    bool failed;
};

/* A scalar's decoded text: a view into the document when the source form
 * needs no decoding, otherwise a decoded copy owned here. */
struct scalar_text {
    const char *bytes;
    size_t len;
    char *owned;
};

enum text_result { TEXT_NONE, TEXT_OK, TEXT_NO_MEMORY };

/* ---------------------------------------------------------------- sets */

size_t pointer_hash(const plinx_node *node, size_t cap) {
    uint64_t h = (uint64_t)(uintptr_t)node;
    h ^= h >> 29;
    h *= 0x9E3779B97F4A7C15ull;
    h ^= h >> 32;
    return (size_t)h & (cap - 1);
}

bool open_set_contains(const open_set *set, const plinx_node *node) {
    if (set->count == 0) return false;
    for (size_t i = pointer_hash(node, set->cap);; i = (i + 1) & (set->cap - 1)) {
        if (!set->slots[i]) return false;
        if (set->slots[i] == node) return true;
    }
}

void open_set_place(open_set *set, const plinx_node *node) {
    size_t i = pointer_hash(node, set->cap);
    while (set->slots[i]) i = (i + 1) & (set->cap - 1);
    set->slots[i] = node;
    set->count++;
}

/* Keeps the load at most one half. */
bool open_set_make_room(open_set *set) {
    if ((set->count + 1) * 2 <= set->cap) return true;
    size_t new_cap = set->cap ? set->cap * 2 : first_open_set_capacity;
    if (new_cap < set->cap || new_cap > SIZE_MAX / sizeof(plinx_node *)) return false;
    const plinx_node **slots = (const plinx_node **)calloc(new_cap, sizeof(plinx_node *));
    if (!slots) return false;
    open_set grown = {slots, new_cap, 0};
    for (size_t i = 0; i < set->cap; i++)
        if (set->slots[i]) open_set_place(&grown, set->slots[i]);
    free(set->slots);
    *set = grown;
    return true;
}

bool open_set_insert(open_set *set, const plinx_node *node) {
    if (!open_set_make_room(set)) return false;
    open_set_place(set, node);
    return true;
}

/* Removes by shifting later members of the probe run back, so that no
 * tombstones are needed. */
void open_set_erase(open_set *set, const plinx_node *node) {
    if (set->count == 0) return;
    size_t mask = set->cap - 1;
    size_t hole = pointer_hash(node, set->cap);
    while (set->slots[hole] != node) {
        if (!set->slots[hole]) return;
        hole = (hole + 1) & mask;
    }
    set->slots[hole] = nullptr;
    set->count--;
    for (size_t i = (hole + 1) & mask; set->slots[i]; i = (i + 1) & mask) {
        size_t home = pointer_hash(set->slots[i], set->cap);
        /* The entry may fill the hole when its home is not cyclically in
         * (hole, i]. */
        bool home_after_hole = ((i - home) & mask) < ((i - hole) & mask);
        if (home_after_hole) continue;
        set->slots[hole] = set->slots[i];
        set->slots[i] = nullptr;
        hole = i;
    }
}

/* -------------------------------------------------------------- output */

/* Room for n more bytes and one spare (for the final NUL), within the
 * budget: the growing part, out of line so that the common case below
 * stays small. */
__attribute__((noinline)) bool grow_output(plinx_json_writer *w, size_t n) {
    if (w->failed) return false;
    if (n >= SIZE_MAX - w->len || w->len + n > w->output_budget) {
        w->failed = true;
        return false;
    }
    size_t needed = w->len + n;
    if (needed < w->cap) return true;
    size_t new_cap = w->cap ? w->cap * 2 : first_output_capacity;
    while (new_cap <= needed) {
        if (new_cap > SIZE_MAX / 2) {
            new_cap = SIZE_MAX;
            break;
        }
        new_cap *= 2;
    }
    char *grown = (char *)realloc(w->buf, new_cap);
    if (!grown) {
        w->failed = true;
        return false;
    }
    w->buf = grown;
    w->cap = new_cap;
    return true;
}

inline bool reserve_output(plinx_json_writer *w, size_t n) {
    if (!w->failed && n < w->cap - w->len && w->len + n <= w->output_budget) return true;
    return grow_output(w, n);
}

inline bool put_bytes(plinx_json_writer *w, const char *bytes, size_t n) {
    if (!reserve_output(w, n)) return false;
    if (n) memcpy(w->buf + w->len, bytes, n);
    w->len += n;
    return true;
}

bool put_text(plinx_json_writer *w, const char *text) { return put_bytes(w, text, strlen(text)); }

bool put_spaces(plinx_json_writer *w, uint64_t n) {
    if (n > SIZE_MAX) {
        w->failed = true;
        return false;
    }
    if (!reserve_output(w, (size_t)n)) return false;
    memset(w->buf + w->len, ' ', (size_t)n);
    w->len += (size_t)n;
    return true;
}

bool put_newline(plinx_json_writer *w) { return w->indent > 0 ? put_bytes(w, "\n", 1) : true; }

bool put_indentation(plinx_json_writer *w, uint32_t level) {
    return w->indent > 0 ? put_spaces(w, (uint64_t)level * (uint64_t)w->indent) : true;
}

/* ------------------------------------------------------------- strings */

bool is_plain_json_byte(unsigned char c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

bool put_control_escape(plinx_json_writer *w, unsigned char c) {
    switch (c) {
    case '"': return put_bytes(w, "\\\"", 2);
    case '\\': return put_bytes(w, "\\\\", 2);
    case 0x08: return put_bytes(w, "\\b", 2);
    case 0x09: return put_bytes(w, "\\t", 2);
    case 0x0A: return put_bytes(w, "\\n", 2);
    case 0x0C: return put_bytes(w, "\\f", 2);
    case 0x0D: return put_bytes(w, "\\r", 2);
    default: {
        char escape[8];
        snprintf(escape, sizeof escape, "\\u%04x", (unsigned)c);
        return put_bytes(w, escape, 6);
    }
    }
}

/* A JSON string of the bytes; invalid UTF-8 becomes U+FFFD byte by byte,
 * so the output is always valid JSON. */
bool put_json_string(plinx_json_writer *w, const char *s, size_t n) {
    if (!put_bytes(w, "\"", 1)) return false;
    size_t i = 0;
    while (i < n) {
        size_t run = i;
        while (run < n && is_plain_json_byte((unsigned char)s[run])) run++;
        if (run > i && !put_bytes(w, s + i, run - i)) return false;
        i = run;
        if (i >= n) break;
        unsigned char c = (unsigned char)s[i];
        if (c < 0x80) {
            if (!put_control_escape(w, c)) return false;
            i++;
            continue;
        }
        int32_t cp;
        size_t k = plinx_utf8_decode(s + i, n - i, &cp);
        if (k == 0) {
            if (!put_bytes(w, replacement_character, 3)) return false;
            i++;
        } else {
            if (!put_bytes(w, s + i, k)) return false;
            i += k;
        }
    }
    return put_bytes(w, "\"", 1);
}

/* ------------------------------------------------------- scalar texts */

bool span_in_text(const plinx_doc *doc, plinx_span span) {
    if (span.len == 0) return true;
    return doc->text && (uint64_t)span.offset + span.len <= doc->text_len;
}

const char *span_bytes(const plinx_doc *doc, plinx_span span) {
    return span.len ? doc->text + span.offset : "";
}

bool span_is(const plinx_doc *doc, plinx_span span, const char *text) {
    size_t n = strlen(text);
    return span.len == n && span_in_text(doc, span) && memcmp(span_bytes(doc, span), text, n) == 0;
}

bool is_block_style(uint32_t style) { return style == PLINX_STYLE_LITERAL || style == PLINX_STYLE_FOLDED; }

/* Whether the decoder would give back the source bytes unchanged: no line
 * break to fold and nothing the quoting style would unescape. */
bool source_is_value(const char *s, size_t n, uint32_t style) {
    char special = style == PLINX_STYLE_SINGLE ? '\'' : style == PLINX_STYLE_DOUBLE ? '\\' : '\n';
    for (size_t i = 0; i < n; i++)
        if (s[i] == '\n' || s[i] == '\r' || s[i] == special) return false;
    return true;
}

text_result get_scalar_text(const plinx_doc *doc, const plinx_node *node, scalar_text *out) {
    out->bytes = "";
    out->len = 0;
    out->owned = nullptr;
    plinx_span span = node->value;
    bool built = doc->mode == PLINX_DOC_BUILT;
    if (span.len == 0 && (built || !is_block_style(node->style))) return TEXT_OK;
    if (!doc->text || !span_in_text(doc, span)) return TEXT_NONE;
    const char *source = span_bytes(doc, span);
    if (built || (!is_block_style(node->style) && source_is_value(source, span.len, node->style))) {
        out->bytes = source;
        out->len = span.len;
        return TEXT_OK;
    }
    size_t len = 0;
    char *decoded = plinx_scalar_strn(doc, node, &len);
    if (!decoded) return TEXT_NO_MEMORY;
    out->bytes = decoded;
    out->len = len;
    out->owned = decoded;
    return TEXT_OK;
}

/* ------------------------------------------------------------- typing */

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool ascii_equal_ignoring_case(const char *s, size_t n, const char *word) {
    if (strlen(word) != n) return false;
    for (size_t i = 0; i < n; i++) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
        if (c != word[i]) return false;
    }
    return true;
}

size_t skip_digits(const char *s, size_t n, size_t i) {
    while (i < n && is_digit(s[i])) i++;
    return i;
}

/* -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)? over the whole text. */
bool is_json_number(const char *s, size_t n) {
    size_t i = 0;
    if (i < n && s[i] == '-') i++;
    if (i >= n || !is_digit(s[i])) return false;
    i = s[i] == '0' ? i + 1 : skip_digits(s, n, i);
    if (i < n && s[i] == '.') {
        size_t start = ++i;
        i = skip_digits(s, n, i);
        if (i == start) return false;
    }
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        i++;
        if (i < n && (s[i] == '+' || s[i] == '-')) i++;
        size_t start = i;
        i = skip_digits(s, n, i);
        if (i == start) return false;
    }
    return i == n;
}

/* The length of a JSON number without a fraction made only of zeros that
 * runs to the end of the text: 1.0 becomes 1, 1.0e5 stays. */
size_t number_length_without_zero_fraction(const char *s, size_t n) {
    if (n <= 2) return n;
    const char *dot = (const char *)memchr(s, '.', n);
    if (!dot) return n;
    for (const char *p = dot + 1; p < s + n; p++)
        if (*p != '0') return n;
    return (size_t)(dot - s);
}

bool has_hex_or_octal_prefix(const char *s, size_t n) {
    size_t i = (n > 0 && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
    if (i + 1 >= n || s[i] != '0') return false;
    char c = s[i + 1];
    return c == 'x' || c == 'X' || c == 'o' || c == 'O';
}

/* Converts a whole hexadecimal or octal text that fits 64 signed bits. */
bool hex_or_octal_value(const char *s, size_t n, int64_t *value, bool *no_memory) {
    char small[80];
    char *copy = n < sizeof small ? small : (char *)malloc(n + 1);
    if (!copy) {
        *no_memory = true;
        return false;
    }
    memcpy(copy, s, n);
    copy[n] = '\0';
    const char *end = nullptr;
    bool ok = plinx_str_to_i64(copy, &end, value) && end == copy + n;
    if (copy != small) free(copy);
    return ok;
}

bool put_typed_plain_text(plinx_json_writer *w, const char *s, size_t n) {
    if (n == 0 || (n == 1 && s[0] == '~') || ascii_equal_ignoring_case(s, n, "null"))
        return put_bytes(w, "null", 4);
    if (ascii_equal_ignoring_case(s, n, "true")) return put_bytes(w, "true", 4);
    if (ascii_equal_ignoring_case(s, n, "false")) return put_bytes(w, "false", 5);
    if (has_hex_or_octal_prefix(s, n)) {
        int64_t value;
        bool no_memory = false;
        if (hex_or_octal_value(s, n, &value, &no_memory)) {
            char digits[24];
            int k = snprintf(digits, sizeof digits, "%lld", (long long)value);
            return put_bytes(w, digits, (size_t)k);
        }
        if (no_memory) {
            w->failed = true;
            return false;
        }
    }
    if (is_json_number(s, n)) return put_bytes(w, s, number_length_without_zero_fraction(s, n));
    return put_json_string(w, s, n);
}

bool has_string_tag(const plinx_doc *doc, const plinx_node *node) {
    return span_is(doc, node->tag, "!!str") || span_is(doc, node->tag, "!");
}

/* A null node tagged as a string stands for the text it was read from
 * ("null", "~" or nothing). */
bool put_null_node(plinx_json_writer *w, const plinx_node *node) {
    const plinx_doc *doc = w->doc;
    if (!has_string_tag(doc, node)) return put_bytes(w, "null", 4);
    if (!span_in_text(doc, node->value)) return put_bytes(w, "\"\"", 2);
    return put_json_string(w, span_bytes(doc, node->value), node->value.len);
}

bool put_scalar(plinx_json_writer *w, const plinx_node *node) {
    scalar_text text;
    text_result got = get_scalar_text(w->doc, node, &text);
    if (got == TEXT_NO_MEMORY) {
        w->failed = true;
        return false;
    }
    if (got == TEXT_NONE) return put_bytes(w, "null", 4);
    bool ok;
    if (node->style != PLINX_STYLE_PLAIN || span_is(w->doc, node->tag, "!"))
        ok = put_json_string(w, text.bytes, text.len);
    else
        ok = put_typed_plain_text(w, text.bytes, text.len);
    free(text.owned);
    return ok;
}

bool put_key_text(plinx_json_writer *w, const plinx_node *key) {
    if (!key || key->type == 0 || key->type == PLINX_NODE_NULL) {
        if (key && has_string_tag(w->doc, key) && span_in_text(w->doc, key->value))
            return put_json_string(w, span_bytes(w->doc, key->value), key->value.len);
        return put_bytes(w, "\"\"", 2);
    }
    if (key->type != PLINX_NODE_SCALAR) return put_bytes(w, "\"\"", 2);
    scalar_text text;
    text_result got = get_scalar_text(w->doc, key, &text);
    if (got == TEXT_NO_MEMORY) {
        w->failed = true;
        return false;
    }
    if (got == TEXT_NONE) return put_bytes(w, "\"\"", 2);
    bool ok = put_json_string(w, text.bytes, text.len);
    free(text.owned);
    return ok;
}

/* Keys are always strings; an alias key stands for its target's text. */
bool put_key(plinx_json_writer *w, const plinx_node *key) {
    if (key && key->type == PLINX_NODE_ALIAS) key = key->target;
    return put_key_text(w, key);
}

/* --------------------------------------------------------------- walk */

bool push_frame(plinx_json_writer *w, const plinx_node *node, uint32_t level) {
    if (w->node_budget == 0) {
        w->failed = true;
        return false;
    }
    w->node_budget--;
    if (w->frame_count == w->frame_cap) {
        size_t new_cap = w->frame_cap ? w->frame_cap * 2 : first_frame_capacity;
        if (new_cap > SIZE_MAX / sizeof(plinx_json_frame)) {
            w->failed = true;
            return false;
        }
        void *grown = realloc(w->frames, new_cap * sizeof(plinx_json_frame));
        if (!grown) {
            w->failed = true;
            return false;
        }
        w->frames = (plinx_json_frame *)grown;
        w->frame_cap = new_cap;
    }
    w->frames[w->frame_count++] = {node, 0, FRAME_VALUE, level};
    return true;
}

bool is_collection(const plinx_node *node) {
    return node->type == PLINX_NODE_SEQ || node->type == PLINX_NODE_MAP;
}

const char *opening_bracket(const plinx_node *node) { return node->type == PLINX_NODE_MAP ? "{" : "["; }
const char *closing_bracket(const plinx_node *node) { return node->type == PLINX_NODE_MAP ? "}" : "]"; }

/* Follows aliases to the node they stand for; null when there is none or
 * the chain does not end. */
const plinx_node *resolve_alias(const plinx_node *node) {
    for (unsigned hops = 0; node && node->type == PLINX_NODE_ALIAS; hops++) {
        if (hops == max_alias_hops) return nullptr;
        node = node->target;
    }
    return node;
}

/* Turns the top frame into an open collection, or writes null when the
 * collection is already being written further up (a cycle). */
bool open_collection(plinx_json_writer *w, const plinx_node *node) {
    if (open_set_contains(&w->open, node)) return put_bytes(w, "null", 4);
    if (!open_set_insert(&w->open, node)) {
        w->failed = true;
        return false;
    }
    plinx_json_frame *f = &w->frames[w->frame_count - 1];
    f->node = node;
    f->state = FRAME_MEMBERS;
    f->index = 0;
    return put_text(w, opening_bracket(node)) && put_newline(w);
}

bool has_members(const plinx_node *node) { return node->count > 0 && node->children; }

/* Writes the top value frame; it stays on the stack only as an open
 * collection. */
void step_value(plinx_json_writer *w) {
    plinx_json_frame *f = &w->frames[w->frame_count - 1];
    const plinx_node *node = resolve_alias(f->node);
    if (node && is_collection(node) && has_members(node)) {
        if (!open_collection(w, node)) return;
        if (w->frames[w->frame_count - 1].state == FRAME_MEMBERS) return;
        w->frame_count--;
        return;
    }
    if (!node)
        put_bytes(w, "null", 4);
    else if (node->type == 0 || node->type == PLINX_NODE_NULL)
        put_null_node(w, node);
    else if (node->type == PLINX_NODE_SCALAR)
        put_scalar(w, node);
    else if (is_collection(node))
        put_text(w, node->type == PLINX_NODE_MAP ? "{}" : "[]");
    else
        put_bytes(w, "null", 4);
    w->frame_count--;
}

void close_collection(plinx_json_writer *w) {
    plinx_json_frame *f = &w->frames[w->frame_count - 1];
    if (!put_indentation(w, f->level) || !put_text(w, closing_bracket(f->node))) return;
    open_set_erase(&w->open, f->node);
    w->frame_count--;
}

/* Ends the previous member, then starts the next one or closes. */
void step_members(plinx_json_writer *w) {
    plinx_json_frame *f = &w->frames[w->frame_count - 1];
    const plinx_node *node = f->node;
    if (f->index > 0) {
        if (f->index < node->count && !put_bytes(w, ",", 1)) return;
        if (!put_newline(w)) return;
    }
    if (f->index >= node->count) {
        close_collection(w);
        return;
    }
    uint32_t level = f->level + 1;
    size_t i = f->index++;
    if (!put_indentation(w, level)) return;
    const plinx_node *child;
    if (node->type == PLINX_NODE_MAP) {
        if (!put_key(w, node->children[2 * i]) || !put_bytes(w, ":", 1)) return;
        if (w->indent > 0 && !put_bytes(w, " ", 1)) return;
        child = node->children[2 * i + 1];
    } else {
        child = node->children[i];
    }
    push_frame(w, child, level);
}

bool put_tree(plinx_json_writer *w, const plinx_node *root, uint32_t level) {
    if (!push_frame(w, root, level)) return false;
    while (w->frame_count > 0 && !w->failed) {
        if (w->frames[w->frame_count - 1].state == FRAME_VALUE)
            step_value(w);
        else
            step_members(w);
    }
    return !w->failed;
}

bool put_document(plinx_json_writer *w, const plinx_doc *doc, uint32_t level) {
    if (!doc) return put_bytes(w, "null", 4);
    w->doc = doc;
    return put_tree(w, doc->root, level);
}

/* ----------------------------------------------------------- entries */

uint64_t saturating_add(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

uint64_t saturating_multiply(uint64_t a, uint64_t b) {
    return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b;
}

uint64_t output_budget_for(uint64_t input_units, int indent) {
    uint64_t base = saturating_add(saturating_multiply(input_units, output_bytes_per_input_unit),
                                   output_bytes_floor);
    return saturating_multiply(base, indent > 1 ? (uint64_t)indent : 1);
}

/* A document's size as text bytes plus nodes, so that built trees whose
 * nodes carry little text are measured fairly. */
uint64_t document_input_units(const plinx_doc *doc, bool count_text) {
    if (!doc) return 0;
    return (count_text ? (uint64_t)doc->text_len : 0) + doc->node_count;
}

/* The documents of one parsed input share its text; count it once. */
uint64_t stream_input_units(const plinx_stream *stream) {
    uint64_t units = 0;
    const char *counted_text = nullptr;
    for (uint32_t i = 0; i < stream->count; i++) {
        const plinx_doc *doc = stream->docs ? stream->docs[i] : nullptr;
        bool shared = doc && doc->text && doc->text == counted_text;
        units = saturating_add(units, document_input_units(doc, !shared));
        if (doc && doc->text) counted_text = doc->text;
    }
    return units;
}

void init_writer(plinx_json_writer *w, int indent, uint64_t input_units) {
    memset(w, 0, sizeof *w);
    w->indent = indent > 0 ? indent : 0;
    w->output_budget = output_budget_for(input_units, indent);
    w->node_budget = saturating_add(saturating_multiply(input_units, nodes_per_input_unit), nodes_floor);
}

void release_writer(plinx_json_writer *w) {
    free(w->buf);
    free(w->frames);
    free(w->open.slots);
    w->buf = nullptr;
}

/* Hands the text to the caller with its NUL, or releases everything. */
char *finish_writer(plinx_json_writer *w, size_t *len) {
    if (!w->failed && reserve_output(w, 0)) {
        w->buf[w->len] = '\0';
        char *text = w->buf;
        if (len) *len = w->len;
        w->buf = nullptr;
        release_writer(w);
        return text;
    }
    release_writer(w);
    if (len) *len = 0;
    return nullptr;
}

bool put_stream_array(plinx_json_writer *w, const plinx_stream *stream) {
    if (!put_bytes(w, "[", 1) || !put_newline(w)) return false;
    for (uint32_t i = 0; i < stream->count; i++) {
        if (!put_indentation(w, 1)) return false;
        if (!put_document(w, stream->docs[i], 1)) return false;
        if (i + 1 < stream->count && !put_bytes(w, ",", 1)) return false;
        if (!put_newline(w)) return false;
    }
    return put_bytes(w, "]", 1) && put_newline(w);
}

} // namespace

extern "C" {

char *plinx_json(const plinx_doc *doc, int indent, size_t *len) {
    if (!doc) return nullptr;
    plinx_json_writer w;
    init_writer(&w, indent, document_input_units(doc, true));
    if (put_document(&w, doc, 0)) put_newline(&w);
    return finish_writer(&w, len);
}

char *plinx_stream_json(const plinx_stream *stream, int indent, size_t *len) {
    if (!stream || (stream->count > 0 && !stream->docs)) return nullptr;
    plinx_json_writer w;
    init_writer(&w, indent, stream_input_units(stream));
    if (stream->count == 0)
        put_bytes(&w, "[]", 2);
    else if (stream->count == 1) {
        if (put_document(&w, stream->docs[0], 0)) put_newline(&w);
    } else
        put_stream_array(&w, stream);
    return finish_writer(&w, len);
}

} // extern "C"

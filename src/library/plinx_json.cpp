/* JSON text from document trees: one document, or every document of a
 * stream. Mappings become objects, sequences arrays; plain scalars are
 * typed from their text, every other scalar is a string. */
#include "plinx_internal.h"
#include "plinx_output.h"

using namespace plinx_core;

namespace {

const size_t first_open_set_capacity = 64; /* a power of two */

/* Aliases of aliases exist only in hand-built trees; a chain this long is
 * taken for a loop and written as null. */
const unsigned max_alias_hops = 64;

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
    out_text out;
    int indent;
    const plinx_doc *doc;
    open_set open;
    work_stack<plinx_json_frame> frames;
    uint64_t node_budget; /* nodes left to write */
};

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

inline bool put_bytes(plinx_json_writer *w, const char *bytes, size_t n) {
    return out_append(&w->out, bytes, n);
}

bool put_text(plinx_json_writer *w, const char *text) { return put_bytes(w, text, strlen(text)); }

bool fail(plinx_json_writer *w) {
    w->out.failed = true;
    return false;
}

bool put_newline(plinx_json_writer *w) { return w->indent > 0 ? put_bytes(w, "\n", 1) : true; }

bool put_indentation(plinx_json_writer *w, uint32_t level) {
    return w->indent > 0 ? out_spaces(&w->out, (uint64_t)level * (uint64_t)w->indent) : true;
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
        static const char lower_hex[] = "0123456789abcdef";
        char escape[6] = {'\\', 'u', '0', '0', lower_hex[c >> 4], lower_hex[c & 15]};
        return put_bytes(w, escape, 6);
    }
    }
}

/* A JSON string of the bytes; invalid UTF-8 becomes U+FFFD byte by byte,
 * so the output is always valid JSON. */
bool put_json_string(plinx_json_writer *w, const char *s, size_t n) {
    if (!put_bytes(w, "\"", 1)) return false;
    walk_escapable(
        s, n, is_plain_json_byte,
        [w](const char *bytes, size_t count) { return put_bytes(w, bytes, count); },
        [w](int32_t cp, const char *bytes, size_t count) {
            if (cp == PLINX_CP_INVALID) return put_bytes(w, replacement_character, 3);
            if (cp < 0x80) return put_control_escape(w, (unsigned char)cp);
            return put_bytes(w, bytes, count);
        });
    return put_bytes(w, "\"", 1);
}

/* ------------------------------------------------------------- numbers */

/* -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)? over the whole text: a
 * number that JSON reads as it is written. */
bool is_json_number(const char *s, size_t n) {
    size_t i = 0;
    if (i < n && s[i] == '-') i++;
    if (i >= n || !is_digit((unsigned char)s[i])) return false;
    if (s[i] == '0')
        i++;
    else
        while (i < n && is_digit((unsigned char)s[i])) i++;
    if (i < n && s[i] == '.') {
        size_t start = ++i;
        while (i < n && is_digit((unsigned char)s[i])) i++;
        if (i == start) return false;
    }
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        i++;
        if (i < n && (s[i] == '+' || s[i] == '-')) i++;
        size_t start = i;
        while (i < n && is_digit((unsigned char)s[i])) i++;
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

/* An integer text of the core schema. Text that JSON reads as it is keeps
 * every digit, however many; other decimal forms lose their "+" and
 * leading zeros; hexadecimal and octal are converted, and stay strings
 * beyond 64 bits. */
bool put_int(plinx_json_writer *w, const char *s, size_t n) {
    if (is_json_number(s, n)) return put_bytes(w, s, n);
    int64_t value;
    if (read_i64_range(s, n, &value)) {
        char digits[24];
        return put_bytes(w, digits, write_i64(value, digits));
    }
    size_t i = (s[0] == '+' || s[0] == '-') ? 1 : 0;
    for (size_t k = i; k < n; k++)
        if (!is_digit((unsigned char)s[k])) return put_json_string(w, s, n);
    while (i + 1 < n && s[i] == '0') i++;
    if (s[0] == '-' && !put_bytes(w, "-", 1)) return false;
    return put_bytes(w, s + i, n - i);
}

/* A float text of the core schema (or an integer text standing for a
 * float). Text that JSON reads as it is stays, but for a fraction of
 * zeros alone; other forms (".5", "1.", "+2e3") are written as the double
 * they read as. A text beyond the range of a double stays a string. */
bool put_float(plinx_json_writer *w, const char *s, size_t n) {
    if (is_json_number(s, n)) return put_bytes(w, s, number_length_without_zero_fraction(s, n));
    double value;
    if (!read_double_range(s, n, &value)) return put_json_string(w, s, n);
    char text[PLINX_DOUBLE_TEXT_SIZE];
    return put_bytes(w, text, plinx_write_double(value, text, sizeof text));
}

/* -------------------------------------------------------------- typing */

/* The kind a core tag asks for when the text is a value of that kind;
 * otherwise a string: a tag that the text does not fit cannot make it
 * that value. */
plinx_kind fitting_kind(const char *s, size_t n, plinx_kind asked) {
    bool fits = false;
    switch (asked) {
    case PLINX_KIND_NULL: fits = is_null_word(s, n); break;
    case PLINX_KIND_BOOL: fits = is_word_nocase(s, n, "true") || is_word_nocase(s, n, "false"); break;
    case PLINX_KIND_INT: fits = plinx_scan_int(s, n); break;
    case PLINX_KIND_FLOAT: fits = plinx_scan_float(s, n) || plinx_scan_int(s, n); break;
    default: break;
    }
    return fits ? asked : PLINX_KIND_STR;
}

/* A text known to be a value of the kind. A float that JSON cannot hold
 * (.inf, .nan) is a string. */
bool put_value(plinx_json_writer *w, const char *s, size_t n, plinx_kind kind) {
    switch (kind) {
    case PLINX_KIND_NULL: return put_bytes(w, "null", 4);
    case PLINX_KIND_BOOL:
        return (s[0] | 0x20) == 't' ? put_bytes(w, "true", 4) : put_bytes(w, "false", 5);
    case PLINX_KIND_INT: return put_int(w, s, n);
    case PLINX_KIND_FLOAT: return put_float(w, s, n);
    default: return put_json_string(w, s, n);
    }
}

plinx_core_tag node_core_tag(const plinx_doc *doc, const plinx_node *node) {
    if (!has_tag(doc, node)) return PLINX_TAG_NONE;
    plinx_span tag = node_tag(doc, node);
    const char *t = span_text(doc, tag);
    return t ? core_tag_of(doc, t, tag.len) : PLINX_TAG_OTHER;
}

/* The kind a core tag asks for; PLINX_KIND_STR for the string tags, and
 * -1 for no tag or a tag that leaves the text to decide. */
int kind_of_tag(plinx_core_tag tag) {
    switch (tag) {
    case PLINX_TAG_STR:
    case PLINX_TAG_NON_SPECIFIC: return PLINX_KIND_STR;
    case PLINX_TAG_INT: return PLINX_KIND_INT;
    case PLINX_TAG_FLOAT: return PLINX_KIND_FLOAT;
    case PLINX_TAG_BOOL: return PLINX_KIND_BOOL;
    case PLINX_TAG_NULL: return PLINX_KIND_NULL;
    default: return -1;
    }
}

/* A null node is null unless a tag asks for something else: the text it
 * was read from ("null", "~" or nothing) is then a string, the only value
 * of another kind it can stand for. */
bool put_null_node(plinx_json_writer *w, const plinx_node *node) {
    int kind = kind_of_tag(node_core_tag(w->doc, node));
    if (kind < 0 || kind == PLINX_KIND_NULL) return put_bytes(w, "null", 4);
    const char *s = span_text(w->doc, node->value);
    return s ? put_json_string(w, s, node->value.len) : put_bytes(w, "\"\"", 2);
}

/* A scalar: a core tag decides its kind; otherwise a plain scalar is
 * typed by its text and every other style is a string. */
bool put_scalar(plinx_json_writer *w, const plinx_node *node) {
    scalar_text text;
    scalar_text_result got = get_scalar_text(w->doc, node, &text);
    if (got == SCALAR_TEXT_NO_MEMORY) return fail(w);
    if (got == SCALAR_TEXT_MISSING) return put_bytes(w, "null", 4);
    int asked = kind_of_tag(node_core_tag(w->doc, node));
    plinx_kind kind;
    if (asked >= 0)
        kind = fitting_kind(text.s, text.n, (plinx_kind)asked);
    else
        kind = node->style == PLINX_STYLE_PLAIN ? text_kind(text.s, text.n) : PLINX_KIND_STR;
    bool ok = put_value(w, text.s, text.n, kind);
    release_scalar_text(&text);
    return ok;
}

bool put_key_text(plinx_json_writer *w, const plinx_node *key) {
    if (!key || key->type == 0 || key->type == PLINX_NODE_NULL) {
        const char *s = key ? span_text(w->doc, key->value) : nullptr;
        if (s && kind_of_tag(node_core_tag(w->doc, key)) == PLINX_KIND_STR)
            return put_json_string(w, s, key->value.len);
        return put_bytes(w, "\"\"", 2);
    }
    if (key->type != PLINX_NODE_SCALAR) return put_bytes(w, "\"\"", 2);
    scalar_text text;
    scalar_text_result got = get_scalar_text(w->doc, key, &text);
    if (got == SCALAR_TEXT_NO_MEMORY) return fail(w);
    if (got == SCALAR_TEXT_MISSING) return put_bytes(w, "\"\"", 2);
    bool ok = put_json_string(w, text.s, text.n);
    release_scalar_text(&text);
    return ok;
}

/* Keys are always strings; an alias key stands for its target's text. */
bool put_key(plinx_json_writer *w, const plinx_node *key) {
    if (key && key->type == PLINX_NODE_ALIAS) key = key->target;
    return put_key_text(w, key);
}

/* --------------------------------------------------------------- walk */

bool push_frame(plinx_json_writer *w, const plinx_node *node, uint32_t level) {
    if (w->node_budget == 0) return fail(w);
    w->node_budget--;
    return w->frames.push({node, 0, FRAME_VALUE, level}) || fail(w);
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
        return fail(w);
    }
    plinx_json_frame *f = &w->frames.top();
    f->node = node;
    f->state = FRAME_MEMBERS;
    f->index = 0;
    return put_text(w, opening_bracket(node)) && put_newline(w);
}

bool has_members(const plinx_node *node) { return node->count > 0 && node->children; }

/* Writes the top value frame; it stays on the stack only as an open
 * collection. */
void step_value(plinx_json_writer *w) {
    plinx_json_frame *f = &w->frames.top();
    const plinx_node *node = resolve_alias(f->node);
    if (node && is_collection(node) && has_members(node)) {
        if (!open_collection(w, node)) return;
        if (w->frames.top().state == FRAME_MEMBERS) return;
        w->frames.pop();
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
    w->frames.pop();
}

void close_collection(plinx_json_writer *w) {
    plinx_json_frame *f = &w->frames.top();
    if (!put_indentation(w, f->level) || !put_text(w, closing_bracket(f->node))) return;
    open_set_erase(&w->open, f->node);
    w->frames.pop();
}

/* Ends the previous member, then starts the next one or closes. */
void step_members(plinx_json_writer *w) {
    plinx_json_frame *f = &w->frames.top();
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
    while (!w->frames.empty() && !w->out.failed) {
        if (w->frames.top().state == FRAME_VALUE)
            step_value(w);
        else
            step_members(w);
    }
    return !w->out.failed;
}

bool put_document(plinx_json_writer *w, const plinx_doc *doc, uint32_t level) {
    if (!doc) return put_bytes(w, "null", 4);
    w->doc = doc;
    return put_tree(w, doc->root, level);
}

/* ----------------------------------------------------------- entries */

uint64_t saturating_add(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

void init_writer(plinx_json_writer *w, int indent, uint64_t input_units) {
    memset(w, 0, sizeof *w);
    w->indent = indent > 0 ? indent : 0;
    out_init(&w->out, output_budget(input_units, (unsigned)w->indent));
    uint64_t nodes = input_units > UINT64_MAX / nodes_per_input_unit ? UINT64_MAX
                                                                     : input_units * nodes_per_input_unit;
    w->node_budget = saturating_add(nodes, nodes_floor);
}

/* Hands the text to the caller with its NUL, or releases everything. */
char *finish_writer(plinx_json_writer *w, size_t *len) {
    w->frames.release();
    free(w->open.slots);
    return out_finish(&w->out, len);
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
    init_writer(&w, indent, doc_units(doc));
    if (put_document(&w, doc, 0)) put_newline(&w);
    return finish_writer(&w, len);
}

char *plinx_stream_json(const plinx_stream *stream, int indent, size_t *len) {
    if (!stream || (stream->count > 0 && !stream->docs)) return nullptr;
    plinx_json_writer w;
    init_writer(&w, indent, stream_units(stream));
    if (stream->count == 0)
        put_bytes(&w, "[]", 2);
    else if (stream->count == 1) {
        if (put_document(&w, stream->docs[0], 0)) put_newline(&w);
    } else
        put_stream_array(&w, stream);
    return finish_writer(&w, len);
}

} // extern "C"

/*
 * Structural edits addressed by paths (set, delete, append) and the
 * comparison of a scalar's value with a string.
 *
 * An edit path is cut at its last "/" that lies outside brackets and
 * quotes: what comes before names the parent, what comes after the place
 * to change. Edits only move pointers and counts; nodes taken out stay in
 * the document's pool, and new key text needs a built document.
 */
#include <stdarg.h>
#include <string.h>

#include "plinx.h"
#include "plinx_internal.h"

using namespace plinx_core;

namespace {

struct text_range {
    const char *s;
    size_t n;
};

/* Moves past a quoted name that begins at p: a backslash hides the next
 * character, and inside single quotes two quotes stand for one. Returns
 * the position after the closing quote, or null when there is none. */
const char *skip_quoted(const char *p, const char *end) {
    char quote = *p++;
    while (p < end) {
        if (*p == '\\' && p + 1 < end) {
            p += 2;
        } else if (*p == quote) {
            if (quote == '\'' && p + 1 < end && p[1] == '\'') p += 2;
            else return p + 1;
        } else {
            p++;
        }
    }
    return nullptr;
}

/* Cuts path at its last "/" outside brackets and quotes into the parent
 * path and the last segment. Without such a "/" (or with only a leading
 * one) the parent is "/". False when quotes are not closed. */
bool plinx_split_path(const char *path, text_range *parent, text_range *last) {
    const char *end = path + strlen(path), *cut = nullptr;
    int depth = 0;
    for (const char *p = path; p < end;) {
        if (*p == '"' || *p == '\'') {
            if (!(p = skip_quoted(p, end))) return false;
            continue;
        }
        if (*p == '[') depth++;
        else if (*p == ']' && depth > 0) depth--;
        else if (*p == '/' && depth == 0) cut = p;
        p++;
    }
    if (cut && cut != path) {
        *parent = {path, (size_t)(cut - path)};
        *last = {cut + 1, (size_t)(end - cut - 1)};
    } else {
        *parent = {"/", 1};
        *last = path[0] == '/' ? text_range{path + 1, (size_t)(end - path - 1)} : text_range{path, (size_t)(end - path)};
    }
    return true;
}

/* ---------------------------------------------------------- path parts */

/* One step of an edit path: a name (a key, or on a sequence an index
 * written in decimal) or a bracketed index. */
struct part {
    bool bracket;
    bool quoted;
    char name[PLINX_EDIT_MAX_SEGMENT + 1]; /* decoded */
    size_t name_len;
    bool has_index;
    int64_t index;
};

enum part_result { PART_READ, PART_NONE, PART_BAD };

/* A text that is entirely a decimal integer within 64 bits. */
bool read_index(const char *s, size_t n, int64_t *out) {
    bool negative = n > 0 && s[0] == '-';
    size_t i = negative ? 1 : 0;
    if (i == n) return false;
    uint64_t limit = negative ? (uint64_t)INT64_MAX + 1 : (uint64_t)INT64_MAX, v = 0;
    for (; i < n; i++) {
        if (!is_digit((unsigned char)s[i])) return false;
        unsigned digit = (unsigned)(s[i] - '0');
        if (v > (limit - digit) / 10) return false;
        v = v * 10 + digit;
    }
    *out = negative ? (v == (uint64_t)INT64_MAX + 1 ? INT64_MIN : -(int64_t)v) : (int64_t)v;
    return true;
}

/* The text between the quotes of a quoted name, unescaped into out. */
void unquote(const char *s, size_t n, part *out) {
    char quote = s[0];
    out->name_len = 0;
    for (size_t i = 1; i + 1 < n; i++) {
        if (s[i] == '\\' && i + 2 < n) i++;
        else if (quote == '\'' && s[i] == '\'') i++;
        out->name[out->name_len++] = s[i];
    }
}

part_result read_bracket(const char **p, const char *end, part *out) {
    const char *close = (const char *)memchr(*p, ']', (size_t)(end - *p));
    if (!close || (size_t)(close - *p - 1) > PLINX_EDIT_MAX_SEGMENT) return PART_BAD;
    out->bracket = true;
    out->has_index = read_index(*p + 1, (size_t)(close - *p - 1), &out->index);
    *p = close + 1;
    return out->has_index ? PART_READ : PART_BAD;
}

part_result read_name(const char **p, const char *end, part *out) {
    const char *start = *p, *stop;
    if (*start == '"' || *start == '\'') {
        stop = skip_quoted(start, end);
        if (!stop || (stop < end && *stop != '/' && *stop != '[')) return PART_BAD;
    } else {
        stop = start;
        while (stop < end && *stop != '/' && *stop != '[') stop++;
    }
    size_t n = (size_t)(stop - start);
    if (n > PLINX_EDIT_MAX_SEGMENT) return PART_BAD;
    out->bracket = false;
    out->quoted = *start == '"' || *start == '\'';
    if (out->quoted) {
        unquote(start, n, out);
        out->has_index = false;
    } else {
        memcpy(out->name, start, n);
        out->name_len = n;
        out->has_index = read_index(start, n, &out->index);
    }
    out->name[out->name_len] = '\0';
    *p = stop;
    return PART_READ;
}

/* Reads the part at *p; empty segments ("//") are skipped. */
part_result next_part(const char **p, const char *end, part *out) {
    while (*p < end && **p == '/') (*p)++;
    if (*p == end) return PART_NONE;
    return **p == '[' ? read_bracket(p, end, out) : read_name(p, end, out);
}

/* ------------------------------------------------------------ the tree */

const plinx_node *resolve_alias(const plinx_node *node) {
    return node && node->type == PLINX_NODE_ALIAS ? node->target : node;
}

plinx_node *resolve_alias(plinx_node *node) {
    return node && node->type == PLINX_NODE_ALIAS ? node->target : node;
}

/* The scalar's value equals s[0..n) (decoded: quotes and escapes of a
 * parsed key do not count). */
bool scalar_value_is(const plinx_doc *doc, const plinx_node *node, const char *s, size_t n) {
    if (!node || node->type != PLINX_NODE_SCALAR) return false;
    scalar_text text;
    if (get_scalar_text(doc, node, &text) != SCALAR_TEXT_OK) return false;
    bool equal = text.n == n && memcmp(text.s, s, n) == 0;
    release_scalar_text(&text);
    return equal;
}

/* The pair number of the first key with that value, or -1. */
int64_t find_key(const plinx_doc *doc, const plinx_node *map, const part &key) {
    for (uint32_t i = 0; i < map->count; i++)
        if (scalar_value_is(doc, map->children[2 * (size_t)i], key.name, key.name_len)) return i;
    return -1;
}

/* The item number a part names in a sequence of n items, negative
 * numbers counting from the end; -1 when it names none. With `room`, the
 * number n (just past the end) counts too. */
int64_t item_number(const part &at, uint32_t n, bool room) {
    if (!at.has_index || (!at.bracket && at.quoted)) return -1;
    int64_t i = at.index < 0 ? at.index + (int64_t)n : at.index;
    return i >= 0 && (i < (int64_t)n || (room && at.index >= 0 && i == (int64_t)n)) ? i : -1;
}

/* The node a part leads to from node; with `create`, a missing key gets
 * a new empty mapping (or sequence, when the next part is a bracket). */
plinx_node *step(plinx_doc *doc, plinx_node *node, const part &at, bool create, bool next_is_bracket) {
    node = resolve_alias(node);
    if (!node) return nullptr;
    if (node->type == PLINX_NODE_SEQ) {
        int64_t i = item_number(at, node->count, false);
        return i >= 0 ? node->children[i] : nullptr;
    }
    if (node->type != PLINX_NODE_MAP || at.bracket) return nullptr;
    int64_t found = find_key(doc, node, at);
    if (found >= 0) return node->children[2 * (size_t)found + 1];
    if (!create) return nullptr;
    plinx_node *made = next_is_bracket ? plinx_new_seq(doc) : plinx_new_map(doc);
    return made && plinx_map_set(doc, node, at.name, made) ? made : nullptr;
}

/* Follows the parts of [p, end) from node, all but the last one, which
 * is left in *last. False when a part is malformed or leads nowhere. */
bool walk_to_last(plinx_doc *doc, plinx_node **node, const char *p, const char *end, bool create, part *last) {
    part parts[2];
    int current = 0;
    if (next_part(&p, end, &parts[current]) != PART_READ) return false;
    for (;;) {
        part &next = parts[1 - current];
        part_result r = next_part(&p, end, &next);
        if (r == PART_BAD) return false;
        if (r == PART_NONE) break;
        *node = step(doc, *node, parts[current], create, next.bracket);
        if (!*node) return false;
        current = 1 - current;
    }
    *last = parts[current];
    return true;
}

bool set_at(plinx_doc *doc, plinx_node *parent, const part &at, plinx_node *node) {
    parent = resolve_alias(parent);
    if (!parent) return false;
    if (parent->type == PLINX_NODE_SEQ) {
        int64_t i = item_number(at, parent->count, true);
        if (i < 0) return false;
        if (i == (int64_t)parent->count) return plinx_seq_push(parent, node);
        parent->children[i] = node;
        return true;
    }
    if (parent->type != PLINX_NODE_MAP || at.bracket) return false;
    int64_t found = find_key(doc, parent, at);
    if (found < 0) return plinx_map_set(doc, parent, at.name, node);
    parent->children[2 * (size_t)found + 1] = node;
    return true;
}

bool remove_at(const plinx_doc *doc, plinx_node *parent, const part &at) {
    parent = resolve_alias(parent);
    if (!parent) return false;
    int64_t i;
    size_t width;
    if (parent->type == PLINX_NODE_SEQ) {
        i = item_number(at, parent->count, false);
        width = 1;
    } else if (parent->type == PLINX_NODE_MAP && !at.bracket) {
        i = find_key(doc, parent, at);
        width = 2;
    } else {
        return false;
    }
    if (i < 0) return false;
    plinx_node **slot = parent->children + width * (size_t)i;
    memmove(slot, slot + width, width * (parent->count - (size_t)i - 1) * sizeof(plinx_node *));
    parent->count--;
    return true;
}

/* The node the insert walker reaches through the parent path (which
 * begins with "/"), creating missing mappings on the way. */
plinx_node *walk_parent(plinx_doc *doc, text_range parent) {
    plinx_node *node = doc->root;
    const char *p = parent.s, *end = parent.s + parent.n;
    part at, next;
    part_result r = next_part(&p, end, &at);
    while (r == PART_READ) {
        r = next_part(&p, end, &next);
        if (r == PART_BAD) return nullptr;
        node = step(doc, node, at, true, r == PART_READ && next.bracket);
        if (!node) return nullptr;
        at = next;
    }
    return r == PART_NONE ? node : nullptr;
}

bool insert_at(plinx_doc *doc, const char *path, plinx_node *node) {
    if (!doc || !path || !node || !path[0]) return false;
    if (strcmp(path, "/") == 0) {
        doc->root = node;
        return true;
    }
    text_range parent, last;
    if (!plinx_split_path(path, &parent, &last) || last.n == 0 || parent.s[0] != '/') return false;
    if (parent.n > PLINX_EDIT_MAX_PARENT) return false;
    if (!doc->root && !(doc->root = plinx_new_map(doc))) return false;
    plinx_node *at = walk_parent(doc, parent);
    part slot;
    return at && walk_to_last(doc, &at, last.s, last.s + last.n, true, &slot) && set_at(doc, at, slot, node);
}

bool delete_at(plinx_doc *doc, const char *path) {
    if (!doc || !path || !path[0]) return false;
    text_range parent, last;
    if (!plinx_split_path(path, &parent, &last) || parent.n > PLINX_EDIT_MAX_PARENT) return false;
    char parent_path[PLINX_EDIT_MAX_PARENT + 1];
    memcpy(parent_path, parent.s, parent.n);
    parent_path[parent.n] = '\0';
    plinx_node *at = plinx_path(doc, parent_path);
    part slot;
    return at && walk_to_last(doc, &at, last.s, last.s + last.n, false, &slot) && remove_at(doc, at, slot);
}

bool append_at(plinx_doc *doc, const char *path, plinx_node *node) {
    if (!doc || !path || !node) return false;
    plinx_node *seq = resolve_alias(plinx_path(doc, path));
    return seq && seq->type == PLINX_NODE_SEQ && plinx_seq_push(seq, node);
}

int compare_sign(int c) { return (c > 0) - (c < 0); }

} // namespace

extern "C" {

bool plinx_insert_at(plinx_doc *doc, const char *path, plinx_node *node) { return insert_at(doc, path, node); }

bool plinx_insertf(plinx_doc *doc, const char *path, const char *format, ...) {
    if (!doc || !path || !format) return false;
    va_list args;
    va_start(args, format);
    plinx_node *node = plinx_vbuildf(doc, format, args);
    va_end(args);
    return node && insert_at(doc, path, node);
}

bool plinx_delete_at(plinx_doc *doc, const char *path) { return delete_at(doc, path); }

bool plinx_append_at(plinx_doc *doc, const char *path, plinx_node *node) { return append_at(doc, path, node); }

bool plinx_appendf(plinx_doc *doc, const char *path, const char *format, ...) {
    if (!doc || !path || !format) return false;
    va_list args;
    va_start(args, format);
    plinx_node *node = plinx_vbuildf(doc, format, args);
    va_end(args);
    return node && append_at(doc, path, node);
}

int plinx_node_cmp_str(const plinx_doc *doc, const plinx_node *node, const char *str, size_t len) {
    if (!node) return str ? -1 : 0;
    node = resolve_alias(node);
    if (!doc || !str || !node || node->type != PLINX_NODE_SCALAR) return 1;
    if (len == 0) len = strlen(str);
    scalar_text text;
    if (get_scalar_text(doc, node, &text) != SCALAR_TEXT_OK) return 1;
    int result = text.n != len ? (text.n < len ? -1 : 1) : compare_sign(memcmp(text.s, str, len));
    release_scalar_text(&text);
    return result;
}

bool plinx_node_eq_str(const plinx_doc *doc, const plinx_node *node, const char *str) {
    return node && str && plinx_node_cmp_str(doc, node, str, 0) == 0;
}

} // extern "C"

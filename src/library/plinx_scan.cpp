/*
 * Format-driven scan: "name %64s age %d" reads the values at two paths
 * of a document into the caller's variables.
 *
 * The whole format is checked before anything is stored, so a malformed
 * format leaves every target as it was. Callers pass user buffers through
 * "%s", so its width is required and bounds every byte written.
 */
#include <limits.h>
#include <stdarg.h>
#include <string.h>

#include "plinx.h"
#include "plinx_internal.h"

using namespace plinx_core;

namespace {

/* Length modifiers, as in C's scanf. */
enum length_modifier { LEN_NONE = 0, LEN_LONG = 1, LEN_LONG_LONG = 2 };

struct directive {
    const char *path;
    size_t path_len;
    bool has_width;
    uint64_t width;
    int length; /* length_modifier */
    char conversion;
};

enum directive_result { DIRECTIVE_READ, DIRECTIVE_END, DIRECTIVE_MALFORMED };

const char *skip_blanks(const char *p) {
    while (is_blank((unsigned char)*p)) p++;
    return p;
}

/* Decimal digits at *p, at most `limit` in value; false when there are
 * more. Without digits, *has is false. */
bool read_bounded_digits(const char **p, uint64_t limit, bool *has, uint64_t *value) {
    *has = false;
    *value = 0;
    for (; is_digit((unsigned char)**p); (*p)++) {
        *has = true;
        *value = *value * 10 + (uint64_t)(**p - '0');
        if (*value > limit) return false;
    }
    return true;
}

/* Whether the conversion letter takes that length modifier and, for
 * "%s", a usable width. */
bool conversion_valid(const directive &d) {
    switch (d.conversion) {
    case 'd': case 'i': case 'u': return true;
    case 'f': return d.length != LEN_LONG_LONG;
    case 'b': case 'n': return d.length == LEN_NONE;
    case 's': return d.length == LEN_NONE && d.has_width && d.width >= 1;
    default: return false;
    }
}

/* Reads the directive at *cursor and moves past it and the blanks after. */
directive_result next_directive(const char **cursor, directive *d) {
    const char *p = skip_blanks(*cursor);
    d->path = p;
    while (*p && !is_blank((unsigned char)*p) && *p != '%') p++;
    d->path_len = (size_t)(p - d->path);
    if (d->path_len == 0) return DIRECTIVE_END;
    if (d->path_len > PLINX_SCANF_MAX_PATH) return DIRECTIVE_MALFORMED;
    p = skip_blanks(p);
    if (*p != '%') return DIRECTIVE_MALFORMED;
    p++;
    if (!read_bounded_digits(&p, PLINX_SCANF_MAX_WIDTH, &d->has_width, &d->width))
        return DIRECTIVE_MALFORMED;
    d->length = LEN_NONE;
    while (*p == 'l' && d->length < LEN_LONG_LONG) {
        d->length++;
        p++;
    }
    d->conversion = *p;
    if (!d->conversion || !conversion_valid(*d)) return DIRECTIVE_MALFORMED;
    *cursor = skip_blanks(p + 1);
    return DIRECTIVE_READ;
}

bool format_well_formed(const char *format) {
    directive d;
    directive_result r;
    while ((r = next_directive(&format, &d)) == DIRECTIVE_READ) {
    }
    return r == DIRECTIVE_END;
}

/* The node a directive's path names, or null. */
plinx_node *find_node(const plinx_doc *doc, const plinx_node *start, const directive &d) {
    char path[PLINX_SCANF_MAX_PATH + 1];
    memcpy(path, d.path, d.path_len);
    path[d.path_len] = '\0';
    return path[0] == '/' ? plinx_path(doc, path) : plinx_path_first(doc, start, path);
}

/* An alias stands for its target, as it does for the steps of a path;
 * one without a target, for the node that defines its name. */
const plinx_node *resolve_alias(const plinx_doc *doc, const plinx_node *node) {
    if (node->type != PLINX_NODE_ALIAS) return node;
    if (node->target) return node->target;
    char *name = plinx_span_dup(doc, plinx_node_anchor(doc, node));
    const plinx_node *found = name ? plinx_find_anchor(doc, name) : nullptr;
    free(name);
    return found;
}

/* The length of a prefix of s[0..n) of at most `room` bytes that does
 * not end inside a UTF-8 sequence. */
size_t cut_at_character(const char *s, size_t n, size_t room) {
    if (n <= room) return n;
    size_t cut = room;
    while (cut > 0 && ((unsigned char)s[cut] & 0xC0) == 0x80) cut--;
    return cut;
}

bool store_text(const plinx_doc *doc, const plinx_node *node, char *buffer, uint64_t width) {
    if (node->type != PLINX_NODE_SCALAR) return false;
    scalar_text text;
    if (get_scalar_text(doc, node, &text) != SCALAR_TEXT_OK) return false;
    size_t n = cut_at_character(text.s, text.n, (size_t)(width - 1));
    memcpy(buffer, text.s, n);
    buffer[n] = '\0';
    release_scalar_text(&text);
    return true;
}

/* A signed value that fits [low, high]. */
bool signed_value(const plinx_doc *doc, const plinx_node *node, int64_t low, int64_t high, int64_t *out) {
    return plinx_as_int(doc, node, out) && *out >= low && *out <= high;
}

bool unsigned_value(const plinx_doc *doc, const plinx_node *node, uint64_t high, uint64_t *out) {
    return plinx_as_uint(doc, node, out) && *out <= high;
}

bool store_signed(const plinx_doc *doc, const plinx_node *node, int length, va_list *args) {
    int64_t v;
    switch (length) {
    case LEN_NONE: {
        int *target = va_arg(*args, int *);
        if (!node || !target || !signed_value(doc, node, INT_MIN, INT_MAX, &v)) return false;
        *target = (int)v;
        return true;
    }
    case LEN_LONG: {
        long *target = va_arg(*args, long *);
        if (!node || !target || !signed_value(doc, node, LONG_MIN, LONG_MAX, &v)) return false;
        *target = (long)v;
        return true;
    }
    default: {
        long long *target = va_arg(*args, long long *);
        if (!node || !target || !signed_value(doc, node, LLONG_MIN, LLONG_MAX, &v)) return false;
        *target = (long long)v;
        return true;
    }
    }
}

bool store_unsigned(const plinx_doc *doc, const plinx_node *node, int length, va_list *args) {
    uint64_t v;
    switch (length) {
    case LEN_NONE: {
        unsigned *target = va_arg(*args, unsigned *);
        if (!node || !target || !unsigned_value(doc, node, UINT_MAX, &v)) return false;
        *target = (unsigned)v;
        return true;
    }
    case LEN_LONG: {
        unsigned long *target = va_arg(*args, unsigned long *);
        if (!node || !target || !unsigned_value(doc, node, ULONG_MAX, &v)) return false;
        *target = (unsigned long)v;
        return true;
    }
    default: {
        unsigned long long *target = va_arg(*args, unsigned long long *);
        if (!node || !target || !unsigned_value(doc, node, ULLONG_MAX, &v)) return false;
        *target = (unsigned long long)v;
        return true;
    }
    }
}

bool store_float(const plinx_doc *doc, const plinx_node *node, int length, va_list *args) {
    double v;
    if (length == LEN_LONG) {
        double *target = va_arg(*args, double *);
        if (!node || !target || !plinx_as_float(doc, node, &v)) return false;
        *target = v;
        return true;
    }
    float *target = va_arg(*args, float *);
    if (!node || !target || !plinx_as_float(doc, node, &v)) return false;
    *target = (float)v;
    return true;
}

/* Takes the directive's argument and stores the value of `matched`
 * (null when the path matched nothing) through it; true when stored. */
bool store(const plinx_doc *doc, plinx_node *matched, const directive &d, va_list *args) {
    const plinx_node *node = matched ? resolve_alias(doc, matched) : nullptr;
    switch (d.conversion) {
    case 'd': case 'i': return store_signed(doc, node, d.length, args);
    case 'u': return store_unsigned(doc, node, d.length, args);
    case 'f': return store_float(doc, node, d.length, args);
    case 'b': {
        bool *target = va_arg(*args, bool *);
        return node && target && plinx_as_bool(doc, node, target);
    }
    case 's': {
        char *target = va_arg(*args, char *);
        return node && target && store_text(doc, node, target, d.width);
    }
    default: { /* 'n' */
        plinx_node **target = va_arg(*args, plinx_node **);
        if (!matched || !target) return false;
        *target = matched;
        return true;
    }
    }
}

int scan(const plinx_doc *doc, const plinx_node *start, const char *format, va_list *args) {
    if (!doc || !format || !format_well_formed(format)) return -1;
    if (!start) start = doc->root;
    if (!start || !doc->text) return 0;
    int stored = 0;
    directive d;
    while (next_directive(&format, &d) == DIRECTIVE_READ)
        if (store(doc, find_node(doc, start, d), d, args)) stored++;
    return stored;
}

} // namespace

extern "C" {

int plinx_node_vscanf(const plinx_doc *doc, const plinx_node *start, const char *format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    int stored = scan(doc, start, format, &copy);
    va_end(copy);
    return stored;
}

int plinx_node_scanf(const plinx_doc *doc, const plinx_node *start, const char *format, ...) {
    va_list args;
    va_start(args, format);
    int stored = plinx_node_vscanf(doc, start, format, args);
    va_end(args);
    return stored;
}

int plinx_vscanf(const plinx_doc *doc, const char *format, va_list args) {
    return plinx_node_vscanf(doc, nullptr, format, args);
}

int plinx_scanf(const plinx_doc *doc, const char *format, ...) {
    va_list args;
    va_start(args, format);
    int stored = plinx_node_vscanf(doc, nullptr, format, args);
    va_end(args);
    return stored;
}

} // extern "C"

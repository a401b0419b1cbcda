/* Tag resolution: the one place where handles, %TAG prefixes, "%XX"
 * escapes and verbatim tags are turned into the tag they stand for, and
 * where the tags of the core schema are recognised. */
#include "plinx_internal.h"

using namespace plinx_core;

namespace plinx_core {

// Resolved text must begin with these bytes before core_tag_of looks for a core name after them.
const char kCoreTagPrefix[] = "tag:yaml.org,2002:";

} // namespace plinx_core

namespace {

/* The handle of a shorthand tag: "!!", a named "!x!", or the primary "!". */
size_t handle_length(const char *t, size_t n) {
    if (n >= 2 && t[1] == '!') return 2;
    // A named handle ends at the second '!': "!e!foo" gives 3. With no second '!', as in "!foo",
    // only the primary "!" is the handle.
    for (size_t i = 1; i < n; i++)
        if (t[i] == '!') return i + 1;
    return 1;
}

/* The prefix of the document's first %TAG directive for this handle. */
bool directive_prefix(const plinx_doc *doc, const char *handle, size_t n, const char **prefix,
                      size_t *prefix_len) {
    if (!doc) return false;
    // The count is clamped to the array's size, so a larger tag_count never reads past tags.
    uint32_t count = doc->tag_count < PLINX_MAX_TAG_DIRECTIVES ? doc->tag_count
                                                                : PLINX_MAX_TAG_DIRECTIVES;
    for (uint32_t i = 0; i < count; i++) {
        const plinx_tag_directive &d = doc->tags[i];
        if (d.handle.len != n) continue;
        const char *h = span_text(doc, d.handle);
        const char *p = span_text(doc, d.prefix);
        // A directive whose handle or prefix lies outside the text is skipped. The first match
        // wins.
        if (h && p && memcmp(h, handle, n) == 0) {
            *prefix = p;
            *prefix_len = d.prefix.len;
            return true;
        }
    }
    return false;
}

resolved_tag whole(const char *t, size_t n, bool as_written) {
    // Gives no prefix and the given text as the suffix, with %XX escapes left as they are.
    return resolved_tag{"", 0, t, n, false, false, as_written};
}

/* "%" and two hex digits at s[i]. */
bool percent_escape_at(const char *s, size_t n, size_t i) {
    // i + 2 < n keeps both digits inside the suffix, so a trailing "%4" is copied unchanged.
    return s[i] == '%' && i + 2 < n && is_hex_digit((unsigned char)s[i + 1]) &&
           is_hex_digit((unsigned char)s[i + 2]);
}

/* The node's tag text, or null when it has none or it lies outside the
 * document's text. */
const char *node_tag_text(const plinx_doc *doc, const plinx_node *node) {
    if (!doc || !node || !has_tag(doc, node)) return nullptr;
    return span_text(doc, node_tag(doc, node));
}

const struct {
    const char *name;
    size_t len;
    plinx_core_tag tag;
} kCoreTags[] = {
    {"str", 3, PLINX_TAG_STR},   {"int", 3, PLINX_TAG_INT},   {"float", 5, PLINX_TAG_FLOAT},
    {"bool", 4, PLINX_TAG_BOOL}, {"null", 4, PLINX_TAG_NULL}, {"seq", 3, PLINX_TAG_SEQ},
    {"map", 3, PLINX_TAG_MAP},
};

/* Longest resolved text that can be a core tag. */
const size_t kLongestCoreTag = kCoreTagPrefixLen + 5;

} // namespace

namespace plinx_core {

resolved_tag resolve_tag(const plinx_doc *doc, const char *t, size_t n) {
    if (t[0] != '!') return whole(t, n, true);
    // For a verbatim tag "!<tag:x>" (n = 8), the suffix is "tag:x" with length 8 - 3 = 5, and it
    // is not decoded.
    if (n >= 3 && t[1] == '<' && t[n - 1] == '>') return whole(t + 2, n - 3, false);
    size_t handle = handle_length(t, n);
    resolved_tag r = {"", 0, t + handle, n - handle, true, true, false};
    // A handle declared by %TAG takes precedence, even "!!" and "!".
    if (directive_prefix(doc, t, handle, &r.prefix, &r.prefix_len)) return r;
    r.declared = false;
    // An undeclared "!!" falls back to the core prefix, so "!!int" becomes
    // "tag:yaml.org,2002:int".
    if (handle == 2) {
        r.prefix = kCoreTagPrefix;
        r.prefix_len = kCoreTagPrefixLen;
    } else if (handle == 1) {
        r.prefix = "!";
        r.prefix_len = 1;
    } else {
        return whole(t, n, true); /* a named handle nothing declares */
    }
    return r;
}

size_t write_resolved_tag(const resolved_tag &tag, char *out, size_t room) {
    size_t k = 0;
    // Every byte is counted but only stored while it fits in room. The return value is therefore
    // the full length, and a room of 0 just measures.
    auto put = [&](char c) {
        if (k < room) out[k] = c;
        k++;
    };
    for (size_t i = 0; i < tag.prefix_len; i++) put(tag.prefix[i]);
    const char *s = tag.suffix;
    size_t n = tag.suffix_len;
    for (size_t i = 0; i < n; i++) {
        if (tag.decode && percent_escape_at(s, n, i)) {
            // Two hex digits form one byte: "%21" gives 2 * 16 + 1 = 33.
            put((char)(digit_value((unsigned char)s[i + 1]) * 16 + digit_value((unsigned char)s[i + 2])));
            i += 2;
        } else {
            put(s[i]);
        }
    }
    return k;
}

plinx_core_tag core_tag_of(const plinx_doc *doc, const char *t, size_t n) {
    if (n == 0) return PLINX_TAG_NONE;
    if (n == 1 && t[0] == '!') return PLINX_TAG_NON_SPECIFIC;
    // The buffer only holds the longest core tag. Longer text is cut off and can never be a core
    // tag.
    char full[kLongestCoreTag];
    size_t len = write_resolved_tag(resolve_tag(doc, t, n), full, sizeof full);
    // A length beyond the buffer means the text was cut, so it cannot match.
    if (len > sizeof full) return PLINX_TAG_OTHER;
    // Text that is the bare prefix, or that lacks it, names no core type.
    if (len <= kCoreTagPrefixLen || memcmp(full, kCoreTagPrefix, kCoreTagPrefixLen) != 0)
        return PLINX_TAG_OTHER;
    for (const auto &c : kCoreTags)
        if (len - kCoreTagPrefixLen == c.len && memcmp(full + kCoreTagPrefixLen, c.name, c.len) == 0)
            return c.tag;
    return PLINX_TAG_OTHER;
}

} // namespace plinx_core

extern "C" {

plinx_core_tag plinx_tag_core(const plinx_doc *doc, const plinx_node *node) {
    if (!doc || !node || !has_tag(doc, node)) return PLINX_TAG_NONE;
    const char *t = node_tag_text(doc, node);
    // A tag whose span lies outside the text counts as some other tag, not as no tag.
    if (!t) return PLINX_TAG_OTHER;
    return core_tag_of(doc, t, node_tag(doc, node).len);
}

size_t plinx_tag_resolve(const plinx_doc *doc, const plinx_node *node, char *buf, size_t size) {
    const char *t = node_tag_text(doc, node);
    if (!t) return 0;
    if (!buf) size = 0;
    // One byte is kept back for the terminator. The full length is returned, so a result of size
    // or more shows the text was cut.
    size_t len = write_resolved_tag(resolve_tag(doc, t, node_tag(doc, node).len), buf, size ? size - 1 : 0);
    // The terminator goes after the written text, or into the last byte when the text was cut.
    if (size) buf[len < size ? len : size - 1] = '\0';
    return len;
}

char *plinx_tag_resolved(const plinx_doc *doc, const plinx_node *node, size_t *len) {
    const char *t = node_tag_text(doc, node);
    if (!t) return nullptr;
    resolved_tag r = resolve_tag(doc, t, node_tag(doc, node).len);
    // The first pass only measures. The second writes exactly n bytes into the allocation.
    size_t n = write_resolved_tag(r, nullptr, 0);
    char *text = (char *)malloc(n + 1);
    if (!text) return nullptr;
    write_resolved_tag(r, text, n);
    text[n] = '\0';
    if (len) *len = n;
    return text;
}

} // extern "C"

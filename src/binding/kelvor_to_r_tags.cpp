/*
 * The classes of tags as the conversion sees them: the core types, the
 * collections, and everything else (unsupported).
 */
#include "kelvor_to_r.h"

#include <cstring>

static const char kelvor_core_prefix[] = "tag:yaml.org,2002:";
#define KELVOR_CORE_PREFIX_LEN (sizeof(kelvor_core_prefix) - 1)
#define KELVOR_MAX_TAG_LEN 511u

/* A view of bytes; tags are classified without copying them. */
struct kelvor_bytes {
    const char *data;
    size_t len;
};

/* Byte i of the concatenation a + b. */
static char kelvor_joined_at(kelvor_bytes a, kelvor_bytes b, size_t i) {
    return i < a.len ? a.data[i] : b.data[i - a.len];
}

/* The class of the full tag a + b (prefix and suffix). */
static int kelvor_full_tag_class(kelvor_bytes a, kelvor_bytes b) {
    static const struct {
        const char *name;
        int tag_class;
    } core[] = {{"str", KELVOR_TAG_STR},     {"int", KELVOR_TAG_INT},
                {"float", KELVOR_TAG_FLOAT}, {"bool", KELVOR_TAG_BOOL},
                {"null", KELVOR_TAG_NULL},   {"seq", KELVOR_TAG_COLLECTION},
                {"map", KELVOR_TAG_COLLECTION}};
    size_t total = a.len + b.len;
    if (total > KELVOR_MAX_TAG_LEN || total <= KELVOR_CORE_PREFIX_LEN) return KELVOR_TAG_UNSUPPORTED;
    for (size_t i = 0; i < KELVOR_CORE_PREFIX_LEN; i++)
        if (kelvor_joined_at(a, b, i) != kelvor_core_prefix[i]) return KELVOR_TAG_UNSUPPORTED;
    size_t rest = total - KELVOR_CORE_PREFIX_LEN;
    for (size_t k = 0; k < sizeof(core) / sizeof(core[0]); k++) {
        if (strlen(core[k].name) != rest) continue;
        bool same = true;
        for (size_t i = 0; i < rest && same; i++)
            same = kelvor_joined_at(a, b, KELVOR_CORE_PREFIX_LEN + i) == core[k].name[i];
        if (same) return core[k].tag_class;
    }
    return KELVOR_TAG_UNSUPPORTED;
}

static bool kelvor_is_handle_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

/* The prefix a %TAG directive of the document gives the handle; false
 * when no directive names it. */
static bool kelvor_directive_prefix(const plinx_doc *doc, kelvor_bytes handle, kelvor_bytes *prefix) {
    if (!kelvor_has_text(doc)) return false;
    unsigned count = doc->tag_count < PLINX_MAX_TAG_DIRECTIVES ? doc->tag_count : PLINX_MAX_TAG_DIRECTIVES;
    for (unsigned i = 0; i < count; i++) {
        const plinx_tag_directive *d = &doc->tags[i];
        if (d->handle.len == handle.len && memcmp(kelvor_raw(doc, d->handle), handle.data, handle.len) == 0) {
            prefix->data = kelvor_raw(doc, d->prefix);
            prefix->len = d->prefix.len;
            return true;
        }
    }
    return false;
}

static int kelvor_tag_class(const plinx_doc *doc, const char *text, size_t len) {
    if (text == NULL || len == 0 || text[0] != '!') return KELVOR_TAG_UNSUPPORTED;
    if (len == 1) return KELVOR_TAG_STR;
    if (len != 2 && text[1] == '<' && text[len - 1] == '>') {
        kelvor_bytes full = {text + 2, len - 3};
        kelvor_bytes none = {"", 0};
        return kelvor_full_tag_class(full, none);
    }
    size_t run = 1;
    while (run < len && kelvor_is_handle_char(text[run])) run++;
    kelvor_bytes handle = {text, 1};
    kelvor_bytes suffix = {text + 1, len - 1};
    if (run < len && text[run] == '!') {
        handle.len = run + 1;
        suffix.data = text + run + 1;
        suffix.len = len - run - 1;
    }
    kelvor_bytes prefix = {"", 0};
    if (kelvor_directive_prefix(doc, handle, &prefix)) {
        if (prefix.len == 0) return KELVOR_TAG_UNSUPPORTED;
    } else if (handle.len == 1) {
        prefix.data = "!";
        prefix.len = 1;
    } else if (handle.len == 2) {
        prefix.data = kelvor_core_prefix;
        prefix.len = KELVOR_CORE_PREFIX_LEN;
    } else {
        return KELVOR_TAG_UNSUPPORTED;
    }
    return kelvor_full_tag_class(prefix, suffix);
}

int kelvor_node_tag_class(const plinx_doc *doc, const plinx_node *node) {
    return kelvor_tag_class(doc, kelvor_raw(doc, node->tag), node->tag.len);
}

void kelvor_stop_unsupported_tag(const plinx_doc *doc, const plinx_node *node,
                                        kelvor_convert_opts *options) {
    const plinx_span *at = node->tag.line != 0 ? &node->tag : &node->value;
    int shown = node->tag.len > 1024 ? 1024 : (int)node->tag.len;
    kelvor_stopf_at("unsupported_tag", options->path, at,
                    "Unsupported YAML tag '%.*s' at line %u, column %u.", shown,
                    kelvor_raw(doc, node->tag), at->line, at->column);
}

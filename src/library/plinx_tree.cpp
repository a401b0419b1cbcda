/*
 * Tree operations: deep copy, merge of mappings, alias expansion and the
 * sorting of mapping pairs by key.
 *
 * Every walk here keeps its pending work on the heap, so a tree nested a
 * hundred thousand levels deep costs memory, not machine stack. Trees of
 * built documents may share nodes and even contain themselves; the walks
 * remember what they entered so that they end on such trees too.
 */
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "plinx.h"
#include "plinx_doc_internal.h"
#include "plinx_internal.h"
#include "plinx_ptr_table.h"

using plinx_internal::ptr_set;
using plinx_internal::ptr_table;

namespace {

/* ---------------------------------------------------------- node access */

bool is_collection(const plinx_node *node) {
    return node && (node->type == PLINX_NODE_SEQ || node->type == PLINX_NODE_MAP);
}

size_t child_slots(const plinx_node *node) {
    return (size_t)node->count * (node->type == PLINX_NODE_MAP ? 2 : 1);
}

/* The span's bytes, or null when it does not lie inside the text. */
template <typename Span>
const char *span_bytes(const plinx_doc *doc, const Span &span) {
    return plinx_core::span_text(doc, span);
}

std::string_view span_view(const plinx_doc *doc, const plinx_span &span) {
    const char *bytes = span_bytes(doc, span);
    return bytes ? std::string_view(bytes, span.len) : std::string_view();
}

/* Keys that stand for null: a null node, or no node at all. */
bool is_null_key(const plinx_node *key) { return !key || key->type == PLINX_NODE_NULL || key->type == 0; }

/* ------------------------------------------------------ text transfer */

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

/* Length of the handle a shorthand tag starts with: "!!", "!name!" or "!". */
size_t tag_handle_len(const char *s, size_t n) {
    if (n >= 2 && s[1] == '!') return 2;
    for (size_t i = 1; i < n; i++)
        if (s[i] == '!') return i + 1;
    return 1;
}

/* A tag in a form that means the same without the source's %TAG
 * directives: a handle that a directive declares is expanded into a
 * verbatim tag (suffix %XX escapes decoded, as the reader resolves them);
 * any other tag is kept as written. */
bool tag_without_directives(const plinx_doc *src, std::string_view tag, std::string *out) {
    if (tag.size() < 2 || tag[0] != '!' || tag[1] == '<') return false;
    size_t hlen = tag_handle_len(tag.data(), tag.size());
    uint32_t count = src->tag_count < PLINX_MAX_TAG_DIRECTIVES ? src->tag_count : PLINX_MAX_TAG_DIRECTIVES;
    for (uint32_t i = 0; i < count; i++) {
        if (span_view(src, src->tags[i].handle) != tag.substr(0, hlen)) continue;
        std::string_view prefix = span_view(src, src->tags[i].prefix);
        out->assign("!<");
        out->append(prefix.data(), prefix.size());
        for (size_t k = hlen; k < tag.size(); k++) {
            if (tag[k] == '%' && k + 2 < tag.size() && hex_digit(tag[k + 1]) >= 0 &&
                hex_digit(tag[k + 2]) >= 0) {
                out->push_back((char)(hex_digit(tag[k + 1]) * 16 + hex_digit(tag[k + 2])));
                k += 2;
            } else {
                out->push_back(tag[k]);
            }
        }
        out->push_back('>');
        return true;
    }
    return false;
}

/* Appends bytes to dst and points the span at them, keeping its position
 * fields. */
bool append_span(plinx_doc *dst, plinx_span *span, const char *bytes, size_t len) {
    if (len > UINT32_MAX) return false;
    uint32_t at;
    if (!plinx_doc_append(dst, bytes, (uint32_t)len, &at)) return false;
    span->offset = at;
    span->len = (uint32_t)len;
    return true;
}

/* A span of another document moved into dst's text as it is. */
bool transfer_raw(plinx_doc *dst, const plinx_doc *src, plinx_span *span) {
    if (span->len == 0) {
        memset(span, 0, sizeof *span);
        return true;
    }
    const char *bytes = span_bytes(src, *span);
    return bytes && append_span(dst, span, bytes, span->len);
}

/* A scalar's value moved from a parsed document: its decoded text, so
 * that the copy reads as the same value in a document whose text is
 * taken as it stands. The block layout described the source form and no
 * longer applies. */
bool transfer_decoded_value(plinx_doc *dst, const plinx_doc *src, const plinx_node *from,
                            plinx_span *value, plinx_block_layout *layout) {
    *layout = plinx_block_layout{};
    size_t len = 0;
    char *text = plinx_scalar_strn(src, from, &len);
    if (!text) return false;
    bool ok = len == 0 ? (memset(value, 0, sizeof *value), true) : append_span(dst, value, text, len);
    free(text);
    return ok;
}

bool transfer_tag(plinx_doc *dst, const plinx_doc *src, plinx_span *span) {
    std::string expanded;
    const char *bytes = span->len ? span_bytes(src, *span) : nullptr;
    if (bytes && tag_without_directives(src, std::string_view(bytes, span->len), &expanded))
        return append_span(dst, span, expanded.data(), expanded.size());
    return transfer_raw(dst, src, span);
}

/* ----------------------------------------------------------- deep copy */

/* Copies a subtree into a document. Each source node is copied once: a
 * node met again (shared, or a tree that holds itself) gets the same
 * copy, so the copy has the source's shape. Aliases whose target was
 * copied point at that copy. An alias whose target lies outside the
 * subtree keeps its target inside one document; between documents that
 * target would belong to the other document, so the alias is copied as
 * its target instead (the first time; later aliases of it refer to that
 * copy), and the copy reads as the same value. */
/* What a copy takes over from its source node besides type and style. */
struct node_props {
    plinx_span value;
    plinx_span tag;
    plinx_span anchor;
    plinx_block_layout layout;
};

class copier {
  public:
    copier(plinx_doc *dst, const plinx_doc *src, uint64_t *budget)
        : dst_(dst), src_(src), cross_(dst != src), budget_(budget) {}

    plinx_node *copy(const plinx_node *root) {
        /* a lone scalar or null needs none of the bookkeeping below */
        if (!is_collection(root) && root->type != PLINX_NODE_ALIAS) return shallow_copy(root);
        if (cross_) collect_subtree(root);
        plinx_node *top = copy_slot(root);
        if (!top) return nullptr;
        while (!frames_.empty()) {
            frame &f = frames_.back();
            if (f.next == child_slots(f.from)) {
                frames_.pop_back();
                continue;
            }
            size_t i = f.next++;
            const plinx_node *child = f.from->children[i];
            plinx_node *to = f.to; /* copy_slot may push and move the frames */
            plinx_node *made = child ? copy_slot(child) : nullptr;
            if (child && !made) return nullptr;
            to->children[i] = made;
        }
        retarget_aliases();
        return top;
    }

  private:
    struct frame {
        const plinx_node *from;
        plinx_node *to;
        size_t next;
    };

    plinx_doc *dst_;
    const plinx_doc *src_;
    bool cross_;
    uint64_t *budget_;
    ptr_table<plinx_node *> copies_;
    ptr_set subtree_;
    std::vector<frame> frames_;
    std::vector<std::pair<plinx_node *, const plinx_node *>> aliases_;

    /* The source nodes of the subtree, aliases not followed. */
    void collect_subtree(const plinx_node *root) {
        std::vector<const plinx_node *> pending{root};
        while (!pending.empty()) {
            const plinx_node *node = pending.back();
            pending.pop_back();
            if (!node || !subtree_.insert(node) || !is_collection(node) || !node->children) continue;
            for (size_t i = child_slots(node); i > 0; i--) pending.push_back(node->children[i - 1]);
        }
    }

    /* The node an alias is copied as: itself, or (between documents) the
     * target it stands for when that lies outside the subtree. */
    const plinx_node *stand_in(const plinx_node *node) {
        uint64_t hops = 0;
        while (cross_ && node->type == PLINX_NODE_ALIAS && node->target &&
               !subtree_.contains(node->target) && !copies_.contains(node->target)) {
            node = node->target;
            /* a ring of aliases outside the subtree stands for nothing */
            if (++hops > src_->node_count) return nullptr;
        }
        return node;
    }

    plinx_node *copy_slot(const plinx_node *node) {
        node = stand_in(node);
        if (!node) return nullptr;
        if (plinx_node **done = copies_.find(node)) return *done;
        plinx_node *made = shallow_copy(node);
        if (!made) return nullptr;
        copies_.insert(node, made);
        if (made->type == PLINX_NODE_ALIAS) aliases_.emplace_back(made, node->target);
        if (is_collection(node) && node->count) {
            frames_.push_back(frame{node, made, 0});
        }
        return made;
    }

    plinx_node *shallow_copy(const plinx_node *from) {
        if (budget_) {
            if (*budget_ == 0) return nullptr;
            --*budget_;
        }
        plinx_node *to = plinx_pool_alloc(dst_);
        if (!to) return nullptr;
        to->type = from->type;
        to->style = from->style;
        if (from->type == PLINX_NODE_SCALAR) to->empty_before_close = from->empty_before_close;
        node_props props = {plinx_node_span(src_, from), plinx_node_tag(src_, from),
                            plinx_node_anchor(src_, from), plinx_node_block_layout(src_, from)};
        if (cross_ && !transfer_spans(from, &props)) return nullptr;
        if (!plinx_node_set_span(dst_, to, props.value) || !plinx_node_set_tag(dst_, to, props.tag) ||
            !plinx_node_set_anchor(dst_, to, props.anchor) ||
            !plinx_node_set_block_layout(dst_, to, props.layout))
            return nullptr;
        if (is_collection(from) && from->count) {
            to->children = (plinx_node **)calloc(child_slots(from), sizeof(plinx_node *));
            if (!to->children) {
                to->type = PLINX_NODE_NULL; /* no array for the pool to free */
                return nullptr;
            }
            to->count = from->count;
            to->capacity = from->count;
        }
        return to;
    }

    bool transfer_spans(const plinx_node *from, node_props *props) {
        bool decoded = from->type == PLINX_NODE_SCALAR && src_->mode == PLINX_DOC_PARSED;
        bool ok = decoded ? transfer_decoded_value(dst_, src_, from, &props->value, &props->layout)
                          : transfer_raw(dst_, src_, &props->value);
        return ok && transfer_tag(dst_, src_, &props->tag) && transfer_raw(dst_, src_, &props->anchor);
    }

    void retarget_aliases() {
        for (auto &entry : aliases_) {
            const plinx_node *target = entry.second;
            plinx_node **copied = target ? copies_.find(target) : nullptr;
            if (copied)
                entry.first->target = *copied;
            else if (!cross_)
                entry.first->target = const_cast<plinx_node *>(target);
            else
                entry.first->target = nullptr; /* its name was never defined */
        }
    }
};

} // namespace

namespace {

/* Nodes one expansion of aliases may add, unless the caller sets its own. */
const uint64_t default_alias_budget = PLINX_RESOLVE_MAX_NODES;

plinx_node *copy_subtree(plinx_doc *dst, const plinx_doc *src, const plinx_node *node, uint64_t *budget) {
    try {
        copier c(dst, src, budget);
        return c.copy(node);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

/* The nodes of a subtree, aliases not followed. */
void collect_nodes(const plinx_node *root, ptr_set *into) {
    std::vector<const plinx_node *> pending{root};
    while (!pending.empty()) {
        const plinx_node *node = pending.back();
        pending.pop_back();
        if (!node || !into->insert(node) || !is_collection(node) || !node->children) continue;
        for (size_t i = child_slots(node); i > 0; i--) pending.push_back(node->children[i - 1]);
    }
}

/* Whether the two subtrees share a node: one holds the other, or they are
 * one. A merge between them would read what it is writing. */
bool subtrees_overlap(const plinx_node *a, const plinx_node *b) {
    ptr_set in_a;
    collect_nodes(a, &in_a);
    ptr_set seen;
    std::vector<const plinx_node *> pending{b};
    while (!pending.empty()) {
        const plinx_node *node = pending.back();
        pending.pop_back();
        if (!node) continue;
        if (in_a.contains(node)) return true;
        if (!seen.insert(node) || !is_collection(node) || !node->children) continue;
        for (size_t i = child_slots(node); i > 0; i--) pending.push_back(node->children[i - 1]);
    }
    return false;
}

bool keys_match(const plinx_doc *doc, const plinx_node *a, const plinx_node *b) {
    if (is_null_key(a) || is_null_key(b)) return is_null_key(a) && is_null_key(b);
    if (a->type != PLINX_NODE_SCALAR || b->type != PLINX_NODE_SCALAR || a->value.len != b->value.len) return false;
    const char *x = span_bytes(doc, a->value), *y = span_bytes(doc, b->value);
    return x && y && memcmp(x, y, a->value.len) == 0;
}

/* The keys of one destination mapping, so that each source key is found
 * in constant time. A small mapping is simply scanned; a larger one gets
 * a hash index the first time it is searched. Indexed keys are copies of
 * their bytes: the index must not depend on where the text lives. */
class key_index {
  public:
    key_index(const plinx_doc *doc, const plinx_node *map) : doc_(doc), map_(map) {}

    /* The first pair whose key matches, or -1. Scalars match by their
     * bytes, null keys match null keys, other keys never match. */
    int64_t find(const plinx_node *key) {
        if (map_->count <= scan_limit && !indexed_) {
            for (uint32_t i = 0; i < map_->count; i++)
                if (keys_match(doc_, map_->children[2 * (size_t)i], key)) return i;
            return -1;
        }
        if (!indexed_) build();
        if (is_null_key(key)) return null_pair_;
        if (key->type != PLINX_NODE_SCALAR) return -1;
        const char *bytes = span_bytes(doc_, key->value);
        if (!bytes) return -1;
        auto found = first_.find(std::string(bytes, key->value.len));
        return found == first_.end() ? -1 : (int64_t)found->second;
    }

    /* Records a pair appended to the mapping. */
    void add(const plinx_node *key, uint32_t pair) {
        if (!indexed_) return; /* a scan sees it, or build() will */
        if (is_null_key(key)) {
            if (null_pair_ < 0) null_pair_ = pair;
            return;
        }
        if (key->type != PLINX_NODE_SCALAR) return;
        const char *bytes = span_bytes(doc_, key->value);
        if (bytes) first_.emplace(std::string(bytes, key->value.len), pair);
    }

  private:
    static const uint32_t scan_limit = 8;
    const plinx_doc *doc_;
    const plinx_node *map_;
    bool indexed_ = false;
    std::unordered_map<std::string, uint32_t> first_;
    int64_t null_pair_ = -1;

    void build() {
        indexed_ = true;
        first_.reserve(map_->count);
        for (uint32_t i = 0; i < map_->count; i++) add(map_->children[2 * (size_t)i], i);
    }
};

struct merge_frame {
    plinx_node *dst;
    const plinx_node *src;
    uint32_t next;
    key_index keys;
};

/* A copy inside the document, or null for a null slot (nothing to copy). */
bool copy_inside(plinx_doc *doc, const plinx_node *node, plinx_node **out) {
    *out = node ? copy_subtree(doc, doc, node, nullptr) : nullptr;
    return !node || *out;
}

bool merge_pair(plinx_doc *doc, std::vector<merge_frame> *frames) {
    merge_frame &f = frames->back();
    const plinx_node *k = f.src->children[2 * (size_t)f.next];
    const plinx_node *v = f.src->children[2 * (size_t)f.next + 1];
    f.next++;
    int64_t at = f.keys.find(k);
    if (at >= 0) {
        plinx_node **slot = &f.dst->children[2 * (size_t)at + 1];
        if (*slot && v && (*slot)->type == PLINX_NODE_MAP && v->type == PLINX_NODE_MAP) {
            plinx_node *into = *slot;
            frames->push_back(merge_frame{into, v, 0, key_index(doc, into)});
            return true;
        }
        plinx_node *copy;
        if (!copy_inside(doc, v, &copy)) return false;
        *slot = copy;
        return true;
    }
    plinx_node *key_copy, *value_copy;
    if (!copy_inside(doc, k, &key_copy) || !copy_inside(doc, v, &value_copy)) return false;
    if (!plinx_internal::reserve_one_more_entry(f.dst)) return false;
    uint32_t pair = f.dst->count++;
    f.dst->children[2 * (size_t)pair] = key_copy;
    f.dst->children[2 * (size_t)pair + 1] = value_copy;
    f.keys.add(key_copy, pair);
    return true;
}

bool merge_maps(plinx_doc *doc, plinx_node *dst, const plinx_node *src) {
    /* Merging from a mapping that holds the destination, or is held by
     * it, would change the source while reading it: merge from a copy of
     * the source as it was. */
    if (subtrees_overlap(src, dst)) {
        src = copy_subtree(doc, doc, src, nullptr);
        if (!src) return false;
    }
    std::vector<merge_frame> frames;
    frames.push_back(merge_frame{dst, src, 0, key_index(doc, dst)});
    while (!frames.empty()) {
        if (frames.back().next == frames.back().src->count) {
            frames.pop_back();
            continue;
        }
        if (!merge_pair(doc, &frames)) return false;
    }
    return true;
}

/* ------------------------------------------------------- alias expansion */

/* What a walk knows of a collection: on the current path, or walked. */
enum walk_state : unsigned char { on_path = 1, walked = 2 };

/* The node an alias finally stands for, through aliases of aliases; null
 * for a missing target or a ring of aliases. */
const plinx_node *final_target(const plinx_doc *doc, const plinx_node *alias) {
    const plinx_node *t = alias->target;
    uint64_t hops = 0;
    while (t && t->type == PLINX_NODE_ALIAS) {
        t = t->target;
        if (++hops > doc->node_count) return nullptr;
    }
    return t;
}

class alias_expander {
  public:
    alias_expander(plinx_doc *doc, uint64_t budget) : doc_(doc), budget_(budget) {}

    bool run() {
        if (!expand(&doc_->root)) return false;
        enter(doc_->root);
        while (!frames_.empty()) {
            frame &f = frames_.back();
            if (f.next == child_slots(f.node)) {
                state_.set(f.node, walked);
                frames_.pop_back();
                continue;
            }
            plinx_node **slot = &f.node->children[f.next++];
            if (!expand(slot)) return false;
            enter(*slot);
        }
        return true;
    }

  private:
    struct frame {
        plinx_node *node;
        size_t next;
    };

    plinx_doc *doc_;
    uint64_t budget_;
    ptr_table<unsigned char> state_;
    std::vector<frame> frames_;

    /* A collection is walked once: met again (shared, or holding itself)
     * it has no alias left to expand. */
    void enter(plinx_node *node) {
        if (!is_collection(node) || !node->count || state_.contains(node)) return;
        state_.insert(node, on_path);
        frames_.push_back(frame{node, 0});
    }

    /* Replaces an alias in its slot by a copy of its target. A target on
     * the current path holds the alias itself: its expansion would never
     * end. */
    bool expand(plinx_node **slot) {
        plinx_node *node = *slot;
        if (!node || node->type != PLINX_NODE_ALIAS) return true;
        const plinx_node *target = final_target(doc_, node);
        if (!target) return false;
        unsigned char *state = state_.find(target);
        if (state && *state == on_path) return false;
        plinx_node *copy = copy_subtree(doc_, doc_, target, &budget_);
        if (!copy) return false;
        *slot = copy;
        return true;
    }
};

/* ---------------------------------------------------------------- sorting */

struct pair_ref {
    plinx_node *key;
    plinx_node *value;
};

/* Stable bottom-up merge sort. The comparator is called with the earlier
 * key first; only an answer above zero moves the later pair in front, so
 * equal keys keep their order, and an inconsistent comparator gives some
 * order but never a fault. */
void merge_sort_pairs(const plinx_doc *doc, pair_ref *a, pair_ref *buf, size_t n, plinx_key_cmp_fn cmp) {
    pair_ref *from = a, *to = buf;
    for (size_t width = 1; width < n; width *= 2) {
        for (size_t lo = 0; lo < n; lo += 2 * width) {
            size_t mid = std::min(lo + width, n), hi = std::min(lo + 2 * width, n);
            size_t i = lo, j = mid, k = lo;
            while (i < mid && j < hi) to[k++] = cmp(doc, from[i].key, from[j].key) > 0 ? from[j++] : from[i++];
            while (i < mid) to[k++] = from[i++];
            while (j < hi) to[k++] = from[j++];
        }
        std::swap(from, to);
    }
    if (from != a) memcpy(a, from, n * sizeof *a);
}

bool sort_pairs(const plinx_doc *doc, plinx_node *map, plinx_key_cmp_fn cmp) {
    if (!map || map->type != PLINX_NODE_MAP || map->count < 2) return true;
    size_t n = map->count;
    pair_ref *pairs = (pair_ref *)malloc(2 * n * sizeof(pair_ref));
    if (!pairs) return false;
    for (size_t i = 0; i < n; i++) pairs[i] = pair_ref{map->children[2 * i], map->children[2 * i + 1]};
    merge_sort_pairs(doc, pairs, pairs + n, n, cmp);
    for (size_t i = 0; i < n; i++) {
        map->children[2 * i] = pairs[i].key;
        map->children[2 * i + 1] = pairs[i].value;
    }
    free(pairs);
    return true;
}

int compare_unsigned(uint64_t a, uint64_t b) { return a < b ? -1 : a > b ? 1 : 0; }

int default_key_cmp(const plinx_doc *doc, const plinx_node *a, const plinx_node *b) {
    if (!a || !b) return (a ? 1 : 0) - (b ? 1 : 0);
    if (a->type != b->type) return compare_unsigned(a->type, b->type);
    if (a->type != PLINX_NODE_SCALAR) return compare_unsigned(a->value.offset, b->value.offset);
    const char *x = span_bytes(doc, a->value), *y = span_bytes(doc, b->value);
    if (!x || !y) return 0;
    size_t common = std::min(a->value.len, b->value.len);
    int c = common ? memcmp(x, y, common) : 0;
    if (c) return c < 0 ? -1 : 1;
    return compare_unsigned(a->value.len, b->value.len);
}

bool sort_recursive(const plinx_doc *doc, plinx_node *root, plinx_key_cmp_fn cmp) {
    std::vector<plinx_node *> pending{root};
    ptr_set entered;
    while (!pending.empty()) {
        plinx_node *node = pending.back();
        pending.pop_back();
        if (!is_collection(node) || !entered.insert(node)) continue;
        if (node->type == PLINX_NODE_MAP && !sort_pairs(doc, node, cmp)) return false;
        bool map = node->type == PLINX_NODE_MAP;
        /* values only: keys that are collections keep their order */
        for (size_t i = node->count; i > 0; i--) pending.push_back(node->children[map ? 2 * i - 1 : i - 1]);
    }
    return true;
}

} // namespace

extern "C" {

plinx_node *plinx_node_copy(plinx_doc *dst, const plinx_doc *src, const plinx_node *node) {
    if (!dst || !node) return nullptr;
    return copy_subtree(dst, src ? src : dst, node, nullptr);
}

bool plinx_map_merge(plinx_doc *doc, plinx_node *dst, const plinx_node *src) {
    if (!doc || !dst || dst->type != PLINX_NODE_MAP || !src || src->type != PLINX_NODE_MAP) return false;
    if (src->count == 0) return true;
    try {
        return merge_maps(doc, dst, src);
    } catch (const std::bad_alloc &) {
        return false;
    }
}

bool plinx_resolve_aliases_limit(plinx_doc *doc, uint64_t max_nodes) {
    if (!doc) return false;
    if (!doc->root) return true;
    try {
        alias_expander expander(doc, max_nodes);
        return expander.run();
    } catch (const std::bad_alloc &) {
        return false;
    }
}

bool plinx_resolve_aliases(plinx_doc *doc) { return plinx_resolve_aliases_limit(doc, default_alias_budget); }

int plinx_default_key_cmp(const plinx_doc *doc, const plinx_node *a, const plinx_node *b) {
    return default_key_cmp(doc, a, b);
}

bool plinx_map_sort(plinx_doc *doc, plinx_node *map, plinx_key_cmp_fn cmp) {
    return sort_pairs(doc, map, cmp ? cmp : default_key_cmp);
}

bool plinx_map_sort_recursive(plinx_doc *doc, plinx_node *node, plinx_key_cmp_fn cmp) {
    if (!node) return true;
    try {
        return sort_recursive(doc, node, cmp ? cmp : default_key_cmp);
    } catch (const std::bad_alloc &) {
        return false;
    }
}

} // extern "C"

// Duplicate mapping keys. The reader keeps every pair of a mapping, so the
// check walks each document (with a heap stack: nesting depth costs no
// machine stack) and compares the keys of every mapping by their decoded
// text: "a", 'a' and a are one key, as they are one name in R. Null keys
// (~, null, an empty key) are equal to each other and to no text. Keys
// that are collections are not compared.
#include "cli.h"

#include <cstdio>
#include <cstdlib>
#include <unordered_map>

namespace plinx_cli {

namespace {

// Mappings up to this size are compared pair by pair; larger ones through
// a hash table, so that a mapping of many keys costs linear time.
constexpr uint32_t kFewKeys = 16;
// Longest key text shown in a message, in bytes.
constexpr size_t kShownKey = 60;

struct Key {
    enum Kind { None, Null, Text } kind = None; // None: not compared
    std::string text;
    plinx_span at = {}; // where the key is written
};

plinx_span node_pos(const plinx_doc *doc, const plinx_node *n) {
    return n->type == PLINX_NODE_ALIAS ? plinx_node_anchor(doc, n) : plinx_node_span(doc, n);
}

// Where to show a key: where it is written; an empty key (? alone, or a
// line that starts with ":") has no text of its own, so its value's place
// stands for it, or the mapping's.
plinx_span key_pos(const plinx_doc *doc, const plinx_node *map, uint32_t pair) {
    const plinx_node *key = map->children[2 * pair];
    const plinx_node *value = map->children[2 * pair + 1];
    plinx_span at = node_pos(doc, key);
    if (at.line != 0) return at;
    if (value && (at = node_pos(doc, value)).line != 0) return at;
    return plinx_node_span(doc, map);
}

// False only when memory ran out decoding the key.
bool key_of(const plinx_doc *doc, const plinx_node *written, Key &key) {
    const plinx_node *n = written;
    if (n->type == PLINX_NODE_ALIAS) n = n->target;
    if (!n) return true;
    if (n->type == PLINX_NODE_NULL) {
        key.kind = Key::Null;
    } else if (n->type == PLINX_NODE_SCALAR) {
        size_t len = 0;
        char *s = plinx_scalar_strn(doc, n, &len);
        if (!s) return false;
        key.kind = Key::Text;
        key.text.assign(s, len);
        std::free(s);
    }
    return true;
}

bool same(const Key &a, const Key &b) { return a.kind != Key::None && a.kind == b.kind && a.text == b.text; }

struct Found {
    const Key *first = nullptr;
    const Key *second = nullptr;
};

// The first key of `keys` that repeats an earlier one.
Found first_repeat(const std::vector<Key> &keys) {
    if (keys.size() <= kFewKeys) {
        for (size_t i = 1; i < keys.size(); ++i)
            for (size_t j = 0; j < i; ++j)
                if (same(keys[i], keys[j])) return {&keys[j], &keys[i]};
        return {};
    }
    std::unordered_map<std::string, size_t> seen;
    const Key *null_key = nullptr;
    for (const Key &k : keys) {
        if (k.kind == Key::Null) {
            if (null_key) return {null_key, &k};
            null_key = &k;
        } else if (k.kind == Key::Text) {
            auto ins = seen.emplace(k.text, static_cast<size_t>(&k - keys.data()));
            if (!ins.second) return {&keys[ins.first->second], &k};
        }
    }
    return {};
}

bool before(const plinx_span &a, const plinx_span &b) {
    return a.line < b.line || (a.line == b.line && a.column < b.column);
}

std::string shown(const Key &k) {
    if (k.kind == Key::Null) return "null";
    std::string s = "\"";
    size_t n = k.text.size();
    bool cut = n > kShownKey;
    if (cut) {
        n = kShownKey;
        // never cut a UTF-8 sequence in two
        while (n > 0 && (static_cast<unsigned char>(k.text[n]) & 0xC0) == 0x80) --n;
    }
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(k.text[i]);
        if (c == '"' || c == '\\') {
            s += '\\';
            s += static_cast<char>(c);
        } else if (c == '\n') {
            s += "\\n";
        } else if (c < 0x20 || c == 0x7F) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\x%02X", c);
            s += esc;
        } else {
            s += static_cast<char>(c);
        }
    }
    return s + (cut ? "...\"" : "\"");
}

// The duplicate of one document whose second occurrence comes first.
// False when memory ran out (failure says so).
bool document_duplicate(const plinx_doc *doc, bool &found, Failure &failure) {
    std::vector<const plinx_node *> stack;
    if (doc->root) stack.push_back(doc->root);
    std::vector<Key> keys;
    plinx_span best{};
    while (!stack.empty()) {
        const plinx_node *n = stack.back();
        stack.pop_back();
        if (n->type != PLINX_NODE_SEQ && n->type != PLINX_NODE_MAP) continue;
        uint32_t slots = n->type == PLINX_NODE_MAP ? 2 * n->count : n->count;
        for (uint32_t i = slots; i-- > 0;)
            if (n->children[i]) stack.push_back(n->children[i]);
        if (n->type != PLINX_NODE_MAP || n->count < 2) continue;
        keys.assign(n->count, Key());
        for (uint32_t i = 0; i < n->count; ++i) {
            const plinx_node *k = n->children[2 * i];
            if (!k) continue;
            keys[i].at = key_pos(doc, n, i);
            if (!key_of(doc, k, keys[i])) {
                failure = Failure();
                failure.message = "out of memory while comparing keys";
                return false;
            }
        }
        Found f = first_repeat(keys);
        if (!f.second) continue;
        const plinx_span &at = f.second->at;
        if (found && !before(at, best)) continue;
        found = true;
        best = at;
        failure.line = at.line;
        failure.column = at.column;
        failure.message = "duplicate key " + shown(*f.second) + " (first at line " +
                          std::to_string(f.first->at.line) + ", column " + std::to_string(f.first->at.column) +
                          ")";
    }
    return true;
}

} // namespace

bool find_duplicate_key(const plinx_stream &stream, Failure &failure) {
    for (uint32_t d = 0; d < stream.count; ++d) {
        bool found = false;
        if (!document_duplicate(stream.docs[d], found, failure)) return true;
        if (found) return true;
    }
    return false;
}

} // namespace plinx_cli

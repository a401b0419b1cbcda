/*
 * Tests path-based editing of documents: inserting, deleting and appending at a path, the
 * formatted forms plinx_insertf and plinx_appendf, and comparing a scalar with a C string. Built
 * copies a parsed document's root into a document in built mode, where edits may create keys,
 * sequences and nested maps. Parsed documents only allow replacing and removing. render writes the
 * root as one line of flow YAML, so each table case can state its whole expected document. A
 * failed edit must leave that rendering unchanged.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>

#include "plinx.h"
#include "test_support.h"

namespace {

using plinx_test::Parsed;

/* A built document holding a copy of the YAML text's document ("" for
 * a document without root). */
struct Built {
    // The document exists before the constructor body runs, so the root can be copied into it.
    // Switching it to built mode is what lets edits add keys.
    plinx_doc *doc = plinx_doc_new();
    explicit Built(const std::string &yaml = "") {
        doc->mode = PLINX_DOC_BUILT;
        if (yaml.empty()) return;
        plinx_doc *parsed = plinx_parse(yaml.data(), yaml.size(), nullptr, nullptr);
        // The root is copied into doc so the parsed document can be freed at once. When parsing
        // fails or the text is empty, the root stays null and render shows "<no root>".
        if (parsed) doc->root = plinx_node_copy(doc, parsed, parsed->root);
        plinx_free(parsed);
    }
    ~Built() { plinx_free(doc); }
    Built(const Built &) = delete;
    Built &operator=(const Built &) = delete;
};

// Emits in flow style with indent 2, so a whole document fits on one line; "<unwritable>" marks a
// failed emit.
std::string render(const plinx_doc *doc) {
    if (!doc->root) return "<no root>";
    plinx_emit_options options = {};
    options.indent = 2;
    options.flow_style = PLINX_EMIT_FLOW;
    size_t len = 0;
    char *text = plinx_emit_node(doc, doc->root, &options, &len);
    std::string out = text ? std::string(text, len) : "<unwritable>";
    free(text);
    return out;
}

// One edit case: the YAML to start from, the path, whether the call should succeed, and the flow
// rendering afterwards. On failure the rendering must equal the input.
struct EditCase {
    const char *yaml;
    const char *path;
    bool done;
    const char *after;
};

// Shared input for the sequence-index cases: a mapping holding the two-item list [x, y].
const char *const kItems = "{items: [x, y]}";

} // namespace

TEST(Edit, InsertSetsKeysAndItems) {
    // Index rules on [x, y]: 2, which equals the count, appends, while 3 fails; -1 names the last
    // item and -3 fails. Missing steps are created as maps, or as a sequence for "[0]". Quoted
    // segments may hold "/", and '' stands for one quote. Writing through the alias *x changes the
    // anchored mapping, so both keys show z.
    const EditCase cases[] = {
        {"", "/a/b/c", true, "{a: {b: {c: z}}}"},
        {"{a: 1}", "a", true, "{a: z}"},
        {"{a: 1}", "/", true, "z"},
        {"{a: 1}", "a/b", false, "{a: 1}"}, /* the parent must begin with "/" */
        {"{a: 1}", "/a/", false, "{a: 1}"},
        {"{a: 1}", "/a/b", false, "{a: 1}"}, /* a scalar holds nothing */
        {kItems, "/items/1", true, "{items: [x, z]}"},
        {kItems, "/items/2", true, "{items: [x, y, z]}"},
        {kItems, "/items/-1", true, "{items: [x, z]}"},
        {kItems, "/items/-2", true, "{items: [z, y]}"},
        {kItems, "/items/3", false, kItems},
        {kItems, "/items/-3", false, kItems},
        {kItems, "/items[1]", true, "{items: [x, z]}"},
        {kItems, "/items[2]", true, "{items: [x, y, z]}"},
        {kItems, "/items[3]", false, kItems},
        {kItems, "/items/1abc", false, kItems}, /* an index is all digits */
        {kItems, "/items/0x1", false, kItems},
        {kItems, "/items/1e3", false, kItems},
        {kItems, "/items/+1", false, kItems},
        {kItems, "/items[a]", false, kItems},
        {kItems, "/items[1", false, kItems},
        {kItems, "/items/\"1\"", false, kItems},
        {"{items: [{name: a}]}", "/items[0]/name", true, "{items: [{name: z}]}"},
        {"{items: [{name: a}]}", "/items/0/name", true, "{items: [{name: z}]}"},
        {"{m: [[1, 2]]}", "/m[0][-1]", true, "{m: [[1, z]]}"},
        {"{a: 1}", "/list[0]", true, "{a: 1, list: [z]}"},
        {"{a: 1}", "/\"x/y\"/c", true, "{a: 1, x/y: {c: z}}"},
        {"{a: 1}", "/'it''s'", true, "{a: 1, it's: z}"},
        {"{a: 1}", "/\"a", false, "{a: 1}"},
        {"{\"a\\x62\": 1}", "/ab", true, "{\"ab\": z}"},
        {"{a: &x {k: 1}, b: *x}", "/b/k", true, "{a: &x {k: z}, b: *x}"},
    };
    // Every case gets a fresh document, and z is created inside it, so no edit carries over to the
    // next case.
    for (const EditCase &c : cases) {
        Built b(c.yaml);
        plinx_node *z = plinx_new_cstr(b.doc, "z");
        EXPECT_EQ(plinx_insert_at(b.doc, c.path, z), c.done) << c.yaml << " at " << c.path;
        EXPECT_EQ(render(b.doc), c.after) << c.yaml << " at " << c.path;
    }
}

TEST(Edit, InsertIntoAParsedDocumentReplacesOnly) {
    Parsed p("{a: 1, b: 2}");
    plinx_node *two = plinx_path(p.doc, "b");
    // In a parsed document an existing value can be replaced by another node of the same document,
    // and the path then returns that same node.
    EXPECT_TRUE(plinx_insert_at(p.doc, "/a", two));
    EXPECT_EQ(plinx_path(p.doc, "a"), two);
    EXPECT_FALSE(plinx_insert_at(p.doc, "/c", two)); /* its key text cannot be added */
    EXPECT_FALSE(plinx_insert_at(nullptr, "/a", two));
    EXPECT_FALSE(plinx_insert_at(p.doc, nullptr, two));
    EXPECT_FALSE(plinx_insert_at(p.doc, "/a", nullptr));
    EXPECT_FALSE(plinx_insert_at(p.doc, "", two));
}

TEST(Edit, DeleteRemovesOnePairOrItem) {
    // Deletion accepts paths with or without a leading "/". With a duplicated key, only the first
    // pair is removed. Deleting "items" leaves an empty mapping.
    const EditCase cases[] = {
        {kItems, "items/0", true, "{items: [y]}"},
        {kItems, "items[0]", true, "{items: [y]}"},
        {kItems, "/items[1]", true, "{items: [x]}"},
        {kItems, "items/-1", true, "{items: [x]}"},
        {kItems, "items/2", false, kItems},
        {kItems, "items/1x", false, kItems},
        {kItems, "items", true, "{}"},
        {kItems, "nothing/0", false, kItems},
        {"{a: {k: 1, k: 2, j: 3}}", "a/k", true, "{a: {k: 2, j: 3}}"},
        {"{x: [{y: 1, z: 2}, {y: 0, z: 3}]}", "/x[?@.y/1 == 1]/z", true, "{x: [{y: 1}, {y: 0, z: 3}]}"},
        {"{\"a/b\": {c: 1, d: 2}}", "/\"a/b\"/c", true, "{\"a/b\": {d: 2}}"},
        {"{items: [{name: a, n: 1}]}", "items[0]/name", true, "{items: [{n: 1}]}"},
    };
    for (const EditCase &c : cases) {
        Built b(c.yaml);
        EXPECT_EQ(plinx_delete_at(b.doc, c.path), c.done) << c.yaml << " at " << c.path;
        EXPECT_EQ(render(b.doc), c.after) << c.yaml << " at " << c.path;
    }
    // The key is written with an escape, yet the path "ab" finds it, so matching uses decoded key
    // text.
    Parsed p("{\"a\\x62\": 1, c: 2}");
    EXPECT_TRUE(plinx_delete_at(p.doc, "ab"));
    // After the first pair is removed, c's pair moves down to slots 0 and 1, so its value is now
    // children[1].
    EXPECT_EQ(plinx_path(p.doc, "c"), p.doc->root->children[1]);
    EXPECT_FALSE(plinx_delete_at(p.doc, ""));
}

TEST(Edit, AppendPushesOntoASequence) {
    Built b(kItems);
    EXPECT_TRUE(plinx_append_at(b.doc, "items", plinx_new_cstr(b.doc, "z")));
    EXPECT_FALSE(plinx_append_at(b.doc, "/", plinx_new_cstr(b.doc, "z")));
    EXPECT_FALSE(plinx_append_at(b.doc, "missing", plinx_new_cstr(b.doc, "z")));
    // The %s argument becomes one string scalar: "a, b" stays a single value, rendered quoted,
    // instead of being read as flow syntax. The %x conversion makes the call fail.
    EXPECT_TRUE(plinx_appendf(b.doc, "/items", "{n: %d, s: %s}", 3, "a, b"));
    EXPECT_FALSE(plinx_appendf(b.doc, "/items", "[%x]", 3));
    EXPECT_EQ(render(b.doc), "{items: [x, y, z, {n: 3, s: \"a, b\"}]}");
}

TEST(Edit, InsertfBuildsThenInserts) {
    Built b;
    // "true" passed through %s renders as the string "true", not a boolean. A path without "/", an
    // unclosed "[" after formatting, or a null path fails the call.
    EXPECT_TRUE(plinx_insertf(b.doc, "/a/b", "[%d, %s]", 1, "true"));
    EXPECT_FALSE(plinx_insertf(b.doc, "a/b", "%d", 1));
    EXPECT_FALSE(plinx_insertf(b.doc, "/c", "[%d", 1));
    EXPECT_FALSE(plinx_insertf(b.doc, nullptr, "%d", 1));
    EXPECT_EQ(render(b.doc), "{a: {b: [1, \"true\"]}}");
}

TEST(Edit, CompareWithAString) {
    // The cases show a three-way result from a bytewise comparison of the decoded value: "ABC"
    // sorts below "abc", and a proper prefix sorts below. Escapes and folded plain lines compare
    // in decoded form. A non-ASCII value compares greater than "\x7f\x7f", so bytes count as
    // unsigned. A sequence node compares greater than any text.
    Parsed p("{s: abc, q: \"a\\tb\", m: one\n  two, l: [1], hi: \"\\xE9\"}");
    Parsed anchored("{s: &x abc, r: *x}");
    const plinx_node *s = plinx_path(p.doc, "s");
    struct Case {
        const char *path;
        const char *str;
        int expected;
    } cases[] = {
        {"s", "abc", 0}, {"s", "abd", -1}, {"s", "abb", 1}, {"s", "abcd", -1}, {"s", "ab", 1}, {"s", "ABC", 1},
        {"q", "a\tb", 0}, {"m", "one two", 0}, {"hi", "\xC3\xA9", 0}, {"hi", "\x7f\x7f", 1}, {"l", "1", 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(plinx_node_cmp_str(p.doc, plinx_path(p.doc, c.path), c.str, 0), c.expected) << c.path << " " << c.str;

    // A nonzero length limits the argument to its first 3 bytes, so "abcdef" matches "abc"; length
    // 0 uses the whole C string.
    EXPECT_EQ(plinx_node_cmp_str(p.doc, s, "abcdef", 3), 0);
    /* lengths that differ by a multiple of 2^32 must not look equal */
    EXPECT_EQ(plinx_node_cmp_str(p.doc, s, "abc", 3 + ((size_t)1 << 32)), -1);
    // For null arguments, a null node sorts below a string, two nulls are equal, and a null
    // document or a null string gives 1.
    EXPECT_EQ(plinx_node_cmp_str(p.doc, nullptr, "abc", 0), -1);
    EXPECT_EQ(plinx_node_cmp_str(p.doc, nullptr, nullptr, 0), 0);
    EXPECT_EQ(plinx_node_cmp_str(nullptr, s, "abc", 0), 1);
    EXPECT_EQ(plinx_node_cmp_str(p.doc, s, nullptr, 0), 1);

    // Equality follows the alias r to its anchored scalar "abc".
    EXPECT_TRUE(plinx_node_eq_str(anchored.doc, plinx_path(anchored.doc, "r"), "abc"));
    EXPECT_TRUE(plinx_node_eq_str(p.doc, plinx_path(p.doc, "m"), "one two"));
    EXPECT_FALSE(plinx_node_eq_str(p.doc, nullptr, "abc"));
    EXPECT_FALSE(plinx_node_eq_str(p.doc, plinx_path(p.doc, "l"), "1"));
}

/*
 * Tests tree operations: deep copy within and between documents, recursive mapping merge, alias
 * expansion under a node budget, and key sorting. Built gives an empty document filled by copying
 * parsed trees into it, and Parsed keeps the source text that a parsed document's spans point
 * into. Results are compared as flow YAML through the shared render helper. Chains 100000 levels
 * deep check that merge, copy and sort finish on very deep trees.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "plinx.h"
#include "test_support.h"

namespace {

/* Any span with offset and len: a plinx_span or a node's value. */
template <typename Span>
std::string text_of(const plinx_doc *doc, const Span &span) {
    // An empty span gives an empty string without reading doc->text; otherwise offset indexes that
    // text.
    return span.len ? std::string(doc->text + span.offset, span.len) : std::string();
}

/* A document as flow YAML, to compare whole trees at a glance. */
std::string flow(const plinx_doc *doc, const plinx_node *node) { return plinx_test::render(doc, node); }

/* A parsed document whose text lives as long as the holder, or until
 * release() frees both early. */
struct Parsed {
    std::string text;
    plinx_doc *doc;
    explicit Parsed(const std::string &yaml) : text(yaml) {
        doc = plinx_parse(text.data(), text.size(), nullptr, nullptr);
    }
    // Overwriting the text with 'X' at the same length means any copy that still reads the source
    // would render X's instead of its values.
    void release() {
        plinx_free(doc);
        doc = nullptr;
        text.assign(text.size(), 'X'); /* whatever still points here reads garbage */
    }
    ~Parsed() { plinx_free(doc); }
};

// The document starts empty and is freed with the holder.
struct Built {
    plinx_doc *doc = plinx_doc_new();
    ~Built() { plinx_free(doc); }
    // The temporary Parsed is freed on return, so the returned tree must rely only on this
    // document's storage. It returns null when parsing fails.
    plinx_node *parse_into(const std::string &yaml) {
        Parsed p(yaml);
        return p.doc ? plinx_node_copy(doc, p.doc, p.doc->root) : nullptr;
    }
};

// Builds depth+1 nested sequences with "leaf" innermost; depth 2 gives [[[leaf]]].
plinx_node *deep_seq(plinx_doc *doc, int depth) {
    plinx_node *top = plinx_new_seq(doc);
    plinx_node *at = top;
    for (int i = 0; i < depth; i++) {
        plinx_node *inner = plinx_new_seq(doc);
        plinx_seq_push(at, inner);
        at = inner;
    }
    plinx_seq_push(at, plinx_new_cstr(doc, "leaf"));
    return top;
}

// Builds depth mappings chained by key "k" and puts leaf_key: 1 innermost; depth 1 gives {k:
// {leaf_key: 1}}.
plinx_node *deep_map(plinx_doc *doc, int depth, const char *leaf_key) {
    plinx_node *top = plinx_new_map(doc);
    plinx_node *at = top;
    for (int i = 0; i < depth; i++) {
        plinx_node *inner = plinx_new_map(doc);
        plinx_map_set(doc, at, "k", inner);
        at = inner;
    }
    plinx_map_set(doc, at, leaf_key, plinx_new_int(doc, 1));
    return top;
}

} // namespace

/* ------------------------------------------------------------ deep copy */

TEST(TreeCopy, BetweenBuiltDocumentsTheTextMoves) {
    Built src, dst;
    plinx_node *s = plinx_new_cstr(src.doc, "value");
    ASSERT_TRUE(plinx_set_anchor(src.doc, s, "a1"));
    uint32_t before = dst.doc->text_len;
    plinx_node *c = plinx_node_copy(dst.doc, src.doc, s);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(text_of(dst.doc, c->value), "value");
    EXPECT_EQ(text_of(dst.doc, plinx_node_anchor(dst.doc, c)), "a1");
    // The copy appends its own bytes to the destination text: "value" (5) plus anchor "a1" (2)
    // make 7.
    EXPECT_EQ(dst.doc->text_len, before + 7);
    EXPECT_EQ(plinx_node_tag(dst.doc, c).len, 0u);
    EXPECT_EQ(plinx_node_tag(dst.doc, c).line, 0u);

    uint32_t own = src.doc->text_len;
    // A null source means copying within the same document. The text is reused, so text_len and
    // the value offset stay the same, but the node is new.
    plinx_node *same = plinx_node_copy(src.doc, nullptr, s);
    ASSERT_NE(same, nullptr);
    EXPECT_EQ(src.doc->text_len, own);
    EXPECT_EQ(same->value.offset, s->value.offset);
    EXPECT_NE(same, s);
}

// Escapes, folding, line joining and doubled quotes are stored already decoded, so every block
// layout field reads zero. A %TAG tag is stored in verbatim form with its prefix expanded and %21
// decoded, while !!str keeps its shorthand.
TEST(TreeCopy, FromAParsedDocumentStoresDecodedValues) {
    Built dst;
    plinx_node *root = dst.parse_into(
        "%TAG !e! tag:example.com,2000:app/\n---\n"
        "quoted: \"a\\tb\\0c\"\n"
        "folded: >-\n  one\n  two\n"
        "plain: multi\n  line\n"
        "single: 'it''s'\n"
        "tagged: !e!thing%21 x\n"
        "core: !!str 12\n");
    ASSERT_NE(root, nullptr);
    std::string quoted("a\tb\0c", 5);
    const std::vector<std::pair<const char *, std::string>> values = {
        {"quoted", quoted}, {"folded", "one two"}, {"plain", "multi line"}, {"single", "it's"}};
    for (const auto &v : values) {
        plinx_node *n = plinx_get(dst.doc, root, v.first);
        ASSERT_NE(n, nullptr) << v.first;
        size_t len = 0;
        char *text = plinx_scalar_strn(dst.doc, n, &len);
        EXPECT_EQ(std::string(text, len), v.second) << v.first;
        free(text);
        plinx_block_layout layout = plinx_node_block_layout(dst.doc, n);
        EXPECT_EQ(layout.indent + layout.leading_breaks + layout.trailing_breaks, 0u) << v.first;
    }
    EXPECT_EQ(text_of(dst.doc, plinx_node_tag(dst.doc, plinx_get(dst.doc, root, "tagged"))),
              "!<tag:example.com,2000:app/thing!>");
    EXPECT_EQ(text_of(dst.doc, plinx_node_tag(dst.doc, plinx_get(dst.doc, root, "core"))), "!!str");
    /* and it writes back as the same values */
    EXPECT_EQ(flow(dst.doc, plinx_get(dst.doc, root, "single")), "'it''s'");
}

TEST(TreeCopy, AliasesFollowTheirCopiedTargetsAfterTheSourceIsFreed) {
    Built dst;
    Parsed src("a: &x [1, {k: v}]\nb: *x\n");
    // b's alias is mapped onto the copy of a, because both lie inside the copied subtree.
    plinx_node *copy = plinx_node_copy(dst.doc, src.doc, src.doc->root);
    ASSERT_NE(copy, nullptr);
    /* only the b value: its target lies outside, so it is copied as it */
    plinx_node *alone = plinx_node_copy(dst.doc, src.doc, plinx_path(src.doc, "b"));
    ASSERT_NE(alone, nullptr);
    // Freeing the source here proves that neither copy still reads its text or nodes.
    src.release();

    plinx_node *a = plinx_get(dst.doc, copy, "a"), *b = plinx_get(dst.doc, copy, "b");
    ASSERT_EQ(b->type, (uint32_t)PLINX_NODE_ALIAS);
    EXPECT_EQ(b->target, a);
    EXPECT_EQ(text_of(dst.doc, plinx_node_anchor(dst.doc, b)), "x");
    EXPECT_EQ(flow(dst.doc, copy), "{a: &x [1, {k: v}], b: *x}");
    EXPECT_EQ(alone->type, (uint32_t)PLINX_NODE_SEQ);
    EXPECT_EQ(flow(dst.doc, alone), "&x [1, {k: v}]");
}

// Within one document an alias whose target lies outside the copied subtree keeps the original
// target. If the target is copied too, the alias is redirected to that copy.
TEST(TreeCopy, AliasesInsideOneDocument) {
    Built b;
    plinx_node *root = b.parse_into("a: &x [1]\nb: *x\nc: [*x]\n");
    ASSERT_NE(root, nullptr);
    plinx_node *a = plinx_get(b.doc, root, "a");
    /* the target outside the copied subtree stays the target */
    plinx_node *c = plinx_node_copy(b.doc, nullptr, plinx_get(b.doc, root, "c"));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->children[0]->target, a);
    /* the target inside it is followed to its copy */
    plinx_node *whole = plinx_node_copy(b.doc, nullptr, root);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(plinx_get(b.doc, whole, "b")->target, plinx_get(b.doc, whole, "a"));
}

// The item pushed twice is copied once and shared, and the sequence's entry for itself points at
// its own copy. The copy therefore keeps the cycle instead of unrolling it.
TEST(TreeCopy, SharedNodesAndSelfHoldingTreesKeepTheirShape) {
    Built b;
    plinx_node *seq = plinx_new_seq(b.doc);
    plinx_node *item = plinx_new_cstr(b.doc, "x");
    plinx_seq_push(seq, item);
    plinx_seq_push(seq, item);
    plinx_seq_push(seq, seq);
    plinx_node *c = plinx_node_copy(b.doc, nullptr, seq);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->children[0], c->children[1]);
    EXPECT_NE(c->children[0], item);
    EXPECT_EQ(c->children[2], c);
}

TEST(TreeCopy, IntoAParsedDocumentFailsButWithinOneItWorks) {
    Built src;
    Parsed dst("[1, 2]");
    // A parsed document cannot take nodes from another document, though copying inside it with a
    // null source works. A null destination or a null node gives null.
    EXPECT_EQ(plinx_node_copy(dst.doc, src.doc, plinx_new_cstr(src.doc, "x")), nullptr);
    plinx_node *c = plinx_node_copy(dst.doc, nullptr, dst.doc->root);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(flow(dst.doc, c), "[1, 2]");
    EXPECT_EQ(plinx_node_copy(nullptr, src.doc, c), nullptr);
    EXPECT_EQ(plinx_node_copy(src.doc, src.doc, nullptr), nullptr);
}

/* ---------------------------------------------------------------- merge */

struct MergeCase {
    const char *dst;
    const char *src;
    const char *expected;
};

// Mappings on both sides merge recursively, and any other pairing takes the source value. A later
// duplicate key in the source wins, so b becomes 3. Null keys match each other and render empty,
// while the equal sequence keys [1] do not match, so both pairs stay.
TEST(TreeMerge, CasesOfKeysAndValues) {
    const std::vector<MergeCase> cases = {
        {"{a: 1, b: {x: 1}}", "{b: {y: 2}, c: 3}", "{a: 1, b: {x: 1, y: 2}, c: 3}"},
        {"{a: [1]}", "{a: 2}", "{a: 2}"},
        {"{a: 1}", "{a: {b: 1}}", "{a: {b: 1}}"},
        {"{a: 1}", "{b: 2, b: 3}", "{a: 1, b: 3}"},
        {"{a: 1}", "{}", "{a: 1}"},
        {"{~: 1, a: 2}", "{~: 3}", "{: 3, a: 2}"}, /* null keys match */
        {"{a: 2}", "{~: 3}", "{a: 2, : 3}"},
        {"{[1]: a}", "{[1]: b}", "{[1]: a, [1]: b}"},
        {"{a: {b: {c: 1}}}", "{a: {b: {d: 2}}}", "{a: {b: {c: 1, d: 2}}}"},
    };
    for (const MergeCase &c : cases) {
        Built b;
        plinx_node *dst = b.parse_into(c.dst), *src = b.parse_into(c.src);
        ASSERT_NE(dst, nullptr);
        // ASSERT stops the whole test at the first failing case.
        ASSERT_TRUE(plinx_map_merge(b.doc, dst, src)) << c.dst << " <- " << c.src;
        EXPECT_EQ(flow(b.doc, dst), c.expected) << c.dst << " <- " << c.src;
    }
}

TEST(TreeMerge, RefusesWhatIsNotAMapping) {
    Built b;
    plinx_node *map = b.parse_into("{a: 1}"), *seq = b.parse_into("[1]");
    // A non-mapping on either side, a null source or a null document makes the merge return false.
    EXPECT_FALSE(plinx_map_merge(b.doc, map, seq));
    EXPECT_FALSE(plinx_map_merge(b.doc, seq, map));
    EXPECT_FALSE(plinx_map_merge(b.doc, map, nullptr));
    EXPECT_FALSE(plinx_map_merge(nullptr, map, map));
}

// Merging a mapping into itself leaves it unchanged. Merging the whole into its b uses the whole's
// pairs as they were, so inner a becomes 1 and inner b merges {a: 2, b: {c: 3}} into {c: 3}. With
// m2, its x is merged into {y: 1}, giving {x: {y: 1}, y: 1}.
TEST(TreeMerge, IntoItselfOrAMappingItHoldsEnds) {
    Built b;
    plinx_node *m = b.parse_into("{a: 1, b: {a: 2, b: {c: 3}}}");
    ASSERT_TRUE(plinx_map_merge(b.doc, m, m));
    EXPECT_EQ(flow(b.doc, m), "{a: 1, b: {a: 2, b: {c: 3}}}");

    /* the mapping under b takes the pairs of the whole, as it was */
    plinx_node *inner = plinx_get(b.doc, m, "b");
    ASSERT_TRUE(plinx_map_merge(b.doc, inner, m));
    EXPECT_EQ(flow(b.doc, m), "{a: 1, b: {a: 1, b: {c: 3, a: 2, b: {c: 3}}}}");

    /* and the whole takes the pairs of a mapping it holds */
    plinx_node *m2 = b.parse_into("{x: {x: {y: 1}}}");
    ASSERT_TRUE(plinx_map_merge(b.doc, m2, plinx_get(b.doc, m2, "x")));
    EXPECT_EQ(flow(b.doc, m2), "{x: {x: {y: 1}, y: 1}}");
}

// Each step down the chains adds a level, so these calls must finish at depth 100000. Walking down
// to the bottom checks that both leaves met there.
TEST(TreeMerge, DeepMappingsCostNoMachineStack) {
    Built b;
    const int depth = 100000;
    plinx_node *dst = deep_map(b.doc, depth, "left"), *src = deep_map(b.doc, depth, "right");
    ASSERT_TRUE(plinx_map_merge(b.doc, dst, src));
    plinx_node *at = dst;
    for (int i = 0; i < depth; i++) at = plinx_get(b.doc, at, "k");
    EXPECT_NE(plinx_get(b.doc, at, "left"), nullptr);
    EXPECT_NE(plinx_get(b.doc, at, "right"), nullptr);
    plinx_node *copy = plinx_node_copy(b.doc, nullptr, dst);
    EXPECT_NE(copy, nullptr);
    // Sorting a deep chain of sequences checks that the recursive sort also walks sequences at
    // this depth.
    EXPECT_TRUE(plinx_map_sort_recursive(b.doc, deep_seq(b.doc, depth), nullptr));
}

/* -------------------------------------------------------- alias expansion */

TEST(TreeAliases, ExpansionLeavesNoAlias) {
    Built b;
    plinx_node *root = b.parse_into("a: &x {k: [1, 2]}\nb: *x\nc: [*x, &y 3, *y]\n");
    ASSERT_NE(root, nullptr);
    // parse_into does not set the root, and expansion starts from doc->root.
    b.doc->root = root;
    ASSERT_TRUE(plinx_resolve_aliases(b.doc));
    // The match for 3 must be the node at c[1], not its expanded copy at c[2].
    EXPECT_EQ(plinx_path(b.doc, "**[?@ == 3]"), plinx_path(b.doc, "c[1]"));
    plinx_path_result r = plinx_path_query(b.doc, nullptr, "**");
    for (uint32_t i = 0; i < r.count; i++) EXPECT_NE(r.nodes[i]->type, (uint32_t)PLINX_NODE_ALIAS);
    plinx_path_result_free(&r);
    // After expansion b holds its own copy rather than the node under a. The copies keep their
    // anchors, as &x and the second &y 3 show.
    EXPECT_NE(plinx_path(b.doc, "b"), plinx_path(b.doc, "a"));
    EXPECT_EQ(flow(b.doc, plinx_path(b.doc, "c")), "[&x {k: [1, 2]}, &y 3, &y 3]");
}

TEST(TreeAliases, FailuresEnd) {
    /* no target */
    Built none;
    plinx_node *seq = plinx_new_seq(none.doc);
    plinx_node *alias = plinx_node_new(none.doc, PLINX_NODE_ALIAS);
    plinx_seq_push(seq, alias);
    none.doc->root = seq;
    // An alias without a target makes expansion fail, and so does a null document. A document with
    // no root succeeds.
    EXPECT_FALSE(plinx_resolve_aliases(none.doc));
    EXPECT_FALSE(plinx_resolve_aliases(nullptr));
    Built empty;
    EXPECT_TRUE(plinx_resolve_aliases(empty.doc));

    /* an alias inside its own target */
    Parsed self("&a [1, *a]");
    Built own;
    // The copy keeps the alias inside its own target, which can never be fully expanded, so
    // expansion must fail.
    own.doc->root = plinx_node_copy(own.doc, self.doc, self.doc->root);
    ASSERT_NE(own.doc->root, nullptr);
    EXPECT_FALSE(plinx_resolve_aliases(own.doc));

    /* a ring of aliases */
    Built ring;
    // Two aliases pointing at each other form a ring with no node to expand to.
    plinx_node *r1 = plinx_node_new(ring.doc, PLINX_NODE_ALIAS);
    plinx_node *r2 = plinx_node_new(ring.doc, PLINX_NODE_ALIAS);
    r1->target = r2;
    r2->target = r1;
    ring.doc->root = r1;
    EXPECT_FALSE(plinx_resolve_aliases(ring.doc));
}

TEST(TreeAliases, NestedAliasesStopAtTheBudget) {
    // Ten levels, each holding ten aliases of the level before, would expand to 10^10 leaves.
    // Resolution must give up, adding at most PLINX_RESOLVE_MAX_NODES+1 nodes.
    std::string yaml = "a: &a [x, x, x, x, x, x, x, x, x, x]\n";
    for (char c = 'b'; c <= 'j'; c++) {
        yaml += std::string(1, c) + ": &" + c + " [";
        for (int i = 0; i < 10; i++) yaml += std::string(i ? ", *" : "*") + (char)(c - 1);
        yaml += "]\n";
    }
    Built b;
    b.doc->root = b.parse_into(yaml);
    ASSERT_NE(b.doc->root, nullptr);
    uint32_t before = b.doc->node_count;
    EXPECT_FALSE(plinx_resolve_aliases(b.doc));
    EXPECT_LE(b.doc->node_count - before, PLINX_RESOLVE_MAX_NODES + 1);
    Built small;
    small.doc->root = small.parse_into("a: &a [1, 2]\nb: [*a, *a]\n");
    // Each *a expands to a sequence plus two scalars, so b needs 6 new nodes: a limit of 5 fails
    // and 6 succeeds. The root is parsed again so the second call starts from an unexpanded tree.
    EXPECT_FALSE(plinx_resolve_aliases_limit(small.doc, 5));
    small.doc->root = small.parse_into("a: &a [1, 2]\nb: [*a, *a]\n");
    EXPECT_TRUE(plinx_resolve_aliases_limit(small.doc, 6));
}

/* -------------------------------------------------------------- sorting */

TEST(TreeSort, StableByBytesWithNullsFirst) {
    // Keys compare by bytes and ties keep input order, so a: 2 stays before a: 4, and "a" sorts
    // before "ab". A null key sorts first and the sequence key last. A null map or a sequence
    // returns true and is left alone.
    Built b;
    plinx_node *m = b.parse_into("{b: 1, a: 2, ab: 3, a: 4}");
    ASSERT_TRUE(plinx_map_sort(b.doc, m, nullptr));
    EXPECT_EQ(flow(b.doc, m), "{a: 2, a: 4, ab: 3, b: 1}");
    plinx_node *mixed = b.parse_into("{[1]: s, x: a, ~: n}");
    ASSERT_TRUE(plinx_map_sort(b.doc, mixed, nullptr));
    EXPECT_EQ(flow(b.doc, mixed), "{: n, x: a, [1]: s}");
    EXPECT_TRUE(plinx_map_sort(b.doc, nullptr, nullptr));
    EXPECT_TRUE(plinx_map_sort(b.doc, b.parse_into("[b, a]"), nullptr));
}

// Negating the default comparison reverses the order at every level it is applied.
int reverse_cmp(const plinx_doc *doc, const plinx_node *a, const plinx_node *b) {
    return -plinx_default_key_cmp(doc, a, b);
}

// The recursive sort enters values, including mappings inside sequences, but never a mapping used
// as a key, so {q: 1, p: 2} keeps its order. Reversed, that mapping key moves to the front.
TEST(TreeSort, RecursiveSortEntersValuesNotKeys) {
    Built b;
    plinx_node *m = b.parse_into("{z: [{d: 1, c: 2}], y: {b: 1, a: 2}, {q: 1, p: 2}: k}");
    ASSERT_TRUE(plinx_map_sort_recursive(b.doc, m, nullptr));
    EXPECT_EQ(flow(b.doc, m), "{y: {a: 2, b: 1}, z: [{c: 2, d: 1}], {q: 1, p: 2}: k}");
    ASSERT_TRUE(plinx_map_sort_recursive(b.doc, m, reverse_cmp));
    EXPECT_EQ(flow(b.doc, m), "{{q: 1, p: 2}: k, z: [{d: 1, c: 2}], y: {b: 1, a: 2}}");
    EXPECT_TRUE(plinx_map_sort_recursive(b.doc, nullptr, nullptr));
}

/* A comparator that answers at random must not take the sort out of bounds. */
int random_cmp(const plinx_doc *, const plinx_node *, const plinx_node *) { return rand() % 3 - 1; }

// 1000 keys go through a comparator with random answers. The count must stay 1000, and a default
// sort afterwards must still work. Children alternate key and value, so index 2*999 is the last
// key, which bytewise is "999".
TEST(TreeSort, AnInconsistentComparatorStaysInBounds) {
    Built b;
    plinx_node *m = plinx_new_map(b.doc);
    for (int i = 0; i < 1000; i++) plinx_map_set(b.doc, m, std::to_string(i).c_str(), plinx_new_int(b.doc, i));
    ASSERT_TRUE(plinx_map_sort(b.doc, m, random_cmp));
    EXPECT_EQ(m->count, 1000u);
    ASSERT_TRUE(plinx_map_sort(b.doc, m, nullptr));
    EXPECT_EQ(text_of(b.doc, m->children[0]->value), "0");
    EXPECT_EQ(text_of(b.doc, m->children[2 * 999]->value), "999");
}

/*
 * Checks how tags on parsed nodes are classified and resolved. TaggedItems parses a sequence and
 * hands out its items, and each test compares one library view of an item's tag against a table of
 * expected results. The views are the core-tag category, the resolved text as an allocated copy,
 * and the resolved text written into a caller buffer.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "plinx.h"

namespace {

// The items of a parsed sequence, each with the tag under test.
struct TaggedItems {
    std::string text;
    plinx_doc *doc = nullptr;
    // The document is parsed from the member copy, so the copy must outlive doc. A parse failure
    // is only recorded here, and each test checks doc with ASSERT_NE before using it.
    explicit TaggedItems(std::string source) : text(std::move(source)) {
        plinx_error err = {};
        doc = plinx_parse(text.data(), text.size(), nullptr, &err);
        EXPECT_NE(doc, nullptr) << err.message;
    }
    ~TaggedItems() { plinx_free(doc); }
    // Assumes the root is a sequence with more than i items; there is no bounds check.
    const plinx_node *item(uint32_t i) const { return doc->root->children[i]; }
    // Returns "(null)" when no resolved text exists, as for an untagged plain item. Otherwise it
    // copies exactly len bytes, so a decoded NUL inside the tag survives.
    std::string resolved(uint32_t i) const {
        size_t len = 0;
        char *t = plinx_tag_resolved(doc, item(i), &len);
        if (!t) return "(null)";
        std::string s(t, len);
        free(t);
        return s;
    }
};

} // namespace

// %73 and %69 decode to "str" and "int" under a handle bound to the core prefix, so they count as
// core. The same suffix under another prefix (!x!str) is OTHER, and so is !e!STR, which shows case
// matters. "!" alone is NON_SPECIFIC, and an untagged plain item is NONE.
TEST(Tags, CoreTagsAfterDirectivesAndEscapes) {
    TaggedItems t(
        "%TAG !e! tag:yaml.org,2002:\n%TAG !x! tag:example.com,2000:\n---\n"
        "[!e!%73tr 12, !e!%69nt 12, !!str a, !!int 1, !!float 1, !!bool true, !!null ~,\n"
        " !!seq [], !!map {}, !<tag:yaml.org,2002:str> b, ! c, !e!timestamp d, !x!str e,\n"
        " !local f, !!%73tr g, plain, !e!STR h]\n");
    ASSERT_NE(t.doc, nullptr);
    const plinx_core_tag expected[] = {
        PLINX_TAG_STR,   PLINX_TAG_INT,  PLINX_TAG_STR,   PLINX_TAG_INT,          PLINX_TAG_FLOAT,
        PLINX_TAG_BOOL,  PLINX_TAG_NULL, PLINX_TAG_SEQ,   PLINX_TAG_MAP,          PLINX_TAG_STR,
        PLINX_TAG_NON_SPECIFIC, PLINX_TAG_OTHER, PLINX_TAG_OTHER, PLINX_TAG_OTHER, PLINX_TAG_STR,
        PLINX_TAG_NONE,  PLINX_TAG_OTHER,
    };
    // The table has 17 entries; matching the count first keeps the loop from reading past it.
    ASSERT_EQ(t.doc->root->count, sizeof expected / sizeof expected[0]);
    for (uint32_t i = 0; i < t.doc->root->count; i++)
        EXPECT_EQ(plinx_tag_core(t.doc, t.item(i)), expected[i]) << "item " << i;
    // A null document or a null node yields NONE rather than a category.
    EXPECT_EQ(plinx_tag_core(nullptr, t.item(0)), PLINX_TAG_NONE);
    EXPECT_EQ(plinx_tag_core(t.doc, nullptr), PLINX_TAG_NONE);
}

// %21 decodes to '!'. Redefining the primary handle makes !foo resolve to !local-foo, and a
// verbatim tag comes back unchanged. %00 yields a NUL byte: 25 prefix bytes plus NUL plus 'z' give
// 27.
TEST(Tags, ResolvedTextAsTheEventListingShowsIt) {
    TaggedItems t(
        "%TAG !e! tag:example.com,2000:app/\n%TAG ! !local-\n---\n"
        "[!e!tag%21 a, !!str b, !foo c, !<x:y> d, !e!%00z f, plain]\n");
    ASSERT_NE(t.doc, nullptr);
    EXPECT_EQ(t.resolved(0), "tag:example.com,2000:app/tag!");
    EXPECT_EQ(t.resolved(1), "tag:yaml.org,2002:str");
    EXPECT_EQ(t.resolved(2), "!local-foo");
    EXPECT_EQ(t.resolved(3), "x:y");
    EXPECT_EQ(t.resolved(4), std::string("tag:example.com,2000:app/\0z", 27)); /* a decoded NUL */
    EXPECT_EQ(t.resolved(5), "(null)");
}

// The return value is always the full length, 21 for tag:yaml.org,2002:str, whatever the capacity.
// With capacity 5 only "tag:" and a terminator are written, and buf[5] keeps its 'Z'. A null
// buffer of size 0 just measures the length, while an untagged item or a null document gives 0.
TEST(Tags, ResolvedTextIntoABufferIsCutAndTerminated) {
    TaggedItems t("- !!str x\n- plain\n");
    ASSERT_NE(t.doc, nullptr);
    const std::string full = "tag:yaml.org,2002:str";
    char buf[64];
    memset(buf, 'Z', sizeof buf);
    EXPECT_EQ(plinx_tag_resolve(t.doc, t.item(0), buf, sizeof buf), full.size());
    EXPECT_EQ(std::string(buf), full);
    memset(buf, 'Z', sizeof buf);
    EXPECT_EQ(plinx_tag_resolve(t.doc, t.item(0), buf, 5), full.size());
    EXPECT_EQ(std::string(buf), "tag:");
    EXPECT_EQ(buf[5], 'Z');
    EXPECT_EQ(plinx_tag_resolve(t.doc, t.item(0), nullptr, 0), full.size());
    EXPECT_EQ(plinx_tag_resolve(t.doc, t.item(1), buf, sizeof buf), 0u);
    EXPECT_EQ(plinx_tag_resolve(nullptr, t.item(0), buf, sizeof buf), 0u);
}

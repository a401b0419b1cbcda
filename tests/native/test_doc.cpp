/*
 * Tests the document object of plinx: its version and error texts, the node pool, the text buffer,
 * freeing, the node builders, key and anchor lookup, and the span helpers. DocHolder owns a built
 * document from plinx_doc_new, while ParsedDoc turns one into the reader's form over borrowed text
 * and makes nodes whose spans point into it. Many tests run the same call on both kinds, because
 * builders that must append text are refused on a parsed document while structural builders work
 * on either. Every test makes its own document, so no state is shared between tests.
 */
#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "plinx.h"

namespace {

/* Owns a document for the length of one test. */
struct DocHolder {
    plinx_doc *doc;
    // Takes whatever plinx_doc_new returns; the tests assert it is non-null where that matters.
    DocHolder() : doc(plinx_doc_new()) {}
    ~DocHolder() { plinx_free(doc); }
    // Copies are deleted so that two holders never free the same document.
    DocHolder(const DocHolder &) = delete;
    DocHolder &operator=(const DocHolder &) = delete;
};

/* Any span with offset and len: a plinx_span or a node's value. */
template <typename Span>
std::string span_text(const plinx_doc *doc, const Span &span) {
    // A built document that was never appended to has a null text (checked in
    // NewIsAnEmptyBuiltVersion12Document), so an empty literal stands in and a zero-length span
    // still gives "".
    return std::string(doc->text ? doc->text + span.offset : "", span.len);
}

std::string value_text(const plinx_doc *doc, const plinx_node *node) {
    return span_text(doc, node->value);
}

plinx_span span_at(uint32_t offset, uint32_t len) {
    // Zero-initialised, so line, column and every other field are 0 and only offset and len are
    // set.
    plinx_span s = {};
    s.offset = offset;
    s.len = len;
    return s;
}

/* A document in the reader's form over borrowed text; the nodes are made
 * by hand with spans into it. */
struct ParsedDoc {
    plinx_doc *doc;
    // Marks the document parsed and points it at the caller's text without copying; the cast only
    // fits the field's type, and FreeLeavesABorrowedTextAlone checks that plinx_free leaves such
    // text alone.
    explicit ParsedDoc(const char *text) : doc(plinx_doc_new()) {
        doc->mode = PLINX_DOC_PARSED;
        doc->text = const_cast<char *>(text);
        doc->text_len = (uint32_t)strlen(text);
    }
    ~ParsedDoc() { plinx_free(doc); }
    ParsedDoc(const ParsedDoc &) = delete;
    ParsedDoc &operator=(const ParsedDoc &) = delete;

    // Makes a node of any type and points its value span at [offset, offset+len); a refused span
    // is recorded as a test failure, but the node is still returned.
    plinx_node *node(uint32_t type, uint32_t offset, uint32_t len) {
        plinx_node *n = plinx_node_new(doc, (int)type);
        EXPECT_TRUE(plinx_node_set_span(doc, n, span_at(offset, len)));
        return n;
    }
};

} // namespace

TEST(Library, ReportsItsVersion) { EXPECT_STREQ(plinx_version(), "0.1.3"); }

TEST(Library, ErrorTexts) {
    const char *expected[] = {
        "Success",        "Out of memory",   "Syntax error",        "Unexpected end of input",
        "Invalid indentation", "Invalid escape sequence", "Invalid anchor", "Undefined alias",
        "Invalid tag",    "Duplicate key",   "I/O error",           "Nesting too deep",
    };
    // Codes 0 to 11 map in order onto the table, so the table's position is the error code.
    for (int code = 0; code < 12; code++) EXPECT_STREQ(plinx_strerror(code), expected[code]) << code;
    EXPECT_STREQ(plinx_strerror(PLINX_ERR_DEPTH), "Nesting too deep");
    // Codes past the table, negative codes and INT32_MIN all fall back to one text.
    for (int code : {12, -1, 1000, INT32_MIN}) EXPECT_STREQ(plinx_strerror(code), "Unknown error") << code;
}

/* ------------------------------------------------------------ documents */

TEST(Document, NewIsAnEmptyBuiltVersion12Document) {
    DocHolder h;
    ASSERT_NE(h.doc, nullptr);
    // A fresh document is in built mode at version 1.2, with no text, root, nodes, tags, flags or
    // comments.
    EXPECT_EQ(h.doc->mode, (uint32_t)PLINX_DOC_BUILT);
    EXPECT_EQ(h.doc->version_major, 1);
    EXPECT_EQ(h.doc->version_minor, 2);
    EXPECT_EQ(h.doc->text, nullptr);
    EXPECT_EQ(h.doc->text_len, 0u);
    EXPECT_EQ(h.doc->root, nullptr);
    EXPECT_EQ(h.doc->node_count, 0u);
    EXPECT_EQ(h.doc->tag_count, 0);
    EXPECT_EQ(h.doc->flags, 0);
    EXPECT_EQ(h.doc->comments, nullptr);
}

TEST(Document, PoolHandsOutZeroedNodesFromStableBlocksOf64) {
    DocHolder h;
    std::vector<plinx_node *> nodes;
    for (int i = 0; i < 64; i++) {
        plinx_node *n = plinx_pool_alloc(h.doc);
        ASSERT_NE(n, nullptr);
        // These fields are written so that a later check can show the second block starts zeroed
        // and not filled from this one.
        n->type = PLINX_NODE_SCALAR; /* scribble to check the next block is zeroed */
        n->count = 77;
        nodes.push_back(n);
    }
    // 64 nodes fill exactly one block; the array of block pointers starts with room for 4.
    EXPECT_EQ(h.doc->block_count, 1u);
    EXPECT_EQ(h.doc->block_cap, 4u);

    plinx_node *n65 = plinx_pool_alloc(h.doc);
    ASSERT_NE(n65, nullptr);
    EXPECT_EQ(h.doc->block_count, 2u);
    EXPECT_EQ(h.doc->node_count, 65u);
    // The 65th node is the first slot of a second block, and node_count counts across blocks.
    EXPECT_EQ(n65, &h.doc->blocks[1][0]);
    EXPECT_EQ(n65->type, 0u);
    EXPECT_EQ(n65->count, 0u);
    for (int i = 0; i < 64; i++) EXPECT_EQ(nodes[i], &h.doc->blocks[0][i]);

    /* A fifth block doubles the block array; earlier blocks do not move. */
    for (int i = 65; i < 4 * 64 + 1; i++) ASSERT_NE(plinx_pool_alloc(h.doc), nullptr);
    EXPECT_EQ(h.doc->block_count, 5u);
    EXPECT_EQ(h.doc->block_cap, 8u);
    // Node 10 keeps its scribbled count and address, so growing the block array moves only the
    // block pointers, not the nodes.
    EXPECT_EQ(nodes[10]->count, 77u);
    EXPECT_EQ(nodes[10], &h.doc->blocks[0][10]);
}

TEST(Document, AppendReportsOffsetsAndGrowsByDoubling) {
    DocHolder h;
    // Preset to 99 so that the reported offset 0 is known to be written by the call.
    uint32_t at = 99;
    ASSERT_TRUE(plinx_doc_append(h.doc, "abc", 3, &at));
    EXPECT_EQ(at, 0u);
    // The first append allocates 256 bytes, well above the 3 it needs.
    EXPECT_EQ(h.doc->text_cap, 256u);
    // An empty append succeeds and still reports the current end, 3.
    ASSERT_TRUE(plinx_doc_append(h.doc, "", 0, &at));
    EXPECT_EQ(at, 3u);
    // A null out-pointer is allowed when the caller does not need the offset.
    ASSERT_TRUE(plinx_doc_append(h.doc, "de", 2, nullptr));
    EXPECT_EQ(h.doc->text_len, 5u);
    EXPECT_EQ(std::string(h.doc->text, 5), "abcde");

    std::string big(600, 'x');
    ASSERT_TRUE(plinx_doc_append(h.doc, big.data(), (uint32_t)big.size(), &at));
    EXPECT_EQ(at, 5u);
    // The 605 bytes needed exceed 256 and then 512, so the capacity stops at 1024.
    EXPECT_EQ(h.doc->text_cap, 1024u); /* 256 doubled until 605 fits */
    EXPECT_EQ(h.doc->text_len, 605u);
}

TEST(Document, AppendFailsWithoutChangeOnBadArguments) {
    DocHolder h;
    ASSERT_TRUE(plinx_doc_append(h.doc, "ab", 2, nullptr));
    EXPECT_FALSE(plinx_doc_append(nullptr, "x", 1, nullptr));
    // A null source is refused even when the length is 0, and the text stays at 2 bytes.
    EXPECT_FALSE(plinx_doc_append(h.doc, nullptr, 0, nullptr));
    EXPECT_EQ(h.doc->text_len, 2u);

    ParsedDoc p("key: value");
    uint32_t at = 7;
    // A parsed document's text is borrowed, so appending is refused and the out-pointer keeps its
    // preset 7.
    EXPECT_FALSE(plinx_doc_append(p.doc, "x", 1, &at));
    EXPECT_EQ(at, 7u);
    EXPECT_EQ(p.doc->text_len, 10u);
}

TEST(Document, AppendThatWouldPass4GiBFailsWithoutWrapping) {
    DocHolder h;
    ASSERT_TRUE(plinx_doc_append(h.doc, "abc", 3, nullptr));
    char *real_text = h.doc->text;
    uint32_t real_cap = h.doc->text_cap;
    /* Pretend the buffer is nearly full at the 32-bit limit: the size check
     * must fail before any byte is written or any size wraps around. */
    h.doc->text_len = UINT32_MAX - 2;
    h.doc->text_cap = UINT32_MAX;
    uint32_t at = 5;
    // 3 bytes onto UINT32_MAX-2 would need UINT32_MAX+1, one past the 32-bit range.
    EXPECT_FALSE(plinx_doc_append(h.doc, "abc", 3, &at));
    // A length of UINT32_MAX alone overflows as well; neither call may touch the offset, length,
    // capacity or buffer.
    EXPECT_FALSE(plinx_doc_append(h.doc, "x", UINT32_MAX, &at));
    EXPECT_EQ(at, 5u);
    EXPECT_EQ(h.doc->text_len, UINT32_MAX - 2);
    EXPECT_EQ(h.doc->text_cap, UINT32_MAX);
    EXPECT_EQ(h.doc->text, real_text);
    // The real length and capacity are restored so that plinx_free in the destructor sees the
    // buffer as it really is.
    h.doc->text_len = 3;
    h.doc->text_cap = real_cap;
    /* A builder on top of a failing append reports failure too. */
    h.doc->text_len = UINT32_MAX;
    h.doc->text_cap = UINT32_MAX;
    EXPECT_EQ(plinx_new_cstr(h.doc, "x"), nullptr);
    EXPECT_FALSE(plinx_set_anchor(h.doc, plinx_new_null(h.doc), "a"));
    h.doc->text_len = 3;
    h.doc->text_cap = real_cap;
}

TEST(Document, AppendOfItsOwnTextSurvivesTheBufferMoving) {
    DocHolder h;
    std::string first(200, 'a');
    first += "TAIL";
    ASSERT_TRUE(plinx_doc_append(h.doc, first.data(), (uint32_t)first.size(), nullptr));
    /* Copying 100 bytes of the document's own text into itself forces the
     * buffer to grow (204 + 100 > 256); the source must be read after. */
    uint32_t at;
    // Bytes 104 to 203 are 96 'a' followed by "TAIL"; 204+100 = 304 exceeds 256, so the capacity
    // doubles to 512.
    ASSERT_TRUE(plinx_doc_append(h.doc, h.doc->text + 104, 100, &at));
    EXPECT_EQ(h.doc->text_cap, 512u);
    // The copy holds the bytes as they were before the move, which shows the source was read after
    // the buffer moved.
    EXPECT_EQ(span_text(h.doc, span_at(at, 100)), std::string(96, 'a') + "TAIL");
}

TEST(Document, FreeReleasesCollectionsCommentsAndStreams) {
    /* Run under the sanitizer, a leak or a double free here fails. */
    plinx_doc *doc = plinx_doc_new();
    plinx_node *seq = plinx_new_seq(doc);
    for (int i = 0; i < 200; i++) ASSERT_TRUE(plinx_seq_push(seq, plinx_new_int(doc, i)));
    plinx_node *map = plinx_new_map(doc);
    ASSERT_TRUE(plinx_map_set(doc, map, "s", seq));
    doc->root = map;
    doc->comments = (plinx_comment_list *)calloc(1, sizeof(plinx_comment_list));
    doc->comments->items = (plinx_span *)calloc(16, sizeof(plinx_span));
    doc->comments->capacity = 16;

    plinx_stream *stream = (plinx_stream *)calloc(1, sizeof(plinx_stream));
    stream->docs = (plinx_doc **)calloc(4, sizeof(plinx_doc *));
    stream->capacity = 4;
    stream->docs[stream->count++] = doc;
    stream->docs[stream->count++] = plinx_doc_new();
    plinx_stream_free(stream);

    // Both free functions accept null and do nothing.
    plinx_free(nullptr);
    plinx_stream_free(nullptr);
}

TEST(Document, FreeLeavesABorrowedTextAlone) {
    std::string input = "- a\n- b\n";
    plinx_doc *doc = plinx_doc_new();
    // The text belongs to the std::string, so freeing the document must not write to or release
    // it.
    doc->mode = PLINX_DOC_PARSED;
    doc->text = &input[0];
    doc->text_len = (uint32_t)input.size();
    plinx_node *seq = plinx_new_seq(doc);
    ASSERT_TRUE(plinx_seq_push(seq, plinx_new_null(doc)));
    doc->root = seq;
    plinx_free(doc);
    // The input still reads the same after the free.
    EXPECT_EQ(input, "- a\n- b\n");
}

/* ------------------------------------------------------------- builders */

TEST(Builders, CollectionsAndNullsStartEmptyAndBlockStyle) {
    DocHolder h;
    plinx_node *seq = plinx_new_seq(h.doc);
    plinx_node *map = plinx_new_map(h.doc);
    plinx_node *nul = plinx_new_null(h.doc);
    // A type outside the known node kinds is stored as given.
    plinx_node *odd = plinx_node_new(h.doc, 42);
    ASSERT_TRUE(seq && map && nul && odd);
    EXPECT_EQ(seq->type, (uint32_t)PLINX_NODE_SEQ);
    EXPECT_EQ(map->type, (uint32_t)PLINX_NODE_MAP);
    EXPECT_EQ(nul->type, (uint32_t)PLINX_NODE_NULL);
    EXPECT_EQ(odd->type, 42u);
    for (plinx_node *n : {seq, map}) {
        EXPECT_EQ(n->style, (uint32_t)PLINX_COLL_BLOCK);
        EXPECT_EQ(n->count, 0u);
        EXPECT_EQ(n->children, nullptr);
    }
    // Each of the four builder calls above allocates exactly one pool node.
    EXPECT_EQ(h.doc->node_count, 4u);
}

TEST(Builders, StringsArePlainScalarsOverCopiedText) {
    DocHolder h;
    // The embedded NUL is part of the 3 bytes copied, because plinx_new_str takes an explicit
    // length.
    char bytes[] = {'a', '\0', 'b'};
    plinx_node *s = plinx_new_str(h.doc, bytes, 3);
    plinx_node *c = plinx_new_cstr(h.doc, "h\xC3\xA9llo");
    plinx_node *e = plinx_new_cstr(h.doc, "");
    ASSERT_TRUE(s && c && e);
    bytes[0] = 'z'; /* the node holds a copy */
    EXPECT_EQ(s->type, (uint32_t)PLINX_NODE_SCALAR);
    EXPECT_EQ(s->style, (uint32_t)PLINX_STYLE_PLAIN);
    EXPECT_EQ(value_text(h.doc, s), std::string("a\0b", 3));
    EXPECT_EQ(value_text(h.doc, c), "h\xC3\xA9llo");
    EXPECT_EQ(e->value.len, 0u);
    EXPECT_EQ(s->value.line, 0u); /* built nodes have no source position */

    // A null source is refused even with length 0, and so is a null document.
    EXPECT_EQ(plinx_new_str(h.doc, nullptr, 0), nullptr);
    EXPECT_EQ(plinx_new_cstr(h.doc, nullptr), nullptr);
    EXPECT_EQ(plinx_new_cstr(nullptr, "x"), nullptr);
}

// Each builder stores its value as plain scalar text; the expected strings are the rendering.
TEST(Builders, NumbersAndBooleansRenderAsText) {
    DocHolder h;
    struct Case {
        plinx_node *node;
        const char *text;
    } cases[] = {
        {plinx_new_int(h.doc, 0), "0"},
        {plinx_new_int(h.doc, -42), "-42"},
        {plinx_new_int(h.doc, INT64_MIN), "-9223372036854775808"},
        {plinx_new_int(h.doc, INT64_MAX), "9223372036854775807"},
        {plinx_new_uint(h.doc, UINT64_MAX), "18446744073709551615"},
        // floats keep every digit and always read back as floats
        {plinx_new_float(h.doc, 0.1), "0.1"},
        {plinx_new_float(h.doc, 1.0 / 3.0), "0.3333333333333333"},
        {plinx_new_float(h.doc, 1.0), "1.0"},
        {plinx_new_float(h.doc, 1e20), "1.0e+20"},
        {plinx_new_float(h.doc, 1234567.0), "1234567.0"},
        {plinx_new_float(h.doc, -2.5), "-2.5"},
        {plinx_new_float(h.doc, -0.0), "-0.0"},
        {plinx_new_float(h.doc, INFINITY), ".inf"},
        {plinx_new_float(h.doc, -INFINITY), "-.inf"},
        {plinx_new_float(h.doc, NAN), ".nan"},
        {plinx_new_float(h.doc, -NAN), ".nan"},
        {plinx_new_bool(h.doc, 1), "true"},
        {plinx_new_bool(h.doc, 0), "false"},
        {plinx_new_bool(h.doc, 256), "false"},
        {plinx_new_bool(h.doc, 257), "true"},
        {plinx_new_bool(h.doc, -1), "true"},
    };
    // Every case must be a non-null scalar with exactly the expected text.
    for (const Case &c : cases) {
        ASSERT_NE(c.node, nullptr) << c.text;
        EXPECT_EQ(c.node->type, (uint32_t)PLINX_NODE_SCALAR);
        EXPECT_EQ(value_text(h.doc, c.node), c.text);
    }
}

TEST(Builders, ScalarBuildersNeedABuiltDocument) {
    // Every scalar builder needs to append text, so a parsed document refuses them all and its
    // 4-byte text is untouched.
    ParsedDoc p("text");
    EXPECT_EQ(plinx_new_cstr(p.doc, "x"), nullptr);
    EXPECT_EQ(plinx_new_int(p.doc, 1), nullptr);
    EXPECT_EQ(plinx_new_float(p.doc, 1.5), nullptr);
    EXPECT_EQ(plinx_new_bool(p.doc, 1), nullptr);
    EXPECT_EQ(p.doc->text_len, 4u);
    /* Structure needs no text and works on a parsed document. */
    plinx_node *seq = plinx_new_seq(p.doc);
    ASSERT_NE(seq, nullptr);
    EXPECT_TRUE(plinx_seq_push(seq, plinx_new_null(p.doc)));
}

TEST(Builders, SeqPushAppendsInOrderAndGrows) {
    DocHolder h;
    plinx_node *seq = plinx_new_seq(h.doc);
    std::vector<plinx_node *> items;
    // The first push reserves room for 8; 20 items grow that through 16 to 32.
    for (int i = 0; i < 20; i++) {
        items.push_back(plinx_new_int(h.doc, i));
        ASSERT_TRUE(plinx_seq_push(seq, items.back()));
        if (i == 0) {
            EXPECT_EQ(seq->capacity, 8u);
        }
    }
    EXPECT_EQ(seq->count, 20u);
    EXPECT_EQ(seq->capacity, 32u);
    for (int i = 0; i < 20; i++) EXPECT_EQ(seq->children[i], items[i]);
    /* The same node may appear twice, even inside itself. */
    EXPECT_TRUE(plinx_seq_push(seq, items[0]));
    EXPECT_TRUE(plinx_seq_push(seq, seq));
    EXPECT_EQ(seq->count, 22u);
}

TEST(Builders, SeqPushRejectsNonSequencesAndNullItems) {
    DocHolder h;
    plinx_node *map = plinx_new_map(h.doc);
    plinx_node *item = plinx_new_null(h.doc);
    plinx_node *seq = plinx_new_seq(h.doc);
    // Only a sequence accepts items, and a null item or a null sequence is refused; neither count
    // changes.
    EXPECT_FALSE(plinx_seq_push(map, item));
    EXPECT_FALSE(plinx_seq_push(item, item));
    EXPECT_FALSE(plinx_seq_push(seq, nullptr));
    EXPECT_FALSE(plinx_seq_push(nullptr, item));
    EXPECT_EQ(map->count, 0u);
    EXPECT_EQ(seq->count, 0u);
}

TEST(Builders, MapSetAddsInInsertionOrderAndReplacesTheFirstEqualKey) {
    DocHolder h;
    plinx_node *map = plinx_new_map(h.doc);
    plinx_node *one = plinx_new_int(h.doc, 1);
    plinx_node *two = plinx_new_int(h.doc, 2);
    // Four distinct keys are added in order; setting "a" and "" again replaces their values in
    // place, so the pairs become b:1, a:2, ab:1, "":2.
    ASSERT_TRUE(plinx_map_set(h.doc, map, "b", one));
    ASSERT_TRUE(plinx_map_set(h.doc, map, "a", one));
    ASSERT_TRUE(plinx_map_set(h.doc, map, "ab", one));
    ASSERT_TRUE(plinx_map_set(h.doc, map, "", one));
    ASSERT_TRUE(plinx_map_set(h.doc, map, "a", two));
    ASSERT_TRUE(plinx_map_set(h.doc, map, "", two));
    ASSERT_EQ(map->count, 4u);
    const char *keys[] = {"b", "a", "ab", ""};
    plinx_node *values[] = {one, two, one, two};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(map->children[2 * i]->type, (uint32_t)PLINX_NODE_SCALAR);
        EXPECT_EQ(value_text(h.doc, map->children[2 * i]), keys[i]);
        EXPECT_EQ(map->children[2 * i + 1], values[i]);
    }
    // Twenty new keys bring the map to 24 pairs inside a capacity of 32.
    for (int i = 0; i < 20; i++) ASSERT_TRUE(plinx_map_set(h.doc, map, std::to_string(i).c_str(), one));
    EXPECT_EQ(map->count, 24u);
    EXPECT_EQ(map->capacity, 32u);
    EXPECT_EQ(plinx_get(h.doc, map, "a"), two);
    EXPECT_EQ(plinx_get(h.doc, map, "19"), one);
}

TEST(Builders, MapSetWithDuplicateKeysChangesOnlyTheFirstPair) {
    DocHolder h;
    plinx_node *map = plinx_new_map(h.doc);
    plinx_node *k1 = plinx_new_cstr(h.doc, "k");
    plinx_node *k2 = plinx_new_cstr(h.doc, "k");
    plinx_node *v1 = plinx_new_int(h.doc, 1);
    plinx_node *v2 = plinx_new_int(h.doc, 2);
    plinx_node *v3 = plinx_new_int(h.doc, 3);
    /* Duplicates are allowed in the model; build them by hand. */
    map->children = (plinx_node **)malloc(4 * sizeof(plinx_node *));
    map->capacity = 2;
    map->children[0] = k1;
    map->children[1] = v1;
    map->children[2] = k2;
    map->children[3] = v2;
    map->count = 2;
    // Only the first pair whose key matches is changed; the second "k" keeps v2 and no pair is
    // added.
    ASSERT_TRUE(plinx_map_set(h.doc, map, "k", v3));
    EXPECT_EQ(map->children[1], v3);
    EXPECT_EQ(map->children[3], v2);
    EXPECT_EQ(map->count, 2u);
}

TEST(Builders, MapSetRejectsBadArguments) {
    DocHolder h;
    plinx_node *map = plinx_new_map(h.doc);
    plinx_node *seq = plinx_new_seq(h.doc);
    plinx_node *v = plinx_new_null(h.doc);
    EXPECT_FALSE(plinx_map_set(h.doc, seq, "k", v));
    EXPECT_FALSE(plinx_map_set(h.doc, map, nullptr, v));
    EXPECT_FALSE(plinx_map_set(h.doc, map, "k", nullptr));
    EXPECT_FALSE(plinx_map_set(h.doc, nullptr, "k", v));
    EXPECT_FALSE(plinx_map_set(nullptr, map, "k", v));
    EXPECT_EQ(map->count, 0u);
    EXPECT_EQ(seq->count, 0u);
}

TEST(Builders, MapSetOnAParsedDocumentReplacesButCannotAdd) {
    ParsedDoc p("a: 1");
    plinx_node *map = plinx_new_map(p.doc);
    // The key spans "a" at offset 0 and the value spans "1" at offset 3 of "a: 1".
    plinx_node *key = p.node(PLINX_NODE_SCALAR, 0, 1);
    plinx_node *val = p.node(PLINX_NODE_SCALAR, 3, 1);
    map->children = (plinx_node **)malloc(2 * sizeof(plinx_node *));
    map->capacity = 1;
    map->children[0] = key;
    map->children[1] = val;
    map->count = 1;
    plinx_node *other = plinx_new_null(p.doc);
    // Replacing the value of an existing key needs no new text, so it works on a parsed document.
    EXPECT_TRUE(plinx_map_set(p.doc, map, "a", other));
    EXPECT_EQ(map->children[1], other);
    // A new key would need its text appended, which a parsed document refuses; the count and the
    // 4-byte text stay as they were.
    EXPECT_FALSE(plinx_map_set(p.doc, map, "b", other));
    EXPECT_EQ(map->count, 1u);
    EXPECT_EQ(p.doc->text_len, 4u);
}

TEST(Builders, AnchorsAreSetClearedAndRefused) {
    DocHolder h;
    plinx_node *n = plinx_new_cstr(h.doc, "v");
    // Clearing a name that was never set succeeds.
    EXPECT_TRUE(plinx_set_anchor(h.doc, n, nullptr)); /* nothing to clear */
    ASSERT_TRUE(plinx_set_anchor(h.doc, n, "anc"));
    EXPECT_EQ(span_text(h.doc, plinx_node_anchor(h.doc, n)), "anc");
    plinx_span placed = plinx_node_anchor(h.doc, n);
    placed.line = 3;
    ASSERT_TRUE(plinx_node_set_anchor(h.doc, n, placed));
    ASSERT_TRUE(plinx_set_anchor(h.doc, n, "other"));
    EXPECT_EQ(span_text(h.doc, plinx_node_anchor(h.doc, n)), "other");
    EXPECT_EQ(plinx_node_anchor(h.doc, n).line, 3u); /* position left as it was */
    // Clearing zeroes the whole anchor span: offset, length and line.
    ASSERT_TRUE(plinx_set_anchor(h.doc, n, nullptr));
    EXPECT_EQ(plinx_node_anchor(h.doc, n).len, 0u);
    EXPECT_EQ(plinx_node_anchor(h.doc, n).offset, 0u);
    EXPECT_EQ(plinx_node_anchor(h.doc, n).line, 0u);

    /* An empty name could never be referred to, so it is refused. */
    ASSERT_TRUE(plinx_set_anchor(h.doc, n, "keep"));
    // The empty name is refused, and the previous name stays in place.
    EXPECT_FALSE(plinx_set_anchor(h.doc, n, ""));
    EXPECT_EQ(span_text(h.doc, plinx_node_anchor(h.doc, n)), "keep");
    EXPECT_FALSE(plinx_set_anchor(h.doc, nullptr, "a"));

    ParsedDoc p("&a x");
    plinx_node *parsed = p.node(PLINX_NODE_SCALAR, 3, 1);
    ASSERT_TRUE(plinx_node_set_anchor(p.doc, parsed, span_at(1, 1)));
    // A new name would need appending, so a parsed node refuses it and keeps its one-byte span,
    // yet it can still be cleared.
    EXPECT_FALSE(plinx_set_anchor(p.doc, parsed, "b"));
    EXPECT_EQ(plinx_node_anchor(p.doc, parsed).len, 1u);
    EXPECT_TRUE(plinx_set_anchor(p.doc, parsed, nullptr));
    EXPECT_EQ(plinx_node_anchor(p.doc, parsed).len, 0u);
}

TEST(Builders, AliasesReferToAnAnchoredTarget) {
    DocHolder h;
    plinx_node *plain = plinx_new_cstr(h.doc, "x");
    // An alias is refused unless its target has an anchor; a null target is refused too.
    EXPECT_EQ(plinx_new_alias(h.doc, plain), nullptr);
    EXPECT_EQ(plinx_new_alias(h.doc, nullptr), nullptr);

    plinx_node *target = plinx_new_seq(h.doc);
    ASSERT_TRUE(plinx_set_anchor(h.doc, target, "t"));
    plinx_node *alias = plinx_new_alias(h.doc, target);
    ASSERT_NE(alias, nullptr);
    EXPECT_EQ(alias->type, (uint32_t)PLINX_NODE_ALIAS);
    EXPECT_EQ(alias->target, target);
    // The alias carries the target's anchor span, offset and length alike, and has an empty value.
    EXPECT_EQ(plinx_node_anchor(h.doc, alias).offset, plinx_node_anchor(h.doc, target).offset);
    EXPECT_EQ(plinx_node_anchor(h.doc, alias).len, plinx_node_anchor(h.doc, target).len);
    EXPECT_EQ(alias->value.len, 0u);
    EXPECT_EQ(plinx_new_alias(nullptr, target), nullptr);
}

/* --------------------------------------------------------------- lookup */

TEST(Lookup, GetAndHasMatchRawScalarKeys) {
    DocHolder h;
    plinx_node *map = plinx_new_map(h.doc);
    plinx_node *v = plinx_new_int(h.doc, 7);
    ASSERT_TRUE(plinx_map_set(h.doc, map, "name", v));
    // Lookup compares the key's bytes exactly, so prefixes, extensions, a change of case and ""
    // all miss.
    EXPECT_EQ(plinx_get(h.doc, map, "name"), v);
    EXPECT_TRUE(plinx_has(h.doc, map, "name"));
    for (const char *missing : {"nam", "names", "Name", ""}) {
        EXPECT_EQ(plinx_get(h.doc, map, missing), nullptr) << missing;
        EXPECT_FALSE(plinx_has(h.doc, map, missing)) << missing;
    }
    plinx_node *seq = plinx_new_seq(h.doc);
    // A sequence, a scalar or any null argument gives no match.
    EXPECT_EQ(plinx_get(h.doc, seq, "name"), nullptr);
    EXPECT_EQ(plinx_get(h.doc, v, "name"), nullptr);
    EXPECT_EQ(plinx_get(nullptr, map, "name"), nullptr);
    EXPECT_EQ(plinx_get(h.doc, nullptr, "name"), nullptr);
    EXPECT_EQ(plinx_get(h.doc, map, nullptr), nullptr);
    EXPECT_FALSE(plinx_has(nullptr, nullptr, nullptr));
}

TEST(Lookup, EmptyKeyIsFoundEvenInADocumentWithoutText) {
    /* Setting "" twice must keep one pair, although nothing was ever
     * appended to the text. */
    DocHolder h;
    plinx_node *map = plinx_new_map(h.doc);
    plinx_node *a = plinx_new_null(h.doc);
    plinx_node *b = plinx_new_null(h.doc);
    ASSERT_TRUE(plinx_map_set(h.doc, map, "", a));
    ASSERT_TRUE(plinx_map_set(h.doc, map, "", b));
    // The two sets leave one pair, and the second value wins.
    EXPECT_EQ(map->count, 1u);
    EXPECT_EQ(plinx_get(h.doc, map, ""), b);
}

TEST(Lookup, ParsedKeysAreComparedInSourceFormAndNullKeysNeverMatch) {
    /* null: 1, "q\x41": 2, 'it''s': 3 */
    ParsedDoc p("null: 1\n\"q\\x41\": 2\n'it''s': 3\n");
    plinx_node *map = plinx_new_map(p.doc);
    // Offsets into the text: "null" at 0, the double-quoted key's inner text at 9 to 13, the
    // single-quoted key's at 20 to 24, and the values at 6, 17 and 28.
    plinx_node *null_key = p.node(PLINX_NODE_NULL, 0, 4);
    plinx_node *dq_key = p.node(PLINX_NODE_SCALAR, 9, 5);
    dq_key->style = PLINX_STYLE_DOUBLE;
    plinx_node *sq_key = p.node(PLINX_NODE_SCALAR, 20, 5);
    sq_key->style = PLINX_STYLE_SINGLE;
    plinx_node *v[3] = {p.node(PLINX_NODE_SCALAR, 6, 1), p.node(PLINX_NODE_SCALAR, 17, 1),
                        p.node(PLINX_NODE_SCALAR, 28, 1)};
    map->children = (plinx_node **)malloc(6 * sizeof(plinx_node *));
    map->capacity = 3;
    plinx_node *keys[3] = {null_key, dq_key, sq_key};
    for (int i = 0; i < 3; i++) {
        map->children[2 * i] = keys[i];
        map->children[2 * i + 1] = v[i];
    }
    map->count = 3;
    // The spans hold the keys' source text inside the quotes, not their resolved values.
    EXPECT_EQ(span_text(p.doc, dq_key->value), "q\\x41");
    EXPECT_EQ(span_text(p.doc, sq_key->value), "it''s");

    // A null-typed key never matches, even the exact text it was read from.
    EXPECT_EQ(plinx_get(p.doc, map, "null"), nullptr);
    EXPECT_EQ(plinx_get(p.doc, map, "q\\x41"), v[1]);
    // Escapes are not resolved, so only the source spelling of the double-quoted key matches.
    EXPECT_EQ(plinx_get(p.doc, map, "qA"), nullptr);
    EXPECT_EQ(plinx_get(p.doc, map, "it''s"), v[2]);
    // Likewise the doubled quote is not collapsed before comparing.
    EXPECT_EQ(plinx_get(p.doc, map, "it's"), nullptr);
}

TEST(Lookup, KeySpansOutsideTheTextNeverMatch) {
    ParsedDoc p("a: 1");
    plinx_node *map = plinx_new_map(p.doc);
    // The span covers 3 to 12 of a 4-byte text, so the key never matches, although its first byte
    // "1" alone would equal the sought key.
    plinx_node *bad_key = p.node(PLINX_NODE_SCALAR, 3, 10); /* runs past the text */
    map->children = (plinx_node **)malloc(2 * sizeof(plinx_node *));
    map->capacity = 1;
    map->children[0] = bad_key;
    map->children[1] = bad_key;
    map->count = 1;
    EXPECT_EQ(plinx_get(p.doc, map, "1"), nullptr);
}

namespace {

/* [ &x a, { &x k: &y v }, *x, &z [ &y w ] ] built with the builders. */
struct AnchoredTree {
    DocHolder h;
    plinx_node *first_x, *second_x, *first_y, *second_y, *alias_x, *z;
    // Document order is first_x, the map's key second_x, its value first_y, alias_x, then z and
    // its item second_y; the builders' return values go unchecked, since the tests check the tree
    // itself.
    AnchoredTree() {
        plinx_doc *d = h.doc;
        plinx_node *root = plinx_new_seq(d);
        d->root = root;
        first_x = plinx_new_cstr(d, "a");
        plinx_set_anchor(d, first_x, "x");
        plinx_node *map = plinx_new_map(d);
        plinx_node *v = plinx_new_cstr(d, "v");
        plinx_set_anchor(d, v, "y");
        first_y = v;
        plinx_map_set(d, map, "k", v);
        // plinx_map_set made the key node, so the only way to reach it is through the map's
        // children.
        second_x = map->children[0];
        plinx_set_anchor(d, second_x, "x");
        alias_x = plinx_new_alias(d, first_x);
        z = plinx_new_seq(d);
        plinx_set_anchor(d, z, "z");
        second_y = plinx_new_cstr(d, "w");
        plinx_set_anchor(d, second_y, "y");
        plinx_seq_push(z, second_y);
        for (plinx_node *n : {first_x, map, alias_x, z}) plinx_seq_push(root, n);
    }
};

} // namespace

TEST(Lookup, FindAnchorReturnsTheFirstDefinitionInDocumentOrder) {
    AnchoredTree t;
    // Where a name is used twice, the earlier node in document order wins.
    EXPECT_EQ(plinx_find_anchor(t.h.doc, "x"), t.first_x);
    EXPECT_EQ(plinx_find_anchor(t.h.doc, "y"), t.first_y);
    EXPECT_EQ(plinx_find_anchor(t.h.doc, "z"), t.z);
    // "w" is a value, not an anchor name, and "xx" shares only a prefix.
    EXPECT_EQ(plinx_find_anchor(t.h.doc, "w"), nullptr);
    EXPECT_EQ(plinx_find_anchor(t.h.doc, "xx"), nullptr);

    /* A key is searched before its value. */
    plinx_set_anchor(t.h.doc, t.first_x, nullptr);
    EXPECT_EQ(plinx_find_anchor(t.h.doc, "x"), t.second_x);
}

TEST(Lookup, FindAnchorNeverMatchesAnAliasOrAnEmptyName) {
    AnchoredTree t;
    /* Put the alias before every definition of "x". */
    plinx_node *root = t.h.doc->root;
    // The alias now comes first and first_x third, so the map's key second_x is the first real
    // definition reached.
    root->children[0] = t.alias_x;
    root->children[2] = t.first_x;
    EXPECT_EQ(plinx_find_anchor(t.h.doc, "x"), t.second_x);

    EXPECT_EQ(plinx_find_anchor(t.h.doc, ""), nullptr);
    EXPECT_EQ(plinx_find_anchor(t.h.doc, nullptr), nullptr);
    EXPECT_EQ(plinx_find_anchor(nullptr, "x"), nullptr);
    DocHolder empty;
    // A document with no root has nothing to search.
    EXPECT_EQ(plinx_find_anchor(empty.doc, "x"), nullptr);
}

TEST(Lookup, FindAnchorEndsOnCyclesAndDeepNesting) {
    DocHolder h;
    // root holds inner, and inner holds both root and itself, so a naive walk would loop; the leaf
    // is not yet in the tree, so the search must end with no match.
    plinx_node *root = plinx_new_seq(h.doc);
    h.doc->root = root;
    plinx_node *inner = plinx_new_seq(h.doc);
    ASSERT_TRUE(plinx_seq_push(root, inner));
    ASSERT_TRUE(plinx_seq_push(inner, root)); /* a cycle made by the builders */
    ASSERT_TRUE(plinx_seq_push(inner, inner));
    plinx_node *leaf = plinx_new_cstr(h.doc, "leaf");
    ASSERT_TRUE(plinx_set_anchor(h.doc, leaf, "deep"));
    EXPECT_EQ(plinx_find_anchor(h.doc, "deep"), nullptr);

    /* Nesting far beyond what the machine stack could recurse through. */
    plinx_node *parent = inner;
    // 300000 nested sequences hang below the cycle, with the anchored leaf at the bottom; finding
    // it shows the search is not limited by the machine stack and still ends despite the cycles.
    for (int i = 0; i < 300000; i++) {
        plinx_node *child = plinx_new_seq(h.doc);
        ASSERT_TRUE(plinx_seq_push(parent, child));
        parent = child;
    }
    ASSERT_TRUE(plinx_seq_push(parent, leaf));
    EXPECT_EQ(plinx_find_anchor(h.doc, "deep"), leaf);
}

/* ---------------------------------------------------------------- spans */

TEST(Spans, DupCopiesUpToTheFirstNul) {
    DocHolder h;
    const char bytes[] = {'a', 'b', '\0', 'c'};
    // The text becomes "xyz" followed by "ab", a NUL and "c": 7 bytes in all.
    ASSERT_TRUE(plinx_doc_append(h.doc, "xyz", 3, nullptr));
    ASSERT_TRUE(plinx_doc_append(h.doc, bytes, 4, nullptr));
    // The copy is NUL-terminated and owned by the caller, who releases it with free.
    char *s = plinx_span_dup(h.doc, span_at(1, 2));
    EXPECT_STREQ(s, "yz");
    free(s);
    // The span covers 3 to 6, but the copy stops at the NUL at offset 5.
    s = plinx_span_dup(h.doc, span_at(3, 4));
    EXPECT_STREQ(s, "ab");
    free(s);
    // A zero-length span gives no copy at all, not an empty string.
    EXPECT_EQ(plinx_span_dup(h.doc, span_at(1, 0)), nullptr);
    // 5+3 = 8 runs past the 7-byte text.
    EXPECT_EQ(plinx_span_dup(h.doc, span_at(5, 3)), nullptr); /* past the text */
    // An offset of UINT32_MAX plus 2 would wrap in 32 bits; it is still refused.
    EXPECT_EQ(plinx_span_dup(h.doc, span_at(UINT32_MAX, 2)), nullptr);
    EXPECT_EQ(plinx_span_dup(nullptr, span_at(0, 1)), nullptr);
    DocHolder empty;
    // A document with no text yields no copy.
    EXPECT_EQ(plinx_span_dup(empty.doc, span_at(0, 1)), nullptr);
}

TEST(Spans, EqualityAndCaseBlindEquality) {
    // Offsets: "True" at 0, "true" at 5, "TRUE" at 10, "tru" at 15; the text is 18 bytes.
    ParsedDoc p("True true TRUE tru");
    struct Case {
        plinx_span span;
        const char *str;
        bool eq, ieq;
    } cases[] = {
        {span_at(0, 4), "True", true, true},    {span_at(0, 4), "true", false, true},
        {span_at(10, 4), "true", false, true},  {span_at(5, 4), "true", true, true},
        {span_at(15, 3), "true", false, false}, {span_at(5, 4), "tru", false, false},
        {span_at(0, 0), "", true, true},        {span_at(0, 0), "x", false, false},
        {span_at(15, 9), "tru", false, false}, /* runs past the text */
    };
    for (const Case &c : cases) {
        EXPECT_EQ(plinx_span_eq(p.doc, c.span, c.str), c.eq) << c.span.offset << " " << c.str;
        EXPECT_EQ(plinx_span_ieq(p.doc, c.span, c.str), c.ieq) << c.span.offset << " " << c.str;
    }
    // A null string or a null document compares unequal.
    EXPECT_FALSE(plinx_span_eq(p.doc, span_at(0, 4), nullptr));
    EXPECT_FALSE(plinx_span_ieq(nullptr, span_at(0, 4), "True"));
    /* Only ASCII letters fold: "@" and "`" are not the case pair of anything. */
    ParsedDoc q("@`");
    // '@' and '`' differ by the same bit as 'A' and 'a', so a fold that ignores that bit for every
    // byte would match them; only letters may fold.
    EXPECT_FALSE(plinx_span_ieq(q.doc, span_at(0, 1), "`"));
}

TEST(Spans, CmpComparesBytesNotPositions) {
    ParsedDoc p("abc abc abcd");
    // True means equal bytes, wherever the two spans sit.
    EXPECT_TRUE(plinx_span_cmp(p.doc, span_at(0, 3), span_at(4, 3)));
    EXPECT_TRUE(plinx_span_cmp(p.doc, span_at(0, 3), span_at(8, 3)));
    // Different lengths, 3 and 4, are unequal even with a shared prefix.
    EXPECT_FALSE(plinx_span_cmp(p.doc, span_at(0, 3), span_at(8, 4)));
    EXPECT_FALSE(plinx_span_cmp(p.doc, span_at(0, 3), span_at(1, 3)));
    // Two empty spans are equal at any offsets.
    EXPECT_TRUE(plinx_span_cmp(p.doc, span_at(0, 0), span_at(5, 0)));
    // 10+3 = 13 runs past the 12-byte text, so the comparison fails.
    EXPECT_FALSE(plinx_span_cmp(p.doc, span_at(10, 3), span_at(0, 3))); /* past the text */
    EXPECT_FALSE(plinx_span_cmp(nullptr, span_at(0, 3), span_at(4, 3)));
}

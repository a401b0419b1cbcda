/* Memory layout of parsed documents: small documents get a first pool block
 * of their own size, collections get children arrays of exactly their
 * size, and both keep working when the document is extended afterwards. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plinx.h"

namespace {

struct StreamHolder {
    std::string text;
    plinx_error error = {};
    plinx_stream *stream;
    explicit StreamHolder(const std::string &source)
        : text(source), stream(plinx_parse_stream(text.data(), text.size(), nullptr, &error)) {}
    ~StreamHolder() { plinx_stream_free(stream); }
    StreamHolder(const StreamHolder &) = delete;
    StreamHolder &operator=(const StreamHolder &) = delete;
};

bool in_first_block(const plinx_doc *doc, const plinx_node *node) {
    uint32_t slots = doc->first_block_nodes ? doc->first_block_nodes : PLINX_POOL_BLOCK_NODES;
    return node >= doc->blocks[0] && node < doc->blocks[0] + slots;
}

/* Every node reachable from the root (children and alias targets) lies in
 * the first block; returns how many distinct nodes were reached. */
size_t check_reachable(const plinx_doc *doc) {
    std::vector<const plinx_node *> pending{doc->root}, seen;
    while (!pending.empty()) {
        const plinx_node *node = pending.back();
        pending.pop_back();
        if (!node) continue;
        EXPECT_TRUE(in_first_block(doc, node)) << "node outside the document's block";
        bool known = false;
        for (const plinx_node *s : seen) known = known || s == node;
        if (known) continue;
        seen.push_back(node);
        if (node->type == PLINX_NODE_ALIAS) {
            pending.push_back(node->target);
        } else if (node->type == PLINX_NODE_SEQ || node->type == PLINX_NODE_MAP) {
            uint32_t slots = node->count * (node->type == PLINX_NODE_MAP ? 2 : 1);
            EXPECT_EQ(node->capacity, node->count);
            for (uint32_t i = 0; i < slots; i++) pending.push_back(node->children[i]);
        }
    }
    return seen.size();
}

TEST(PoolLayout, SmallDocumentsGetABlockOfTheirSizeWithEveryPointerMoved) {
    struct Case {
        const char *text;
        uint32_t nodes;
    };
    const Case cases[] = {
        {"a", 1},
        {"--- 1\n", 1},
        {"{a: 1, b: [x, y]}", 7},
        {"- &a x\n- *a\n- {k: *a}\n", 6},
        {"&s [1, *s]", 3},                /* an alias naming its own enclosing sequence */
        {"a: &m {b: *m}\nc: *m\n", 7},   /* a cycle through a mapping */
        {"? [k]\n: v\n", 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        StreamHolder h(c.text);
        ASSERT_NE(h.stream, nullptr) << h.error.message;
        ASSERT_EQ(h.stream->count, 1u);
        const plinx_doc *doc = h.stream->docs[0];
        EXPECT_EQ(doc->node_count, c.nodes);
        EXPECT_EQ(doc->block_count, 1u);
        EXPECT_EQ(doc->first_block_nodes, c.nodes);
        EXPECT_EQ(check_reachable(doc), c.nodes);
    }

    /* The aliases still name the very nodes that carry their anchors. */
    StreamHolder cyc("&s [1, *s]");
    ASSERT_NE(cyc.stream, nullptr);
    const plinx_node *root = cyc.stream->docs[0]->root;
    EXPECT_EQ(root->children[1]->target, root);
    StreamHolder shared("- &a x\n- *a\n- {k: *a}\n");
    ASSERT_NE(shared.stream, nullptr);
    const plinx_node *seq = shared.stream->docs[0]->root;
    EXPECT_EQ(seq->children[1]->target, seq->children[0]);
    EXPECT_EQ(seq->children[2]->children[1]->target, seq->children[0]);
}

TEST(PoolLayout, DocumentsOfABlockOrMoreKeepFullBlocks) {
    std::string text;
    for (int i = 0; i < 63; i++) text += "- " + std::to_string(i) + "\n"; /* 64 nodes */
    StreamHolder h(text);
    ASSERT_NE(h.stream, nullptr);
    const plinx_doc *doc = h.stream->docs[0];
    EXPECT_EQ(doc->node_count, 64u);
    EXPECT_EQ(doc->first_block_nodes, 0u);
    EXPECT_EQ(doc->root, &doc->blocks[0][0]);
    EXPECT_EQ(check_reachable(doc), 64u);
}

TEST(PoolLayout, ManyTinyDocumentsInOneStream) {
    std::string text;
    for (int i = 0; i < 300; i++) text += "--- [" + std::to_string(i) + "]\n";
    StreamHolder h(text);
    ASSERT_NE(h.stream, nullptr);
    ASSERT_EQ(h.stream->count, 300u);
    for (uint32_t i = 0; i < h.stream->count; i++) {
        const plinx_doc *doc = h.stream->docs[i];
        ASSERT_EQ(doc->first_block_nodes, 2u);
        const plinx_node *item = doc->root->children[0];
        ASSERT_EQ(std::string(doc->text + item->value.offset, item->value.len), std::to_string(i));
    }
}

TEST(PoolLayout, TrimmedDocumentGrowsWithStableZeroedNodes) {
    StreamHolder h("[a, b]");
    ASSERT_NE(h.stream, nullptr);
    plinx_doc *doc = h.stream->docs[0];
    ASSERT_EQ(doc->first_block_nodes, 3u);
    plinx_node *seq = doc->root;

    /* The next node opens a full-size second block; 64 more open a third. */
    std::vector<plinx_node *> added;
    for (int i = 0; i < 70; i++) {
        plinx_node *n = plinx_new_null(doc);
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(n->count, 0u);
        EXPECT_EQ(plinx_node_anchor(doc, n).len, 0u);
        n->count = 1000 + i; /* scribble, to see that later nodes do not overlap */
        added.push_back(n);
        ASSERT_TRUE(plinx_seq_push(seq, n));
    }
    EXPECT_EQ(doc->node_count, 73u);
    EXPECT_EQ(doc->block_count, 3u);
    EXPECT_EQ(added[0], &doc->blocks[1][0]);
    EXPECT_EQ(added[64], &doc->blocks[2][0]);
    for (int i = 0; i < 70; i++) EXPECT_EQ(added[i]->count, 1000u + i);

    /* The sequence's exact-size array grew by doubling from its size. */
    EXPECT_EQ(seq->count, 72u);
    EXPECT_EQ(seq->capacity, 128u);
    EXPECT_EQ(std::string(doc->text + seq->children[1]->value.offset, 1), "b");
    EXPECT_EQ(seq->children[71], added[69]);
}

TEST(PoolLayout, ExactChildArraysInDeepAndWideDocuments) {
    /* Siblings and nesting share one stack of waiting children in the
     * composer; each collection must get exactly its own. */
    std::string text = "a:\n";
    for (int i = 0; i < 100; i++) text += "  - {k: " + std::to_string(i) + ", l: [" + std::to_string(i) + ", x]}\n";
    text += "b: [[[1, 2], [3]], {}, []]\n";
    StreamHolder h(text);
    ASSERT_NE(h.stream, nullptr) << h.error.message;
    const plinx_doc *doc = h.stream->docs[0];
    const plinx_node *root = doc->root;
    ASSERT_EQ(root->count, 2u);
    const plinx_node *list = root->children[1];
    ASSERT_EQ(list->count, 100u);
    EXPECT_EQ(list->capacity, 100u);
    for (uint32_t i = 0; i < 100; i++) {
        const plinx_node *rec = list->children[i];
        ASSERT_EQ(rec->count, 2u);
        EXPECT_EQ(rec->capacity, 2u);
        const plinx_node *l = rec->children[3];
        ASSERT_EQ(l->count, 2u);
        EXPECT_EQ(std::string(doc->text + l->children[0]->value.offset, l->children[0]->value.len),
                  std::to_string(i));
    }
    const plinx_node *b = root->children[3];
    ASSERT_EQ(b->count, 3u);
    EXPECT_EQ(b->children[0]->count, 2u);
    EXPECT_EQ(b->children[0]->children[0]->count, 2u);
    EXPECT_EQ(b->children[0]->children[1]->count, 1u);
    for (int i = 1; i < 3; i++) {
        EXPECT_EQ(b->children[i]->count, 0u);
        EXPECT_EQ(b->children[i]->capacity, 0u);
        EXPECT_EQ(b->children[i]->children, nullptr);
    }
}

TEST(PoolLayout, GrowingAReaderArrayLeavesItsNeighboursAlone) {
    /* In a reader's document the arrays of the three mappings lie next to
     * each other in the reader's memory: growing the middle one must move
     * it, not write over the third. */
    plinx_doc_reader *reader = plinx_reader_new();
    ASSERT_NE(reader, nullptr);
    const std::string text = "- {a: 1}\n- {b: 2}\n- {c: 3}\n";
    plinx_error error = {};
    plinx_doc *doc = plinx_reader_parse(reader, text.data(), text.size(), nullptr, &error);
    ASSERT_NE(doc, nullptr) << error.message;
    plinx_node *middle = doc->root->children[1];
    ASSERT_EQ(middle->capacity, 0u);
    for (int i = 0; i < 20; i++) {
        plinx_node *key = plinx_new_null(doc);
        plinx_node *value = plinx_new_null(doc);
        ASSERT_NE(key, nullptr);
        ASSERT_NE(value, nullptr);
        ASSERT_TRUE(plinx_map_push(middle, key, value));
    }
    EXPECT_EQ(middle->count, 21u);
    EXPECT_GE(middle->capacity, 21u);
    EXPECT_EQ(std::string(doc->text + middle->children[0]->value.offset, middle->children[0]->value.len), "b");
    const plinx_node *last = doc->root->children[2];
    ASSERT_EQ(last->count, 1u);
    EXPECT_EQ(std::string(doc->text + last->children[0]->value.offset, last->children[0]->value.len), "c");
    EXPECT_EQ(std::string(doc->text + last->children[1]->value.offset, last->children[1]->value.len), "3");
    plinx_reader_free(reader);
}

}  // namespace

namespace {

TEST(PoolLayout, LargeBuiltDocumentKeepsOneNodePerSlotAcrossSlabs) {
    /* Enough nodes to pass from doubling slabs into full-size ones. */
    plinx_doc *doc = plinx_doc_new();
    ASSERT_NE(doc, nullptr);
    const uint32_t total = 80000;
    std::vector<plinx_node *> nodes;
    nodes.reserve(total);
    for (uint32_t n = 0; n < total; n++) {
        plinx_node *node = plinx_pool_alloc(doc);
        ASSERT_NE(node, nullptr);
        ASSERT_EQ(node->count, 0u);
        node->count = n;
        nodes.push_back(node);
    }
    EXPECT_EQ(doc->block_count, (total + PLINX_POOL_BLOCK_NODES - 1) / PLINX_POOL_BLOCK_NODES);
    for (uint32_t n = 0; n < total; n++) {
        ASSERT_EQ(nodes[n], &doc->blocks[n / PLINX_POOL_BLOCK_NODES][n % PLINX_POOL_BLOCK_NODES]);
        ASSERT_EQ(nodes[n]->count, n);
    }
    plinx_free(doc);
}

}  // namespace

namespace {

TEST(NodeLayout, NodesStayCompact) {
    /* Large inputs hold one node per few bytes of text: the node's size is
     * most of a parse's memory. */
    EXPECT_LE(sizeof(plinx_node), 48u);
}

TEST(NodeLayout, OnlyNodesWithRarePropertiesTakeARecord) {
    struct Case {
        const char *text;
        uint32_t records;
    };
    const Case cases[] = {
        {"a: b\nc: [d, 'e', \"f\"]\n", 1},      /* the flow sequence's end */
        {"- plain\n- 'single'\n- \"double\"\n", 0},
        {"k: v   # note\nl: w  \n", 0},
        {"[a , b ]", 1},
        {"- &x a\n- *x\n- !!str b\n", 3},        /* anchor, alias name, tag */
        {"k: |\n  text\n", 1},                   /* block layout */
        {"k: two\n  lines\n", 1},                /* an end on another line */
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        StreamHolder h(c.text);
        ASSERT_NE(h.stream, nullptr) << h.error.message;
        EXPECT_EQ(h.stream->docs[0]->extra_count, c.records);
    }
}

TEST(NodeLayout, EndPositionsAreThoseOfTheSource) {
    /* Derived or stored, the end is where the reader found it. */
    struct Case {
        const char *text;
        const char *path;
        uint32_t line, column, end_line, end_column;
    };
    const Case cases[] = {
        {"k: plain\n", "k", 1, 4, 1, 9},
        {"k: plain   # c\n", "k", 1, 4, 1, 12}, /* the reader stopped at the "#" */
        {"k: 'quoted'\n", "k", 1, 4, 1, 12},
        {"k: \"dq\" \n", "k", 1, 4, 1, 8},
        {"k: a\n  b\n", "k", 1, 4, 2, 4},
        {"k: [1, 2]\n", "k", 1, 4, 1, 10},
        {"k: &a !t x\n", "k", 1, 10, 1, 11},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        StreamHolder h(c.text);
        ASSERT_NE(h.stream, nullptr) << h.error.message;
        const plinx_doc *doc = h.stream->docs[0];
        const plinx_node *node = plinx_path(doc, c.path);
        ASSERT_NE(node, nullptr);
        plinx_span span = plinx_node_span(doc, node);
        EXPECT_EQ(span.line, c.line);
        EXPECT_EQ(span.column, c.column);
        EXPECT_EQ(span.end_line, c.end_line);
        EXPECT_EQ(span.end_column, c.end_column);
    }
}

TEST(NodeLayout, PropertiesSetInAnyOrderAreKeptApart) {
    plinx_doc *doc = plinx_doc_new();
    ASSERT_NE(doc, nullptr);
    std::vector<plinx_node *> nodes;
    for (int i = 0; i < 40; i++) nodes.push_back(plinx_new_cstr(doc, "v"));
    /* Records are made in an order unlike that of the nodes, enough of
     * them to grow the table several times. */
    for (int i = 39; i >= 0; i -= 2) ASSERT_TRUE(plinx_set_anchor(doc, nodes[i], ("a" + std::to_string(i)).c_str()));
    for (int i = 0; i < 40; i += 3) {
        plinx_span span = plinx_node_span(doc, nodes[i]);
        span.line = 7;
        span.column = 1;
        span.end_line = 9;
        span.end_column = (uint32_t)i;
        ASSERT_TRUE(plinx_node_set_span(doc, nodes[i], span));
    }
    ASSERT_TRUE(plinx_node_set_block_layout(doc, nodes[4], plinx_block_layout{PLINX_CHOMP_KEEP, 3, 1, 2}));
    for (int i = 0; i < 40; i++) {
        SCOPED_TRACE(i);
        plinx_span anchor = plinx_node_anchor(doc, nodes[i]);
        if (i % 2)
            EXPECT_TRUE(plinx_span_eq(doc, anchor, ("a" + std::to_string(i)).c_str()));
        else
            EXPECT_EQ(anchor.len, 0u);
        plinx_span span = plinx_node_span(doc, nodes[i]);
        EXPECT_EQ(span.end_line, i % 3 ? 0u : 9u);
        EXPECT_EQ(span.end_column, i % 3 ? 0u : (uint32_t)i);
        EXPECT_EQ(plinx_node_tag(doc, nodes[i]).len, 0u);
    }
    EXPECT_EQ(plinx_node_block_layout(doc, nodes[4]).indent, 3u);
    EXPECT_EQ(plinx_node_block_layout(doc, nodes[5]).indent, 0u);
    /* Clearing an anchor keeps the other properties of the record. */
    ASSERT_TRUE(plinx_set_anchor(doc, nodes[3], nullptr));
    EXPECT_EQ(plinx_node_anchor(doc, nodes[3]).len, 0u);
    EXPECT_EQ(plinx_node_span(doc, nodes[3]).end_line, 9u);
    plinx_free(doc);
}

}  // namespace

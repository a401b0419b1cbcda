/* Composer and parse entry points: YAML text to documents and streams. */
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "plinx.h"
#include "tree_events.h"

namespace {

/* Members start in declaration order: the text the stream borrows and the
 * error record must exist before the parse runs. */
struct StreamHolder {
    std::string text;
    plinx_error error = {};
    plinx_stream *stream;
    StreamHolder(const std::string &source, const plinx_parse_options *options = nullptr)
        : text(source), stream(plinx_parse_stream(text.data(), text.size(), options, &error)) {}
    ~StreamHolder() { plinx_stream_free(stream); }
    StreamHolder(const StreamHolder &) = delete;
    StreamHolder &operator=(const StreamHolder &) = delete;
};

struct DocHolder {
    std::string text;
    plinx_error error = {};
    plinx_doc *doc;
    DocHolder(const std::string &source, const plinx_parse_options *options = nullptr)
        : text(source), doc(plinx_parse(text.data(), text.size(), options, &error)) {}
    ~DocHolder() { plinx_free(doc); }
    DocHolder(const DocHolder &) = delete;
    DocHolder &operator=(const DocHolder &) = delete;
};

/* Any span with offset and len: a plinx_span or a node's value. */
template <typename Span>
std::string text_of(const plinx_doc *doc, const Span &span) {
    return std::string(doc->text + span.offset, span.len);
}

plinx_node *item(const plinx_node *seq, uint32_t i) { return seq->children[i]; }
plinx_node *key_at(const plinx_node *map, uint32_t i) { return map->children[2 * i]; }
plinx_node *value_at(const plinx_node *map, uint32_t i) { return map->children[2 * i + 1]; }

TEST(Compose, EmptyAndCommentOnlyTexts) {
    for (const char *text : {"", "# just a comment\n", "\n\n"}) {
        DocHolder one(text);
        EXPECT_EQ(one.doc, nullptr) << text;
        EXPECT_EQ(one.error.code, 0u);
        EXPECT_STREQ(one.error.message, "");
        StreamHolder all(text);
        ASSERT_NE(all.stream, nullptr) << text;
        EXPECT_EQ(all.stream->count, 0u);
    }
}

TEST(Compose, DocumentMarkersAndFlags) {
    StreamHolder lone("---");
    ASSERT_NE(lone.stream, nullptr);
    ASSERT_EQ(lone.stream->count, 1u);
    EXPECT_EQ(lone.stream->docs[0]->flags, PLINX_DOC_EXPLICIT_START);
    ASSERT_NE(lone.stream->docs[0]->root, nullptr);
    EXPECT_EQ(lone.stream->docs[0]->root->type, (uint32_t)PLINX_NODE_NULL);

    StreamHolder three("a\n---\nb\n...\nc\n");
    ASSERT_NE(three.stream, nullptr);
    ASSERT_EQ(three.stream->count, 3u);
    EXPECT_EQ(three.stream->docs[0]->flags, 0);
    EXPECT_EQ(three.stream->docs[1]->flags, PLINX_DOC_EXPLICIT_START | PLINX_DOC_EXPLICIT_END);
    EXPECT_EQ(three.stream->docs[2]->flags, 0);
    EXPECT_EQ(text_of(three.stream->docs[2], three.stream->docs[2]->root->value), "c");
    for (uint32_t i = 0; i < 3; i++) {
        EXPECT_EQ(three.stream->docs[i]->mode, (uint32_t)PLINX_DOC_PARSED);
        EXPECT_EQ(three.stream->docs[i]->text, three.stream->source);
    }

    StreamHolder tab("---\ta\n");
    ASSERT_NE(tab.stream, nullptr);
    EXPECT_EQ(tab.stream->docs[0]->flags, PLINX_DOC_EXPLICIT_START | PLINX_DOC_START_TAB);
}

TEST(Compose, VersionsFromDirectivesAndOptions) {
    StreamHolder s("a\n...\n%YAML 1.1\n---\nb\n...\nc\n");
    ASSERT_NE(s.stream, nullptr) << s.error.message;
    ASSERT_EQ(s.stream->count, 3u);
    EXPECT_EQ(s.stream->docs[0]->version_minor, 2);
    EXPECT_EQ(s.stream->docs[1]->version_major, 1);
    EXPECT_EQ(s.stream->docs[1]->version_minor, 1);
    EXPECT_TRUE(s.stream->docs[1]->flags & PLINX_DOC_HAS_DIRECTIVES);
    EXPECT_EQ(s.stream->docs[2]->version_minor, 2);
    EXPECT_FALSE(s.stream->docs[2]->flags & PLINX_DOC_HAS_DIRECTIVES);

    const struct {
        uint32_t option;
        uint8_t minor;
    } options[] = {{1, 1}, {3, 3}, {7, 2}, {0, 2}};
    for (const auto &o : options) {
        plinx_parse_options opts = {};
        opts.version = o.option;
        DocHolder d("a", &opts);
        ASSERT_NE(d.doc, nullptr);
        EXPECT_EQ(d.doc->version_minor, o.minor) << o.option;
    }
    plinx_parse_options opts = {};
    opts.version = 1;
    DocHolder d("%YAML 1.2\n--- a\n", &opts);
    ASSERT_NE(d.doc, nullptr);
    EXPECT_EQ(d.doc->version_minor, 2);
}

TEST(Compose, PlainNullsBecomeNullNodes) {
    const struct {
        const char *text;
        uint32_t type;
    } cases[] = {
        {"- ~", PLINX_NODE_NULL},      {"- null", PLINX_NODE_NULL},
        {"- NULL", PLINX_NODE_NULL},   {"- nULl", PLINX_NODE_NULL},
        {"-", PLINX_NODE_NULL},        {"- '~'", PLINX_NODE_SCALAR},
        {"- \"null\"", PLINX_NODE_SCALAR}, {"- nulls", PLINX_NODE_SCALAR},
        {"- ~~", PLINX_NODE_SCALAR},   {"- !!str ~", PLINX_NODE_NULL},
        {"- |\n  null\n", PLINX_NODE_SCALAR},
    };
    for (const auto &c : cases) {
        DocHolder d(c.text);
        ASSERT_NE(d.doc, nullptr) << c.text << ": " << d.error.message;
        ASSERT_EQ(d.doc->root->count, 1u);
        EXPECT_EQ(item(d.doc->root, 0)->type, c.type) << c.text;
    }
    DocHolder tagged("!!str ~");
    ASSERT_NE(tagged.doc, nullptr);
    EXPECT_EQ(text_of(tagged.doc, plinx_node_tag(tagged.doc, tagged.doc->root)), "!!str");
    EXPECT_EQ(text_of(tagged.doc, tagged.doc->root->value), "~");
}

TEST(Compose, EmptyFlowMappingValues) {
    for (const char *text : {"{a}", "{a: }"}) {
        DocHolder d(text);
        ASSERT_NE(d.doc, nullptr) << text;
        plinx_node *value = value_at(d.doc->root, 0);
        EXPECT_EQ(value->type, (uint32_t)PLINX_NODE_SCALAR) << text;
        EXPECT_EQ(value->value.len, 0u);
        EXPECT_EQ(value->empty_before_close, 1) << text;
    }
    DocHolder d("{a: , b: c}");
    ASSERT_NE(d.doc, nullptr);
    EXPECT_EQ(value_at(d.doc->root, 0)->type, (uint32_t)PLINX_NODE_NULL);
    EXPECT_EQ(text_of(d.doc, value_at(d.doc->root, 1)->value), "c");
}

TEST(Compose, TreeShapeStylesAndPositions) {
    std::string text = "a: [x, {y: z}]\nb:\n  - 1\n  - 2\n";
    DocHolder d(text);
    ASSERT_NE(d.doc, nullptr) << d.error.message;
    plinx_node *root = d.doc->root;
    ASSERT_EQ(root->type, (uint32_t)PLINX_NODE_MAP);
    EXPECT_EQ(root->style, (uint32_t)PLINX_COLL_BLOCK);
    ASSERT_EQ(root->count, 2u);
    EXPECT_EQ(text_of(d.doc, key_at(root, 0)->value), "a");
    plinx_node *flow = value_at(root, 0);
    ASSERT_EQ(flow->type, (uint32_t)PLINX_NODE_SEQ);
    EXPECT_EQ(flow->style, (uint32_t)PLINX_COLL_FLOW);
    EXPECT_EQ(flow->value.line, 1u);
    EXPECT_EQ(flow->value.column, 4u);
    EXPECT_EQ(plinx_node_span(d.doc, flow).end_line, 1u);
    EXPECT_EQ(plinx_node_span(d.doc, flow).end_column, 15u);
    EXPECT_EQ(flow->value.len, 0u);
    plinx_node *inner = item(flow, 1);
    ASSERT_EQ(inner->type, (uint32_t)PLINX_NODE_MAP);
    EXPECT_EQ(text_of(d.doc, value_at(inner, 0)->value), "z");
    plinx_node *block = value_at(root, 1);
    ASSERT_EQ(block->type, (uint32_t)PLINX_NODE_SEQ);
    EXPECT_EQ(block->style, (uint32_t)PLINX_COLL_BLOCK);
    EXPECT_EQ(block->value.line, 0u);
    ASSERT_EQ(block->count, 2u);
    EXPECT_EQ(text_of(d.doc, item(block, 1)->value), "2");
}

/* Block collections: their scalar and collection children and their ends
 * are taken without parser events; every place where that shortcut must
 * hand over to the parser, or stand for an omitted node, gives the same
 * tree as the events. */
TEST(Compose, BlockChildrenHoldTheParserEvents) {
    const char *texts[] = {
        "a: 1\nb: two\n",                   /* keys and values */
        "a:\nb:\n",                          /* omitted values */
        ": x\n: y\n",                        /* omitted keys */
        "? a\n: b\n? c\n",                  /* explicit keys, one without value */
        "- a\n-\n- b\n-\n",                /* sequence entries, omitted ones */
        "- - a\n  - b\n- c\n",              /* a sequence where an entry stands */
        "a:\n- b\n- c\nd: e\n",            /* indentless sequence in a mapping */
        "a:\n-\n- - x\nb:\n",              /* omitted and nested indentless entries */
        "a: &x b\nc: *x\nd: !t e\n",         /* properties and aliases go to the parser */
        "a:\n  b: c\n  d:\n    - e\n",     /* nested collections */
        "a: [1, 2]\nb: {c: d}\ne: [f, {g: h}]\n", /* flow values */
        "a: 'q'\nb: \"d\"\nc: |\n  lit\nd: >-\n  fold\n", /* other scalar styles */
        "a: b\n---\n- c\n...\n--- d\n",    /* several documents */
        "a:\n  # comment\n  b\n",            /* a multi-line plain value */
    };
    for (const char *text : texts) {
        StreamHolder parsed(text);
        ASSERT_NE(parsed.stream, nullptr) << text << ": " << parsed.error.message;
        EXPECT_TRUE(tree_events::tree_holds_parser_events(parsed.text.data(), parsed.text.size(), parsed.stream))
            << text;
    }
}

/* "key: value" lines of block mappings are read on a quick path of the
 * scanner. Each text sits on or just off that path; the tree must hold
 * the parser's events (positions included), and a text the parser rejects
 * must fail with the parser's error. */
TEST(Compose, KeyValueLinesReadLikeTheirTokens) {
    const char *texts[] = {
        "a: 1\nb: two\nc: \"q\"\nd: 'x'\n",       /* plain and quoted values */
        "a: 1\nb: x y  \nc: z   \n",                /* words, trailing spaces */
        "a: 1\nb: x:y\nc: -j2\nd: .5\ne: a,b]\n",   /* ":" inside, "-" and "." first */
        "a: 1\nb: two\n  three\nc: 4\n",             /* a value going on */
        "a: 1\nb: two\n\n   \n  three\n",           /* ... after empty lines */
        "a: 1\nb: two\n  # c\nd: 3\n",               /* an indented comment ends it */
        "a: 1\nb: two # c\nd: 'e' # f\ng: h\n",      /* comments after values */
        "a: 1\nb: 'it''s'\nc: \"e\\tf\"\nd: \"'\"\n", /* quotes the quick path leaves */
        "a: 1\r\nb: 2\r\nc: 3\n",                    /* CR LF */
        "a: 1\nb:\tc\nd: e\t\nf: \xc3\xbc\ng: 1\n",  /* tabs, a multi-byte character */
        "top:\n  a: 1\n  b: 2\nc: 3\n",             /* nested, then back out */
        "- a: 1\n  b: 2\n- c: 3\n  d: 4\n",         /* mappings in a sequence */
        "a: 1\nb: null\nc: ~\nd:\ne: \n",            /* nulls and omitted values */
        "a: 1\nb: c\n---\nd: e\nf: g\n...\n",       /* documents */
        "a: 1\nb: c\n\n\n",                          /* blank lines at the end */
        "a: 1\nb: c",                                /* no break at the end */
        "a: 1\nkey with spaces: v\nk2 : v\nk3: v\n", /* keys the quick path leaves */
        "a: 1\nb: &x c\nd: *x\ne: !t f\ng: [h]\n",  /* properties, aliases, flow */
        "a: 1\nb: |\n  lit\nc: d\n",                 /* a block scalar in between */
        /* values after a first key, or a key after "- " */
        "k:\n  a: \"v\"   # c\n  b: 2\n",
        "- a: 'q' # c\n- b: x # y\n  c: d\n- e:  f\n  g:\th\n",
        "- a: x\n    y\n- b: \"z\"\n",
        "- ? a\n  : b\n- c: d\n",
        /* mappings whose first line takes the quick path */
        "-\n  a: b\n- \n- c: d\n",
        "a:\n  b: c\n  d:\n    e: f\ng: h\n",
        "? a\n:\n  b: c\n",
        "- - a: b\n  - c: d\n",
        "a:\n- b: c\n  d: e\n- f: g\n",
        "a:   # c\n\n  b: c\n",
        "- a: x\n    y\n- b: 'z'\n",
        /* keys whose values take the token path */
        "a: 1\nb:\t\n  c: d\ne: [f]\ng:\n- h\ni: # c\n  j: k\nl:",
        "a:\n  b:\n    c: d\n  e:\nl:\n- f:\n    g: h\n- i: [j]\n- k:\n",
        /* one-line flow collections after ":" or "- " */
        "a: [b, c]\nd: {e: f, g: 'h', i: \"j\"}\n",
        "- [a, \"b\"]\n- {c: d}\n- []\n- {}\n- [ ]\n- { }\n",
        "a: [b, ]\nc: {d: e, }\nf: [g c , h]   # x\ni: [j:k, -l, .m]\n",
        "- [a]\n\n- b\n- {c: d}   \n",
        "? x\n: [a]\n? y\n: {b: c}\n",
        "a: [b, [c]]\nd: [e: f]\ng: {h: i, j}\nk: ['l''m']\nn: [o,\n  p]\nq: {\"r\": s}\n",
        "- [a]: b\n- {c: d}: e\n",
        /* lines indented less close block levels */
        "a:\n  b:\n    c: d\n  e: f\ng: h\n",
        "a:\n  b: 1\n # c\n\n\nd: 2\ne:\n  f: 3",
        "x:\n  a:\n  - b\n  - c: d\n    e: f\ny: 1\nz:\n- - g: h\n  - i\n",
        "- a: 1\n  b:\n  - c\n- d: 2\n",
        /* roots indented by a space, which a block end closes */
        " a: b\n", " a: b\n c: d\n---\n  - e\n  - f: g\n---\n h:\n  i: j\n", " ip: |\n---\n\n: |\n---\ni",
    };
    for (const char *text : texts) {
        StreamHolder parsed(text);
        ASSERT_NE(parsed.stream, nullptr) << text << ": " << parsed.error.message;
        EXPECT_TRUE(tree_events::tree_holds_parser_events(parsed.text.data(), parsed.text.size(), parsed.stream))
            << text;
    }
    const char *broken[] = {
        "a: 1\nb: \"x\"#c\n",  /* a comment right after a quote */
        "a: 1\nb: c: d\n",     /* a second ": " on the line */
        "a: 1\n b: 2\n",       /* a key more indented than the mapping */
        "a: 1\nb: 2\nc\n",     /* a key without ":" */
        "a: 1\nb: 'x\n",       /* an unterminated quote */
        "a: 1\nb: -\n",        /* an entry where a value goes */
        "a: 1\nb: c\n\td: e\n", /* a tab that indents */
        "- a: b: c\n",          /* the same after "- " */
        "- a: \"b\"#c\n",
        "k:\n  a: 'b\n",
        "- a: x\n  y\n",     /* a line at the new mapping's level without ":" */
        "a:\n  b: c\n d: e\n", /* a key between the two levels */
        "a:\n\tb: c\n",
        "a: [b,,c]\n", "a: [,b]\n", "a: [b]#c\n", "a: [b\n", "a: {b: c d: e}\n", "- [a] b\n",
    };
    for (const char *text : broken) {
        StreamHolder parsed(text);
        EXPECT_EQ(parsed.stream, nullptr) << text;
        EXPECT_TRUE(tree_events::fails_like_parser(parsed.text.data(), parsed.text.size(), parsed.stream,
                                                   parsed.error))
            << text << ": " << parsed.error.message;
    }
}

TEST(Compose, LargeCollectionsKeepOrder) {
    std::string seq, map;
    for (int i = 0; i < 1000; i++) {
        seq += "- " + std::to_string(i) + "\n";
        map += "k" + std::to_string(i) + ": " + std::to_string(i) + "\n";
    }
    DocHolder s(seq), m(map);
    ASSERT_NE(s.doc, nullptr);
    ASSERT_NE(m.doc, nullptr);
    ASSERT_EQ(s.doc->root->count, 1000u);
    ASSERT_EQ(m.doc->root->count, 1000u);
    EXPECT_EQ(text_of(s.doc, item(s.doc->root, 999)->value), "999");
    EXPECT_EQ(text_of(m.doc, key_at(m.doc->root, 500)->value), "k500");
    EXPECT_EQ(text_of(m.doc, value_at(m.doc->root, 500)->value), "500");
    /* Duplicate keys are all kept. */
    DocHolder dup("a: 1\na: 2\n");
    ASSERT_NE(dup.doc, nullptr);
    EXPECT_EQ(dup.doc->root->count, 2u);
}

TEST(Compose, AliasesResolveToTheNewestDefinition) {
    DocHolder self("&s [*s]");
    ASSERT_NE(self.doc, nullptr);
    plinx_node *seq = self.doc->root;
    ASSERT_EQ(item(seq, 0)->type, (uint32_t)PLINX_NODE_ALIAS);
    EXPECT_EQ(item(seq, 0)->target, seq);
    EXPECT_EQ(text_of(self.doc, plinx_node_anchor(self.doc, item(seq, 0))), "s");

    DocHolder twice("- &a one\n- &a two\n- *a\n- *nowhere\n");
    ASSERT_NE(twice.doc, nullptr);
    plinx_node *root = twice.doc->root;
    EXPECT_EQ(item(root, 2)->target, item(root, 1));
    EXPECT_EQ(item(root, 3)->type, (uint32_t)PLINX_NODE_ALIAS);
    EXPECT_EQ(item(root, 3)->target, nullptr);

    /* Anchors of one document are not seen from the next. */
    StreamHolder two("--- &a x\n--- *a\n");
    ASSERT_NE(two.stream, nullptr);
    ASSERT_EQ(two.stream->count, 2u);
    EXPECT_EQ(two.stream->docs[1]->root->target, nullptr);
}

TEST(Compose, EveryAnchorIsRemembered) {
    /* Far more anchors than a fixed table would hold, with aliases to the
     * first, some middle ones, the last, and one redefined late. */
    const int n = 5000;
    std::string text;
    for (int i = 1; i <= n; i++) text += "- &a" + std::to_string(i) + " v" + std::to_string(i) + "\n";
    text += "- &a1 again\n";
    const int aliased[] = {1, 256, 257, 258, 4999, n};
    for (int i : aliased) text += "- *a" + std::to_string(i) + "\n";
    DocHolder d(text);
    ASSERT_NE(d.doc, nullptr) << d.error.message;
    plinx_node *root = d.doc->root;
    ASSERT_EQ(root->count, (uint32_t)(n + 1 + 6));
    EXPECT_EQ(item(root, n + 1)->target, item(root, n)); /* the redefinition */
    for (int k = 1; k < 6; k++) {
        plinx_node *alias = item(root, n + 1 + k);
        EXPECT_EQ(alias->target, item(root, aliased[k] - 1)) << aliased[k];
    }
}

TEST(Compose, BlockScalarFieldsAreCopiedWhole) {
    std::string text = "a: |\n" + std::string(300, '\n') + std::string(70, ' ') + "x\n" +
                       std::string(400, '\n');
    DocHolder d(text);
    ASSERT_NE(d.doc, nullptr) << d.error.message;
    plinx_node *v = value_at(d.doc->root, 0);
    EXPECT_EQ(v->style, (uint32_t)PLINX_STYLE_LITERAL);
    plinx_block_layout layout = plinx_node_block_layout(d.doc, v);
    EXPECT_EQ(layout.indent, 70u);
    EXPECT_EQ(layout.leading_breaks, 300u);
    EXPECT_EQ(layout.trailing_breaks, 401u);
}

TEST(Compose, KeptCommentsLandInTheirDocument) {
    plinx_parse_options opts = {};
    opts.keep_comments = 1;
    StreamHolder s("# one\na: 1 # two\n...\n# three\n--- b\n", &opts);
    ASSERT_NE(s.stream, nullptr) << s.error.message;
    ASSERT_EQ(s.stream->count, 2u);
    const plinx_comment_list *first = s.stream->docs[0]->comments;
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(first->count, 2u);
    EXPECT_EQ(text_of(s.stream->docs[0], first->items[1]), "# two");
    const plinx_comment_list *second = s.stream->docs[1]->comments;
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(second->count, 1u);
    EXPECT_EQ(text_of(s.stream->docs[1], second->items[0]), "# three");

    /* Comments after values that the quick paths read are kept in order. */
    StreamHolder lines("k:\n  a: 1 # q1\n  b: 'x'  # q2\n  c: [d] # q3\n  e: # q4\n  - {f: g} # q5\n", &opts);
    ASSERT_NE(lines.stream, nullptr) << lines.error.message;
    const plinx_comment_list *kept = lines.stream->docs[0]->comments;
    ASSERT_NE(kept, nullptr);
    ASSERT_EQ(kept->count, 5u);
    for (uint32_t i = 0; i < 5; i++) EXPECT_EQ(text_of(lines.stream->docs[0], kept->items[i]), "# q" + std::to_string(i + 1));

    /* Comments after the last "..." stay with the last document. */
    StreamHolder tail("a\n...\n# tail\n", &opts);
    ASSERT_NE(tail.stream, nullptr);
    ASSERT_EQ(tail.stream->count, 1u);
    const plinx_comment_list *last = tail.stream->docs[0]->comments;
    ASSERT_EQ(last->count, 1u);
    EXPECT_EQ(text_of(tail.stream->docs[0], last->items[0]), "# tail");

    DocHolder plain("a # c");
    ASSERT_NE(plain.doc, nullptr);
    EXPECT_EQ(plain.doc->comments, nullptr);
}

TEST(Compose, FailuresReportTheFirstErrorAndBuildNothing) {
    const struct {
        const char *text;
        uint32_t code;
        const char *message;
        uint32_t line, column;
    } cases[] = {
        {"a: [1,\n2]\n", PLINX_ERR_SYNTAX, "Wrong indentation in flow context", 2, 1},
        {"x: 1\n---\na: [1,\n2]\n", PLINX_ERR_SYNTAX, "Wrong indentation in flow context", 4, 1},
        {"- a\n- [b, {c: d\n", PLINX_ERR_SYNTAX, nullptr, 0, 0},
        {"a: 'open\n", PLINX_ERR_SYNTAX, "Unterminated single-quoted scalar starting at line 1, column 4", 1, 4},
        {"- &a x\n- &b &c y\n", PLINX_ERR_SYNTAX, "Node cannot have multiple anchors", 0, 0},
    };
    for (const auto &c : cases) {
        StreamHolder s(c.text);
        EXPECT_EQ(s.stream, nullptr) << c.text;
        EXPECT_EQ(s.error.code, c.code) << c.text;
        if (c.message) {
            EXPECT_STREQ(s.error.message, c.message) << c.text;
        }
        if (c.line) {
            EXPECT_EQ(s.error.span.line, c.line) << c.text;
            EXPECT_EQ(s.error.span.column, c.column) << c.text;
        }
    }
    /* plinx_parse fails the same way when the first document is broken. */
    DocHolder d("a: [1,\n2]\n");
    EXPECT_EQ(d.doc, nullptr);
    EXPECT_STREQ(d.error.message, "Wrong indentation in flow context");
    EXPECT_EQ(d.error.span.line, 2u);
    EXPECT_EQ(d.error.span.column, 1u);

    /* A %TAG directive serves only the document that follows it. */
    StreamHolder tags("%TAG !e! tag:e,2000:\n--- !e!a x\n...\n--- !e!b y\n");
    EXPECT_EQ(tags.stream, nullptr);
    EXPECT_STREQ(tags.error.message, "Undefined tag handle");

    /* The failure signal needs no error record. */
    const char *bad = "[a,, b]";
    EXPECT_EQ(plinx_parse_stream(bad, strlen(bad), nullptr, nullptr), nullptr);
    EXPECT_EQ(plinx_parse(bad, strlen(bad), nullptr, nullptr), nullptr);
}

TEST(Compose, ParseReadsOnlyTheFirstDocument) {
    DocHolder d("a\n--- [\n");
    ASSERT_NE(d.doc, nullptr);
    EXPECT_EQ(d.error.code, 0u);
    EXPECT_EQ(text_of(d.doc, d.doc->root->value), "a");
}

TEST(Compose, FlowNestingLimit) {
    plinx_parse_options opts = {};
    opts.max_depth = 2;
    DocHolder ok("a: [[1]]", &opts);
    EXPECT_NE(ok.doc, nullptr);
    StreamHolder deep("a: [[[1]]]", &opts);
    EXPECT_EQ(deep.stream, nullptr);
    EXPECT_EQ(deep.error.code, (uint32_t)PLINX_ERR_DEPTH);
    EXPECT_STREQ(deep.error.message, "Flow nesting exceeds max_depth");
    EXPECT_EQ(deep.error.span.column, 6u);
}

TEST(Compose, ArgumentsThatCannotBeRead) {
    plinx_error error = {};
    error.span.offset = 77;
    EXPECT_EQ(plinx_parse(nullptr, 3, nullptr, &error), nullptr);
    EXPECT_EQ(error.code, (uint32_t)PLINX_ERR_SYNTAX);
    EXPECT_STREQ(error.message, "NULL source");
    EXPECT_EQ(error.span.offset, 77u); /* left as the caller set it */
    error = {};
    EXPECT_EQ(plinx_parse_stream(nullptr, 0, nullptr, &error), nullptr);
    EXPECT_STREQ(error.message, "NULL source");
    EXPECT_EQ(plinx_parse(nullptr, 0, nullptr, nullptr), nullptr);

    /* A length past 32 bits would wrap every span; it is refused before a
     * byte is read. */
    if (sizeof(size_t) > 4) {
        error = {};
        const char small[] = "a";
        EXPECT_EQ(plinx_parse_stream(small, (size_t)UINT32_MAX + 2, nullptr, &error), nullptr);
        EXPECT_EQ(error.code, (uint32_t)PLINX_ERR_SYNTAX);
    }
}

TEST(Compose, ComposeAfterTheEndReturnsTheEnd) {
    const char *text = "a\n--- b\n";
    plinx_error error = {};
    plinx_scanner scanner;
    ASSERT_TRUE(plinx_scanner_init(&scanner, text, strlen(text), nullptr, &error));
    plinx_parser parser;
    plinx_parser_init(&parser, &scanner);
    std::vector<plinx_doc *> docs;
    for (int call = 0; call < 6; call++) {
        plinx_doc *doc = reinterpret_cast<plinx_doc *>(&docs);
        ASSERT_TRUE(plinx_compose(&scanner, &parser, nullptr, &doc)) << call;
        if (call < 2)
            EXPECT_NE(doc, nullptr);
        else
            EXPECT_EQ(doc, nullptr) << call;
        if (doc) docs.push_back(doc);
    }
    EXPECT_EQ(docs.size(), 2u);
    for (plinx_doc *doc : docs) plinx_free(doc);
    plinx_parser_release(&parser);
    plinx_scanner_release(&scanner);
    EXPECT_FALSE(plinx_compose(nullptr, nullptr, nullptr, nullptr));
}

/* Deepest path of first children, walked without recursion. */
size_t first_child_depth(const plinx_node *node) {
    size_t depth = 0;
    while (node && (node->type == PLINX_NODE_SEQ || node->type == PLINX_NODE_MAP)) {
        depth++;
        node = node->count ? node->children[0] : nullptr;
    }
    return depth;
}

TEST(Compose, DeepNestingNeitherRecursesNorLeaks) {
    const size_t depth = 100000;
    std::string flow = std::string(depth, '[') + std::string(depth, ']');
    DocHolder f(flow);
    ASSERT_NE(f.doc, nullptr) << f.error.message;
    EXPECT_EQ(first_child_depth(f.doc->root), depth);

    std::string block;
    for (size_t i = 0; i < depth; i++) block += "- ";
    block += "x\n";
    DocHolder b(block);
    ASSERT_NE(b.doc, nullptr) << b.error.message;
    EXPECT_EQ(first_child_depth(b.doc->root), depth);

    /* Unclosed: fails cleanly, and the sanitizer build checks that the
     * partly built tree is freed. */
    std::string open(depth, '[');
    StreamHolder o(open);
    EXPECT_EQ(o.stream, nullptr);
    EXPECT_NE(o.error.code, 0u);
    std::string braces;
    for (size_t i = 0; i < depth; i++) braces += "{a: ";
    StreamHolder m(braces);
    EXPECT_EQ(m.stream, nullptr);
}

/* Counts the calls of the interrupt callback and stops the read at the
 * call numbered `stop_at` (0: never). */
struct Interrupter {
    unsigned calls = 0;
    unsigned stop_at = 0;
    static bool keep_going(void *data) {
        Interrupter *self = static_cast<Interrupter *>(data);
        self->calls++;
        return self->stop_at == 0 || self->calls < self->stop_at;
    }
};

TEST(Compose, InterruptCallbackIsAskedAtIntervalsAndStopsCleanly) {
    /* Two or three tokens an item or document, so at least two intervals'
     * worth of tokens, in one document or in many. */
    std::string items;
    for (unsigned i = 0; i < PLINX_INTERRUPT_TOKENS; i++) items += "- x\n";
    std::string documents;
    for (unsigned i = 0; i < PLINX_INTERRUPT_TOKENS; i++) documents += "--- a\n";
    std::string pairs = "k: v\n"; /* "key: value" lines take the scanner's quick path */
    for (unsigned i = 0; i < PLINX_INTERRUPT_TOKENS; i++) pairs += "k" + std::to_string(i) + ": v\n";

    for (const std::string *text : {&items, &documents, &pairs}) {
        Interrupter counter;
        plinx_parse_options opts = {};
        opts.keep_going = Interrupter::keep_going;
        opts.keep_going_data = &counter;
        StreamHolder all(*text, &opts);
        ASSERT_NE(all.stream, nullptr) << all.error.message;
        EXPECT_GE(counter.calls, 2u);

        /* A stop fails the read with the error record; the sanitizer build
         * checks that the documents read so far are freed. */
        Interrupter stopper;
        stopper.stop_at = 2;
        opts.keep_going_data = &stopper;
        StreamHolder stopped(*text, &opts);
        EXPECT_EQ(stopped.stream, nullptr);
        EXPECT_EQ(stopped.error.code, (uint32_t)PLINX_ERR_IO);
        EXPECT_STREQ(stopped.error.message, "Interrupted by the caller");
        EXPECT_GT(stopped.error.span.line, 1u);
        EXPECT_EQ(stopper.calls, 2u);

        if (text == &items) {
            Interrupter single;
            single.stop_at = 1;
            opts.keep_going_data = &single;
            DocHolder one(*text, &opts);
            EXPECT_EQ(one.doc, nullptr);
            EXPECT_EQ(one.error.code, (uint32_t)PLINX_ERR_IO);
        }
    }

    /* Short inputs never reach the first interval. */
    Interrupter never;
    never.stop_at = 1;
    plinx_parse_options opts = {};
    opts.keep_going = Interrupter::keep_going;
    opts.keep_going_data = &never;
    StreamHolder small("a: [1, 2]\n", &opts);
    EXPECT_NE(small.stream, nullptr);
    EXPECT_EQ(never.calls, 0u);
}

} // namespace

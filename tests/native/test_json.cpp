// JSON text from documents: typing of plain scalars, string escaping,
// layout, alias expansion and its limits, and streams.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>

#include <string>
#include <vector>

#include "plinx.h"

namespace {

// The JSON text of a document (or "<null>" when the call fails), with the
// reported length checked against the NUL terminator.
std::string json_text(char *text, size_t len) {
    // A null pointer means the call failed. Otherwise exactly len bytes are copied before the
    // buffer is freed, so embedded NUL bytes survive in the returned string.
    if (!text) return "<null>";
    // The writer must put a NUL right after the reported length. For "[]", len is 2 and text[2] is
    // NUL.
    EXPECT_EQ(text[len], '\0');
    std::string out(text, len);
    free(text);
    return out;
}

// Writes the whole document. An indent of 0, or any negative value as the layout tests show, gives
// compact text.
std::string json_of(const plinx_doc *doc, int indent = 0) {
    size_t len = 0;
    char *text = plinx_json(doc, indent, &len);
    return json_text(text, len);
}

// Works the same for a stream: one document is written on its own and several become a JSON array.
std::string json_of_stream(const plinx_stream *stream, int indent = 0) {
    size_t len = 0;
    char *text = plinx_stream_json(stream, indent, &len);
    return json_text(text, len);
}

// A built document freed at the end of the test.
struct Built {
    // Each Built owns a fresh document, and every node made through its helpers is allocated from
    // it and released with it in the destructor. Nodes from one Built are therefore only used in
    // that Built's trees.
    plinx_doc *doc = plinx_doc_new();
    ~Built() { plinx_free(doc); }

    // The style defaults to plain, which lets the writer type the text. Any quoted or block style
    // keeps the text a JSON string.
    plinx_node *str(const std::string &s, uint32_t style = PLINX_STYLE_PLAIN) {
        plinx_node *node = plinx_new_str(doc, s.data(), (uint32_t)s.size());
        node->style = style;
        return node;
    }
    plinx_node *tagged(plinx_node *node, const char *tag) {
        plinx_span span = {};
        // The tag text is appended to the document's own buffer and the tag is set as an offset
        // and length into it, the same span shape a parsed tag has.
        EXPECT_TRUE(plinx_doc_append(doc, tag, (uint32_t)strlen(tag), &span.offset));
        span.len = (uint32_t)strlen(tag);
        EXPECT_TRUE(plinx_node_set_tag(doc, node, span));
        return node;
    }
    plinx_node *seq(std::initializer_list<plinx_node *> items) {
        plinx_node *node = plinx_new_seq(doc);
        // Items are pushed in the order given, which is the order they are written.
        for (plinx_node *item : items) EXPECT_TRUE(plinx_seq_push(node, item));
        return node;
    }
    plinx_node *anchored(plinx_node *node, const char *name) {
        EXPECT_TRUE(plinx_set_anchor(doc, node, name));
        return node;
    }
    // An alias node refers to its target, and the writer writes the target's value in its place.
    plinx_node *alias(plinx_node *target) { return plinx_new_alias(doc, target); }
    // Replaces the root on each call, so one Built can check several trees in turn. Earlier trees
    // stay allocated until the destructor.
    std::string json(plinx_node *root, int indent = 0) {
        doc->root = root;
        return json_of(doc, indent);
    }
};

// A document in parsed form over a given text, with nodes whose spans
// are set by hand as the reader would set them. Pieces of text are found
// in order: each search starts after the previous piece.
struct Parsed {
    // The document's text pointer points into this string, so it must not be reassigned or grown
    // while doc is in use.
    std::string text;
    // The offset just past the last piece found, where the next search starts.
    size_t cursor = 0;
    plinx_doc *doc;
    explicit Parsed(std::string source) : text(std::move(source)) {
        doc = plinx_doc_new();
        // A parsed document takes scalar values from spans of doc->text, and the writer decodes
        // them (quotes, escapes, folding), as ParsedScalarsAreDecoded shows.
        doc->mode = PLINX_DOC_PARSED;
        doc->text = &text[0];
        doc->text_len = (uint32_t)text.size();
    }
    ~Parsed() { plinx_free(doc); }

    plinx_span next_span(const char *piece) {
        // A piece found again after the cursor maps to its next occurrence. In "[~, null, !!str ~,
        // ..." the first "~" is at offset 1, while the one after "!!str" is at 16.
        size_t at = text.find(piece, cursor);
        EXPECT_NE(at, std::string::npos) << piece;
        // On a miss the test has already failed. An empty span is returned and the cursor stays
        // where it was.
        if (at == std::string::npos) return plinx_span{};
        cursor = at + strlen(piece);
        plinx_span span = {};
        span.offset = (uint32_t)at;
        span.len = (uint32_t)strlen(piece);
        return span;
    }
    plinx_node *node(uint32_t type, const char *value = "", uint32_t style = PLINX_STYLE_PLAIN,
                     const char *tag = nullptr) {
        // Pool nodes start zeroed, so fields not set below stay 0. The type-0 node pushed in the
        // null-node test relies on this.
        plinx_node *n = plinx_pool_alloc(doc);
        n->type = type;
        n->style = style;
        // The tag is looked up before the value because it comes first in the source. The other
        // order would move the cursor past the tag.
        if (tag) {
            EXPECT_TRUE(plinx_node_set_tag(doc, n, next_span(tag)));
        }
        // An empty value sets no span and leaves the node with no text, which the empty "!!str"
        // case uses.
        if (*value) {
            EXPECT_TRUE(plinx_node_set_span(doc, n, next_span(value)));
        }
        return n;
    }
    plinx_node *scalar(const char *value, uint32_t style = PLINX_STYLE_PLAIN) {
        return node(PLINX_NODE_SCALAR, value, style);
    }
    void push(plinx_node *seq, plinx_node *item) { EXPECT_TRUE(plinx_seq_push(seq, item)); }
    void pair(plinx_node *map, plinx_node *key, plinx_node *value) {
        // A map's children hold keys and values interleaved, so pair i uses slots 2i and 2i+1 and
        // count counts pairs. The third pair, for example, grows the array to 6 pointers and fills
        // slots 4 and 5.
        map->children = (plinx_node **)realloc(map->children, 2 * (map->count + 1) * sizeof(plinx_node *));
        map->children[2 * map->count] = key;
        map->children[2 * map->count + 1] = value;
        // capacity is kept equal to count, since the array is grown to exactly count pairs.
        map->capacity = ++map->count;
    }
};

TEST(JsonTyping, PlainScalarsAreTypedByTheirText) {
    struct Case {
        const char *text;
        const char *json;
    } cases[] = {
        {"True", "true"},       {"FALSE", "false"},     {"NULL", "null"},
        {"~", "null"},          {"", "null"},           {"0x1F", "31"},
        {"-0o17", "-15"},       {"+0x10", "16"},        {"0x", "\"0x\""},
        {"0xFFFFFFFFFFFFFFFF", "\"0xFFFFFFFFFFFFFFFF\""},
        {"-0x8000000000000000", "-9223372036854775808"},
        {"007", "7"},           {"+5", "5"},            {"12", "12"},
        {"-12", "-12"},         {"2.50", "2.50"},       {"3.000", "3"},
        {"-0.0", "-0"},         {"0.0", "0"},           {"1.0e5", "1.0e5"},
        {".5", "0.5"},          {"1.", "1.0"},          {"1e5", "1e5"},
        {"-00.50", "-0.5"},     {"+1e400", "\"+1e400\""},
        {"+0012345678901234567890123", "12345678901234567890123"},
        {"-0x8000000000000001", "\"-0x8000000000000001\""},
        {"1E-3", "1E-3"},       {"1e", "\"1e\""},       {".inf", "\".inf\""},
        {"1_000", "\"1_000\""}, {"12abc", "\"12abc\""}, {"nulls", "\"nulls\""},
    };
    // A fresh Built per case means no node or root carries over. Values out of range stay strings:
    // 0xFFFFFFFFFFFFFFFF, -0x8000000000000001 and +1e400 are quoted, while a long decimal is
    // written as its digits.
    for (const Case &c : cases) {
        Built b;
        EXPECT_EQ(b.json(b.str(c.text)), c.json) << "plain " << c.text;
    }
}

TEST(JsonTyping, OnlyPlainUntaggedScalarsAreTyped) {
    Built b;
    // Double, single and literal styles stop typing, and so does the non-specific "!" tag. The
    // empty double-quoted case gives "" and not null.
    EXPECT_EQ(b.json(b.str("true", PLINX_STYLE_DOUBLE)), "\"true\"");
    EXPECT_EQ(b.json(b.str("12", PLINX_STYLE_SINGLE)), "\"12\"");
    EXPECT_EQ(b.json(b.str("", PLINX_STYLE_DOUBLE)), "\"\"");
    EXPECT_EQ(b.json(b.str("12\n", PLINX_STYLE_LITERAL)), "\"12\\n\"");
    EXPECT_EQ(b.json(b.tagged(b.str("12"), "!")), "\"12\"");
    // Tags outside the core schema leave the typing to the text.
    EXPECT_EQ(b.json(b.tagged(b.str("12"), "!local")), "12");
    EXPECT_EQ(b.json(b.tagged(b.str("true"), "!!timestamp")), "true");
}

// A core tag decides the kind even for a quoted scalar, as with '0x1F' tagged !!int giving 31. The
// text still has to fit that kind.
TEST(JsonTyping, CoreTagsDecideTheKindWhereTheTextFitsIt) {
    struct Case {
        const char *tag;
        const char *text;
        uint32_t style;
        const char *json;
    } cases[] = {
        {"!!str", "12", PLINX_STYLE_PLAIN, "\"12\""},
        {"!!str", "true", PLINX_STYLE_PLAIN, "\"true\""},
        {"!<tag:yaml.org,2002:str>", "1.5", PLINX_STYLE_PLAIN, "\"1.5\""},
        {"!!int", "12", PLINX_STYLE_DOUBLE, "12"},
        {"!!int", "0x1F", PLINX_STYLE_SINGLE, "31"},
        {"!!float", "1", PLINX_STYLE_PLAIN, "1"},
        {"!!float", "+1", PLINX_STYLE_PLAIN, "1.0"},
        {"!!float", "2.50", PLINX_STYLE_DOUBLE, "2.50"},
        {"!!bool", "True", PLINX_STYLE_DOUBLE, "true"},
        {"!!null", "~", PLINX_STYLE_SINGLE, "null"},
        // A text the tag does not fit stays a string: no value is made up.
        {"!!int", "abc", PLINX_STYLE_PLAIN, "\"abc\""},
        {"!!int", "1.5", PLINX_STYLE_PLAIN, "\"1.5\""},
        {"!!float", "abc", PLINX_STYLE_PLAIN, "\"abc\""},
        {"!!float", ".inf", PLINX_STYLE_PLAIN, "\".inf\""}, /* JSON has no infinity */
        {"!!bool", "yes", PLINX_STYLE_PLAIN, "\"yes\""},
        {"!!null", "none", PLINX_STYLE_PLAIN, "\"none\""},
    };
    for (const Case &c : cases) {
        Built b;
        EXPECT_EQ(b.json(b.tagged(b.str(c.text, c.style), c.tag)), c.json) << c.tag << " " << c.text;
    }
}

TEST(JsonTyping, TagsAreResolvedThroughTagDirectives) {
    const char *yaml =
        "%TAG !e! tag:yaml.org,2002:\n---\n"
        "[!e!%73tr 12, !e!%69nt '12', !!%62ool \"true\", !e!str ~, !e!int ~, !e!null ~]\n";
    // The %TAG directive maps the !e! handle to the core prefix, and percent-escaped suffixes are
    // decoded before the tag is compared. "~" tagged as a string or an int stays the string "~".
    plinx_stream *stream = plinx_parse_stream(yaml, strlen(yaml), nullptr, nullptr);
    ASSERT_NE(stream, nullptr);
    // The stream holds a single document, so its value is written without an enclosing array.
    EXPECT_EQ(json_of_stream(stream), "[\"12\",12,true,\"~\",\"~\",null]");
    plinx_stream_free(stream);
}

// A null node tagged !!str or "!" is written as its source text, "~" or "null". An empty span
// gives "", while untagged null nodes give null.
TEST(JsonTyping, NullNodesTaggedAsStringsKeepTheirSourceText) {
    Parsed p("[~, null, !!str ~, !!str null, ! null, !!str ]");
    plinx_node *root = p.node(PLINX_NODE_SEQ);
    p.push(root, p.node(PLINX_NODE_NULL, "~"));
    p.push(root, p.node(PLINX_NODE_NULL, "null"));
    p.push(root, p.node(PLINX_NODE_NULL, "~", PLINX_STYLE_PLAIN, "!!str"));
    p.push(root, p.node(PLINX_NODE_NULL, "null", PLINX_STYLE_PLAIN, "!!str"));
    p.push(root, p.node(PLINX_NODE_NULL, "null", PLINX_STYLE_PLAIN, "!"));
    p.push(root, p.node(PLINX_NODE_NULL, "", PLINX_STYLE_PLAIN, "!!str"));
    p.push(root, plinx_pool_alloc(p.doc)); // a zeroed node of type 0
    p.doc->root = root;
    EXPECT_EQ(json_of(p.doc), "[null,null,\"~\",\"null\",\"null\",\"\",null]");
}

TEST(JsonKeys, KeysAreStringsAndNeverTyped) {
    // Every key becomes a JSON string. A plain scalar keeps its text, an untagged null or a
    // collection key gives "", !!str null gives "null", an alias key gives its target's text, and
    // a missing key gives "".
    Parsed p("{1: a, ~: b, !!str null: c, [k]: d, *x: e, : f}");
    plinx_node *map = p.node(PLINX_NODE_MAP);
    plinx_node *one = p.scalar("1");
    p.pair(map, one, p.scalar("a"));
    plinx_node *tilde = p.node(PLINX_NODE_NULL, "~");
    p.pair(map, tilde, p.scalar("b"));
    plinx_node *str_null = p.node(PLINX_NODE_NULL, "null", PLINX_STYLE_PLAIN, "!!str");
    p.pair(map, str_null, p.scalar("c"));
    plinx_node *seq_key = p.node(PLINX_NODE_SEQ);
    p.push(seq_key, p.scalar("k"));
    p.pair(map, seq_key, p.scalar("d"));
    plinx_node *alias_key = p.node(PLINX_NODE_ALIAS);
    // The alias target is set by hand to the "1" key node, so that key's text is written.
    alias_key->target = one;
    p.pair(map, alias_key, p.scalar("e"));
    // A null key pointer is allowed, and duplicate keys are written as they come, not merged.
    p.pair(map, nullptr, p.scalar("f"));
    p.doc->root = map;
    EXPECT_EQ(json_of(p.doc),
              "{\"1\":\"a\",\"\":\"b\",\"null\":\"c\",\"\":\"d\",\"1\":\"e\",\"\":\"f\"}");
}

TEST(JsonStrings, BytesAreEscapedAndInvalidUtf8Replaced) {
    Built b;
    EXPECT_EQ(b.json(b.str(std::string("\x01\x7F\xFF", 3))), "\"\\u0001\x7F\xEF\xBF\xBD\"");
    EXPECT_EQ(b.json(b.str("q\"b\\s\b\t\n\f\r\x1f/")), "\"q\\\"b\\\\s\\b\\t\\n\\f\\r\\u001f/\"");
    // Valid multi-byte sequences pass unchanged; a truncated one at the end
    // and a lone continuation byte are replaced byte by byte.
    EXPECT_EQ(b.json(b.str("\xC3\xA9\xF0\x9F\x98\x80")), "\"\xC3\xA9\xF0\x9F\x98\x80\"");
    // Each of the two bytes of the cut-off three-byte sequence gets its own replacement.
    EXPECT_EQ(b.json(b.str("a\xE2\x82")), "\"a\xEF\xBF\xBD\xEF\xBF\xBD\"");
    EXPECT_EQ(b.json(b.str("\x80z")), "\"\xEF\xBF\xBDz\"");
    // Overlong and surrogate encodings are not valid UTF-8 either.
    EXPECT_EQ(b.json(b.str("\xC0\x80")), "\"\xEF\xBF\xBD\xEF\xBF\xBD\"");
    EXPECT_EQ(b.json(b.str("\xED\xA0\x80")), "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"");
}

TEST(JsonStrings, ValuesHoldingNulAreWrittenWhole) {
    Built b;
    EXPECT_EQ(b.json(b.str(std::string("a\0b", 3))), "\"a\\u0000b\"");
    // A parsed escape that decodes to NUL, in a key and in a value.
    Parsed p("\"x\\0y\": \"1\\0\"");
    plinx_node *map = p.node(PLINX_NODE_MAP);
    // In the C literal, "x\\0y" is the YAML escape \0 inside the double-quoted key, which decodes
    // to a NUL byte.
    plinx_node *key = p.scalar("x\\0y", PLINX_STYLE_DOUBLE);
    p.pair(map, key, p.scalar("1\\0", PLINX_STYLE_DOUBLE));
    p.doc->root = map;
    EXPECT_EQ(json_of(p.doc), "{\"x\\u0000y\":\"1\\u0000\"}");
}

TEST(JsonStrings, ParsedScalarsAreDecoded) {
    // The source holds a single-quoted, a double-quoted, a multi-line plain and a literal scalar,
    // and each is decoded by its own rules.
    Parsed p("- 'it''s'\n- \"tab\\there\"\n- plain\n  folded\n- |\n  lit\n");
    plinx_node *root = p.node(PLINX_NODE_SEQ);
    p.push(root, p.scalar("it''s", PLINX_STYLE_SINGLE));
    p.push(root, p.scalar("tab\\there", PLINX_STYLE_DOUBLE));
    p.push(root, p.scalar("plain\n  folded"));
    plinx_node *lit = p.scalar("  lit\n", PLINX_STYLE_LITERAL);
    // The 2 matches the two spaces before "lit" in the span, which the output drops. Clip chomping
    // keeps the one final newline.
    EXPECT_TRUE(plinx_node_set_block_layout(p.doc, lit, plinx_block_layout{PLINX_CHOMP_CLIP, 2, 0, 0}));
    p.push(root, lit);
    p.doc->root = root;
    // The doubled quote becomes one quote, the YAML \t is written as JSON \t, and the line break
    // in the plain scalar folds to a space.
    EXPECT_EQ(json_of(p.doc), "[\"it's\",\"tab\\there\",\"plain folded\",\"lit\\n\"]");
}

TEST(JsonLayout, CompactAndIndented) {
    Built b;
    plinx_node *map = plinx_new_map(b.doc);
    ASSERT_TRUE(plinx_map_set(b.doc, map, "a", b.str("1")));
    ASSERT_TRUE(plinx_map_set(b.doc, map, "b", b.seq({b.str("x"), b.str("y", PLINX_STYLE_DOUBLE)})));
    EXPECT_EQ(b.json(map, 0), "{\"a\":1,\"b\":[\"x\",\"y\"]}");
    // A negative indent gives the same compact text as 0.
    EXPECT_EQ(b.json(map, -3), "{\"a\":1,\"b\":[\"x\",\"y\"]}");
    // A positive indent puts each item on its own line at indent × depth spaces, with ": " after
    // keys and a newline after the closing bracket.
    EXPECT_EQ(b.json(map, 2), "{\n"
                              "  \"a\": 1,\n"
                              "  \"b\": [\n"
                              "    \"x\",\n"
                              "    \"y\"\n"
                              "  ]\n"
                              "}\n");
}

TEST(JsonLayout, EmptyCollectionsScalarsAndMissingNodes) {
    Built b;
    plinx_node *map = plinx_new_map(b.doc);
    ASSERT_TRUE(plinx_map_set(b.doc, map, "e", plinx_new_seq(b.doc)));
    ASSERT_TRUE(plinx_map_set(b.doc, map, "m", plinx_new_map(b.doc)));
    ASSERT_TRUE(plinx_map_set(b.doc, map, "n", plinx_new_null(b.doc)));
    // Empty collections stay on one line as [] and {} even when indented.
    EXPECT_EQ(b.json(map, 1), "{\n \"e\": [],\n \"m\": {},\n \"n\": null\n}\n");
    // An indented scalar root also ends with a newline.
    EXPECT_EQ(b.json(b.str("7"), 4), "7\n");
    // A null root gives the text null, not a failure.
    EXPECT_EQ(b.json(nullptr, 0), "null");
    // A node of an unknown type still gives valid JSON.
    plinx_node *odd = plinx_node_new(b.doc, 42);
    EXPECT_EQ(b.json(b.seq({odd, b.str("1")})), "[null,1]");
    // A null document or stream gives a null result rather than text.
    EXPECT_EQ(plinx_json(nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(plinx_stream_json(nullptr, 0, nullptr), nullptr);
}

TEST(JsonAliases, EveryAliasIsWrittenAsItsTarget) {
    Built b;
    plinx_node *map = plinx_new_map(b.doc);
    // Both aliases below point to this anchored node, and each is replaced by its value.
    plinx_node *five = b.anchored(b.str("5"), "x");
    ASSERT_TRUE(plinx_map_set(b.doc, map, "a", five));
    ASSERT_TRUE(plinx_map_set(b.doc, map, "b", b.alias(five)));
    ASSERT_TRUE(plinx_map_set(b.doc, map, "c", b.alias(five)));
    EXPECT_EQ(b.json(map), "{\"a\":5,\"b\":5,\"c\":5}");

    plinx_node *inner = b.anchored(b.seq({b.str("1")}), "a");
    EXPECT_EQ(b.json(b.seq({inner, b.alias(inner), b.alias(inner)})), "[[1],[1],[1]]");
    // An expanded collection takes the indentation of the alias's place.
    EXPECT_EQ(b.json(b.seq({inner, b.alias(inner)}), 2),
              "[\n  [\n    1\n  ],\n  [\n    1\n  ]\n]\n");
}

// Anchors a fresh plain "5" in b's document, giving a target for the alias chain below.
plinx_node *five_of(Built &b) { return b.anchored(b.str("5"), "five"); }

TEST(JsonAliases, CyclesAndDanglingAliasesGiveNull) {
    Built b;
    // A node met again while it is still being written becomes null, whether reached through an
    // alias or directly.
    plinx_node *self = b.anchored(plinx_new_seq(b.doc), "s");
    ASSERT_TRUE(plinx_seq_push(self, b.str("1")));
    ASSERT_TRUE(plinx_seq_push(self, b.alias(self)));
    EXPECT_EQ(b.json(self), "[1,null]");
    // Reached through an alias first, the cycle still closes at the target.
    EXPECT_EQ(b.json(b.seq({b.alias(self)})), "[[1,null]]");

    plinx_node *map = b.anchored(plinx_new_map(b.doc), "m");
    ASSERT_TRUE(plinx_map_set(b.doc, map, "me", b.seq({b.alias(map)})));
    EXPECT_EQ(b.json(map), "{\"me\":[null]}");

    // A hand-built cycle without aliases, and alias chains.
    plinx_node *loop = b.seq({b.str("x")});
    // The list holds itself with no alias at all, and the cycle is still cut to null.
    ASSERT_TRUE(plinx_seq_push(loop, loop));
    EXPECT_EQ(b.json(loop), "[\"x\",null]");
    // This alias's target is never set, and it is written as null.
    plinx_node *dangling = plinx_node_new(b.doc, PLINX_NODE_ALIAS);
    plinx_node *a1 = plinx_node_new(b.doc, PLINX_NODE_ALIAS);
    plinx_node *a2 = plinx_node_new(b.doc, PLINX_NODE_ALIAS);
    // a1 and a2 point at each other, so following the chain never reaches a value and a1 gives
    // null.
    a1->target = a2;
    a2->target = a1;
    plinx_node *chained = plinx_node_new(b.doc, PLINX_NODE_ALIAS);
    // An alias to an alias is followed to the final target, giving 5.
    chained->target = b.alias(five_of(b));
    EXPECT_EQ(b.json(b.seq({dangling, a1, chained})), "[null,null,5]");
}

// Nested aliases that double the output at every level.
plinx_node *alias_bomb(Built &b, int levels) {
    // Level 0 is a one-item list, and each later level is a list of two aliases to the level
    // below. Level n therefore expands to 2^n copies of "lol": 3 levels give 8, while 40 levels
    // give about 10^12 from only 41 lists.
    plinx_node *node = b.anchored(b.seq({b.str("lol")}), "l0");
    for (int i = 1; i <= levels; i++) {
        std::string name = "l" + std::to_string(i);
        node = b.anchored(b.seq({b.alias(node), b.alias(node)}), name.c_str());
    }
    return node;
}

TEST(JsonAliases, ExpansionIsBoundedByTheInputSize) {
    Built b;
    plinx_node *root = b.seq({b.alias(alias_bomb(b, 40))});
    b.doc->root = root;
    size_t len = 12345;
    // Writing would exceed the expansion budget, so the call fails with a null result.
    EXPECT_EQ(plinx_json(b.doc, 0, &len), nullptr);
    // Indented output fails the same way, and the length pointer may be null.
    EXPECT_EQ(plinx_json(b.doc, 2, nullptr), nullptr);

    // The same shape with a few levels is written in full.
    Built small;
    plinx_node *top = alias_bomb(small, 3);
    std::string json = small.json(small.seq({small.alias(top)}));
    EXPECT_EQ(json, "[[[[[\"lol\"],[\"lol\"]],[[\"lol\"],[\"lol\"]]],"
                    "[[[\"lol\"],[\"lol\"]],[[\"lol\"],[\"lol\"]]]]]");

    // Heavy but ordinary reuse of one anchor stays within the budget.
    Built reuse;
    plinx_node *target = reuse.anchored(reuse.str(std::string(2000, 'x')), "big");
    plinx_node *list = reuse.seq({target});
    for (int i = 0; i < 500; i++) ASSERT_TRUE(plinx_seq_push(list, reuse.alias(target)));
    // There are 501 strings of 2002 bytes each with quotes, plus 500 commas and 2 brackets. That
    // is 501 × 2002 + 502, which equals 501 × 2003 + 1.
    EXPECT_EQ(reuse.json(list).size(), 501u * 2003u + 1u);
}

TEST(JsonLayout, IndentationOfVeryDeepNestingIsBounded) {
    // Each level indents deeper, so the indented text grows with the square
    // of the depth; the compact text stays small.
    Built b;
    plinx_node *root = plinx_new_seq(b.doc);
    plinx_node *inner = root;
    for (int i = 0; i < 30000; i++) {
        plinx_node *next = plinx_new_seq(b.doc);
        ASSERT_TRUE(plinx_seq_push(inner, next));
        inner = next;
    }
    b.doc->root = root;
    // Each of the 30001 lists contributes just "[" and "]" in compact form.
    EXPECT_EQ(json_of(b.doc, 0).size(), 2u * 30001u);
    // With indent 1 the spaces alone would add up to about 30000², roughly 9 × 10^8 bytes, so the
    // call returns null.
    EXPECT_EQ(plinx_json(b.doc, 1, nullptr), nullptr);
}

TEST(JsonStream, DocumentsLaidOutAsAnArray) {
    // A zeroed stream has no documents. Written with indent 2 it gives "[]" of length 2 and no
    // newline.
    plinx_stream *stream = (plinx_stream *)calloc(1, sizeof(plinx_stream));
    size_t len = 99;
    char *empty = plinx_stream_json(stream, 2, &len);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(std::string(empty), "[]");
    EXPECT_EQ(len, 2u);
    free(empty);

    // The docs array is filled by hand, with count tracking how many of the 4 slots are used.
    stream->docs = (plinx_doc **)calloc(4, sizeof(plinx_doc *));
    stream->capacity = 4;
    plinx_doc *first = plinx_doc_new();
    first->root = plinx_new_map(first);
    ASSERT_TRUE(plinx_map_set(first, first->root, "a", plinx_new_int(first, 1)));
    stream->docs[stream->count++] = first;
    // With a single document, the stream output is that document's JSON and not an array.
    EXPECT_EQ(json_of_stream(stream, 0), "{\"a\":1}");
    EXPECT_EQ(json_of_stream(stream, 2), "{\n  \"a\": 1\n}\n");

    plinx_doc *second = plinx_doc_new();
    second->root = plinx_new_int(second, 2);
    stream->docs[stream->count++] = second;
    plinx_doc *third = plinx_doc_new();
    // A document with no root is written as null inside the array.
    stream->docs[stream->count++] = third;
    EXPECT_EQ(json_of_stream(stream, 0), "[{\"a\":1},2,null]");
    EXPECT_EQ(json_of_stream(stream, 2), "[\n  {\n    \"a\": 1\n  },\n  2,\n  null\n]\n");
    plinx_stream_free(stream);
}

// Documents read from YAML text, as the reader shapes them.
std::string json_of_yaml(const std::string &yaml, int indent = 0) {
    // A parse failure comes back as text with the reader's message, so a table row shows why it
    // failed.
    plinx_error err = {};
    plinx_stream *stream = plinx_parse_stream(yaml.data(), yaml.size(), nullptr, &err);
    if (!stream) return std::string("<parse error> ") + err.message;
    std::string json = json_of_stream(stream, indent);
    plinx_stream_free(stream);
    return json;
}

TEST(JsonFromYaml, ReaderDocuments) {
    struct Case {
        const char *yaml;
        const char *json;
    } cases[] = {
        {"a: 1\nb: [x, \"y\"]\n", "{\"a\":1,\"b\":[\"x\",\"y\"]}"},
        {"a: &x 5\nb: *x\nc: *x\n", "{\"a\":5,\"b\":5,\"c\":5}"},
        {"[&a [1], *a, *a]", "[[1],[1],[1]]"},
        {"&a [*a, 1]", "[null,1]"},
        {"&m {k: [*m]}", "{\"k\":[null]}"},
        {"[!!str ~, !!str null, ! null, ~, NULL, \"true\", '12', 12]",
         "[\"~\",\"null\",\"null\",null,null,\"true\",\"12\",12]"},
        {"null: 1\n", "{\"\":1}"},
        {"\"a\\0b\": \"\\x00\"\n", "{\"a\\u0000b\":\"\\u0000\"}"},
        {"text: |\n  two\n  lines\n", "{\"text\":\"two\\nlines\\n\"}"},
        {"--- {a: 1}\n--- 2\n", "[{\"a\":1},2]"},
        {"", "[]"},
    };
    // Each row is checked in full, in layout and typing. An empty input gives "[]", and the key
    // "null" becomes "".
    for (const Case &c : cases) EXPECT_EQ(json_of_yaml(c.yaml), c.json) << c.yaml;
}

TEST(JsonFromYaml, NestedAliasesThatMultiplyTheOutputFail) {
    // Nine levels of ten aliases each would write 10^9 items.
    std::string yaml = "l0: &l0 [lol, lol, lol, lol, lol, lol, lol, lol, lol, lol]\n";
    for (int i = 1; i <= 9; i++) {
        std::string prev = "*l" + std::to_string(i - 1);
        yaml += "l" + std::to_string(i) + ": &l" + std::to_string(i) + " [";
        for (int k = 0; k < 10; k++) yaml += (k ? ", " : "") + prev;
        yaml += "]\n";
    }
    // plinx_parse reads a single document, and that document is handed to plinx_json directly.
    plinx_doc *doc = plinx_parse(yaml.data(), yaml.size(), nullptr, nullptr);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(plinx_json(doc, 0, nullptr), nullptr);
    plinx_free(doc);
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__has_feature)
// The address-space limit is used only when no address sanitizer is detected, either through
// __SANITIZE_ADDRESS__ or __has_feature.
#define JSON_CAN_LIMIT_MEMORY 1
#elif defined(__has_feature)
#if !__has_feature(address_sanitizer)
#define JSON_CAN_LIMIT_MEMORY 1
#endif
#endif

#ifdef JSON_CAN_LIMIT_MEMORY
// The address space the process uses now, in bytes.
uint64_t current_address_space() {
    // The first field of statm is the process's total size in pages, which is multiplied by the
    // page size. 0 means it could not be read, and the test then skips.
    FILE *f = fopen("/proc/self/statm", "r");
    if (!f) return 0;
    unsigned long long pages = 0;
    int got = fscanf(f, "%llu", &pages);
    fclose(f);
    return got == 1 ? pages * (uint64_t)sysconf(_SC_PAGESIZE) : 0;
}
#endif

TEST(JsonFailure, ADecodeThatRunsOutOfMemoryFailsTheCall) {
#ifndef JSON_CAN_LIMIT_MEMORY
    GTEST_SKIP() << "the address sanitizer reserves memory of its own";
#else
    // A double-quoted scalar of 32 MB needs a decode buffer larger than
    // what is left under the limit.
    std::string source(32u << 20, 'a');
    source[1] = '\\';
    source[2] = 't';
    Parsed p(std::move(source));
    // The root is a zeroed pool node, so its value span starts at offset 0 and the length set
    // below covers all of the text.
    p.doc->root = plinx_pool_alloc(p.doc);
    p.doc->root->type = PLINX_NODE_SCALAR;
    p.doc->root->style = PLINX_STYLE_DOUBLE;
    p.doc->root->value.len = (uint32_t)p.text.size();
    uint64_t used = current_address_space();
    if (used == 0) GTEST_SKIP() << "no /proc/self/statm";
    struct rlimit old_limit;
    ASSERT_EQ(getrlimit(RLIMIT_AS, &old_limit), 0);
    struct rlimit tight = old_limit;
    // The limit leaves only 16 MiB above current use, less than the 32 MiB that decoding needs.
    tight.rlim_cur = (rlim_t)(used + (16u << 20));
    // An existing limit below the new one would be raised by setrlimit, so the test skips.
    if (old_limit.rlim_cur != RLIM_INFINITY && old_limit.rlim_cur < tight.rlim_cur)
        GTEST_SKIP() << "address space already limited";
    ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
    char *text = plinx_json(p.doc, 0, nullptr);
    // The old limit is restored before any check, so the test framework can allocate again.
    setrlimit(RLIMIT_AS, &old_limit);
    EXPECT_EQ(text, nullptr);
    free(text);
#endif
}

} // namespace

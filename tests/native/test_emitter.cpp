// The YAML emitter and stream emission: layouts, quoting decisions, and
// that what is written reads back as the same document.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "plinx.h"

namespace {

// Owns a fresh document. Its helpers create nodes inside it and set their style after creation.
struct Built {
    plinx_doc *doc = plinx_doc_new();
    ~Built() { plinx_free(doc); }
    Built() = default;
    Built(const Built &) = delete;
    Built &operator=(const Built &) = delete;

    plinx_node *str(const std::string &s, uint32_t style = PLINX_STYLE_PLAIN) {
        // The length is narrowed to uint32_t, and the style given here overrides whatever
        // plinx_new_str set.
        plinx_node *n = plinx_new_str(doc, s.data(), (uint32_t)s.size());
        n->style = style;
        return n;
    }
    plinx_node *seq(std::vector<plinx_node *> items, uint32_t style = PLINX_COLL_BLOCK) {
        plinx_node *n = plinx_new_seq(doc);
        n->style = style;
        for (plinx_node *i : items) plinx_seq_push(n, i);
        return n;
    }
    plinx_node *map(std::vector<std::pair<std::string, plinx_node *>> pairs,
                    uint32_t style = PLINX_COLL_BLOCK) {
        plinx_node *n = plinx_new_map(doc);
        n->style = style;
        for (auto &p : pairs) plinx_map_set(doc, n, p.first.c_str(), p.second);
        return n;
    }
    // A pair whose key is any node (plinx_map_set only makes string keys).
    void pair(plinx_node *map, plinx_node *key, plinx_node *value) {
        // Pairs are stored flat, with the key at 2*i and the value at 2*i+1, so the last pair's
        // key slot is 2*(count-1). A throwaway string key is added first, then replaced with the
        // given node.
        plinx_map_set(doc, map, "placeholder-key", value);
        map->children[2 * (map->count - 1)] = key;
    }
};

// Options with width 80 and a chosen flow mode. indent is cast to uint8_t, so the values 0, 10 and
// 255 reach the emitter's range check unchanged.
plinx_emit_options opts(int indent, uint32_t flow = 0) {
    plinx_emit_options o = {};
    o.indent = (uint8_t)indent;
    o.width = 80;
    o.flow_style = flow;
    return o;
}

std::string take(char *text) {
    std::string s = text ? std::string(text) : std::string("(null)");
    free(text);
    return s;
}

// Emits the whole document using the returned length, so embedded NULs survive; "(null)" marks a
// failed emit.
std::string emit(const plinx_doc *doc, const plinx_emit_options *o = nullptr) {
    size_t len = 0;
    char *text = plinx_emit(doc, o, &len);
    if (!text) return "(null)";
    std::string s(text, len);
    free(text);
    return s;
}

// text is declared before stream, so the copy exists when the parser borrows it and lives as long
// as the stream. Copying is deleted because the destructor frees the stream.
struct Parsed {
    std::string text; // the stream borrows it
    plinx_stream *stream = nullptr;
    explicit Parsed(const std::string &t, bool comments = false) : text(t) {
        plinx_parse_options po = {};
        po.keep_comments = comments;
        stream = plinx_parse_stream(text.data(), text.size(), &po, nullptr);
    }
    ~Parsed() { plinx_stream_free(stream); }
    Parsed(const Parsed &) = delete;
    Parsed &operator=(const Parsed &) = delete;
    // Returns null for a failed parse or an out-of-range document index.
    plinx_doc *doc(uint32_t i = 0) const {
        return stream && i < stream->count ? stream->docs[i] : nullptr;
    }
};

std::string scalar_value(const plinx_doc *doc, const plinx_node *n) {
    size_t len = 0;
    char *s = plinx_scalar_strn(doc, n, &len);
    std::string out = s ? std::string(s, len) : std::string("(undecodable)");
    free(s);
    return out;
}

template <typename Span>
std::string span(const plinx_doc *doc, const Span &s) {
    // An empty span yields "" without reading doc->text.
    return s.len ? std::string(doc->text + s.offset, s.len) : std::string();
}

// A readable dump of a tree's content (types, values, anchors, raw tags),
// independent of styles, to compare a document with its reading back.
void describe(const plinx_doc *doc, const plinx_node *n, std::string *out) {
    // Nulls and untyped nodes print as "~", followed by their anchor, so an anchored empty node
    // still differs from a bare one.
    if (!n || n->type == 0 || n->type == PLINX_NODE_NULL) {
        *out += "~";
        if (n && plinx_node_anchor(doc, n).len) *out += "&" + span(doc, plinx_node_anchor(doc, n));
        return;
    }
    // The anchor is printed before every node except aliases, whose anchor span is the name they
    // refer to and is printed as "*name".
    if (plinx_node_anchor(doc, n).len && n->type != PLINX_NODE_ALIAS)
        *out += "&" + span(doc, plinx_node_anchor(doc, n)) + " ";
    switch (n->type) {
    case PLINX_NODE_SCALAR:
        *out += "'" + scalar_value(doc, n) + "'";
        return;
    case PLINX_NODE_ALIAS:
        *out += "*" + span(doc, plinx_node_anchor(doc, n));
        return;
    case PLINX_NODE_SEQ:
        *out += "[";
        for (uint32_t i = 0; i < n->count; i++) {
            describe(doc, n->children[i], out);
            *out += ",";
        }
        *out += "]";
        return;
    case PLINX_NODE_MAP:
        *out += "{";
        // Keys at 2*i and values at 2*i+1 print as key:value pairs; for example, {a: 1} becomes
        // {'a':'1',}.
        for (uint32_t i = 0; i < n->count; i++) {
            describe(doc, n->children[2 * i], out);
            *out += ":";
            describe(doc, n->children[2 * i + 1], out);
            *out += ",";
        }
        *out += "}";
        return;
    }
}

std::string content(const plinx_doc *doc) {
    std::string out;
    if (doc) describe(doc, doc->root, &out);
    return out;
}

// Writes the document and reads it back; the content must be the same.
void expect_reads_back(const plinx_doc *doc, const plinx_emit_options *o,
                       const std::string &label) {
    // A failed emit or a text that does not parse stops this helper only, through ASSERT, and the
    // label says which case it was.
    std::string text = emit(doc, o);
    ASSERT_NE(text, "(null)") << label;
    Parsed back(text);
    ASSERT_NE(back.doc(), nullptr) << label << ": does not parse:\n" << text;
    EXPECT_EQ(content(back.doc()), content(doc)) << label << ", written as:\n" << text;
}

// ----------------------------------------------------------------------
// Layout
// ----------------------------------------------------------------------

TEST(EmitLayout, DocumentsAndMarkers) {
    Built empty;
    // A document without a root still writes one line feed, and explicit markers wrap that empty
    // line.
    EXPECT_EQ(emit(empty.doc), "\n");
    plinx_emit_options o = opts(2);
    o.explicit_start = 1;
    o.explicit_end = 1;
    EXPECT_EQ(emit(empty.doc, &o), "---\n\n...\n");

    Built b;
    b.doc->root = b.str("abc");
    EXPECT_EQ(emit(b.doc), "abc\n");
    EXPECT_EQ(emit(b.doc, &o), "---\nabc\n...\n");
    // plinx_emit_node writes the bare node with no final line feed, and the null options select
    // the defaults.
    EXPECT_EQ(take(plinx_emit_node(b.doc, b.doc->root, nullptr, nullptr)), "abc");
}

TEST(EmitLayout, BlockCollections) {
    struct Case {
        const char *label;
        plinx_node *(*build)(Built &);
        int indent;
        const char *expected;
    };
    // With indent 4, the dash is padded so a mapping's keys line up at column 4, while scalar
    // items keep "- x". A nested sequence at indent 4, or any mapping at indent 1, moves to the
    // next line. Empty collections always get brackets.
    const Case cases[] = {
        {"sequence under a key is not indented",
         [](Built &b) { return b.map({{"a", b.str("1")}, {"b", b.seq({b.str("x"), b.str("y")})}}); },
         2, "a: 1\nb:\n- x\n- y\n"},
        {"mapping in a sequence continues the dash line",
         [](Built &b) { return b.seq({b.map({{"a", b.str("1")}, {"b", b.str("2")}})}); }, 2,
         "- a: 1\n  b: 2\n"},
        {"the dash is padded to the indentation",
         [](Built &b) { return b.seq({b.map({{"a", b.str("1")}, {"b", b.str("2")}})}); }, 4,
         "-   a: 1\n    b: 2\n"},
        {"a scalar item takes one space after the dash at any indentation",
         [](Built &b) { return b.map({{"a", b.seq({b.str("x"), b.str("y")})}}); }, 4,
         "a:\n- x\n- y\n"},
        {"a literal item is indented by levels, not by the dash",
         [](Built &b) { return b.seq({b.str("a\nb\n", PLINX_STYLE_LITERAL), b.str("c")}); }, 4,
         "- |\n    a\n    b\n- c\n"},
        {"a sequence in a sequence starts on the next line at indentation 4",
         [](Built &b) { return b.seq({b.seq({b.str("x"), b.str("y")})}); }, 4,
         "-\n    - x\n    - y\n"},
        {"with indentation 1 the mapping starts on the next line",
         [](Built &b) { return b.seq({b.map({{"a", b.str("1")}, {"b", b.str("2")}})}); }, 1,
         "-\n a: 1\n b: 2\n"},
        {"sequence in a sequence starts on the next line",
         [](Built &b) { return b.seq({b.seq({b.str("x"), b.str("y")})}); }, 2,
         "-\n  - x\n  - y\n"},
        {"mapping under a key is indented",
         [](Built &b) { return b.map({{"a", b.map({{"b", b.str("c")}})}}); }, 3, "a:\n   b: c\n"},
        {"empty collections are written in flow style whatever their style",
         [](Built &b) { return b.map({{"a", b.seq({})}, {"b", b.map({})}}); }, 2,
         "a: []\nb: {}\n"},
        {"an empty root collection",
         [](Built &b) { return b.seq({}); }, 2, "[]\n"},
        {"a flow-styled collection is written in block style without keep_flow",
         [](Built &b) { return b.seq({b.str("x")}, PLINX_COLL_FLOW); }, 2, "- x\n"},
    };
    // Each case builds into a fresh document and emits with only its own indentation.
    for (const Case &c : cases) {
        Built b;
        b.doc->root = c.build(b);
        plinx_emit_options o = opts(c.indent);
        EXPECT_EQ(emit(b.doc, &o), c.expected) << c.label;
    }
}

TEST(EmitLayout, FlowStyleAndKeepFlow) {
    Built b;
    b.doc->root = b.map({{"a", b.seq({b.str("x"), b.str("y")})}, {"b", b.map({{"c", b.str("d")}})}});
    plinx_emit_options flow = opts(2, PLINX_EMIT_FLOW);
    // PLINX_EMIT_FLOW writes the whole tree in flow style, whatever style each collection has.
    EXPECT_EQ(emit(b.doc, &flow), "{a: [x, y], b: {c: d}}\n");

    Built k;
    k.doc->root = k.map({{"a", k.seq({k.str("x")}, PLINX_COLL_FLOW)}});
    plinx_emit_options keep = opts(2);
    keep.keep_flow = 1;
    // keep_flow writes only the collection marked PLINX_COLL_FLOW in flow style; the rest stays in
    // block style.
    EXPECT_EQ(emit(k.doc, &keep), "a: [x]\n");
}

TEST(EmitLayout, PropertiesAliasesAndNulls) {
    Built b;
    plinx_node *target = b.str("v");
    plinx_set_anchor(b.doc, target, "t");
    plinx_node *null_value = plinx_new_null(b.doc);
    plinx_set_anchor(b.doc, null_value, "x");
    plinx_node *inner = b.map({{"k", b.str("1")}});
    plinx_set_anchor(b.doc, inner, "m");
    b.doc->root = b.map({{"a", target},
                         {"b", plinx_new_alias(b.doc, target)},
                         {"c", null_value},
                         {"d", plinx_new_null(b.doc)},
                         {"e", inner}});
    // An anchored null is written "&x null" so the anchor has something to stand on, while a plain
    // null value is left empty. An anchored mapping puts "&m" on the key line and its pairs below
    // it.
    EXPECT_EQ(emit(b.doc), "a: &t v\nb: *t\nc: &x null\nd:\ne: &m\n  k: 1\n");
    expect_reads_back(b.doc, nullptr, "properties");

    Built r;
    r.doc->root = r.map({{"a", r.str("1")}});
    plinx_set_anchor(r.doc, r.doc->root, "x");
    // The anchor of a root block mapping goes on a line of its own.
    EXPECT_EQ(emit(r.doc), "&x\na: 1\n");
}

// What a reader makes of a scalar: under a tag, the tag and the text it
// is given; without one, null or the text.
std::string meaning(const plinx_doc *doc, const plinx_node *n) {
    // A tagged null shows its raw source text, because a tag gives that text its meaning; an
    // untagged null, or a scalar whose kind resolves to null, shows as "null".
    std::string tag = span(doc, plinx_node_tag(doc, n));
    bool null = n->type == PLINX_NODE_NULL;
    if (!tag.empty()) return tag + " '" + (null ? span(doc, n->value) : scalar_value(doc, n)) + "'";
    if (null || plinx_scalar_kind(doc, n) == PLINX_KIND_NULL) return "null";
    return "'" + scalar_value(doc, n) + "'";
}

TEST(EmitLayout, ParsedEmptyValuesReadBackAsTheyWere) {
    // An empty plain value is null, also where the reader keeps it as a
    // scalar ("{a: }"); under a tag it is that tag's empty content, which a
    // word after the tag would replace ("!!str null" is the text "null").
    const struct {
        const char *in;
        const char *block;
        const char *flow;
    } rows[] = {
        {"{a: }", "a: null\n", "{a: null}\n"},
        {"{a:}", "a: null\n", "{a: null}\n"},
        {"{a: 1, b:}", "a: 1\nb: null\n", "{a: 1, b: null}\n"},
        {"{? a}", "a: null\n", "{a: null}\n"},
        {"a: !!str", "a: !!str\n", "{a: !!str}\n"},
        {"{a: !!str }", "a: !!str\n", "{a: !!str}\n"},
        {"- !!str\n- !!null\n- &x\n- !!str ~\n- !e\n", "- !!str\n- !!null\n- &x\n- !!str ~\n- !e\n",
         "[!!str, !!null, &x, !!str ~, !e]\n"},
        {"!!str", "!!str\n", "!!str\n"},
    };
    plinx_emit_options flow = opts(2, PLINX_EMIT_FLOW);
    for (const auto &row : rows) {
        Parsed p(row.in);
        ASSERT_NE(p.doc(), nullptr) << row.in;
        EXPECT_EQ(emit(p.doc()), row.block) << row.in;
        EXPECT_EQ(emit(p.doc(), &flow), row.flow) << row.in;
        // Both the block and the flow form are parsed again. Their values are collected from the
        // mapping's values, the sequence's items or the root itself, then compared one by one.
        for (const char *written : {row.block, row.flow}) {
            Parsed back(written);
            ASSERT_NE(back.doc(), nullptr) << written;
            std::vector<const plinx_node *> before, after;
            for (const Parsed *d : {&p, &back}) {
                const plinx_node *root = d->doc()->root;
                auto &out = d == &p ? before : after;
                if (root->type == PLINX_NODE_MAP) {
                    for (uint32_t i = 0; i < root->count; i++) out.push_back(root->children[2 * i + 1]);
                } else if (root->type == PLINX_NODE_SEQ) {
                    for (uint32_t i = 0; i < root->count; i++) out.push_back(root->children[i]);
                } else {
                    out.push_back(root);
                }
            }
            ASSERT_EQ(before.size(), after.size()) << written;
            for (size_t i = 0; i < before.size(); i++)
                EXPECT_EQ(meaning(back.doc(), after[i]), meaning(p.doc(), before[i])) << row.in << " as " << written;
        }
    }

    // A built empty string is text, and says so.
    Built b;
    b.doc->root = b.map({{"a", b.str("")}});
    // A built empty string is written double-quoted, whereas plinx_dump writes it as ''.
    EXPECT_EQ(emit(b.doc), "a: \"\"\n");
}

TEST(EmitLayout, CollectionAndAliasKeys) {
    Built b;
    plinx_node *m = plinx_new_map(b.doc);
    b.pair(m, b.seq({b.str("x"), b.str("y")}), b.str("v"));
    plinx_node *anchored = b.str("k");
    plinx_set_anchor(b.doc, anchored, "a");
    b.pair(m, anchored, b.str("1"));
    b.pair(m, plinx_new_alias(b.doc, anchored), b.str("2"));
    b.pair(m, b.map({{"p", b.str("q")}}), b.seq({b.str("s"), b.str("t")}));
    b.doc->root = m;
    // A sequence key and a mapping key use "? ", and a mapping key's value sequence starts on the
    // ": " line. An alias key keeps a space before its colon, while the anchored scalar key stays
    // implicit.
    EXPECT_EQ(emit(b.doc), "? - x\n  - y\n: v\n&a k: 1\n*a : 2\n? p: q\n: - s\n  - t\n");
    for (int indent : {1, 2, 5}) {
        plinx_emit_options o = opts(indent);
        expect_reads_back(b.doc, &o, "collection keys, indent " + std::to_string(indent));
        plinx_emit_options f = opts(indent, PLINX_EMIT_FLOW);
        expect_reads_back(b.doc, &f, "collection keys in flow");
    }
}

TEST(EmitLayout, LongKeysBecomeExplicit) {
    Built b;
    std::string key(1500, 'k');
    // At 1500 characters the first key is over YAML's 1024-character implicit key limit; the short
    // key after it stays implicit.
    b.doc->root = b.map({{key, b.str("v")}, {"short", b.str("w")}});
    std::string text = emit(b.doc);
    EXPECT_EQ(text.compare(0, 2, "? "), 0);
    EXPECT_NE(text.find("\n: v\nshort: w\n"), std::string::npos);
    expect_reads_back(b.doc, nullptr, "long key");
    plinx_emit_options f = opts(2, PLINX_EMIT_FLOW);
    expect_reads_back(b.doc, &f, "long key in flow");
}

TEST(EmitLayout, IndentOutsideOneToNineIsRefused) {
    Built b;
    b.doc->root = b.seq({b.str("x")});
    // Indentations outside 1 to 9 make both emit calls return null instead of writing text.
    for (int bad : {0, 10, 255}) {
        plinx_emit_options o = opts(bad);
        EXPECT_EQ(plinx_emit(b.doc, &o, nullptr), nullptr) << bad;
        EXPECT_EQ(plinx_emit_node(b.doc, b.doc->root, &o, nullptr), nullptr) << bad;
    }
    // Null documents, nodes or streams also give null.
    EXPECT_EQ(plinx_emit(nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(plinx_emit_node(b.doc, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(plinx_stream_emit(nullptr, nullptr), nullptr);
}

// ----------------------------------------------------------------------
// Scalars
// ----------------------------------------------------------------------

TEST(EmitScalars, StyleDecisions) {
    struct Case {
        std::string text;
        uint32_t style;
        const char *expected;
    };
    // Plain text that would read as something else (": ", " #", a leading "- " or "---", a lone
    // "-", edge whitespace, or empty) is double-quoted, while keywords stay plain. Single-quoted
    // style falls back to double quotes for control bytes, a carriage return, invalid UTF-8, or a
    // space before a line break. Inside double quotes, valid UTF-8 passes unescaped and invalid
    // bytes become \x escapes.
    const Case cases[] = {
        {"plain text", PLINX_STYLE_PLAIN, "plain text"},
        {"true", PLINX_STYLE_PLAIN, "true"}, // keywords are the callers' concern
        {"a: b", PLINX_STYLE_PLAIN, "\"a: b\""},
        {"a #b", PLINX_STYLE_PLAIN, "\"a #b\""},
        {"- x", PLINX_STYLE_PLAIN, "\"- x\""},
        {"---x", PLINX_STYLE_PLAIN, "\"---x\""},
        {"-", PLINX_STYLE_PLAIN, "\"-\""},
        {" lead", PLINX_STYLE_PLAIN, "\" lead\""},
        {"trail\t", PLINX_STYLE_PLAIN, "\"trail\\t\""},
        {"", PLINX_STYLE_PLAIN, "\"\""},
        {"\xEF\xBB\xBF" "bom", PLINX_STYLE_PLAIN, "\"\\uFEFFbom\""},
        {"it's", PLINX_STYLE_SINGLE, "'it''s'"},
        {"a\x01", PLINX_STYLE_SINGLE, "\"a\\x01\""},
        {"a\rb", PLINX_STYLE_SINGLE, "\"a\\rb\""},
        {"bad \xC3", PLINX_STYLE_SINGLE, "\"bad \\xC3\""},
        {"a \nb", PLINX_STYLE_SINGLE, "\"a \\nb\""},
        {"tab\there \"q\" \\", PLINX_STYLE_DOUBLE, "\"tab\\there \\\"q\\\" \\\\\""},
        {std::string("nul\0in", 6), PLINX_STYLE_DOUBLE, "\"nul\\0in\""},
        {"caf\xC3\xA9", PLINX_STYLE_DOUBLE, "\"caf\xC3\xA9\""},
        {"\xFF\xA9", PLINX_STYLE_DOUBLE, "\"\\xFF\\xA9\""},
        {"x", 9, "x"}, // an unknown style is treated as plain
    };
    for (const Case &c : cases) {
        Built b;
        b.doc->root = b.str(c.text, c.style);
        EXPECT_EQ(take(plinx_emit_node(b.doc, b.doc->root, nullptr, nullptr)), c.expected)
            << "text: " << c.text;
    }
}

TEST(EmitScalars, MultiLineSingleQuoted) {
    Built b;
    // In single quotes one line break is written as one blank line and two as two; the
    // continuation is indented by 2.
    b.doc->root = b.seq({b.str("a\nb", PLINX_STYLE_SINGLE), b.str("a\n\nb", PLINX_STYLE_SINGLE)});
    EXPECT_EQ(emit(b.doc), "- 'a\n\n  b'\n- 'a\n\n\n  b'\n");
    expect_reads_back(b.doc, nullptr, "single-quoted lines");
}

TEST(EmitScalars, BlockScalarLayout) {
    Built b;
    b.doc->root = b.map({{"clip", b.str("a\nb\n", PLINX_STYLE_LITERAL)},
                         {"strip", b.str("a", PLINX_STYLE_LITERAL)},
                         {"keep", b.str("a\n\n", PLINX_STYLE_LITERAL)},
                         {"lead", b.str(" a\n", PLINX_STYLE_LITERAL)},
                         {"fold", b.str("a\nb\n", PLINX_STYLE_FOLDED)},
                         {"next", b.str("x")}});
    // The trailing breaks choose the chomping: one break gives "|", none gives "|-", and extras
    // give "|+". A leading space needs the indicator "|2". The folded form puts a blank line
    // between a and b so the break survives folding.
    EXPECT_EQ(emit(b.doc), "clip: |\n  a\n  b\nstrip: |-\n  a\nkeep: |+\n  a\n\nlead: |2\n   a\n"
                           "fold: >\n  a\n\n  b\nnext: x\n");
    expect_reads_back(b.doc, nullptr, "block scalars");

    Built q; // a clipped last line ending in a blank is written double-quoted
    q.doc->root = q.str("a \n", PLINX_STYLE_LITERAL);
    EXPECT_EQ(emit(q.doc), "\"a \\n\"\n");
}

// Texts that each scalar style must carry exactly, at every indentation
// width and inside flow collections.
TEST(EmitScalars, EveryStyleReadsBack) {
    // The texts cover flow and block indicators, edge whitespace, line break patterns, control
    // bytes, non-ASCII text, an embedded NUL, and marker-like lines.
    const std::vector<std::string> texts = {
        "plain",  "a: b",       "[x]",          "{y}",        "a, b",    "x]",     "#c",
        "-",      "?",          ":",            " lead",      "trail ",  "\ttab",  "it's",
        "a\nb",   "a\n\nb",     "\na",          "a\n",        "a\n\n\n", "\n",     "\n\n",
        " a\nb",  "a\n b\nc",   "a\n\tb\nc",    "\ta\n\tb",   "a\r\nb",  "\x01\x7F",
        "caf\xC3\xA9", "\xEF\xBB\xBF" "x", "x\xE2\x80\xA8y", "\xC2\x85", std::string("a\0b", 3),
        "\"q\"", "back\\slash", "---", "...", "a #b", "last:", "% x", "@at", "`tick"};
    const uint32_t styles[] = {PLINX_STYLE_PLAIN, PLINX_STYLE_SINGLE, PLINX_STYLE_DOUBLE,
                               PLINX_STYLE_LITERAL, PLINX_STYLE_FOLDED};
    for (uint32_t style : styles) {
        Built b;
        std::vector<plinx_node *> items;
        for (const std::string &t : texts) items.push_back(b.str(t, style));
        plinx_node *m = plinx_new_map(b.doc);
        for (const std::string &t : texts) {
            // The placeholder keys k0, k1 and so on stay distinct because count grows with each
            // pair; the next line then swaps in the text itself as the key.
            plinx_map_set(b.doc, m, ("k" + std::to_string(m->count)).c_str(), b.str(t, style));
            m->children[2 * (m->count - 1)] = b.str(t, style); // the text as a key too
        }
        b.doc->root = b.seq({b.seq(items), m});
        // Every indentation from 1 to 9 is tried, and flow style once at indent 2.
        for (int indent = 1; indent <= 9; indent++) {
            plinx_emit_options o = opts(indent);
            expect_reads_back(b.doc, &o, "style " + std::to_string(style) + ", indent " +
                                             std::to_string(indent));
        }
        plinx_emit_options f = opts(2, PLINX_EMIT_FLOW);
        expect_reads_back(b.doc, &f, "style " + std::to_string(style) + ", flow");
    }
}

TEST(EmitScalars, RootBlockScalarsKeepTheirIndentation) {
    // a text whose first line begins with spaces needs an indentation
    // digit, counted from the top level's -1
    Parsed first("--- |1\n  x\n");
    ASSERT_NE(first.doc(), nullptr);
    // "|1" at the root puts the content at column 0, so the two leading spaces belong to the
    // value.
    const std::string value = scalar_value(first.doc(), first.doc()->root);
    EXPECT_EQ(value, "  x\n");
    for (int indent = 1; indent <= 9; indent++) {
        plinx_emit_options o = opts(indent);
        std::string once = emit(first.doc(), &o);
        Parsed second(once);
        ASSERT_NE(second.doc(), nullptr) << once;
        EXPECT_EQ(scalar_value(second.doc(), second.doc()->root), value) << once;
        // Emitting the re-read document must give the same text again, so the indentation digit is
        // stable after one pass.
        EXPECT_EQ(emit(second.doc(), &o), once);
        for (uint32_t style : {PLINX_STYLE_LITERAL, PLINX_STYLE_FOLDED}) {
            Built b;
            // Text whose first line begins with spaces needs an indentation digit at every indent
            // width, in both block styles.
            b.doc->root = b.str("  two\n more\n", style);
            expect_reads_back(b.doc, &o, "root block scalar, indent " + std::to_string(indent));
        }
    }
}

TEST(EmitScalars, FoldedLineStartingWithTab) {
    Built b;
    b.doc->root = b.str("a\n\tb\n", PLINX_STYLE_FOLDED);
    // The tab line is written as is, with no blank line before it, and the round trip confirms its
    // line break is kept.
    EXPECT_EQ(emit(b.doc), ">\n  a\n  \tb\n");
    expect_reads_back(b.doc, nullptr, "folded tab line");
}

TEST(EmitScalars, NulIsWrittenAsEscapeFromParsedText) {
    Parsed p("- \"a\\0b\"\n- 'x'\n");
    ASSERT_NE(p.doc(), nullptr);
    // Parsed scalars keep their styles: the NUL stays an escape inside double quotes, and 'x'
    // stays single-quoted.
    EXPECT_EQ(emit(p.doc()), "- \"a\\0b\"\n- 'x'\n");
}

TEST(EmitScalars, UndecodableScalarFailsTheCall) {
    // a parsed scalar whose span lies outside the text cannot be decoded:
    // the call fails instead of writing an empty string
    Parsed p("a: b\n");
    ASSERT_NE(p.doc(), nullptr);
    // children[1] is the value of the only pair; offset 1000 lies past the 5-byte text.
    plinx_node *value = p.doc()->root->children[1];
    value->value.offset = 1000;
    EXPECT_EQ(plinx_emit(p.doc(), nullptr, nullptr), nullptr);
    EXPECT_EQ(plinx_stream_emit(p.stream, nullptr), nullptr);
}

// ----------------------------------------------------------------------
// Tags and comments
// ----------------------------------------------------------------------

TEST(EmitTags, HandlesDeclaredByTagDirectivesAreResolved) {
    const std::string src =
        "%TAG !e! tag:example.com,2000:app/\n%TAG ! tag:local,2024:\n---\n"
        "- !e!foo a\n- !local b\n- !!str c\n- !<tag:yaml.org,2002:int> 1\n- ! d\n"
        "- !<!bar> e\n";
    Parsed p(src);
    ASSERT_NE(p.doc(), nullptr);
    // Each handle resolves to a verbatim tag, a verbatim core tag shortens to "!!", "! d" under
    // the redefined primary handle becomes its prefix alone, and "!<!bar>" becomes the shorthand
    // "!bar". The %TAG lines are not written.
    EXPECT_EQ(emit(p.doc()), "- !<tag:example.com,2000:app/foo> a\n- !<tag:local,2024:local> b\n"
                             "- !!str c\n- !!int 1\n- !<tag:local,2024:> d\n- !bar e\n");
    Parsed back(emit(p.doc()));
    ASSERT_NE(back.doc(), nullptr);
    char *a = plinx_events(p.doc(), 0, nullptr), *b = plinx_events(back.doc(), 0, nullptr);
    std::string ea = take(a), eb = take(b);
    // The listings are compared from the first +SEQ on, which skips the document start events that
    // differ once the directives are gone.
    EXPECT_EQ(eb.substr(eb.find("+SEQ")), ea.substr(ea.find("+SEQ")));
}

TEST(EmitTags, APercentSignInAResolvedTagIsNoEscape) {
    // The prefix ends in "%", so the resolved tag holds "%41": written as a
    // shorthand it would read back as "A". Written verbatim it stays.
    const std::string src = "%TAG !m! !a%\n%TAG !c! tag:yaml.org,2002:x%\n---\n- !m!41 x\n- !c!25 y\n";
    Parsed p(src);
    ASSERT_NE(p.doc(), nullptr);
    std::string yaml = emit(p.doc());
    EXPECT_EQ(yaml, "- !<!a%41> x\n- !<tag:yaml.org,2002:x%25> y\n");
    Parsed back(yaml);
    ASSERT_NE(back.doc(), nullptr);
    char *a = plinx_events(p.doc(), 0, nullptr), *b = plinx_events(back.doc(), 0, nullptr);
    std::string ea = take(a), eb = take(b);
    EXPECT_EQ(eb.substr(eb.find("+SEQ")), ea.substr(ea.find("+SEQ")));
}

TEST(EmitTags, TagsWithNoFaithfulFormAreRefusedOrFailTheCall) {
    // A resolved tag holding ">" (which would end a verbatim tag early), a
    // line break or other characters outside URIs cannot be written back as
    // the same tag. The reader refuses the %TAG prefixes and tag suffixes
    // that would make one...
    const char *refused[] = {
        "%TAG !e! tag:x>\n---\n!e!a b\n",
        "%TAG !e! !my-\n---\n!e!l.>- c\n",
        "%TAG !e! tag:\xff\n---\n!e!a b\n",
    };
    // Each of these sources must be rejected at parse time.
    for (const char *src : refused) {
        Parsed p(src);
        EXPECT_EQ(p.doc(), nullptr) << src;
    }
    // ... but %XX escapes in a suffix resolve to any byte: such a tag fails
    // the call rather than being written as another tag.
    const char *unwritable[] = {
        "%TAG !e! tag:x,\n---\n!e!a%3Eb c\n",
        "%TAG !e! tag:x,\n---\n!e!a%22 c\n",
        "%TAG !e! tag:x,\n---\n!e!caf%C3%A9 c\n",
    };
    for (const char *src : unwritable) {
        Parsed p(src);
        ASSERT_NE(p.doc(), nullptr) << src;
        // Each document parses, but both emit and stream_emit return null; len is preset to 1 only
        // so there is a target to pass.
        EXPECT_EQ(emit(p.doc()), "(null)") << src;
        size_t len = 1;
        EXPECT_EQ(plinx_stream_emit(p.stream, &len), nullptr) << src;
    }
    Parsed fine("%TAG !e! tag:x,\n---\n!e!a%21 c\n");
    ASSERT_NE(fine.doc(), nullptr);
    // %21 decodes into the verbatim tag and reads back as the same tag.
    EXPECT_EQ(emit(fine.doc()), "!<tag:x,a!> c\n");
}

TEST(EmitComments, KeptCommentsStayOutOfBlockScalars) {
    const std::string src = "# head\na: 1 # one\nb: |\n  text\n# between\nc:\n  - x # ex\n"
                            "  # before y\n  - y\n# tail\n";
    Parsed p(src, true);
    ASSERT_NE(p.doc(), nullptr);
    plinx_emit_options o = opts(2);
    o.keep_comments = 1;
    // Trailing comments get two spaces before "#". A comment after a block scalar stays at column
    // 0, outside the scalar. Comments between sequence items follow the items to column 0.
    EXPECT_EQ(emit(p.doc(), &o), "# head\na: 1  # one\nb: |\n  text\n# between\nc:\n- x  # ex\n"
                                 "# before y\n- y\n# tail\n");
    for (int indent : {1, 2, 7}) {
        plinx_emit_options k = opts(indent);
        k.keep_comments = 1;
        expect_reads_back(p.doc(), &k, "comments, indent " + std::to_string(indent));
    }
}

// ----------------------------------------------------------------------
// Stream emission
// ----------------------------------------------------------------------

std::string stream_emit(const std::string &src) {
    // "(parse failed)" marks a source the parser rejects, distinct from an emit failure.
    Parsed p(src);
    if (!p.stream) return "(parse failed)";
    size_t len = 0;
    char *text = plinx_stream_emit(p.stream, &len);
    std::string out = text ? std::string(text, len) : "(null)";
    free(text);
    return out;
}

TEST(StreamEmit, MarkersAndDirectives) {
    struct Case {
        const char *src;
        const char *expected;
    };
    // Unlike the dumper, stream emission keeps %YAML directives. An indented flow root, a tab
    // line, a trailing blank in a block scalar and a quoted line continued with a tab each make
    // the output start with an explicit "---".
    const Case cases[] = {
        {"", ""},
        {"a: 1\n--- b\n", "a: 1\n--- b\n"},
        {"%YAML 1.1\n--- x\n", "%YAML 1.1\n--- x\n"},
        {"---\n", "---\n"},
        {"a\n...\n", "a\n...\n"},
        {"- x\n...\n%YAML 1.2\n--- y\n", "- x\n...\n%YAML 1.2\n--- y\n"},
        {" [a]\n", "---\n- a\n"},                 // an indented flow root
        {"- a\n\t\n", "---\n- a\n"},               // a tab line in the input
        {"a: |\n  x \n", "---\na: \"x \\n\"\n"},  // a trailing blank in a block scalar
        {"a: |\n  x\ty\n", "a: |\n  x\ty\n"},
        {"a: \"x\n  \ty\"\n", "---\na: \"x y\"\n"},
    };
    for (const Case &c : cases) EXPECT_EQ(stream_emit(c.src), c.expected) << c.src;
}

TEST(StreamEmit, NullRootsAreNotLost) {
    struct Case {
        const char *src;
        const char *expected;
    };
    // Null roots keep their text ("~" or "null"), and empty anchored or tagged roots keep their
    // marker. An empty first document is written as a bare "---" before the next one.
    const Case cases[] = {
        {"~\n", "~\n"},
        {"null\n", "null\n"},
        {"--- &a\n", "--- &a\n"},
        {"--- !!null\n", "--- !!null\n"},
        {"--- !!str\n", "--- !!str\n"},
        {"a\n--- ~\n", "a\n--- ~\n"},
        {"---\n---\nx\n", "---\n--- x\n"},
    };
    for (const Case &c : cases) {
        std::string out = stream_emit(c.src);
        EXPECT_EQ(out, c.expected) << c.src;
        Parsed original(c.src), back(out);
        ASSERT_NE(back.stream, nullptr) << out;
        // The number of documents must survive the round trip, so no null root is dropped.
        EXPECT_EQ(back.stream->count, original.stream->count) << c.src;
    }
}

TEST(StreamEmit, EveryDocumentOfAnInputSeesItsTabs) {
    std::string src = "- a\n";
    // Three more documents, each ending in a line holding only a tab.
    for (int i = 0; i < 3; i++) src += "---\n- a\n\t\n";
    std::string out = stream_emit(src);
    std::string expected;
    // All four documents, the first one included, come out with a "---" marker.
    for (int i = 0; i < 4; i++) expected += "---\n- a\n";
    EXPECT_EQ(out, expected);
}

} // namespace

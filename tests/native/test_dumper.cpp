// The dumper: its layout, the source styles it keeps, and that what it
// writes reads back as the same nodes with the same scalar styles.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "plinx.h"

namespace {

// Turns a malloc'd C string into a std::string and frees it; a null result becomes "(null)" so a
// failed call shows up in the assertion. The copy stops at the first NUL, so callers that must
// keep embedded NULs read with the length out-parameter instead.
std::string take(char *text) {
    std::string s = text ? std::string(text) : std::string("(null)");
    free(text);
    return s;
}

// Owns one parsed stream; st stays null when parsing fails and the error is discarded. Copying is
// deleted so the destructor frees the stream once.
struct Stream {
    plinx_stream *st = nullptr;
    explicit Stream(const std::string &text) {
        plinx_error err = {};
        st = plinx_parse_stream(text.data(), text.size(), nullptr, &err);
    }
    ~Stream() { plinx_stream_free(st); }
    Stream(const Stream &) = delete;
    Stream &operator=(const Stream &) = delete;
};

// Dumps the whole stream using the returned length, so an escaped NUL in the output is kept;
// "(does not parse)" stands for a source the parser rejects.
std::string stream_dump(const std::string &src) {
    Stream s(src);
    if (!s.st) return "(does not parse)";
    size_t len = 0;
    char *text = plinx_stream_dump(s.st, &len);
    std::string out = text ? std::string(text, len) : std::string("(null)");
    free(text);
    return out;
}

// The event listing with the document markers and the flow/block style
// of collections set aside: the dumper writes every collection in block
// layout and adds or keeps markers as each document needs them.
std::string content(const std::string &src) {
    Stream s(src);
    if (!s.st) return "(does not parse)";
    // Flags 0 and a null length give the plain event listing, one event per line.
    std::string listing = take(plinx_stream_events(s.st, 0, nullptr));
    std::string out;
    size_t start = 0;
    while (start < listing.size()) {
        size_t end = listing.find('\n', start);
        std::string line = listing.substr(start, end - start);
        // Anything after +DOC or -DOC is cut, so a "---" or "..." that the dumper adds or keeps
        // does not count as a difference.
        if (line.rfind("+DOC", 0) == 0) line = "+DOC";
        if (line.rfind("-DOC", 0) == 0) line = "-DOC";
        // erase(4, 3) removes the three characters " []" or " {}" after the event name, so "+SEQ
        // [] !!seq" becomes "+SEQ !!seq" and matches a block sequence with the same tag.
        if (line.rfind("+SEQ []", 0) == 0 || line.rfind("+MAP {}", 0) == 0) line.erase(4, 3);
        out += line + "\n";
        start = end + 1;
    }
    return out;
}

// True when no byte has its high bit set; it decides whether event listings can be compared
// directly.
bool ascii(const std::string &s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

// Dumped and read again: the same events, scalar styles included. Text
// beyond ASCII comes back double-quoted, so only its values are compared.
void expect_reads_back(const std::string &src) {
    std::string dumped = stream_dump(src);
    // The source must parse, otherwise both listings would be the same "(does not parse)" text and
    // the comparison would pass vacuously.
    ASSERT_NE(content(src), "(does not parse)") << src;
    if (ascii(src)) {
        // The listings include scalar styles, so a plain scalar that came back quoted fails here.
        EXPECT_EQ(content(dumped), content(src)) << "source:\n" << src << "dumped:\n" << dumped;
        return;
    }
    // For non-ASCII sources the JSON renderings of both streams are compared, because the escaped
    // double-quoted form changes the style events but not the values.
    Stream a(src), b(dumped);
    ASSERT_NE(b.st, nullptr) << dumped;
    EXPECT_EQ(take(plinx_stream_json(b.st, 0, nullptr)), take(plinx_stream_json(a.st, 0, nullptr)))
        << dumped;
}

// One dumper case: a label, the YAML source, and the exact text expected from plinx_stream_dump.
struct Case {
    const char *what;
    const char *source;
    const char *dumped; // by plinx_stream_dump
};

// Each case checks the exact dump first and then the round trip; SCOPED_TRACE puts the label on
// every failure inside the loop.
void check_cases(const std::vector<Case> &cases) {
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(stream_dump(c.source), c.dumped);
        expect_reads_back(c.source);
    }
}

// ----------------------------------------------------------------------
// Layout
// ----------------------------------------------------------------------

TEST(DumpLayout, CollectionsInBlockLayout) {
    // Flow collections come out in block layout: a sequence under a key starts its dashes at the
    // key's column, nested sequences share one dash line ("- - x"), and a node with properties
    // such as "&i" keeps them on the dash line while its mapping moves to the next line. Empty
    // collections keep their brackets, and a null value written as nothing stays empty.
    check_cases({
        {"flow sequence under a key", "a: 1\nb: [x, y]\n", "a: 1\nb:\n- x\n- y\n"},
        {"nested sequences share the dash line", "- [x, y]\n- z\n", "- - x\n  - y\n- z\n"},
        {"a chain of dashes", "- [[a, b], c]\n", "- - - a\n    - b\n  - c\n"},
        {"a block scalar first in a chain", "- - - |\n      x\n    - b\n", "- - - |\n      x\n    - b\n"},
        {"mappings in a sequence", "- a: 1\n  b: 2\n- c: 3\n", "- a: 1\n  b: 2\n- c: 3\n"},
        {"collections in a compact mapping", "- a: []\n  b: {c: d}\n  e: [f]\n",
         "- a: []\n  b:\n    c: d\n  e:\n  - f\n"},
        {"flow mapping null value", "{a: null, b: }\n", "a: null\nb:\n"},
        {"empty collections keep brackets", "a: {}\nb: !!seq []\n", "a: {}\nb: !!seq []\n"},
        {"properties on collections", "&m !!map\na: &s\n- x\n- &i {b: c}\n",
         "&m !!map\na: &s\n- x\n- &i\n  b: c\n"},
        {"empty items and values", "- \n- ~\n- k:\n  j: null\n", "-\n- ~\n- k:\n  j: null\n"},
    });
}

TEST(DumpLayout, ComplexKeys) {
    // Non-scalar keys are written after "? " with the value after ": ". An alias key keeps a space
    // before its colon, because YAML would otherwise read the colon as part of the alias name.
    // Multi-line scalar keys and block scalar keys also go in explicit form, while an empty key
    // becomes a bare "?".
    check_cases({
        {"sequence key", "[a, b]: v\n", "? - a\n  - b\n: v\n"},
        {"collections inside collection keys", "? [a, {b: c}]\n: [d]\n", "? - a\n  - b: c\n: - d\n"},
        {"mapping key in a flow mapping", "{? {a: b}: c, e: }\n", "? a: b\n: c\ne:\n"},
        {"empty collection key", "? []\n: x\n", "? []\n: x\n"},
        {"anchors, tags, aliases and empty nodes in keys", "&a x: [*a, &p , !t ]\n? &k !t [a, *a, &q ]\n: &v !u b\n",
         "&a x:\n- *a\n- &p\n- !t\n? &k !t\n  - a\n  - *a\n  - &q\n: &v !u b\n"},
        {"alias key needs a space before the colon", "- &a k: v\n- *a : w\n", "- &a k: v\n- *a : w\n"},
        {"property-only keys", "!!str : a\n&x : b\n", "!!str : a\n&x : b\n"},
        {"multi-line single-quoted key", "? 'a\n\n  b'\n: c\n", "? 'a\n\n  b'\n: c\n"},
        {"multi-line plain key", "? a\n\n  b\n: c\n", "? a\n\n  b\n: c\n"},
        {"block scalar key in a later pair of a compact mapping", "- a: b\n  ? |\n    x\n  : c\n",
         "- a: b\n  ? |\n    x\n  : c\n"},
        {"kept block scalar key", "? |+\n  a\n\n: b\n", "? |+\n  a\n\n: b\n"},
        {"empty key", "? \n: v\n", "?\n: v\n"},
        {"keys ending in colons", "'::': x\nkey:: y\n", "'::': x\nkey:: y\n"},
    });
}

TEST(DumpLayout, LongKeysBecomeExplicit) {
    // A 1500-character key is over YAML's 1024-character limit for implicit keys, so it is written
    // with "? " and its value on a ": v" line.
    std::string key(1500, 'k');
    std::string dumped = stream_dump(key + ": v\n");
    EXPECT_EQ(dumped, "? " + key + "\n: v\n");
    expect_reads_back(key + ": v\n");
}

// ----------------------------------------------------------------------
// Scalars
// ----------------------------------------------------------------------

TEST(DumpScalars, SourceStylesAreKept) {
    // Quoting from the source is kept, so 'null' stays a string and 'a: b' stays quoted. Non-ASCII
    // plain text comes back as double-quoted escapes, which is why expect_reads_back compares
    // values only for such sources.
    check_cases({
        {"plain, quoted and keywords", "- a\n- 'b'\n- \"c\"\n- true\n- !!bool true\n- 'null'\n",
         "- a\n- 'b'\n- \"c\"\n- true\n- !!bool true\n- 'null'\n"},
        {"a tagged null keeps its text", "a: !!str null\nb: !!null ''\n", "a: !!str null\nb: !!null ''\n"},
        {"NUL is not the end of the text", "\"a\\0b\"\n", "\"a\\0b\"\n"},
        {"text beyond ASCII is escaped", "- \xC3\xA9\n- \"\\U0001F600\"\n", "- \"\\u00E9\"\n- \"\\U0001F600\"\n"},
        {"looks like a marker but is none", "--- '---x'\n", "--- '---x'\n"},
        {"plain over several lines", "a: b\n\n  c\n", "a: b\n\n  c\n"},
        {"plain that cannot stand plain", "- 'a: b'\n- ' x'\n", "- 'a: b'\n- ' x'\n"},
        {"single-quoted over several lines", "- 'a\n\n\n  b'\n", "- 'a\n\n\n  b'\n"},
    });
}

TEST(DumpScalars, BlockScalars) {
    // Chomping indicators and kept trailing breaks survive. In "--- |1" the root counts from -1,
    // so the content sits at column 0 and the value is two spaces then "a". The dumper indents the
    // content to column 2 and writes the digit as 2 - (-1) = 3. An empty clipped literal becomes
    // "|-", and a line holding only a tab is re-indented to the content indentation.
    check_cases({
        {"kept breaks between items", "- |+\n  a\n\n- b\n", "- |+\n  a\n\n- b\n"},
        {"kept breaks in a folded scalar", "- >+\n  a\n\n- b\n", "- >+\n  a\n\n- b\n"},
        {"kept breaks in a compact mapping", "- k: |+\n    a\n\n  j: b\n", "- k: |+\n    a\n\n  j: b\n"},
        {"root literal with an indentation indicator", "--- |1\n  a\n", "--- |3\n    a\n"},
        {"root literal beginning with empty lines", "|\n\n  a\n", "|3\n\n  a\n"},
        {"folded keep of a single line break", "--- >+\n\n", "--- >3+\n\n"},
        {"tagged empty kept block scalar", "- !!str |+\n\n\n- x\n", "- !!str |2+\n\n\n- x\n"},
        {"empty block scalars", "- |-\n- >-\n- |\n", "- |-\n- >-\n- |-\n"},
        {"folded lines beginning with a tab", ">\n  a\n  \tb\n  c\n", ">\n  a\n  \tb\n  c\n"},
        {"blank last line of a clipped literal", "a: |\n  x\n   \n", "a: |\n  x\n   \n"},
        {"line of a tab alone", "foo: |\n \t\nbar: 1\n", "foo: |\n  \t\nbar: 1\n"},
    });
}

// ----------------------------------------------------------------------
// Documents and tags
// ----------------------------------------------------------------------

TEST(DumpDocuments, Markers) {
    // Markers are added or kept only as each document needs them: a document after "..." needs no
    // "---", and a scalar root after another document keeps its marker on the same line. %YAML
    // directives are dropped, and the scalar then moves up onto the "---" line.
    check_cases({
        {"a scalar document after another keeps its marker", "--- a\n--- true\n", "--- a\n--- true\n"},
        {"explicit ends are kept", "--- a\n...\n--- b\n", "--- a\n...\n--- b\n"},
        {"a document after an end needs no marker", "a\n...\nb\n", "a\n...\nb\n"},
        {"empty documents", "---\n--- !!null\n--- &x\n", "---\n--- !!null\n--- &x\n"},
        {"a root block mapping after a marker", "--- &r\na: 1\n--- \nb: 2\n", "--- &r\na: 1\n---\nb: 2\n"},
        {"an empty flow mapping root", "{}\n", "{}\n"},
        {"an empty quoted root", "--- ''\n", "--- ''\n"},
        {"directives are not written", "%YAML 1.2\n---\na\n", "--- a\n"},
        {"an empty stream", "", ""},
    });
}

TEST(DumpDocuments, OneDocumentHasNoFinalLineFeed) {
    // plinx_dump of a single document leaves off the final line feed. strlen equal to len shows
    // the buffer is NUL-terminated and holds no NUL before its end.
    Stream s("a: 1\nb: [x, y]\n");
    ASSERT_NE(s.st, nullptr);
    size_t len = 0;
    char *text = plinx_dump(s.st->docs[0], &len);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text, len), "a: 1\nb:\n- x\n- y");
    EXPECT_EQ(strlen(text), len);
    free(text);
    Stream e("a\n...\n");
    // A document with an explicit end still ends in "...\n".
    EXPECT_EQ(take(plinx_dump(e.st->docs[0], nullptr)), "a\n...\n");
}

TEST(DumpDocuments, NullArgumentsGiveNull) {
    // len is set to 7 beforehand to show that a failing call leaves the out-parameter untouched.
    size_t len = 7;
    EXPECT_EQ(plinx_dump(nullptr, &len), nullptr);
    EXPECT_EQ(plinx_stream_dump(nullptr, &len), nullptr);
    EXPECT_EQ(len, 7u);
}

TEST(DumpDocuments, UndecodableScalarFailsTheCall) {
    Stream s("a: \"b\\tc\"\n");
    ASSERT_NE(s.st, nullptr);
    // children[1] is the first pair's value, since keys sit at even indexes and values at odd
    // ones. Offset 1000 lies past the 10-byte source, so the value cannot be decoded and the whole
    // dump returns null rather than partial text.
    s.st->docs[0]->root->children[1]->value.offset = 1000;
    EXPECT_EQ(plinx_stream_dump(s.st, nullptr), nullptr);
}

// Named and redefined handles resolve to verbatim "!<...>" tags, and a verbatim core tag shortens
// to "!!". The !e! handle does not match "!ee". A core tag whose suffix holds a comma stays
// verbatim.
TEST(DumpTags, HandlesAndVerbatimTags) {
    check_cases({
        {"a named handle is resolved", "%TAG !e! tag:e.com,2000:app/\n---\n- !e!foo x\n",
         "---\n- !<tag:e.com,2000:app/foo> x\n"},
        {"a redefined secondary handle", "%TAG !! tag:ex.com/\n--- !!int 1\n", "--- !<tag:ex.com/int> 1\n"},
        {"a redefined primary handle", "%TAG ! tag:ex.com/\n--- !foo x\n", "--- !<tag:ex.com/foo> x\n"},
        {"a handle that is a prefix of another", "%TAG !e! tag:e.com/\n---\n- !ee x\n- !e!f y\n",
         "---\n- !ee x\n- !<tag:e.com/f> y\n"},
        {"a verbatim tag whose shorthand would read otherwise", "- !<tag:yaml.org,2002:a,b> x\n",
         "- !<tag:yaml.org,2002:a,b> x\n"},
        {"a verbatim core tag becomes a shorthand", "- !<tag:yaml.org,2002:str> x\n", "- !!str x\n"},
    });
}

// ----------------------------------------------------------------------
// Built documents
// ----------------------------------------------------------------------

TEST(DumpBuilt, NullsEmptyTextAndEmptyCollections) {
    // For a built document, a null root dumps as "null", but a null mapping value dumps as an
    // empty "none:". The empty string becomes '' and the embedded NUL becomes an escape inside
    // double quotes.
    plinx_doc *doc = plinx_doc_new();
    doc->root = plinx_new_null(doc);
    EXPECT_EQ(take(plinx_dump(doc, nullptr)), "null");
    plinx_node *map = plinx_new_map(doc);
    plinx_map_set(doc, map, "empty", plinx_new_str(doc, "", 0));
    plinx_map_set(doc, map, "none", plinx_new_null(doc));
    plinx_map_set(doc, map, "list", plinx_new_seq(doc));
    plinx_map_set(doc, map, "nul", plinx_new_str(doc, "a\0b", 3));
    plinx_map_set(doc, map, "flag", plinx_new_bool(doc, 1));
    doc->root = map;
    EXPECT_EQ(take(plinx_dump(doc, nullptr)), "empty: ''\nnone:\nlist: []\nnul: \"a\\0b\"\nflag: true");
    plinx_free(doc);
}

TEST(DumpBuilt, DeeplyNestedComplexKeysUseNoMachineStack) {
    // Each level is a mapping whose only key is the next level: written
    // with "? " all the way down.
    const int depth = 3000;
    plinx_doc *doc = plinx_doc_new();
    plinx_node *inner = plinx_new_cstr(doc, "leaf");
    for (int i = 0; i < depth; i++) {
        plinx_node *map = plinx_new_map(doc);
        plinx_map_set(doc, map, "k", plinx_new_cstr(doc, "v"));
        // Slot 0 is the pair's key, so the previous level becomes this map's only key and the "k"
        // string key is dropped; after 3000 rounds each map's key is the next map inward.
        map->children[0] = inner;
        inner = map;
    }
    doc->root = inner;
    std::string dumped = take(plinx_dump(doc, nullptr));
    // The document can be freed here because dumped already holds its own copy of the text.
    plinx_free(doc);
    ASSERT_EQ(dumped.compare(0, 8, "? ? ? ? "), 0);
    Stream back(dumped);
    ASSERT_NE(back.st, nullptr);
    const plinx_node *n = back.st->docs[0]->root;
    int levels = 0;
    // Following key slot 0 down counts the map levels until the "leaf" scalar ends the walk; the
    // count must equal the depth that was built.
    while (n && n->type == PLINX_NODE_MAP) {
        n = n->children[0];
        levels++;
    }
    EXPECT_EQ(levels, depth);
}

} // namespace

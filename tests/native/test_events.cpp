// The event listing of documents and streams.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "plinx.h"

namespace {

// Presets len to 9999 so the test shows plinx_events overwrites it. Checking strlen against len
// proves the text is NUL-terminated with no NUL inside it. The result is released with free, so
// the caller owns a malloc'ed buffer. A null result records a failure and returns "<null>".
std::string listing(const plinx_doc *doc, int indent = 0) {
    size_t len = 9999;
    char *s = plinx_events(doc, indent, &len);
    EXPECT_NE(s, nullptr);
    if (!s) return "<null>";
    std::string out(s, len);
    EXPECT_EQ(strlen(s), len);
    free(s);
    return out;
}

// Same as listing but for a whole stream. len starts at 0 and there is no strlen check, so only
// the returned length is trusted here.
std::string stream_listing(const plinx_stream *st, int indent = 0) {
    size_t len = 0;
    char *s = plinx_stream_events(st, indent, &len);
    EXPECT_NE(s, nullptr);
    if (!s) return "<null>";
    std::string out(s, len);
    free(s);
    return out;
}

// Appends text to a built document and returns a span over it.
plinx_span text_span(plinx_doc *doc, const char *s) {
    plinx_span span = {};
    uint32_t offset = 0;
    // plinx_doc_append reports where the bytes landed in the document, and the span is that offset
    // plus the full strlen.
    EXPECT_TRUE(plinx_doc_append(doc, s, (uint32_t)strlen(s), &offset));
    span.offset = offset;
    span.len = (uint32_t)strlen(s);
    return span;
}

// Makes root the document root and strips the fixed 10-byte "+STR\n+DOC\n" head and 10-byte
// "-DOC\n-STR\n" tail. An empty document's "+STR\n+DOC\n=VAL :\n-DOC\n-STR\n" gives "=VAL :\n".
// This only works with no explicit start or end flags and with indent 0.
std::string one_value(plinx_doc *doc, plinx_node *root) {
    doc->root = root;
    std::string all = listing(doc);
    const std::string head = "+STR\n+DOC\n", tail = "-DOC\n-STR\n";
    EXPECT_EQ(all.substr(0, head.size()), head);
    // Checked before the substr so the length subtraction below cannot wrap around in size_t.
    EXPECT_GE(all.size(), head.size() + tail.size());
    return all.substr(head.size(), all.size() - head.size() - tail.size());
}

// A parsed-mode document over a text, with scalar nodes placed on it as
// the reader would.
struct ParsedText {
    std::string text;
    plinx_doc *doc;
    // The document's text points into this object's own string storage, so that string must stay
    // alive and unchanged while doc is read.
    explicit ParsedText(std::string t) : text(std::move(t)) {
        doc = plinx_doc_new();
        doc->mode = PLINX_DOC_PARSED;
        doc->text = &text[0];
        doc->text_len = (uint32_t)text.size();
    }
    ~ParsedText() { plinx_free(doc); }
    // The span is the first place raw occurs in text. Each raw must occur there, and two scalars
    // get distinct spans only if their first matches differ. For example, "a\n b" first matches at
    // "|a\n b\n\n|", not inside "  a\n  b".
    plinx_node *scalar(const char *raw, uint32_t style) {
        plinx_node *n = plinx_pool_alloc(doc);
        n->type = PLINX_NODE_SCALAR;
        n->style = style;
        n->value.offset = (uint32_t)text.find(raw);
        n->value.len = (uint32_t)strlen(raw);
        return n;
    }
};

} // namespace

// An empty stream lists only its own markers. A document with no root lists one empty plain value.
// Null input gives a null result rather than a listing.
TEST(Events, EmptyStreamAndEmptyDocument) {
    plinx_stream empty = {};
    EXPECT_EQ(stream_listing(&empty), "+STR\n-STR\n");
    plinx_doc *doc = plinx_doc_new();
    EXPECT_EQ(listing(doc), "+STR\n+DOC\n=VAL :\n-DOC\n-STR\n");
    plinx_free(doc);
    EXPECT_EQ(plinx_events(nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(plinx_stream_events(nullptr, 0, nullptr), nullptr);
}

// The explicit flags show as "---" on +DOC and "..." on -DOC. The anchor is listed before the tag,
// and "!!str" is expanded to its full tag.
TEST(Events, DocumentMarkersAnchorAndTag) {
    plinx_doc *doc = plinx_doc_new();
    plinx_node *a = plinx_new_cstr(doc, "a");
    ASSERT_TRUE(plinx_set_anchor(doc, a, "x"));
    ASSERT_TRUE(plinx_node_set_tag(doc, a, text_span(doc, "!!str")));
    doc->root = a;
    doc->flags = PLINX_DOC_EXPLICIT_START | PLINX_DOC_EXPLICIT_END;
    EXPECT_EQ(listing(doc),
              "+STR\n+DOC ---\n=VAL &x <tag:yaml.org,2002:str> :a\n-DOC ...\n-STR\n");
    plinx_free(doc);
}

// Flow style adds "{}" or "[]" right after +MAP or +SEQ, before any anchor. A null lists as an
// empty plain value, an alias as "*" plus its anchor name, and the block sequence under "e" has no
// brackets.
TEST(Events, CollectionsNullsAndAliases) {
    plinx_doc *doc = plinx_doc_new();
    plinx_node *map = plinx_new_map(doc);
    plinx_node *seq = plinx_new_seq(doc);
    map->style = PLINX_COLL_FLOW;
    seq->style = PLINX_COLL_FLOW;
    plinx_node *one = plinx_new_cstr(doc, "1");
    plinx_node *b = plinx_new_cstr(doc, "b");
    b->style = PLINX_STYLE_SINGLE;
    ASSERT_TRUE(plinx_seq_push(seq, one) && plinx_seq_push(seq, b));
    ASSERT_TRUE(plinx_map_set(doc, map, "a", seq));
    ASSERT_TRUE(plinx_set_anchor(doc, seq, "s"));
    plinx_node *null = plinx_new_null(doc);
    ASSERT_TRUE(plinx_set_anchor(doc, null, "n"));
    ASSERT_TRUE(plinx_map_set(doc, map, "c", null));
    ASSERT_TRUE(plinx_map_set(doc, map, "d", plinx_new_alias(doc, seq)));
    plinx_node *block = plinx_new_seq(doc);
    ASSERT_TRUE(plinx_map_set(doc, map, "e", block));
    EXPECT_EQ(one_value(doc, map), "+MAP {}\n"
                                   "=VAL :a\n"
                                   "+SEQ [] &s\n=VAL :1\n=VAL 'b\n-SEQ\n"
                                   "=VAL :c\n=VAL &n :\n"
                                   "=VAL :d\n=ALI *s\n"
                                   "=VAL :e\n+SEQ\n-SEQ\n"
                                   "-MAP\n");
    plinx_free(doc);
}

TEST(Events, EmptyChildSlotIsAnEmptyValue) {
    plinx_doc *doc = plinx_doc_new();
    plinx_node *map = plinx_new_map(doc);
    ASSERT_TRUE(plinx_map_set(doc, map, "k", plinx_new_null(doc)));
    // children[1] is the value slot of the first pair, as the listing shows: key "k" is still
    // listed and the cleared value lists as "=VAL :".
    map->children[1] = nullptr;
    EXPECT_EQ(one_value(doc, map), "+MAP\n=VAL :k\n=VAL :\n-MAP\n");
    plinx_free(doc);
}

// Built scalars are escaped but never folded or trimmed. Even a double-quoted one keeps its spaces
// and both trailing newlines.
TEST(Events, BuiltScalarsAreListedAsStored) {
    plinx_doc *doc = plinx_doc_new();
    EXPECT_EQ(one_value(doc, plinx_new_cstr(doc, "a\nb")), "=VAL :a\\nb\n");
    EXPECT_EQ(one_value(doc, plinx_new_str(doc, "a\0b", 3)), "=VAL :a\\0b\n");
    plinx_node *dq = plinx_new_cstr(doc, "  x  \n\n");
    dq->style = PLINX_STYLE_DOUBLE;
    EXPECT_EQ(one_value(doc, dq), "=VAL \"  x  \\n\\n\n");
    plinx_free(doc);
}

// Control bytes get short escapes or upper-case \x pairs, and invalid UTF-8 bytes show as \x
// pairs. The expected column shows which multi-byte sequences pass through unchanged.
TEST(Events, EscapesValues) {
    struct {
        std::string value, shown;
    } cases[] = {
        {"tab\there", "tab\\there"},
        {"cr\rlf\n", "cr\\rlf\\n"},
        {"back\\slash", "back\\\\slash"},
        {"\x07\x08\x0b\x0c\x1b", "\\a\\b\\v\\f\\e"},
        {"\x01\x7f", "\\x01\\x7F"},
        {"\xC2\x85|\xC2\xA0|\xE2\x80\xA8|\xE2\x80\xA9|\"", "\xC2\x85|\xC2\xA0|\xE2\x80\xA8|\xE2\x80\xA9|\""},
        {"\xC2\x80", "\\x80"},
        {"\xEF\xBF\xBE", "\\uFFFE"},
        {"\xEF\xBB\xBF", "\xEF\xBB\xBF"},
        {"\xFF" "a\xC3", "\\xFFa\\xC3"},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
    };
    plinx_doc *doc = plinx_doc_new();
    // One document serves every case; each new node in turn becomes the root, and all stay in the
    // pool until plinx_free.
    for (const auto &c : cases) {
        plinx_node *n = plinx_new_str(doc, c.value.data(), (uint32_t)c.value.size());
        EXPECT_EQ(one_value(doc, n), "=VAL :" + c.shown + "\n") << c.shown;
    }
    plinx_free(doc);
}

// Parsed scalars are decoded by style. A plain line break folds to a space, an empty line to "\n",
// "''" becomes "'", and double-quoted escapes are decoded. Literal and folded text loses its
// indentation, and the chomping setting decides the trailing newlines.
TEST(Events, ParsedScalarsAreDecoded) {
    ParsedText t("first\n  second|first\n\n  second|it''s|a\\tb\\N\\0c|  a\n  b|a\n b\n\n|"
                 "a\n  b\nc");
    plinx_node *folded_plain = t.scalar("first\n  second", PLINX_STYLE_PLAIN);
    plinx_node *empty_line = t.scalar("first\n\n  second", PLINX_STYLE_PLAIN);
    plinx_node *single = t.scalar("it''s", PLINX_STYLE_SINGLE);
    plinx_node *dq = t.scalar("a\\tb\\N\\0c", PLINX_STYLE_DOUBLE);
    plinx_node *literal = t.scalar("  a\n  b", PLINX_STYLE_LITERAL);
    ASSERT_TRUE(plinx_node_set_block_layout(t.doc, literal, plinx_block_layout{PLINX_CHOMP_CLIP, 2, 0, 1}));
    plinx_node *kept = t.scalar("a\n b", PLINX_STYLE_LITERAL);
    ASSERT_TRUE(plinx_node_set_block_layout(t.doc, kept, plinx_block_layout{PLINX_CHOMP_KEEP, 0, 0, 3}));
    plinx_node *folded = t.scalar("a\n  b\nc", PLINX_STYLE_FOLDED);
    ASSERT_TRUE(plinx_node_set_block_layout(t.doc, folded, plinx_block_layout{PLINX_CHOMP_CLIP, 0, 0, 1}));
    plinx_node *seq = plinx_node_new(t.doc, PLINX_NODE_SEQ);
    // The push order is the listing order; the stripped copy goes last.
    for (plinx_node *n : {folded_plain, empty_line, single, dq, literal, kept, folded})
        ASSERT_TRUE(plinx_seq_push(seq, n));
    /* the same text as literal, stripped */
    plinx_node *strip_copy = plinx_pool_alloc(t.doc);
    strip_copy->type = PLINX_NODE_SCALAR;
    strip_copy->style = PLINX_STYLE_LITERAL;
    // The copy shares literal's span, so only the chomping differs: the last expected value drops
    // the final "\n" that the clipped one keeps.
    ASSERT_TRUE(plinx_node_set_span(t.doc, strip_copy, plinx_node_span(t.doc, literal)));
    ASSERT_TRUE(plinx_node_set_block_layout(t.doc, strip_copy, plinx_block_layout{PLINX_CHOMP_STRIP, 2, 0, 1}));
    ASSERT_TRUE(plinx_seq_push(seq, strip_copy));
    EXPECT_EQ(one_value(t.doc, seq), "+SEQ\n"
                                     "=VAL :first second\n"
                                     "=VAL :first\\nsecond\n"
                                     "=VAL 'it's\n"
                                     "=VAL \"a\\tb\xC2\x85\\0c\n"
                                     "=VAL |a\\nb\\n\n"
                                     "=VAL |a\\n b\\n\\n\\n\n"
                                     "=VAL >a\\n  b\\nc\\n\n"
                                     "=VAL |a\\nb\n"
                                     "-SEQ\n");
}

// Without directives, "!!" expands to the yaml.org prefix, other handles stay verbatim, and
// "!<...>" loses its brackets.
TEST(Events, ResolvesTags) {
    struct {
        const char *tag;
        const char *shown;
    } plain_cases[] = {
        {"!!str", "tag:yaml.org,2002:str"},
        {"!!a%21", "tag:yaml.org,2002:a!"}, /* escapes are decoded under every handle */
        {"!foo", "!foo"},
        {"!", "!"},
        {"!e!x", "!e!x"},
        {"!<tag:x,1:y>", "tag:x,1:y"},
        {"!<!>", "!"},
        {"tag:plain", "tag:plain"},
    };
    plinx_doc *doc = plinx_doc_new();
    for (const auto &c : plain_cases) {
        plinx_node *n = plinx_new_cstr(doc, "v");
        ASSERT_TRUE(plinx_node_set_tag(doc, n, text_span(doc, c.tag)));
        EXPECT_EQ(one_value(doc, n), std::string("=VAL <") + c.shown + "> :v\n") << c.tag;
    }
    // Directives: the first matching handle wins; suffixes are percent-decoded.
    const char *directives[][2] = {
        {"!", "tag:local,1:"}, {"!e!", "tag:e,2:"}, {"!e!", "tag:shadowed:"}, {"!!", "tag:mine:"}};
    // Directives are written straight into doc->tags in this order, so the second "!e!" entry is
    // never used.
    for (const auto &d : directives) {
        plinx_tag_directive *td = &doc->tags[doc->tag_count++];
        td->handle = text_span(doc, d[0]);
        td->prefix = text_span(doc, d[1]);
    }
    struct {
        const char *tag;
        const char *shown;
    } directive_cases[] = {
        {"!foo", "tag:local,1:foo"},
        {"!e!a%21b%2f", "tag:e,2:a!b/"},
        {"!e!bad%zz%4", "tag:e,2:bad%zz%4"},
        {"!!int", "tag:mine:int"},
        {"!", "tag:local,1:"},
        {"!x!y", "!x!y"},
    };
    for (const auto &c : directive_cases) {
        plinx_node *n = plinx_new_cstr(doc, "v");
        ASSERT_TRUE(plinx_node_set_tag(doc, n, text_span(doc, c.tag)));
        EXPECT_EQ(one_value(doc, n), std::string("=VAL <") + c.shown + "> :v\n") << c.tag;
    }
    plinx_free(doc);
}

// With indent 1, each nesting level adds one space below the unindented "+STR", and no newline
// follows the final "-STR".
TEST(Events, IndentedForm) {
    plinx_doc *doc = plinx_doc_new();
    plinx_node *seq = plinx_new_seq(doc);
    plinx_node *inner = plinx_new_map(doc);
    ASSERT_TRUE(plinx_map_set(doc, inner, "k", plinx_new_cstr(doc, "v")));
    ASSERT_TRUE(plinx_seq_push(seq, plinx_new_cstr(doc, "a")));
    ASSERT_TRUE(plinx_seq_push(seq, inner));
    doc->root = seq;
    EXPECT_EQ(listing(doc, 1), "+STR\n"
                               " +DOC\n"
                               "  +SEQ\n"
                               "   =VAL :a\n"
                               "   +MAP\n"
                               "    =VAL :k\n"
                               "    =VAL :v\n"
                               "   -MAP\n"
                               "  -SEQ\n"
                               " -DOC\n"
                               "-STR");
    // Only the low byte of the switch counts.
    EXPECT_EQ(listing(doc, 256).substr(0, 10), "+STR\n+DOC\n");
    plinx_free(doc);
}

// Each document's listing appears in array order between a single +STR/-STR pair; only the second
// shows "---".
TEST(Events, StreamListsEveryDocument) {
    plinx_doc *one = plinx_doc_new();
    plinx_doc *two = plinx_doc_new();
    one->root = plinx_new_cstr(one, "a");
    two->root = plinx_new_cstr(two, "b");
    two->flags = PLINX_DOC_EXPLICIT_START;
    plinx_doc *docs[] = {one, two};
    plinx_stream st = {};
    st.docs = docs;
    st.count = 2;
    EXPECT_EQ(stream_listing(&st), "+STR\n+DOC\n=VAL :a\n-DOC\n+DOC ---\n=VAL :b\n-DOC\n-STR\n");
    plinx_free(one);
    plinx_free(two);
}

// Each of the 200000 levels lists "+SEQ\n" and "-SEQ\n", 10 bytes. So len is 20 bytes of markers
// plus 2,000,000, that is 2,000,020.
TEST(Events, DeepNestingUsesNoMachineStack) {
    const int depth = 200000;
    plinx_doc *doc = plinx_doc_new();
    plinx_node *root = plinx_new_seq(doc);
    plinx_node *cur = root;
    for (int i = 1; i < depth; i++) {
        plinx_node *next = plinx_new_seq(doc);
        ASSERT_TRUE(plinx_seq_push(cur, next));
        cur = next;
    }
    doc->root = root;
    size_t len = 0;
    char *s = plinx_events(doc, 0, &len);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(len, strlen("+STR\n+DOC\n-DOC\n-STR\n") + (size_t)depth * 10);
    free(s);
    plinx_free(doc);
}

// The %TAG handle and the decoded "%21" resolve the root's tag. "? *x" lists as an alias key and
// "~" as an empty plain value. The second document has no "---", and "!local" is kept as
// "<!local>".
TEST(Events, ListingOfAParsedStream) {
    const std::string yaml = "%TAG !e! tag:example.com,2000:app/\n"
                             "--- !e!root%21\n"
                             "a: &x [1, 'b']\n"
                             "? *x\n"
                             ": ~\n"
                             "c: \"q\\0r\"\n"
                             "...\n"
                             "- !!int 3\n"
                             "- !local {}\n";
    plinx_error err = {};
    // On failure the error message is printed with the assertion.
    plinx_stream *st = plinx_parse_stream(yaml.data(), yaml.size(), nullptr, &err);
    ASSERT_NE(st, nullptr) << err.message;
    EXPECT_EQ(stream_listing(st), "+STR\n"
                                  "+DOC ---\n"
                                  "+MAP <tag:example.com,2000:app/root!>\n"
                                  "=VAL :a\n"
                                  "+SEQ [] &x\n=VAL :1\n=VAL 'b\n-SEQ\n"
                                  "=ALI *x\n=VAL :\n"
                                  "=VAL :c\n=VAL \"q\\0r\n"
                                  "-MAP\n"
                                  "-DOC ...\n"
                                  "+DOC\n"
                                  "+SEQ\n"
                                  "=VAL <tag:yaml.org,2002:int> :3\n"
                                  "+MAP {} <!local>\n-MAP\n"
                                  "-SEQ\n"
                                  "-DOC\n"
                                  "-STR\n");
    // A parsed stream is released with plinx_stream_free, not plinx_free.
    plinx_stream_free(st);
}

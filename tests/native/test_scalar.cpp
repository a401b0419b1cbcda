// Scalar values decoded from source form, and core-schema typing.
#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "plinx.h"

namespace {

// A parsed-mode document over a given text with one scalar node whose
// value span covers the whole text, as the reader leaves it.
class RawScalar {
  public:
    RawScalar(std::string text, uint32_t style) : text_(std::move(text)) {
        doc_ = plinx_doc_new();
        doc_->mode = PLINX_DOC_PARSED;
        doc_->text = text_.empty() ? const_cast<char *>("") : &text_[0];
        doc_->text_len = (uint32_t)text_.size();
        // The node comes from the document's pool, so the destructor's single plinx_free of the
        // document is the only release needed.
        node_ = plinx_pool_alloc(doc_);
        node_->type = PLINX_NODE_SCALAR;
        node_->style = style;
        node_->value.offset = 0;
        node_->value.len = (uint32_t)text_.size();
        node_->value.line = 1;
        node_->value.column = 1;
        doc_->root = node_;
    }
    // Copying is deleted because two copies would free the same document twice.
    ~RawScalar() { plinx_free(doc_); }
    RawScalar(const RawScalar &) = delete;
    RawScalar &operator=(const RawScalar &) = delete;

    // Takes indent, leading, trailing, chomp in the tables' order but builds plinx_block_layout
    // with chomp first. A rejected layout is recorded as a test failure and the test goes on. It
    // returns *this so a case can chain block() before value().
    RawScalar &block(uint32_t indent, uint32_t leading, uint32_t trailing, uint32_t chomp) {
        EXPECT_TRUE(plinx_node_set_block_layout(doc_, node_, plinx_block_layout{chomp, indent, leading, trailing}));
        return *this;
    }

    // The whole decoded value, NUL bytes included.
    std::string value() const {
        // Seeded with an unlikely length so a call that never writes len shows up as a wrong or
        // overlong value.
        size_t len = 12345;
        char *s = plinx_scalar_strn(doc_, node_, &len);
        EXPECT_NE(s, nullptr);
        if (!s) return "<null>";
        // The string is built from the returned length, not from strlen, so decoded NUL bytes are
        // kept; the next check still requires a terminator right after them.
        std::string v(s, len);
        EXPECT_EQ(s[len], '\0');
        free(s);
        return v;
    }

    plinx_doc *doc() const { return doc_; }
    plinx_node *node() const { return node_; }

  private:
    std::string text_;
    plinx_doc *doc_;
    plinx_node *node_;
};

// One flow-style case: a label printed on failure, the node style, the raw span text between any
// quotes, and the expected decoded bytes.
struct FlowCase {
    const char *name;
    uint32_t style;
    std::string raw;
    std::string value;
};

// Short names so each table row fits on one line.
const uint32_t PLAIN = PLINX_STYLE_PLAIN;
const uint32_t SINGLE = PLINX_STYLE_SINGLE;
const uint32_t DOUBLE = PLINX_STYLE_DOUBLE;
const uint32_t LITERAL = PLINX_STYLE_LITERAL;
const uint32_t FOLDED = PLINX_STYLE_FOLDED;

} // namespace

TEST(ScalarText, DecodesFlowScalars) {
    // Quoted rows hold only the text between the quotes. For example, SINGLE "a\n\n  b" has two
    // breaks that fold to one line feed and the continuation's leading spaces are dropped, giving
    // "a\nb". A DOUBLE escape the decoder cannot read, such as "\xZZ" or "\U00110000", loses only
    // its backslash and keeps the rest as text.
    const std::vector<FlowCase> cases = {
        {"plain empty line gives a line feed", PLAIN, "a\n\nb", "a\nb"},
        {"plain break folds to a space", PLAIN, "a  \n  b", "a b"},
        {"plain CR LF and lone CR are breaks", PLAIN, "a\r\nb\rc", "a b c"},
        {"plain blank-only lines count as empty", PLAIN, "a\n \t\n\t b", "a\nb"},
        {"plain inner blanks are kept", PLAIN, "a \t b", "a \t b"},
        {"single doubled quote", SINGLE, "it''s", "it's"},
        {"single lone quote kept", SINGLE, "a'b", "a'b"},
        {"single backslash is text", SINGLE, "a\\nb", "a\\nb"},
        {"single two breaks give one line feed", SINGLE, "a\n\n  b", "a\nb"},
        {"double escaped break joins", DOUBLE, "a\\\n   b", "ab"},
        {"double escaped space survives the fold", DOUBLE, "a\\ \n b", "a  b"},
        {"double blanks before escaped break kept", DOUBLE, "a \\\n b", "a b"},
        {"double escaped break then one empty line", DOUBLE, "a\\\n\n b", "a\nb"},
        {"double escaped break then two empty lines", DOUBLE, "a\\\n  \n\t\n  b", "a\n\nb"},
        {"double escaped CR LF break", DOUBLE, "a\\\r\n\r\n b", "a\nb"},
        {"double escaped break at the end", DOUBLE, "a\\\n  ", "a"},
        {"double common escapes", DOUBLE, "\\t\\n\\r\\\\\\\"\\/\\e", "\t\n\r\\\"/\x1b"},
        {"double NEL, NBSP, LS, PS", DOUBLE, "\\N\\_\\L\\P", "\xC2\x85\xC2\xA0\xE2\x80\xA8\xE2\x80\xA9"},
        {"double hex escapes", DOUBLE, "\\x41\\u00e9\\U0001F600", "A\xC3\xA9\xF0\x9F\x98\x80"},
        {"double surrogate pair combines", DOUBLE, "\\uD83D\\uDE00", "\xF0\x9F\x98\x80"},
        {"double lone high surrogate", DOUBLE, "\\uD800x", "\xEF\xBF\xBDx"},
        {"double lone low surrogate", DOUBLE, "\\uDE00", "\xEF\xBF\xBD"},
        {"double high then high", DOUBLE, "\\uD83D\\uD83D\\uDE00",
         "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
        {"double high then text", DOUBLE, "\\uD83Dab", "\xEF\xBF\xBD" "ab"},
        {"double high at the end", DOUBLE, "\\uD83D", "\xEF\xBF\xBD"},
        {"double unreadable hex escape", DOUBLE, "\\xZZ", "xZZ"},
        {"double code point too large", DOUBLE, "\\U00110000", "U00110000"},
        {"double backslash tab", DOUBLE, "a\\\tb", "a\tb"},
        {"double lone backslash at the end", DOUBLE, "a\\", "a\\"},
        {"double NUL escape", DOUBLE, "a\\0b", std::string("a\0b", 3)},
        {"quoted value ending in a break", DOUBLE, "a\n", "a "},
        {"quoted value ending in two breaks", SINGLE, "a\n\n", "a\n"},
        {"quoted blanks before the closing quote", DOUBLE, "a  ", "a  "},
        {"utf8 copied", PLAIN, "\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
    };
    // Each case gets its own document, so no state carries from one row to the next.
    for (const FlowCase &c : cases) {
        RawScalar s(c.raw, c.style);
        EXPECT_EQ(s.value(), c.value) << c.name;
    }
}

// plinx_scalar_str returns a C string, so a decoded NUL from the "\0" escape ends it. "a\0b" reads
// as just "a", and only plinx_scalar_strn gives all three bytes.
TEST(ScalarText, NulEscapeEndsTheCString) {
    RawScalar s("a\\0b", DOUBLE);
    char *v = plinx_scalar_str(s.doc(), s.node());
    ASSERT_NE(v, nullptr);
    EXPECT_STREQ(v, "a");
    free(v);
}

// Twenty "\L" escapes are 40 raw bytes and decode to 60.
TEST(ScalarText, LongestExpansionFitsTheBuffer) {
    // "\L" and "\P" read 2 bytes and write 3, the worst ratio of any escape.
    std::string raw, expected;
    for (int i = 0; i < 20; i++) {
        raw += "\\L";
        expected += "\xE2\x80\xA8";
    }
    RawScalar s(raw, DOUBLE);
    EXPECT_EQ(s.value(), expected);
    // The odd variant adds "\P" and a lone trailing backslash, which is kept as text. That is 43
    // raw bytes decoding to 64.
    RawScalar odd(raw + "\\P\\", DOUBLE);
    EXPECT_EQ(odd.value(), expected + "\xE2\x80\xA9\\");
}

// One block-style case: the raw span with indentation still in it, plus the layout numbers a
// scanner would report for it.
struct BlockCase {
    const char *name;
    uint32_t style;
    std::string raw;
    uint32_t indent, leading, trailing, chomp;
    std::string value;
};

TEST(ScalarText, DecodesBlockScalars) {
    // Short names for the three chomping modes used in the rows.
    const uint32_t CLIP = PLINX_CHOMP_CLIP, STRIP = PLINX_CHOMP_STRIP, KEEP = PLINX_CHOMP_KEEP;
    const std::vector<BlockCase> cases = {
        {"literal keeps extra indentation", LITERAL, "  a\n   b\n  c", 2, 0, 1, CLIP, "a\n b\nc\n"},
        {"literal strip", LITERAL, "a\nb", 0, 0, 1, STRIP, "a\nb"},
        {"literal keep", LITERAL, "a", 0, 0, 3, KEEP, "a\n\n\n"},
        {"literal leading breaks", LITERAL, " a", 1, 2, 1, CLIP, "\n\na\n"},
        {"literal inner empty lines", LITERAL, " a\n\n \n b", 1, 0, 1, CLIP, "a\n\n\nb\n"},
        {"literal CR LF", LITERAL, "a\r\nb", 0, 0, 1, CLIP, "a\nb\n"},
        {"literal lone CR", LITERAL, "a\rb", 0, 0, 1, CLIP, "a\nb\n"},
        {"literal blank-only line deeper than indent is text", LITERAL, " a\n    \n b", 1, 0, 1,
         CLIP, "a\n   \nb\n"},
        {"literal tab after indentation is text", LITERAL, " \ta", 1, 0, 1, CLIP, "\ta\n"},
        {"literal no content, keep", LITERAL, "", 0, 0, 2, KEEP, "\n\n"},
        {"literal no content, clip", LITERAL, "", 0, 0, 2, CLIP, ""},
        {"literal no content, strip", LITERAL, "", 0, 0, 2, STRIP, ""},
        {"folded joins lines", FOLDED, " a\n b", 1, 0, 1, CLIP, "a b\n"},
        {"folded empty line gives one line feed", FOLDED, " a\n\n b", 1, 0, 1, CLIP, "a\nb\n"},
        {"folded more-indented line keeps its breaks", FOLDED, " a\n  b\n c", 1, 0, 1, CLIP,
         "a\n b\nc\n"},
        {"folded empty line next to more-indented", FOLDED, " a\n\n   b", 1, 0, 1, CLIP,
         "a\n\n  b\n"},
        {"folded tab-led line is more indented", FOLDED, "a\n\tb\nc", 0, 0, 1, CLIP,
         "a\n\tb\nc\n"},
        {"folded trailing spaces are text", FOLDED, "a  \nb", 0, 0, 1, CLIP, "a   b\n"},
        {"folded CR LF empty line", FOLDED, "a\r\n\r\nb", 0, 0, 1, CLIP, "a\nb\n"},
        {"folded keep", FOLDED, "a\nb", 0, 1, 2, KEEP, "\na b\n\n"},
    };
    // The layout is attached before decoding, because value() decodes with whatever layout the
    // node carries at that moment.
    for (const BlockCase &c : cases) {
        RawScalar s(c.raw, c.style);
        s.block(c.indent, c.leading, c.trailing, c.chomp);
        EXPECT_EQ(s.value(), c.value) << c.name;
    }
}

TEST(ScalarText, BlockCountsBeyondEightBitsAreKeptWhole) {
    // Indentation past 63 spaces and break runs past 255 must not wrap.
    std::string raw = std::string(100, ' ') + "x\n" + std::string(100, ' ') + "y";
    RawScalar s(raw, LITERAL);
    s.block(100, 300, 300, PLINX_CHOMP_KEEP);
    EXPECT_EQ(s.value(), std::string(300, '\n') + "x\ny" + std::string(300, '\n'));

    RawScalar empty("", LITERAL);
    empty.block(0, 0, 70000, PLINX_CHOMP_KEEP);
    EXPECT_EQ(empty.value(), std::string(70000, '\n'));
}

// Scalars made with plinx_new_str carry their own bytes: they come back unchanged, with no folding
// or escape decoding, even after the style is set to DOUBLE.
TEST(ScalarText, BuiltScalarsAreReturnedAsStored) {
    plinx_doc *doc = plinx_doc_new();
    plinx_node *multi = plinx_new_str(doc, "a\n b  \n", 7);
    plinx_node *nul = plinx_new_str(doc, "a\0b", 3);
    ASSERT_TRUE(multi && nul);
    multi->style = PLINX_STYLE_DOUBLE; // style does not matter for built text
    size_t len = 0;
    char *v = plinx_scalar_strn(doc, multi, &len);
    EXPECT_EQ(std::string(v, len), "a\n b  \n");
    free(v);
    v = plinx_scalar_strn(doc, nul, &len);
    EXPECT_EQ(std::string(v, len), std::string("a\0b", 3));
    free(v);
    plinx_free(doc);
}

// Each refusal returns nullptr. The node is restored to SCALAR after the type check so the later
// span checks test only the span.
TEST(ScalarText, RefusesWhatIsNotAScalar) {
    RawScalar s("abc", PLAIN);
    EXPECT_EQ(plinx_scalar_str(nullptr, s.node()), nullptr);
    EXPECT_EQ(plinx_scalar_str(s.doc(), nullptr), nullptr);
    s.node()->type = PLINX_NODE_NULL;
    EXPECT_EQ(plinx_scalar_str(s.doc(), s.node()), nullptr);
    s.node()->type = PLINX_NODE_SCALAR;
    // A span that runs past the text is never read.
    s.node()->value.offset = 2;
    s.node()->value.len = 5;
    EXPECT_EQ(plinx_scalar_str(s.doc(), s.node()), nullptr);
    // An empty scalar decodes to an empty string, not to a failure.
    s.node()->value.len = 0;
    char *v = plinx_scalar_str(s.doc(), s.node());
    ASSERT_NE(v, nullptr);
    EXPECT_STREQ(v, "");
    free(v);
}

// One typing case: the raw text, the node style, and the kind the core schema should give.
struct KindCase {
    std::string raw;
    uint32_t style;
    plinx_kind kind;
};

TEST(ScalarKind, ResolvesByCoreSchema) {
    // Matching of null, bool, inf and nan words accepts mixed case ("NuLl", "fAlse"). Underscored
    // numbers, "yes" and a bare "inf" stay strings. Quoted styles are always strings. A LITERAL
    // node without a block layout is typed by its raw text, so "12" is an int but "  12", with its
    // leading spaces, is a string.
    const std::vector<KindCase> cases = {
        {"NuLl", PLAIN, PLINX_KIND_NULL},     {"~", PLAIN, PLINX_KIND_NULL},
        {"", PLAIN, PLINX_KIND_NULL},         {"TRUE", PLAIN, PLINX_KIND_BOOL},
        {"fAlse", PLAIN, PLINX_KIND_BOOL},    {".NaN", PLAIN, PLINX_KIND_FLOAT},
        {"+.INF", PLAIN, PLINX_KIND_FLOAT},   {"-.inf", PLAIN, PLINX_KIND_FLOAT},
        {".inf", PLAIN, PLINX_KIND_FLOAT},    {"0x1F", PLAIN, PLINX_KIND_INT},
        {"-0o7", PLAIN, PLINX_KIND_INT},      {"1e3", PLAIN, PLINX_KIND_FLOAT},
        {"1_000", PLAIN, PLINX_KIND_STR},     {"yes", PLAIN, PLINX_KIND_STR},
        {"nul", PLAIN, PLINX_KIND_STR},       {"12", SINGLE, PLINX_KIND_STR},
        {"null", DOUBLE, PLINX_KIND_STR},     {"12", LITERAL, PLINX_KIND_INT},
        {"  12", LITERAL, PLINX_KIND_STR},    {"inf", PLAIN, PLINX_KIND_STR},
    };
    for (const KindCase &c : cases) {
        RawScalar s(c.raw, c.style);
        EXPECT_EQ(plinx_scalar_kind(s.doc(), s.node()), c.kind) << "'" << c.raw << "'";
    }
}

// Nodes that are not scalars: a map types as STR, while a null node, a node of type 0 and a null
// pointer all type as NULL. plinx_is_null_val agrees on each of these.
TEST(ScalarKind, NonScalarNodes) {
    plinx_doc *doc = plinx_doc_new();
    plinx_node *map = plinx_new_map(doc);
    plinx_node *null = plinx_new_null(doc);
    plinx_node *zero = plinx_node_new(doc, 0);
    EXPECT_EQ(plinx_scalar_kind(doc, map), PLINX_KIND_STR);
    EXPECT_EQ(plinx_scalar_kind(doc, null), PLINX_KIND_NULL);
    EXPECT_EQ(plinx_scalar_kind(doc, zero), PLINX_KIND_NULL);
    EXPECT_EQ(plinx_scalar_kind(doc, nullptr), PLINX_KIND_NULL);
    EXPECT_FALSE(plinx_is_null_val(doc, map));
    EXPECT_TRUE(plinx_is_null_val(doc, null));
    EXPECT_TRUE(plinx_is_null_val(doc, zero));
    EXPECT_TRUE(plinx_is_null_val(doc, nullptr));
    // A scalar whose text is missing cannot be typed.
    plinx_node *s = plinx_new_cstr(doc, "12");
    // With no document there is no text to read, so the built "12" types as STR and is not a null
    // value.
    EXPECT_EQ(plinx_scalar_kind(nullptr, s), PLINX_KIND_STR);
    EXPECT_FALSE(plinx_is_null_val(nullptr, s));
    plinx_free(doc);
}

// plinx_is_null_val looks only at the text, so a quoted "null" counts as a null value even though
// its kind is STR.
TEST(ScalarKind, NullValueIgnoresStyle) {
    RawScalar quoted("null", SINGLE);
    EXPECT_TRUE(plinx_is_null_val(quoted.doc(), quoted.node()));
    EXPECT_EQ(plinx_scalar_kind(quoted.doc(), quoted.node()), PLINX_KIND_STR);
    for (const char *word : {"~", "NULL", "", "Null"}) {
        RawScalar s(word, PLAIN);
        EXPECT_TRUE(plinx_is_null_val(s.doc(), s.node())) << word;
    }
    // Only whole-word matches count, so "nulls" and "~~" are not null; "0" is not null either.
    for (const char *word : {"nulls", "~~", "0"}) {
        RawScalar s(word, PLAIN);
        EXPECT_FALSE(plinx_is_null_val(s.doc(), s.node())) << word;
    }
}

// Each case checks both the result and the output: 777 must survive every failed conversion. Both
// int64 limits are accepted, and one past the maximum is refused.
TEST(ScalarConvert, Integers) {
    struct {
        const char *raw;
        bool ok;
        int64_t value;
    } cases[] = {
        {"-9223372036854775808", true, INT64_MIN}, {"9223372036854775807", true, INT64_MAX},
        {"9223372036854775808", false, 0},         {"0x10", true, 16},
        {"-0x10", true, -16},                      {"+0o17", true, 15},
        {"12abc", false, 0},                       {" 12", false, 0},
        {"", false, 0},
    };
    // Every case uses the PLAIN style.
    for (const auto &c : cases) {
        RawScalar s(c.raw, PLAIN);
        int64_t v = 777;
        EXPECT_EQ(plinx_as_int(s.doc(), s.node(), &v), c.ok) << c.raw;
        EXPECT_EQ(v, c.ok ? c.value : 777) << c.raw;
    }
    // The unsigned reader accepts UINT64_MAX and refuses "-1" and one past the maximum.
    RawScalar big("18446744073709551615", PLAIN);
    uint64_t u = 0;
    EXPECT_TRUE(plinx_as_uint(big.doc(), big.node(), &u));
    EXPECT_EQ(u, UINT64_MAX);
    RawScalar neg("-1", PLAIN);
    EXPECT_FALSE(plinx_as_uint(neg.doc(), neg.node(), &u));
    RawScalar over("18446744073709551616", PLAIN);
    EXPECT_FALSE(plinx_as_uint(over.doc(), over.node(), &u));
    // The refused overflow leaves u holding UINT64_MAX from the earlier successful call, so a
    // failure writes nothing.
    EXPECT_EQ(u, UINT64_MAX);
}

TEST(ScalarConvert, NumberFollowedByNulIsNotANumber) {
    // The whole text must be the number: "12" then a NUL byte is a string.
    plinx_doc *doc = plinx_doc_new();
    // "\000" followed by '3' gives four bytes, '1','2',NUL,'3'. The explicit length keeps the tail
    // after the NUL, so the text is not the number 12.
    plinx_node *n = plinx_new_str(doc, "12\0003", 4);
    int64_t i = 5;
    double d = 5;
    EXPECT_FALSE(plinx_as_int(doc, n, &i));
    EXPECT_FALSE(plinx_as_float(doc, n, &d));
    EXPECT_EQ(i, 5);
    EXPECT_EQ(plinx_scalar_kind(doc, n), PLINX_KIND_STR);
    plinx_free(doc);
}

TEST(ScalarConvert, LongNumberTextNeedsNoFixedBuffer) {
    // The text is 203 characters long, and every digit must reach the conversion for the result to
    // be exactly 1e-201.
    std::string digits = "0." + std::string(200, '0') + "1";
    RawScalar s(digits, PLAIN);
    double d = 0;
    EXPECT_TRUE(plinx_as_float(s.doc(), s.node(), &d));
    EXPECT_DOUBLE_EQ(d, 1e-201);
}

TEST(ScalarConvert, Floats) {
    double d = 0;
    // Sign variants of the infinity word, in different cases; the last accepted conversion decides
    // what d holds.
    RawScalar inf(".inf", PLAIN), ninf("-.Inf", PLAIN), pinf("+.INF", PLAIN);
    EXPECT_TRUE(plinx_as_float(inf.doc(), inf.node(), &d));
    EXPECT_TRUE(isinf(d) && d > 0);
    EXPECT_TRUE(plinx_as_float(ninf.doc(), ninf.node(), &d));
    EXPECT_TRUE(isinf(d) && d < 0);
    EXPECT_TRUE(plinx_as_float(pinf.doc(), pinf.node(), &d));
    EXPECT_TRUE(isinf(d) && d > 0);

    RawScalar nan(".NaN", PLAIN);
    EXPECT_TRUE(plinx_as_float(nan.doc(), nan.node(), &d));
    // NaN never compares equal, so the result is checked bit for bit through memcpy. This requires
    // a single fixed NaN bit pattern.
    uint64_t bits;
    memcpy(&bits, &d, sizeof bits);
    EXPECT_EQ(bits, 0x7FF8000000000000ULL);

    RawScalar x("1.5", PLAIN), word("inf", PLAIN), under("1_000.0", PLAIN);
    EXPECT_TRUE(plinx_as_float(x.doc(), x.node(), &d));
    EXPECT_EQ(d, 1.5);
    // d is reset to a known value so the two failures below must leave it untouched.
    d = 3;
    // "inf" is a string in the core schema, so it is no float either
    EXPECT_FALSE(plinx_as_float(word.doc(), word.node(), &d));
    // An underscore in a number makes the text a string, so it is no float.
    EXPECT_FALSE(plinx_as_float(under.doc(), under.node(), &d));
    EXPECT_EQ(d, 3);
}

TEST(ScalarConvert, Booleans) {
    struct {
        const char *raw;
        bool ok, value;
    } cases[] = {{"True", true, true}, {"FALSE", true, false}, {"yes", false, false},
                 {"truee", false, false}, {"", false, false}};
    // v starts as the opposite of the expected value, so a success must change it and a failure
    // must leave it as it was.
    for (const auto &c : cases) {
        RawScalar s(c.raw, DOUBLE); // style is not considered
        bool v = !c.value;
        bool before = v;
        EXPECT_EQ(plinx_as_bool(s.doc(), s.node(), &v), c.ok) << c.raw;
        EXPECT_EQ(v, c.ok ? c.value : before) << c.raw;
    }
    RawScalar s("true", PLAIN);
    // A null output pointer or a null document makes the call fail, even for "true".
    EXPECT_FALSE(plinx_as_bool(s.doc(), s.node(), nullptr));
    EXPECT_FALSE(plinx_as_bool(nullptr, s.node(), nullptr));
}

namespace {

// The value of the root scalar of a parsed text.
std::string parsed_value(const std::string &yaml) {
    // Parses real YAML text. When the root is a one-item sequence, the item is read instead, which
    // lets block scalars sit under "- ". The decoded bytes are copied out before both the string
    // and the document are freed.
    plinx_error err = {};
    plinx_doc *doc = plinx_parse(yaml.data(), yaml.size(), nullptr, &err);
    EXPECT_NE(doc, nullptr) << err.message;
    if (!doc) return "<parse failed>";
    plinx_node *n = doc->root;
    if (n && n->type == PLINX_NODE_SEQ && n->count == 1) n = n->children[0];
    size_t len = 0;
    char *s = plinx_scalar_strn(doc, n, &len);
    EXPECT_NE(s, nullptr);
    std::string v = s ? std::string(s, len) : "<null>";
    free(s);
    plinx_free(doc);
    return v;
}

} // namespace

TEST(ScalarText, ValuesReadFromYamlText) {
    struct {
        std::string yaml, value;
    } cases[] = {
        {"\"a\\\n\n b\"", "a\nb"},
        {"\"a\\\n  \n\n b\"", "a\n\nb"},
        {"\"\\uD83D\\uDE00 \\uDE00\"", "\xF0\x9F\x98\x80 \xEF\xBF\xBD"},
        {"'a\n\n  b\n  c '", "a\nb c "},
        {"plain\n  text\n\n  here", "plain text\nhere"},
        {"- |+\n   \n", "\n"},   // blank line deeper than the item: no content
        {"- |+\n   ", "\n"},     // the same at the end of the input
        {"--- >\n a\n\n  b\n c\n", "a\n\n b\nc\n"},
        {"|-\r\n  a\r\n\r\n  b\r\n", "a\n\nb"},
        {"|\n" + std::string(70, ' ') + "x\n" + std::string(300, '\n') + std::string(70, ' ') +
             "y\n",
         "x" + std::string(301, '\n') + "y\n"},
    };
    // In the last case, x has 70 spaces of indentation; its own break plus the 300 empty lines
    // give 301 line feeds before "y", and clipping keeps one after it.
    for (const auto &c : cases) EXPECT_EQ(parsed_value(c.yaml), c.value) << c.yaml;
}

TEST(TextKind, TheCoreSchemaKindOfAPlainText) {
    struct {
        const char *text;
        plinx_kind kind;
    } cases[] = {
        {"", PLINX_KIND_NULL},     {"~", PLINX_KIND_NULL},     {"nULL", PLINX_KIND_NULL},
        {"TRUE", PLINX_KIND_BOOL}, {"false", PLINX_KIND_BOOL}, {"yes", PLINX_KIND_STR},
        {"007", PLINX_KIND_INT},   {"-0x1F", PLINX_KIND_INT},  {"+0o7", PLINX_KIND_INT},
        {".5", PLINX_KIND_FLOAT},  {"1e3", PLINX_KIND_FLOAT},  {"-.INF", PLINX_KIND_FLOAT},
        {".NaN", PLINX_KIND_FLOAT}, {"+.nan", PLINX_KIND_STR}, {"1_000", PLINX_KIND_STR},
        {"-", PLINX_KIND_STR},     {".", PLINX_KIND_STR},      {"nulls", PLINX_KIND_STR},
    };
    for (const auto &c : cases) EXPECT_EQ(plinx_text_kind(c.text, strlen(c.text)), c.kind) << c.text;
    // A null text with a nonzero length types as STR rather than being read.
    EXPECT_EQ(plinx_text_kind(nullptr, 3), PLINX_KIND_STR);
}

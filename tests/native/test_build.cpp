/*
 * Checks plinx_buildf, which expands a printf-like format into YAML and returns the root node in a
 * built document; results are read back with render or value. Each test keeps one Built, so nodes
 * from many calls share one document, freed at the end. The cases cover how conversions expand,
 * which formats give null, that any string reads back unchanged and typed as a string, which
 * strings stay plain, that floats keep their exact bits, and that long text is never cut.
 */
#include <gtest/gtest.h>

#include <limits.h>
#include <locale.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "plinx.h"
#include "test_support.h"

namespace {

using plinx_test::render;

/* An empty built document, freed with the holder. */
struct Built {
    plinx_doc *doc = plinx_doc_new();
    // plinx_buildf refuses a document that is not in built mode, as the parsed one further down
    // shows, so the mode is set before any call.
    Built() { doc->mode = PLINX_DOC_BUILT; }
    ~Built() { plinx_free(doc); }
    Built(const Built &) = delete;
    Built &operator=(const Built &) = delete;
};

// The length from plinx_scalar_strn bounds the copy; a null text becomes "<no text>", which no
// expected value here equals.
std::string value(const plinx_doc *doc, const plinx_node *node) {
    size_t len = 0;
    char *text = plinx_scalar_strn(doc, node, &len);
    std::string out = text ? std::string(text, len) : "<no text>";
    free(text);
    return out;
}

} // namespace

// A string holding ": " is double-quoted; %b writes true or false; precision on %d and width on %u
// leave the numbers unpadded; %% and a trailing lone % each give one percent sign; a null %s gives
// the quoted string "null".
TEST(Build, ExpandsConversionsIntoYaml) {
    Built b;
    EXPECT_EQ(render(b.doc, plinx_buildf(b.doc, "{a: %d, b: %s}", 5, "x: y")), "{a: 5, b: \"x: y\"}");
    EXPECT_EQ(render(b.doc, plinx_buildf(b.doc, "[%b, %.2f, %b]", 1, 0.5, 0)), "[true, 0.50, false]");
    EXPECT_EQ(render(b.doc, plinx_buildf(b.doc, "[%.3d, %5u, %i]", 5, 7u, -3)), "[5, 7, -3]");
    EXPECT_EQ(render(b.doc, plinx_buildf(b.doc, "a%%b %s", "c%")), "a%b c%");
    EXPECT_EQ(render(b.doc, plinx_buildf(b.doc, "50%")), "50%");
    EXPECT_EQ(render(b.doc, plinx_buildf(b.doc, "k: %s", (const char *)nullptr)), "{k: \"null\"}");
}

// The l and ll modifiers reach the long and long long extremes; std::to_string builds the expected
// long values because the width of long differs by platform.
TEST(Build, IntegerConversionsFollowTheCTypes) {
    Built b;
    EXPECT_EQ(render(b.doc, plinx_buildf(b.doc, "[%lld, %llu, %u, %d]", LLONG_MIN, ULLONG_MAX, UINT_MAX, INT_MIN)),
              "[-9223372036854775808, 18446744073709551615, 4294967295, -2147483648]");
    EXPECT_EQ(render(b.doc, plinx_buildf(b.doc, "[%ld, %lu, %lb, %llb]", LONG_MAX, ULONG_MAX, 0L, 1LL)),
              "[" + std::to_string(LONG_MAX) + ", " + std::to_string(ULONG_MAX) + ", false, true]");
}

// Unknown conversions, modifiers that don't fit their conversion, a directive cut off, oversized
// widths or precisions, and text that is not exactly one document all give null.
TEST(Build, AFormatThatCannotBeFollowedBuildsNothing) {
    Built b;
    const char *formats[] = {
        "[%x, %s]",  /* the argument of %x could not be skipped */
        "[%q]", "[%ls]", "[%llf]", "[%lls]", "[%d, %l", "[%5", "[%.",
        "[%.99999f]", "[%99999d]", /* widths and precisions are bounded */
        "", "[a", "a\n---\nb", "# only a comment\n",
    };
    for (const char *format : formats)
        EXPECT_EQ(plinx_buildf(b.doc, format, 1, "x"), nullptr) << format;
    EXPECT_EQ(plinx_buildf(b.doc, "%s", "not \xFF utf-8"), nullptr);
    EXPECT_EQ(plinx_buildf(nullptr, "1"), nullptr);
    EXPECT_EQ(plinx_buildf(b.doc, nullptr), nullptr);

    std::string text = "a: 1";
    plinx_doc *parsed = plinx_parse(text.data(), text.size(), nullptr, nullptr);
    EXPECT_EQ(plinx_buildf(parsed, "%d", 1), nullptr);
    plinx_free(parsed);
}

// Each string goes through five formats: bare, and inside flow and block collections. Whether it
// looks like null, a bool, a number or an indicator, or holds controls, breaks or edge spaces, it
// must read back unchanged and typed as a string.
TEST(Build, StringsReadBackAsTheSameString) {
    const char *strings[] = {
        "NULL", "Null", "null", "~", "True", "FALSE", "true", "+.inf", ".inf", ".NaN", ".5", "-.5", "0x1F",
        "0o17", "12", "-3", "1e3", "", " leading", "trailing ", "\tlead", "tail\t", "a: b", "a:b", "a #b",
        "#c", "x, b: y", "[a]", "{a}", "a]", "a}", "line\nbreak", "cr\rret", "quote\"in", "\"q\"", "back\\slash",
        "tab\tin", "ctl\x01", "del\x7f", "nel\xC2\x85", "ls\xE2\x80\xA8", "\xEF\xBB\xBF" "bom", "z\xC3\xBCrich",
        "---", "...", "- a", "-x", ".x", "%x", "*a", "&a", "!t", "|", ">", "?x", "@x", "`x", "'x'", "? x",
        "a\n", "\n", " ", "\\", "\\n",
    };
    Built b;
    for (const char *s : strings) {
        const char *formats[] = {"%s", "[%s]", "{k: %s}", "k: %s", "- %s"};
        for (const char *format : formats) {
            plinx_node *root = plinx_buildf(b.doc, format, s);
            ASSERT_NE(root, nullptr) << format << " with [" << s << "]";
            const plinx_node *node = root;
            // In a one-pair map children[1] is the value; a sequence's only item is children[0].
            if (root->type == PLINX_NODE_SEQ || root->type == PLINX_NODE_MAP) {
                ASSERT_EQ(root->count, 1u) << format << " with [" << s << "]";
                node = root->children[root->type == PLINX_NODE_MAP ? 1 : 0];
            }
            ASSERT_EQ(node->type, (uint32_t)PLINX_NODE_SCALAR) << format << " with [" << s << "]";
            EXPECT_EQ(value(b.doc, node), s) << format;
            EXPECT_EQ(plinx_scalar_kind(b.doc, node), PLINX_KIND_STR) << format << " with [" << s << "]";
        }
    }
}

// An empty string adds no text to the document, yet it reads as empty, equals "" and sorts below
// "a".
TEST(Build, AnEmptyStringInADocumentWithoutText) {
    Built b;
    plinx_node *node = plinx_buildf(b.doc, "%s", "");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(b.doc->text_len, 0u);
    EXPECT_EQ(value(b.doc, node), "");
    EXPECT_TRUE(plinx_node_eq_str(b.doc, node, ""));
    EXPECT_EQ(plinx_node_cmp_str(b.doc, node, "a", 0), -1);
}

// Plain style survives quotes, backslashes, tabs, inner spaces and non-ASCII letters; a leading -
// or . or digit, a bool word, a trailing space or a comma forces another style.
TEST(Build, OnlyStringsThatNeedNothingArePlain) {
    struct Case {
        const char *s;
        bool plain;
    } cases[] = {
        {"Ada", true}, {"+x", true}, {"~x", true}, {"a\"b", true}, {"a\\b", true}, {"a\tb", true},
        {"two words", true}, {"z\xC3\xBCrich", true},
        {"-x", false}, {".x", false}, {"1st", false}, {"True", false}, {"x ", false}, {"a,b", false},
    };
    Built b;
    for (const Case &c : cases) {
        plinx_node *node = plinx_buildf(b.doc, "%s", c.s);
        ASSERT_NE(node, nullptr) << c.s;
        EXPECT_EQ(node->style == PLINX_STYLE_PLAIN, c.plain) << c.s;
    }
}

// memcmp compares bits, so -0.0 must keep its sign; whole values like 1.0 must still be typed as
// floats.
TEST(Build, FloatsReadBackExactlyAndStayFloats) {
    const double values[] = {1.0 / 3, 1.0, 0.1, -0.0, 1e300, 5e-324, 123456789012345678.0, HUGE_VAL, -HUGE_VAL};
    Built b;
    for (double v : values) {
        plinx_node *node = plinx_buildf(b.doc, "%f", v);
        ASSERT_NE(node, nullptr) << v;
        EXPECT_EQ(plinx_scalar_kind(b.doc, node), PLINX_KIND_FLOAT) << value(b.doc, node);
        double back = 0;
        ASSERT_TRUE(plinx_as_float(b.doc, node, &back)) << value(b.doc, node);
        EXPECT_EQ(memcmp(&back, &v, sizeof v), 0) << value(b.doc, node);
    }
    // Without a precision, %f writes enough digits to read back exactly, 16 for 1/3, not C's six;
    // NaN and infinity become .nan and -.inf whatever the precision.
    EXPECT_EQ(value(b.doc, plinx_buildf(b.doc, "%f", 1.0 / 3)), "0.3333333333333333");
    EXPECT_EQ(value(b.doc, plinx_buildf(b.doc, "%lf", NAN)), ".nan");
    EXPECT_EQ(value(b.doc, plinx_buildf(b.doc, "%.2f", -HUGE_VAL)), "-.inf");
}

// The locale name is copied before switching, since the next setlocale call may overwrite the
// string it returned, and it is restored before the check so a failure leaves the locale as it
// was.
TEST(Build, FixedDecimalsIgnoreTheLocale) {
    const char *saved = setlocale(LC_NUMERIC, nullptr);
    std::string restore = saved ? saved : "C";
    if (!setlocale(LC_NUMERIC, "de_DE.UTF-8") && !setlocale(LC_NUMERIC, "fr_FR.UTF-8"))
        GTEST_SKIP() << "no locale with a decimal comma";
    Built b;
    std::string got = render(b.doc, plinx_buildf(b.doc, "[%.2f, %f]", 1.5, 2.25));
    setlocale(LC_NUMERIC, restore.c_str());
    EXPECT_EQ(got, "[1.50, 2.25]");
}

TEST(Build, LongTextIsNeverCut) {
    Built b;
    std::string big(100000, 'a');
    big[50000] = ' ';
    plinx_node *node = plinx_buildf(b.doc, "{k: %s}", big.c_str());
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(value(b.doc, node->children[1]), big);

    // Each of the 3000 %d directives becomes a literal 7, leaving a format with no conversions;
    // with the end item, the sequence holds 3001 entries.
    std::string format = "[";
    for (int i = 0; i < 3000; i++) format += "%d, ";
    format += "end]";
    std::string many = format;
    for (size_t at; (at = many.find("%d")) != std::string::npos;) many.replace(at, 2, "7");
    node = plinx_buildf(b.doc, many.c_str());
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->count, 3001u);
}

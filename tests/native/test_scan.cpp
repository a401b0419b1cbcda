/*
 * Tests plinx_scanf and plinx_node_scanf, which read values out of a parsed document. The format
 * is a series of path and conversion pairs, and each pair stores into the next variadic argument.
 * Each test parses YAML into a Parsed holder from the test support header and reads through p.doc.
 * The tests show that the return value counts stores, -1 marks a malformed format, and a width
 * bounds every byte written, NUL included. They also show that a missed path still consumes its
 * argument and that %n hands back the matched node itself.
 */
#include <gtest/gtest.h>

#include <limits.h>
#include <math.h>
#include <string.h>

#include <string>

#include "plinx.h"
#include "test_support.h"

namespace {

using plinx_test::Parsed;

// A flow map with a string, an int and a two-item sequence, shared by several tests.
const char *const kPerson = "{name: Ada, age: 36, tags: [x, y]}";

/* The text "%Ns" stores for one path, or "<none>" when nothing is stored. */
std::string scan_text(const char *yaml, const char *path) {
    Parsed p(yaml);
    char buf[64];
    std::string format = std::string(path) + " %64s";
    int n = plinx_scanf(p.doc, format.c_str(), buf);
    return n == 1 ? std::string(buf) : "<none>";
}

} // namespace

TEST(Scan, ReadsSeveralValuesInOneCall) {
    Parsed p(kPerson);
    char name[16] = "";
    int age = 0;
    EXPECT_EQ(plinx_scanf(p.doc, "name %16s age %d", name, &age), 2);
    EXPECT_STREQ(name, "Ada");
    EXPECT_EQ(age, 36);

    char tag[8] = "";
    // Blanks and tabs around and between the path and the conversion are skipped.
    EXPECT_EQ(plinx_scanf(p.doc, "  tags[1]\t%8s  ", tag), 1);
    EXPECT_STREQ(tag, "y");
}

TEST(Scan, AConversionWithoutPathEndsTheScan) {
    Parsed p(kPerson);
    char name[16] = "";
    int age = -1;
    // "%d" has no path before it, so the scan stops there: one store is counted and age keeps -1.
    // A format holding only blanks stores nothing and returns 0, not -1.
    EXPECT_EQ(plinx_scanf(p.doc, "name %16s %d", name, &age), 1);
    EXPECT_STREQ(name, "Ada");
    EXPECT_EQ(age, -1);
    EXPECT_EQ(plinx_scanf(p.doc, " \t "), 0);
}

TEST(Scan, AMissedPathStillTakesItsArgument) {
    Parsed p(kPerson);
    int missing = -1, age = 0;
    char name[16] = "untouched";
    // "nope" is missing, yet &missing is still taken, so &age and name stay matched to their own
    // paths.
    EXPECT_EQ(plinx_scanf(p.doc, "nope %d age %d tags %16s", &missing, &age, name), 1);
    EXPECT_EQ(missing, -1);
    EXPECT_EQ(age, 36);
    EXPECT_STREQ(name, "untouched"); /* a sequence has no text */
}

TEST(Scan, AMalformedFormatStoresNothing) {
    Parsed p(kPerson);
    std::string long_path(PLINX_SCANF_MAX_PATH + 1, 'a');
    // Every format here returns -1 and stores nothing, even when a good directive comes first, so
    // the whole format must be checked before any store. Unbounded, zero, oversized or malformed
    // widths are refused, as are length modifiers other than l and ll with d, u, i, and a path
    // longer than PLINX_SCANF_MAX_PATH.
    const std::string cases[] = {
        "name",                    /* a path without a conversion */
        "name %16s age",           /* the same after a good directive */
        "name %16s age %x",        /* a conversion outside the table */
        "name %s",                 /* no width: the buffer would be unbounded */
        "name %0s",                /* no room for the NUL */
        "name %2147483648s",       /* wider than any sensible buffer */
        "name %99999999999999999999999s",
        "age %",                   /* cut by the end of the format */
        "age %l",
        "age %ll",
        "age %llld",
        "age %llf",
        "age %lb",
        "name %l16s",
        "name %16ls",
        "name %-5s",
        "age % d",
        long_path + " %d",
    };
    for (const std::string &format : cases) {
        char name[16] = "untouched";
        int age = -1;
        // Extra arguments are passed so that a wrong store lands on a checked variable and shows
        // up.
        EXPECT_EQ(plinx_scanf(p.doc, format.c_str(), name, &age, name, &age), -1) << format;
        EXPECT_STREQ(name, "untouched") << format;
        EXPECT_EQ(age, -1) << format;
    }
    // A null document or a null format also gives -1.
    EXPECT_EQ(plinx_scanf(nullptr, "age %d", nullptr), -1);
    EXPECT_EQ(plinx_scanf(p.doc, nullptr), -1);
}

TEST(Scan, TheWidthBoundsEveryByteWritten) {
    Parsed p("{s: abcdefgh, u: \"a\\u00e9b\", e: ''}");
    char buf[16];
    memset(buf, 'Z', sizeof buf);
    // The width counts the terminator: %5s stores 4 bytes of "abcdefgh" plus NUL and leaves buf[5]
    // alone.
    EXPECT_EQ(plinx_scanf(p.doc, "s %5s", buf), 1);
    EXPECT_STREQ(buf, "abcd");
    EXPECT_EQ(buf[5], 'Z');

    /* a cut never leaves half a character behind */
    memset(buf, 'Z', sizeof buf);
    EXPECT_EQ(plinx_scanf(p.doc, "u %3s", buf), 1);
    EXPECT_STREQ(buf, "a");
    EXPECT_EQ(plinx_scanf(p.doc, "u %4s", buf), 1);
    EXPECT_STREQ(buf, "a\xC3\xA9");

    memset(buf, 'Z', sizeof buf);
    // %1s has room only for the NUL, and the empty value e writes just a NUL at buf[1]; buf[2]
    // keeps 'Z'.
    EXPECT_EQ(plinx_scanf(p.doc, "s %1s e %16s", buf, buf + 1), 2);
    EXPECT_EQ(buf[0], '\0');
    EXPECT_EQ(buf[1], '\0');
    EXPECT_EQ(buf[2], 'Z');
}

TEST(Scan, TextIsTheDecodedValue) {
    struct Case {
        const char *yaml;
        const char *path;
        const char *expected;
    } cases[] = {
        {"a: plain text", "a", "plain text"},
        {"a: one\n  two\n\n  three", "a", "one two\nthree"},
        {"a: \"tab\\there\"", "a", "tab\there"},
        {"a: 'it''s'", "a", "it's"},
        {"a: |\n  line 1\n  line 2\n", "a", "line 1\nline 2\n"},
        {"a: >-\n  folded\n  text\n", "a", "folded text"},
        {"a: &x hello\nb: *x", "b", "hello"},
        {"a: [1]", "a", "<none>"},
    };
    // A block or quoted value is read as its decoded text, an alias is read as its target's text,
    // and a sequence gives no string.
    for (const Case &c : cases) EXPECT_EQ(scan_text(c.yaml, c.path), c.expected) << c.yaml;
}

TEST(Scan, IntegersFollowTheCTypesAndMustFit) {
    Parsed p("{small: 36, big: 4294967297, max: 9223372036854775807, neg: -1,"
             " umax: 18446744073709551615, hex: 0x1F, word: abc}");
    int i = 0;
    long l = 0;
    long long ll = 0;
    unsigned u = 7;
    unsigned long lu = 0;
    unsigned long long llu = 0;
    // The second conversion writes to the same int, so i ends as 0x1F = 31.
    EXPECT_EQ(plinx_scanf(p.doc, "small %i hex %d", &i, &i), 2);
    EXPECT_EQ(i, 31);
    /* too large for an int: stored nowhere rather than cut to 32 bits */
    EXPECT_EQ(plinx_scanf(p.doc, "big %d word %d", &i, &i), 0);
    EXPECT_EQ(i, 31);
    // "-1" does not convert with %u, so u keeps 7 while the other two store.
    EXPECT_EQ(plinx_scanf(p.doc, "max %lld neg %u umax %llu", &ll, &u, &llu), 2);
    EXPECT_EQ(ll, LLONG_MAX);
    EXPECT_EQ(u, 7u);
    EXPECT_EQ(llu, ULLONG_MAX);
    // The width of long depends on the platform. Where it is 32 bits, "big" fails with %ld and
    // only "small" stores through %lu.
    if (sizeof(long) == 8) {
        EXPECT_EQ(plinx_scanf(p.doc, "big %ld umax %lu", &l, &lu), 2);
        EXPECT_EQ(l, 4294967297L);
        EXPECT_EQ(lu, ULONG_MAX);
    } else {
        EXPECT_EQ(plinx_scanf(p.doc, "big %ld small %lu", &l, &lu), 1);
        EXPECT_EQ(lu, 36u);
    }
}

TEST(Scan, FloatsBooleansAndNodes) {
    Parsed p("{x: 0.1, inf: -.inf, t: true, f: False, n: 3, m: {k: v}}");
    float f = 0;
    double d = 0, ninf = 0;
    bool t = false, no = true;
    // %f stores a float and %lf a double. "n" holds the integer 3, which %lf reads as 3.0 and
    // which overwrites the earlier 0.1 in d.
    EXPECT_EQ(plinx_scanf(p.doc, "x %f x %lf inf %lf n %lf", &f, &d, &ninf, &d), 4);
    EXPECT_EQ(f, 0.1f);
    EXPECT_EQ(d, 3.0);
    EXPECT_EQ(ninf, -HUGE_VAL);
    // 3 is not a boolean, so "n %b" stores nothing and the count is 2.
    EXPECT_EQ(plinx_scanf(p.doc, "t %b f %b n %b", &t, &no, &t), 2);
    EXPECT_TRUE(t);
    EXPECT_FALSE(no);

    plinx_node *m = nullptr;
    EXPECT_EQ(plinx_scanf(p.doc, "m %n", &m), 1);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->type, (uint32_t)PLINX_NODE_MAP);
    char v[4] = "";
    int n = 0;
    // Paths in plinx_node_scanf start at the given node, and a leading "/" starts at the root, so
    // "/n" finds the top-level n.
    EXPECT_EQ(plinx_node_scanf(p.doc, m, "k %4s /n %d", v, &n), 2);
    EXPECT_STREQ(v, "v");
    EXPECT_EQ(n, 3);
}

TEST(Scan, PathsStartAtTheGivenNodeOrTheRoot) {
    Parsed p(kPerson);
    plinx_node *tags = plinx_path(p.doc, "tags");
    ASSERT_NE(tags, nullptr);
    char first[4] = "", name[8] = "";
    // "[0]" indexes the tags sequence given as the start, while "/name" starts again from the
    // root.
    EXPECT_EQ(plinx_node_scanf(p.doc, tags, "[0] %4s /name %8s", first, name), 2);
    EXPECT_STREQ(first, "x");
    EXPECT_STREQ(name, "Ada");
}

TEST(Scan, AnAliasIsReadAsItsTarget) {
    Parsed p("a: &x 5\nb: *x\nc: &m {k: v}\nd: *m");
    int b = 0;
    char k[4] = "";
    plinx_node *alias = nullptr;
    // Both %d and a path through the alias d resolve to the alias's target, but %n stores the
    // matched alias node itself.
    EXPECT_EQ(plinx_scanf(p.doc, "b %d d/k %4s b %n", &b, k, &alias), 3);
    EXPECT_EQ(b, 5);
    EXPECT_STREQ(k, "v");
    ASSERT_NE(alias, nullptr);
    EXPECT_EQ(alias->type, (uint32_t)PLINX_NODE_ALIAS); /* %n gives the match itself */
}

/*
 * Exercises the YAML 1.1 scalar helpers: resolving plain text to a kind, reading booleans,
 * rewriting 1.1 numbers into core-schema text, and recognising timestamps. Small wrappers pass a
 * std::string as pointer and length, so embedded NULs count as text. Each rewritten number is
 * checked twice: once as text, and once by reading it back through plinx_read_int and
 * plinx_read_double.
 */
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <string>

#include "plinx.h"

namespace {

// Passing data() with size() rather than a C string is what lets the embedded-NUL case reach the
// library intact.
plinx_kind kind(const std::string &s) { return plinx_text_kind_11(s.data(), s.size()); }
bool timestamp(const std::string &s) { return plinx_text_is_timestamp_11(s.data(), s.size()); }

/* The core-schema text of a 1.1 number, or "" when it is none. */
std::string number(const std::string &s) {
    char out[256];
    // The tests treat a return of 0 as refusal, so a text that is not a number becomes an empty
    // string here.
    size_t n = plinx_text_number_11(s.data(), s.size(), out, sizeof out);
    return std::string(out, n);
}

// Pairs one input text with the kind the 1.1 resolver must give it.
struct KindCase {
    const char *text;
    plinx_kind kind;
};

} // namespace

/* Every form of the 1.1 types, and the near misses that are strings. */
TEST(Yaml11Kind, TypesEachFormBothWays) {
    // Each group lists accepted forms first, then near misses that must fall back to string: mixed
    // case such as "nULL" or "yEs", "08" with a non-octal digit, the upper-case prefix "0X1F", and
    // base-60 groups out of range such as "1:60". "22:22" stays an int, and the date "2001-12-14"
    // stays a string.
    const KindCase cases[] = {
        /* null */
        {"", PLINX_KIND_NULL}, {"~", PLINX_KIND_NULL}, {"null", PLINX_KIND_NULL},
        {"Null", PLINX_KIND_NULL}, {"NULL", PLINX_KIND_NULL},
        {"nULL", PLINX_KIND_STR}, {"nil", PLINX_KIND_STR}, {"~~", PLINX_KIND_STR},
        /* bool */
        {"y", PLINX_KIND_BOOL}, {"Y", PLINX_KIND_BOOL}, {"yes", PLINX_KIND_BOOL},
        {"Yes", PLINX_KIND_BOOL}, {"YES", PLINX_KIND_BOOL}, {"n", PLINX_KIND_BOOL},
        {"N", PLINX_KIND_BOOL}, {"no", PLINX_KIND_BOOL}, {"No", PLINX_KIND_BOOL},
        {"NO", PLINX_KIND_BOOL}, {"true", PLINX_KIND_BOOL}, {"True", PLINX_KIND_BOOL},
        {"TRUE", PLINX_KIND_BOOL}, {"false", PLINX_KIND_BOOL}, {"False", PLINX_KIND_BOOL},
        {"FALSE", PLINX_KIND_BOOL}, {"on", PLINX_KIND_BOOL}, {"On", PLINX_KIND_BOOL},
        {"ON", PLINX_KIND_BOOL}, {"off", PLINX_KIND_BOOL}, {"Off", PLINX_KIND_BOOL},
        {"OFF", PLINX_KIND_BOOL},
        {"yEs", PLINX_KIND_STR}, {"tRUE", PLINX_KIND_STR}, {"oN", PLINX_KIND_STR},
        {"yes!", PLINX_KIND_STR}, {"ye", PLINX_KIND_STR},
        /* int */
        {"0", PLINX_KIND_INT}, {"-0", PLINX_KIND_INT}, {"12", PLINX_KIND_INT},
        {"+12", PLINX_KIND_INT}, {"1_000", PLINX_KIND_INT}, {"1_", PLINX_KIND_INT},
        {"0755", PLINX_KIND_INT}, {"-0_7", PLINX_KIND_INT}, {"00", PLINX_KIND_INT},
        {"0b1010", PLINX_KIND_INT}, {"-0b1_0", PLINX_KIND_INT}, {"0x1F", PLINX_KIND_INT},
        {"0xdead_BEEF", PLINX_KIND_INT}, {"1:30", PLINX_KIND_INT},
        {"190:20:30", PLINX_KIND_INT}, {"-1:5", PLINX_KIND_INT}, {"1_0:59", PLINX_KIND_INT},
        {"08", PLINX_KIND_STR}, {"0b102", PLINX_KIND_STR}, {"0b", PLINX_KIND_STR},
        {"0x_", PLINX_KIND_STR}, {"0X1F", PLINX_KIND_STR}, {"0o17", PLINX_KIND_STR},
        {"_1", PLINX_KIND_STR}, {"1:60", PLINX_KIND_STR}, {"1:", PLINX_KIND_STR},
        {"0:30", PLINX_KIND_STR}, {"1:3:", PLINX_KIND_STR}, {"1::3", PLINX_KIND_STR},
        {"1:123", PLINX_KIND_STR}, {"+", PLINX_KIND_STR}, {"--1", PLINX_KIND_STR},
        {"22:22", PLINX_KIND_INT},
        /* float */
        {"1.0", PLINX_KIND_FLOAT}, {"1.", PLINX_KIND_FLOAT}, {".5", PLINX_KIND_FLOAT},
        {"-.5", PLINX_KIND_FLOAT}, {"685_230.15", PLINX_KIND_FLOAT},
        {"685.230_15e+03", PLINX_KIND_FLOAT}, {"6.8523015e+5", PLINX_KIND_FLOAT},
        {"1.0E-3", PLINX_KIND_FLOAT}, {"190:20:30.15", PLINX_KIND_FLOAT},
        {"0:30.5", PLINX_KIND_FLOAT}, {"1:30.", PLINX_KIND_FLOAT},
        {".inf", PLINX_KIND_FLOAT}, {"-.Inf", PLINX_KIND_FLOAT}, {"+.INF", PLINX_KIND_FLOAT},
        {".nan", PLINX_KIND_FLOAT}, {".NaN", PLINX_KIND_FLOAT}, {".NAN", PLINX_KIND_FLOAT},
        {"1e3", PLINX_KIND_STR}, {"1.0e3", PLINX_KIND_STR}, {"1.0e+", PLINX_KIND_STR},
        {".", PLINX_KIND_STR}, {"._", PLINX_KIND_STR}, {"1.2.3", PLINX_KIND_STR},
        {"-.nan", PLINX_KIND_STR}, {".iNf", PLINX_KIND_STR}, {".NAn", PLINX_KIND_STR},
        {"1:30.5e+3", PLINX_KIND_STR}, {"inf", PLINX_KIND_STR},
        /* timestamps and other text are strings */
        {"2001-12-14", PLINX_KIND_STR}, {"text", PLINX_KIND_STR}, {"1 2", PLINX_KIND_STR},
    };
    // The text is quoted in the failure message so the empty-string case is still visible.
    for (const KindCase &c : cases) EXPECT_EQ(kind(c.text), c.kind) << "'" << c.text << "'";
    // A null pointer with a nonzero length gives string, not null, even though empty text is null.
    EXPECT_EQ(plinx_text_kind_11(nullptr, 3), PLINX_KIND_STR);
    /* the length bounds the text */
    EXPECT_EQ(plinx_text_kind_11("yes!", 3), PLINX_KIND_BOOL);
    // With an explicit length of 3, the NUL inside "1\0 2" is part of the text and does not end
    // it, so the result is a string rather than the int "1".
    EXPECT_EQ(kind(std::string("1\0" "2", 3)), PLINX_KIND_STR);
}

TEST(Yaml11Bool, GivesTheValueOfEachWord) {
    bool value = false;
    for (const char *s : {"y", "Y", "yes", "Yes", "YES", "true", "True", "TRUE", "on", "On", "ON"}) {
        // Resetting before each call means a true left over from the previous word cannot make the
        // check pass.
        value = false;
        EXPECT_TRUE(plinx_text_bool_11(s, strlen(s), &value)) << s;
        EXPECT_TRUE(value) << s;
    }
    for (const char *s : {"n", "N", "no", "No", "NO", "false", "False", "FALSE", "off", "Off", "OFF"}) {
        // Starting from true proves that the call really writes false.
        value = true;
        EXPECT_TRUE(plinx_text_bool_11(s, strlen(s), &value)) << s;
        EXPECT_FALSE(value) << s;
    }
    value = true;
    // Mixed case "nO" is rejected, like the mixed-case kinds above.
    EXPECT_FALSE(plinx_text_bool_11("nO", 2, &value));
    EXPECT_TRUE(value); /* untouched */
    // Both a null text and a null output pointer must fail rather than be dereferenced.
    EXPECT_FALSE(plinx_text_bool_11(nullptr, 1, &value));
    EXPECT_FALSE(plinx_text_bool_11("y", 1, nullptr));
}

TEST(Yaml11Number, RewritesInTheCoreFormWithTheSameValue) {
    // Expected rewrites drop "+" and underscores. A leading-zero octal gains the 0o prefix, binary
    // becomes hex ("0b1010" is ten, "0xA"), and base-60 is evaluated: 190*3600 + 20*60 + 30 =
    // 685230.
    const struct {
        const char *text;
        const char *core;
    } cases[] = {
        {"0", "0"}, {"-0", "-0"}, {"+12", "12"}, {"1_000", "1000"}, {"1_", "1"},
        {"0755", "0o755"}, {"-0_7", "-0o7"}, {"00", "0o0"}, {"0_", "0"},
        {"0x1F", "0x1F"}, {"0xdead_BEEF", "0xdeadBEEF"}, {"-0x_1", "-0x1"},
        {"0b1010", "0xA"}, {"0b1", "0x1"}, {"-0b1_0000_0001", "-0x101"}, {"0b0", "0x0"},
        {"1:30", "90"}, {"190:20:30", "685230"}, {"-1:5", "-65"}, {"1_0:59", "659"},
        {"22:22", "1342"},
        /* past 64 bits, exactly */
        {"1:0:0:0:0:0:0:0:0:0:0:0", "36279705600000000000"},
        {"1.0", "1.0"}, {"685_230.15", "685230.15"}, {"685.230_15e+03", "685.23015e+03"},
        {"-.5", "-.5"}, {"1.", "1."}, {"190:20:30.15", "685230.15"}, {"-0:30.5", "-30.5"},
        {"1:30.", "90."}, {".inf", ".inf"}, {"-.Inf", "-.inf"}, {"+.INF", ".inf"},
        {".NaN", ".nan"},
    };
    // 60 to the power 11 is 36279705600000000000, above 2^64 (about 1.84e19), so the conversion
    // must not wrap.
    for (const auto &c : cases) EXPECT_EQ(number(c.text), c.core) << c.text;
    // Non-numbers, including timestamps and a bare "0x_" prefix, all yield empty output.
    for (const char *s : {"", "yes", "08", "1e3", "2001-12-14", "text", "0x_"})
        EXPECT_EQ(number(s), "") << "'" << s << "'";
}

TEST(Yaml11Number, ReadsBackThroughTheCoreReaders) {
    char out[64];
    // 0o755 is 7*64 + 5*8 + 5 = 493.
    size_t n = plinx_text_number_11("0755", 4, out, sizeof out);
    plinx_int_parts parts;
    ASSERT_TRUE(plinx_read_int(out, out + n, &parts));
    EXPECT_EQ(parts.magnitude, 493u);
    n = plinx_text_number_11("-0b1111_1111", 12, out, sizeof out);
    ASSERT_TRUE(plinx_read_int(out, out + n, &parts));
    EXPECT_TRUE(parts.negative);
    EXPECT_EQ(parts.magnitude, 255u);
    n = plinx_text_number_11("1:30.5", 6, out, sizeof out);
    double value = 0;
    const char *end = nullptr;
    EXPECT_EQ(plinx_read_double(out, out + n, PLINX_READ_PLUS, &value, &end), PLINX_READ_OK);
    // The end pointer reaching out + n shows the reader used the whole rewritten text "90.5".
    EXPECT_EQ(end, out + n);
    EXPECT_EQ(value, 90.5);
}

TEST(Yaml11Number, RespectsTheOutputSizeAndTheBase60Bound) {
    char out[8];
    /* len + 3 is always enough */
    EXPECT_EQ(plinx_text_number_11("0755", 4, out, 7), 5u);
    EXPECT_STREQ(out, "0o755");
    // Five bytes hold the five characters of "0o755" but not the terminating NUL that EXPECT_STREQ
    // relies on, so the call refuses.
    EXPECT_EQ(plinx_text_number_11("0755", 4, out, 5), 0u);
    EXPECT_EQ(plinx_text_number_11("0755", 4, nullptr, 8), 0u);
    EXPECT_EQ(plinx_text_number_11("0755", 4, out, 0), 0u);
    // Grows "1" by ":00" groups while the text plus 3 stays within PLINX_BASE60_MAX_TEXT, giving
    // the longest base-60 text still inside the bound.
    std::string longest = "1";
    while (longest.size() + 3 <= PLINX_BASE60_MAX_TEXT) longest += ":00";
    // Len + 3 bytes of room, per the sizing rule stated above.
    std::string big(longest.size() + 3, '\0');
    EXPECT_GT(plinx_text_number_11(longest.data(), longest.size(), &big[0], big.size()), 0u);
    // One more group passes the bound. The kind is still int, but the rewrite is refused, so the
    // bound limits conversion only, not classification.
    std::string too_long = longest + ":00";
    std::string room(too_long.size() + 3, '\0');
    EXPECT_EQ(kind(too_long), PLINX_KIND_INT);
    EXPECT_EQ(plinx_text_number_11(too_long.data(), too_long.size(), &room[0], room.size()), 0u);
}

TEST(Yaml11Timestamp, RecognisesTheFormsOfTheType) {
    // Accepted forms include a date alone, a lowercase "t", space or tab separators, one-digit
    // month, day and hour, and a fraction with or without an offset.
    for (const char *s : {"2001-12-14", "2001-12-14t21:59:43.10-05:00", "2001-12-14T21:59:43Z",
                          "2001-12-14 21:59:43.10 -5", "2001-12-14 21:59:43.10Z",
                          "2001-12-15 2:59:43.10", "2001-1-2T3:04:05", "2001-12-14T21:59:43.+1",
                          "2001-12-14\t21:59:43 +05:30", "2002-12-14T21:59:43 Z"})
        EXPECT_TRUE(timestamp(s)) << s;
    // Rejected forms include trailing whitespace, a partial time, a two-digit year, an offset cut
    // short, and separators other than "-".
    for (const char *s : {"", "2001-12-1", "2001-1-14", "01-12-14", "2001-12-14T", "2001-12-14 ",
                          "2001-12-14T21:59", "2001-12-14T21:59:4", "2001-12-14T21:59:43x",
                          "2001-12-14T21:59:43+", "2001-12-14T21:59:43+05:3",
                          "2001-12-14T21:59:43Zulu", "2001/12/14", "20011214", "2001-12-14x",
                          "2001-12-14T21:59:43 "})
        EXPECT_FALSE(timestamp(s)) << "'" << s << "'";
    EXPECT_FALSE(plinx_text_is_timestamp_11(nullptr, 10));
    // Recognising a timestamp does not change the kind: the 1.1 resolver still calls the date a
    // string.
    EXPECT_EQ(kind("2001-12-14"), PLINX_KIND_STR);
}

#include <gtest/gtest.h>

#include <errno.h>
#include <math.h>
#include <string.h>

#include <string>

#include "plinx.h"

namespace {

bool scan_int(const std::string &s) { return plinx_scan_int(s.data(), s.size()); }
bool scan_float(const std::string &s) { return plinx_scan_float(s.data(), s.size()); }

} // namespace

/* ----------------------------------------------------------- recognisers */

TEST(ScanInt, AcceptsTheCoreSchemaForms) {
    for (const char *s : {"0", "12", "+1", "-12", "-0", "007", "08", "0x1F", "0X1f", "+0x10", "0o17",
                          "0O7", "-0o7", "0xDEADbeef", "123456789012345678901234567890"})
        EXPECT_TRUE(scan_int(s)) << s;
}

TEST(ScanInt, RejectsEverythingElse) {
    for (const char *s : {"", "-", "+", "0x", "-0x", "0o", "0o8", "0x1g", "0b101", "00x1", "1_000",
                          "12a", "1e3", "1.0", " 1", "1 ", "+-1", "--1", "x1", "0x-1", ".5"})
        EXPECT_FALSE(scan_int(s)) << "'" << s << "'";
    EXPECT_FALSE(plinx_scan_int(nullptr, 3));
}

TEST(ScanInt, LooksOnlyAtTheGivenRange) {
    EXPECT_TRUE(plinx_scan_int("12abc", 2));
    EXPECT_TRUE(plinx_scan_int("0x", 1)); /* "0" */
    EXPECT_FALSE(plinx_scan_int("0x1", 2));
    const std::string with_nul("1\0" "2", 3);
    EXPECT_FALSE(scan_int(with_nul));
}

TEST(ScanFloat, AcceptsTheCoreSchemaForms) {
    for (const char *s : {"1.0", "1.", ".5", "00.5", "-1.", "1e3", "1E3", "1e+3", "1e-3", "+1.5",
                          "-.5", "1.5e3", "1.e3", "+.5e-2", "1.5E+10", "0.0", "-0.0", "1e0001"})
        EXPECT_TRUE(scan_float(s)) << s;
}

TEST(ScanFloat, RejectsEverythingElse) {
    for (const char *s : {"", ".", "+.", "-", ".e3", "e3", "1e", "1.0e", "1.5e+", "5e-", "12", "-1",
                          "1..2", "1.2.3", "1e10e", "0x1p3", ".inf", "1_0.0", " 1.0", "1.0 ",
                          "1 .0", "1e 3", "1e+-3", "++1.0", "nan", "1.0f"})
        EXPECT_FALSE(scan_float(s)) << "'" << s << "'";
    EXPECT_FALSE(plinx_scan_float(nullptr, 3));
    EXPECT_TRUE(plinx_scan_float("1.5xyz", 3));
}

/* --------------------------------------------------------- accumulators */

TEST(Accumulators, ConsumeTheRunAndReportOverflow) {
    struct Case {
        const char *text;
        uint64_t (*parse)(const char **, bool *);
        uint64_t value;
        size_t consumed;
        bool overflow;
    } cases[] = {
        {"12345x", plinx_parse_u64, 12345, 5, false},
        {"0", plinx_parse_u64, 0, 1, false},
        {"18446744073709551615", plinx_parse_u64, UINT64_MAX, 20, false},
        {"18446744073709551616", plinx_parse_u64, UINT64_MAX, 20, true},
        {"99999999999999999999999 tail", plinx_parse_u64, UINT64_MAX, 23, true},
        {"x12", plinx_parse_u64, 0, 0, false},
        {"", plinx_parse_u64, 0, 0, false},
        {"fFg", plinx_parse_hex64, 255, 2, false},
        {"FFFFFFFFFFFFFFFF", plinx_parse_hex64, UINT64_MAX, 16, false},
        {"1FFFFFFFFFFFFFFFF", plinx_parse_hex64, UINT64_MAX, 17, true},
        {"10000000000000000", plinx_parse_hex64, UINT64_MAX, 17, true},
        {"g", plinx_parse_hex64, 0, 0, false},
        {"178", plinx_parse_oct64, 15, 2, false},
        {"1777777777777777777777", plinx_parse_oct64, UINT64_MAX, 22, false},
        {"3777777777777777777777", plinx_parse_oct64, UINT64_MAX, 22, true},
        {"8", plinx_parse_oct64, 0, 0, false},
    };
    for (const Case &c : cases) {
        const char *p = c.text;
        bool overflow = !c.overflow;
        EXPECT_EQ(c.parse(&p, &overflow), c.value) << c.text;
        EXPECT_EQ((size_t)(p - c.text), c.consumed) << c.text;
        EXPECT_EQ(overflow, c.overflow) << c.text;
        p = c.text;
        c.parse(&p, nullptr); /* the flag is optional */
        EXPECT_EQ((size_t)(p - c.text), c.consumed) << c.text;
    }
}

TEST(Accumulators, BoundedDecimalStopsAtTheEndPointer) {
    const char *text = "12345";
    const char *p = text;
    bool overflow = true;
    EXPECT_EQ(plinx_parse_u64_n(&p, text + 3, &overflow), 123u);
    EXPECT_EQ(p, text + 3);
    EXPECT_FALSE(overflow);
    overflow = true;
    EXPECT_EQ(plinx_parse_u64_n(&p, text + 3, &overflow), 0u);
    EXPECT_EQ(p, text + 3);
    EXPECT_FALSE(overflow);
    /* The end pointer also bounds a run with no terminator after it. */
    const char digits[3] = {'9', '8', '7'};
    p = digits;
    EXPECT_EQ(plinx_parse_u64_n(&p, digits + 3, nullptr), 987u);
    EXPECT_EQ(p, digits + 3);
    const char *big = "184467440737095516150";
    p = big;
    EXPECT_EQ(plinx_parse_u64_n(&p, big + 21, &overflow), UINT64_MAX);
    EXPECT_TRUE(overflow);
    EXPECT_EQ(p, big + 21);
}

TEST(Accumulators, NullCursorsGiveZero) {
    bool overflow = true;
    EXPECT_EQ(plinx_parse_u64(nullptr, &overflow), 0u);
    EXPECT_FALSE(overflow);
    const char *null_text = nullptr;
    EXPECT_EQ(plinx_parse_hex64(&null_text, nullptr), 0u);
    const char *p = "12";
    EXPECT_EQ(plinx_parse_u64_n(&p, nullptr, nullptr), 0u);
}

/* ---------------------------------------------------------- conversions */

TEST(StrToU64, ConvertsAndReportsWhereItStopped) {
    struct Case {
        const char *text;
        bool ok;
        uint64_t value;
        size_t end;
    } cases[] = {
        {"0", true, 0, 1},
        {"18446744073709551615", true, UINT64_MAX, 20},
        {"18446744073709551616", false, 0, 20},
        {"20496382304121724020", false, 0, 20},
        {"0x10000000000000000", false, 0, 19},
        {"0xFFFFFFFFFFFFFFFF", true, UINT64_MAX, 18},
        {"0XaB", true, 0xAB, 4},
        {"0o17", true, 15, 4},
        {"0O78", true, 7, 3},
        {"12abc", true, 12, 2},
        {"0b1", true, 0, 1},
        {"007", true, 7, 3},
        {"+1", false, 0, 0},
        {"-1", false, 0, 0},
        {"", false, 0, 0},
        {"x", false, 0, 0},
        {"0x", false, 0, 0},
        {"0xg", false, 0, 0},
        {"0o8", false, 0, 0},
        {" 1", false, 0, 0},
    };
    for (const Case &c : cases) {
        const char *end = nullptr;
        uint64_t value = 4242;
        EXPECT_EQ(plinx_str_to_u64(c.text, &end, &value), c.ok) << c.text;
        EXPECT_EQ((size_t)(end - c.text), c.end) << c.text;
        EXPECT_EQ(value, c.ok ? c.value : 4242u) << c.text; /* untouched on failure */
    }
    uint64_t value;
    EXPECT_TRUE(plinx_str_to_u64("5", nullptr, &value));
    EXPECT_EQ(value, 5u);
    EXPECT_FALSE(plinx_str_to_u64("5", nullptr, nullptr));
    EXPECT_FALSE(plinx_str_to_u64(nullptr, nullptr, &value));
}

TEST(StrToI64, HandlesSignsAndTheFullRange) {
    struct Case {
        const char *text;
        bool ok;
        int64_t value;
        size_t end;
    } cases[] = {
        {"9223372036854775807", true, INT64_MAX, 19},
        {"+9223372036854775807", true, INT64_MAX, 20},
        {"9223372036854775808", false, 0, 19},
        {"-9223372036854775808", true, INT64_MIN, 20},
        {"-9223372036854775809", false, 0, 20},
        {"-18446744073709551616", false, 0, 21},
        {"-0x10", true, -16, 5},
        {"+0o7", true, 7, 4},
        {"-0", true, 0, 2},
        {"-0x8000000000000000", true, INT64_MIN, 19},
        {"42 apples", true, 42, 2},
        {"--1", false, 0, 0},
        {"+-1", false, 0, 0},
        {"-", false, 0, 0},
        {"-x", false, 0, 0},
        {"-0x", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const Case &c : cases) {
        const char *end = nullptr;
        int64_t value = 4242;
        EXPECT_EQ(plinx_str_to_i64(c.text, &end, &value), c.ok) << c.text;
        EXPECT_EQ((size_t)(end - c.text), c.end) << c.text;
        EXPECT_EQ(value, c.ok ? c.value : 4242) << c.text;
    }
    EXPECT_FALSE(plinx_str_to_i64(nullptr, nullptr, nullptr));
}

TEST(StrToF64, FollowsTheStandardConversion) {
    struct Case {
        const char *text;
        bool ok;
        double value;
        size_t end;
    } cases[] = {
        {"1.5", true, 1.5, 3},
        {"-2e3x", true, -2000.0, 4},
        {"  7", true, 7.0, 3},
        {"0x10", true, 16.0, 4},
        {"inf", true, INFINITY, 3},
        {"1e400", false, 0, 5},
        /* below the normal range the rounded value is still the answer */
        {"5e-324", true, 5e-324, 6},
        {"-1e-400", true, -0.0, 7},
        {"abc", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const Case &c : cases) {
        const char *end = nullptr;
        double value = 4242.0;
        EXPECT_EQ(plinx_str_to_f64(c.text, &end, &value), c.ok) << c.text;
        EXPECT_EQ((size_t)(end - c.text), c.end) << c.text;
        EXPECT_EQ(value, c.ok ? c.value : 4242.0) << c.text;
    }
    double value = 0;
    errno = ERANGE; /* a stale errno from earlier must not fail the call */
    EXPECT_TRUE(plinx_str_to_f64("0.25", nullptr, &value));
    EXPECT_EQ(value, 0.25);
    EXPECT_TRUE(plinx_str_to_f64("nan", nullptr, &value));
    EXPECT_TRUE(isnan(value));
    EXPECT_FALSE(plinx_str_to_f64(nullptr, nullptr, &value));
    EXPECT_FALSE(plinx_str_to_f64("1", nullptr, nullptr));
}

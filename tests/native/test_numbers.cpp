/*
 * Tests for the number helpers in plinx.h. The recognisers plinx_scan_int and plinx_scan_float
 * only say whether a byte range is a core-schema integer or float. The accumulators move a cursor
 * over a run of digits and saturate on overflow. The converters and plinx_read_double report where
 * they stopped and leave the output alone on failure. The double writer is checked by reading its
 * text back bit for bit, and plinx_read_int with plinx_digits_to_decimal covers integers wider
 * than 64 bits.
 */
#include <gtest/gtest.h>

#include <errno.h>
#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include "plinx.h"

namespace {

// Both wrappers pass the string's own length, so an embedded NUL is part of the range the scanner
// sees rather than an early end.
bool scan_int(const std::string &s) { return plinx_scan_int(s.data(), s.size()); }
bool scan_float(const std::string &s) { return plinx_scan_float(s.data(), s.size()); }

} // namespace

/* ----------------------------------------------------------- recognisers */

TEST(ScanInt, AcceptsTheCoreSchemaForms) {
    // Leading zeros, signs on hex and octal, upper-case prefixes and decimals far beyond 64 bits
    // are all accepted: the scanner checks form, not range.
    for (const char *s : {"0", "12", "+1", "-12", "-0", "007", "08", "0x1F", "0X1f", "+0x10", "0o17",
                          "0O7", "-0o7", "0xDEADbeef", "123456789012345678901234567890"})
        EXPECT_TRUE(scan_int(s)) << s;
}

TEST(ScanInt, RejectsEverythingElse) {
    // A prefix or sign with no digits after it, binary, underscores, surrounding spaces, doubled
    // signs and a sign after the prefix are all refused, as is a float form.
    for (const char *s : {"", "-", "+", "0x", "-0x", "0o", "0o8", "0x1g", "0b101", "00x1", "1_000",
                          "12a", "1e3", "1.0", " 1", "1 ", "+-1", "--1", "x1", "0x-1", ".5"})
        EXPECT_FALSE(scan_int(s)) << "'" << s << "'";
    // A null pointer is refused even when the length is non-zero.
    EXPECT_FALSE(plinx_scan_int(nullptr, 3));
}

TEST(ScanInt, LooksOnlyAtTheGivenRange) {
    // Only the first len bytes are judged: "12" out of "12abc" passes, while "0x" out of "0x1" is
    // a prefix with no digits and fails.
    EXPECT_TRUE(plinx_scan_int("12abc", 2));
    EXPECT_TRUE(plinx_scan_int("0x", 1)); /* "0" */
    EXPECT_FALSE(plinx_scan_int("0x1", 2));
    const std::string with_nul("1\0" "2", 3);
    EXPECT_FALSE(scan_int(with_nul));
}

// A float needs a '.' or an exponent. A bare integer such as "12" is refused, and the exponent may
// have leading zeros.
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
    // Only "1.5" is read out of "1.5xyz", so trailing bytes past the length do not matter.
    EXPECT_TRUE(plinx_scan_float("1.5xyz", 3));
}

/* --------------------------------------------------------- accumulators */

TEST(Accumulators, ConsumeTheRunAndReportOverflow) {
    // One table drives the decimal, hex and octal accumulators through a function pointer. Each
    // row gives the value returned, the bytes consumed and the overflow flag.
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
        // The flag starts as the opposite of the expected answer, so a pass shows the call wrote
        // it and did not just leave it as it was.
        bool overflow = !c.overflow;
        // On overflow the value saturates to UINT64_MAX and the cursor still moves over the whole
        // digit run. For example, the 23-digit decimal returns UINT64_MAX and consumes 23 bytes,
        // stopping at the space.
        EXPECT_EQ(c.parse(&p, &overflow), c.value) << c.text;
        EXPECT_EQ((size_t)(p - c.text), c.consumed) << c.text;
        EXPECT_EQ(overflow, c.overflow) << c.text;
        p = c.text;
        // A null flag pointer is accepted, and the cursor moves the same distance.
        c.parse(&p, nullptr); /* the flag is optional */
        EXPECT_EQ((size_t)(p - c.text), c.consumed) << c.text;
    }
}

TEST(Accumulators, BoundedDecimalStopsAtTheEndPointer) {
    const char *text = "12345";
    const char *p = text;
    bool overflow = true;
    // plinx_parse_u64_n reads "123" and stops at text + 3 even though more digits follow.
    EXPECT_EQ(plinx_parse_u64_n(&p, text + 3, &overflow), 123u);
    EXPECT_EQ(p, text + 3);
    EXPECT_FALSE(overflow);
    overflow = true;
    // Called again with the cursor already at the end, it reads nothing, returns 0 and clears the
    // flag.
    EXPECT_EQ(plinx_parse_u64_n(&p, text + 3, &overflow), 0u);
    EXPECT_EQ(p, text + 3);
    EXPECT_FALSE(overflow);
    /* The end pointer also bounds a run with no terminator after it. */
    const char digits[3] = {'9', '8', '7'};
    p = digits;
    // The digits array has no NUL after it, so only the end pointer stops the read.
    EXPECT_EQ(plinx_parse_u64_n(&p, digits + 3, nullptr), 987u);
    EXPECT_EQ(p, digits + 3);
    const char *big = "184467440737095516150";
    p = big;
    // The 21 digits exceed UINT64_MAX, so the value saturates and all 21 bytes are consumed.
    EXPECT_EQ(plinx_parse_u64_n(&p, big + 21, &overflow), UINT64_MAX);
    EXPECT_TRUE(overflow);
    EXPECT_EQ(p, big + 21);
}

TEST(Accumulators, NullCursorsGiveZero) {
    bool overflow = true;
    // A null cursor gives 0 and clears the overflow flag.
    EXPECT_EQ(plinx_parse_u64(nullptr, &overflow), 0u);
    EXPECT_FALSE(overflow);
    const char *null_text = nullptr;
    // A cursor that points to a null pointer also gives 0.
    EXPECT_EQ(plinx_parse_hex64(&null_text, nullptr), 0u);
    const char *p = "12";
    // A null end pointer gives 0 even though the text holds digits.
    EXPECT_EQ(plinx_parse_u64_n(&p, nullptr, nullptr), 0u);
}

/* ---------------------------------------------------------- conversions */

TEST(StrToU64, ConvertsAndReportsWhereItStopped) {
    // Each row gives the success flag, the value and how far end was moved. The value starts at
    // 4242 so a failed call can be seen to leave it alone.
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
        // On overflow end still lies past the digits (20 for the 20-digit cases). When no digits
        // were read, end equals the text, as with "0x": a prefix without digits is not read back
        // as "0".
        EXPECT_EQ((size_t)(end - c.text), c.end) << c.text;
        EXPECT_EQ(value, c.ok ? c.value : 4242u) << c.text; /* untouched on failure */
    }
    uint64_t value;
    EXPECT_TRUE(plinx_str_to_u64("5", nullptr, &value));
    EXPECT_EQ(value, 5u);
    // A null output pointer fails the call even for valid text, and so does null text.
    EXPECT_FALSE(plinx_str_to_u64("5", nullptr, nullptr));
    EXPECT_FALSE(plinx_str_to_u64(nullptr, nullptr, &value));
}

TEST(StrToI64, HandlesSignsAndTheFullRange) {
    // The signed converter accepts one leading sign. A magnitude of 2^63 is allowed only after
    // '-', so "-9223372036854775808" and "-0x8000000000000000" give INT64_MIN, while
    // "9223372036854775808" fails.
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

TEST(StrToF64, ReadsDecimalFloatsOnly) {
    // The input is decimal only: "0x10" reads just the "0", and "inf", "nan" and leading spaces
    // are refused. An exponent with no digits is left unread, so "1e" stops after the "1".
    struct Case {
        const char *text;
        bool ok;
        double value;
        size_t end;
    } cases[] = {
        {"1.5", true, 1.5, 3},
        {"-2e3x", true, -2000.0, 4},
        {"+.5", true, 0.5, 3},
        {"1.", true, 1.0, 2},
        {"1e", true, 1.0, 1}, /* an exponent without digits is not part of it */
        {"0x10", true, 0.0, 1}, /* no hexadecimal forms */
        {"1e400", false, 0, 5},
        /* below the normal range the rounded value is still the answer */
        {"5e-324", true, 5e-324, 6},
        {"-1e-400", true, -0.0, 7},
        {"  7", false, 0, 0},
        {"inf", false, 0, 0},
        {"nan", false, 0, 0},
        {"--1", false, 0, 0},
        {"abc", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const Case &c : cases) {
        const char *end = nullptr;
        double value = 4242.0;
        EXPECT_EQ(plinx_str_to_f64(c.text, &end, &value), c.ok) << c.text;
        EXPECT_EQ((size_t)(end - c.text), c.end) << c.text;
        // The 1e400 case overflows: it fails with end at 5 and the value unchanged, while
        // underflow returns the rounded result.
        EXPECT_EQ(value, c.ok ? c.value : 4242.0) << c.text;
        if (c.ok) {
            // signbit separates -0.0 from 0.0, which compare equal, so the "-1e-400" case must
            // keep its sign.
            EXPECT_EQ(signbit(value), signbit(c.value)) << c.text;
        }
    }
    double value = 0;
    errno = ERANGE; /* a stale errno from earlier must not fail the call */
    EXPECT_TRUE(plinx_str_to_f64("0.25", nullptr, &value));
    EXPECT_EQ(value, 0.25);
    EXPECT_FALSE(plinx_str_to_f64(nullptr, nullptr, &value));
    EXPECT_FALSE(plinx_str_to_f64("1", nullptr, nullptr));
}

TEST(ReadDouble, ReportsRangeAndSignsAndStopsAtTheEnd) {
    // plinx_read_double reads only [text, text + len) and returns a status rather than a bool. A
    // leading '+' needs PLINX_READ_PLUS. Overflow gives PLINX_READ_RANGE and stores a signed
    // infinity, while underflow is still PLINX_READ_OK.
    struct Case {
        const char *text;
        size_t len; /* bytes given */
        unsigned flags;
        plinx_read_status status;
        double value;
        size_t end;
    } cases[] = {
        {"0.1", 3, 0, PLINX_READ_OK, 0.1, 3},
        {"+1", 2, 0, PLINX_READ_INVALID, 0, 0},
        {"+1", 2, PLINX_READ_PLUS, PLINX_READ_OK, 1.0, 2},
        {"-.5e1", 5, 0, PLINX_READ_OK, -5.0, 5},
        {"1e309", 5, 0, PLINX_READ_RANGE, INFINITY, 5},
        {"-1e309", 6, 0, PLINX_READ_RANGE, -INFINITY, 6},
        {"0.000001e-400", 13, 0, PLINX_READ_OK, 0.0, 13},
        {"1000e-326", 9, 0, PLINX_READ_OK, 9.8813129168249309e-324, 9},
        /* only the bytes given are read, with no NUL needed after them */
        {"12345", 3, 0, PLINX_READ_OK, 123.0, 3},
        {"2.5e+", 5, 0, PLINX_READ_OK, 2.5, 3},
        {".", 1, 0, PLINX_READ_INVALID, 0, 0},
        {"-", 1, 0, PLINX_READ_INVALID, 0, 0},
        {"-inf", 4, 0, PLINX_READ_INVALID, 0, 0},
    };
    for (const Case &c : cases) {
        double value = 7.0;
        const char *end = nullptr;
        EXPECT_EQ(plinx_read_double(c.text, c.text + c.len, c.flags, &value, &end), c.status) << c.text;
        EXPECT_EQ((size_t)(end - c.text), c.end) << c.text;
        // Only PLINX_READ_INVALID leaves the 7.0 in place. PLINX_READ_RANGE writes the infinity.
        EXPECT_EQ(value, c.status == PLINX_READ_INVALID ? 7.0 : c.value) << c.text;
    }
    double value = 0;
    EXPECT_EQ(plinx_read_double(nullptr, nullptr, 0, &value, nullptr), PLINX_READ_INVALID);
    const char *text = "1";
    // An empty range is invalid even with a valid pointer, and a null output pointer makes a valid
    // range invalid too.
    EXPECT_EQ(plinx_read_double(text, text, 0, &value, nullptr), PLINX_READ_INVALID);
    EXPECT_EQ(plinx_read_double(text, text + 1, 0, nullptr, nullptr), PLINX_READ_INVALID);
}

/* -------------------------------------------------------------- writing */

namespace {

// The buffer is PLINX_DOUBLE_TEXT_SIZE bytes. The strlen check shows the returned length matches a
// NUL written right after the text.
std::string write_double(double v) {
    char text[PLINX_DOUBLE_TEXT_SIZE];
    size_t n = plinx_write_double(v, text, sizeof text);
    EXPECT_EQ(strlen(text), n);
    return std::string(text, n);
}

// Reads the text back as YAML 1.2 and YAML 1.1 readers would take it: a
// float by the core grammar (and with a "." in the mantissa and a signed
// exponent, which 1.1 asks for), and exactly the same double.
void expect_round_trip(double v) {
    std::string t = write_double(v);
    ASSERT_FALSE(t.empty());
    EXPECT_TRUE(plinx_scan_float(t.data(), t.size())) << t;
    size_t e = t.find('e');
    // The part before any 'e' must hold a '.', so "1.0e-5" passes on its mantissa "1.0". When
    // there is an exponent, a sign must follow the 'e'.
    EXPECT_NE(t.substr(0, e).find('.'), std::string::npos) << t;
    if (e != std::string::npos) {
        EXPECT_TRUE(t[e + 1] == '+' || t[e + 1] == '-') << t;
    }
    double back = 0;
    const char *end = nullptr;
    ASSERT_EQ(plinx_read_double(t.data(), t.data() + t.size(), 0, &back, &end), PLINX_READ_OK) << t;
    EXPECT_EQ(end, t.data() + t.size()) << t;
    // memcmp compares the bit patterns, so a -0.0 that came back as 0.0 would fail, which == would
    // miss.
    EXPECT_EQ(memcmp(&back, &v, sizeof v), 0) << t;
}

} // namespace

TEST(WriteDouble, ShortestFormsThatReadBackAsFloats) {
    // Values from 0.0001 up to 1e15 are written positionally and values outside that range with an
    // exponent. Integral values get ".0", and infinities and NaN use the YAML spellings, with the
    // sign of NaN dropped.
    struct Case {
        double value;
        const char *text;
    } cases[] = {
        {1.0, "1.0"},
        {-2.5, "-2.5"},
        {0.1, "0.1"},
        {1.0 / 3.0, "0.3333333333333333"},
        {100.0, "100.0"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {0.0001, "0.0001"}, /* the last positional form below one */
        {0.00001, "1.0e-5"},
        {1e15, "1000000000000000.0"}, /* the last positional form above one */
        {1e16, "1.0e+16"},
        {1.5e300, "1.5e+300"},
        {1e20, "1.0e+20"},
        {1e-300, "1.0e-300"},
        {123456789012345678.0, "1.2345678901234568e+17"},
        {5e-324, "5.0e-324"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {INFINITY, ".inf"},
        {-INFINITY, "-.inf"},
        {NAN, ".nan"},
        {-NAN, ".nan"},
    };
    for (const Case &c : cases) EXPECT_EQ(write_double(c.value), c.text);
}

TEST(WriteDouble, EveryDoubleReadsBackExactly) {
    // Awkward values: the extremes, subnormals, integral values around
    // 2^53, powers of ten and their neighbours.
    const double awkward[] = {5e-324, 1e-323, 2.2250738585072009e-308, 2.2250738585072014e-308,
                              4.9406564584124654e-324, 1.7976931348623157e308, 9007199254740992.0,
                              9007199254740993.0, 9007199254740994.0, 18446744073709551616.0,
                              0.30000000000000004, 1e23, 8.41e21, 5e-310, 123456.789e3};
    for (double v : awkward) {
        expect_round_trip(v);
        expect_round_trip(-v);
        // nextafter upward from the largest finite double would give infinity, which has no round
        // trip, so that step is skipped for it.
        if (v < 1.7976931348623157e308) expect_round_trip(nextafter(v, INFINITY));
        expect_round_trip(nextafter(v, 0.0));
    }
    // Every power of ten from 10^-323 to 10^308 is tried, which covers both subnormals and the
    // largest exponents.
    for (int e = -323; e <= 308; e++) expect_round_trip(pow(10.0, e));
    // The sequence runs 1, 4, 13, 40 and so on (v * 3 + 1), giving integral values of varied
    // length up to a million.
    for (double v = 1; v < 1e6; v = v * 3 + 1) expect_round_trip(v);
    // Bit patterns spread over the whole range, normal and subnormal.
    uint64_t state = 0x9E3779B97F4A7C15ull;
    // A xorshift generator with shifts 13, 7 and 17 from a fixed seed gives the same 200000
    // patterns on every run, so a failure can be repeated.
    for (int i = 0; i < 200000; i++) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        double v;
        memcpy(&v, &state, sizeof v);
        if (isfinite(v)) expect_round_trip(v);
        // Shifting right by 12 clears the sign bit and all 11 exponent bits, which leaves a
        // positive subnormal or zero.
        uint64_t sub = state >> 12; /* exponent bits clear: a subnormal */
        memcpy(&v, &sub, sizeof v);
        expect_round_trip(v);
        // state >> 11 keeps 53 bits, so the value is below 2^53 and converts to a double exactly.
        expect_round_trip((double)(int64_t)(state >> 11)); /* an integral value */
    }
}

TEST(WriteDouble, RefusesABufferTooSmall) {
    char text[4] = "xyz";
    // "0.5" needs 4 bytes with its NUL. With only 3, the call returns 0 and leaves the buffer as
    // it was, which the next check shows.
    EXPECT_EQ(plinx_write_double(0.5, text, 3), 0u);
    EXPECT_STREQ(text, "xyz");
    EXPECT_EQ(plinx_write_double(0.5, text, 4), 3u);
    EXPECT_STREQ(text, "0.5");
    // A null buffer gives 0 whatever size is passed.
    EXPECT_EQ(plinx_write_double(0.5, nullptr, 10), 0u);
}

/* -------------------------------------------------- integers of any size */

TEST(ReadInt, TakesTheCoreFormsApart) {
    // plinx_read_int splits an integer into sign, base, and digits with the prefix and leading
    // zeros removed ("000" becomes "0"). Magnitude is compared only when overflow is false, since
    // past 64 bits only the digits carry the value.
    struct Case {
        const char *text;
        bool ok;
        bool negative;
        unsigned base;
        const char *digits;
        bool overflow;
        uint64_t magnitude;
    } cases[] = {
        {"12", true, false, 10, "12", false, 12},
        {"-0x00ff", true, true, 16, "ff", false, 255},
        {"+0o017", true, false, 8, "17", false, 15},
        {"000", true, false, 10, "0", false, 0},
        {"-0", true, true, 10, "0", false, 0},
        {"18446744073709551615", true, false, 10, "18446744073709551615", false, UINT64_MAX},
        {"18446744073709551616", true, false, 10, "18446744073709551616", true, 0},
        {"0x10000000000000000", true, false, 16, "10000000000000000", true, 0},
        {"0x", false, false, 0, "", false, 0},
        {"1.0", false, false, 0, "", false, 0},
        {"12abc", false, false, 0, "", false, 0},
        {"", false, false, 0, "", false, 0},
    };
    for (const Case &c : cases) {
        plinx_int_parts parts;
        // parts is filled with a non-zero pattern so that a field the call does not set cannot
        // pass by chance.
        memset(&parts, 0x5A, sizeof parts);
        bool ok = plinx_read_int(c.text, c.text + strlen(c.text), &parts);
        EXPECT_EQ(ok, c.ok) << c.text;
        if (!ok) continue;
        EXPECT_EQ(parts.negative, c.negative) << c.text;
        EXPECT_EQ(parts.base, c.base) << c.text;
        EXPECT_EQ(std::string(parts.digits, parts.digit_count), c.digits) << c.text;
        EXPECT_EQ(parts.overflow, c.overflow) << c.text;
        if (!c.overflow) {
            EXPECT_EQ(parts.magnitude, c.magnitude) << c.text;
        }
    }
    // Null pointers are refused.
    EXPECT_FALSE(plinx_read_int(nullptr, nullptr, nullptr));
}

TEST(DigitsToDecimal, ConvertsBeyondSixtyFourBits) {
    char out[64];
    std::string f17(17, 'F');
    // The return value is the count of decimal digits written, not counting the NUL that the
    // strcmp checks rely on.
    EXPECT_EQ(plinx_digits_to_decimal(f17.data(), f17.size(), 16, out, sizeof out), 21u);
    EXPECT_STREQ(out, "295147905179352825855"); /* 2^68 - 1 */
    EXPECT_EQ(plinx_digits_to_decimal("7", 1, 8, out, sizeof out), 1u);
    EXPECT_STREQ(out, "7");
    EXPECT_EQ(plinx_digits_to_decimal("1000000000000000000000", 22, 8, out, sizeof out), 19u);
    EXPECT_STREQ(out, "9223372036854775808"); /* 8^21 = 2^63 */
    EXPECT_EQ(plinx_digits_to_decimal("3b9aca00", 8, 16, out, sizeof out), 10u);
    EXPECT_STREQ(out, "1000000000"); /* a limb boundary: zeros are padded */
    // A digit outside the base, a buffer too small, and no digits fail.
    EXPECT_EQ(plinx_digits_to_decimal("8", 1, 8, out, sizeof out), 0u);
    // The 21 digits plus a NUL need 22 bytes, so a 21-byte buffer fails with 0 rather than giving
    // cut-off text.
    EXPECT_EQ(plinx_digits_to_decimal(f17.data(), f17.size(), 16, out, 21), 0u);
    // A digit outside the base, as in "8" in base 8, and an empty digit string also give 0.
    EXPECT_EQ(plinx_digits_to_decimal("", 0, 16, out, sizeof out), 0u);
    // The bound that the documentation promises is enough.
    std::string hex(4096, 'f');
    // 4096 × 1.21 truncates to 4956, and adding 2 gives 4958 bytes. log10(16) is about 1.204, so
    // this covers the 4933 digits and the NUL.
    std::vector<char> big((size_t)(4096 * 1.21) + 2);
    size_t n = plinx_digits_to_decimal(hex.data(), hex.size(), 16, big.data(), big.size());
    EXPECT_EQ(n, 4933u); /* 2^16384 - 1 has 4933 decimal digits */
}

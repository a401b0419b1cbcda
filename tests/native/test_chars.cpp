/*
 * Tests the character-level helpers: UTF-8 decoding, encoding, lead-byte lengths and validation;
 * the printable, JSON, nb-char, URI and tag classes; reading and writing double-quoted escapes;
 * and bounded string copies. Decoding and escape parsing signal failure with a length of 0 and
 * PLINX_CP_INVALID. Two tests walk all code points up to 0x10FFFF to show that encode and decode
 * undo each other, and that writing and parsing escapes do too.
 */
#include <gtest/gtest.h>

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "plinx.h"

/* ---------------------------------------------------------------- UTF-8 */

TEST(Utf8, DecodesEveryLengthAtItsBounds) {
    // Each case sits at an edge of its length class: the lowest and highest of 1, 2, 3 and 4
    // bytes, both sides of the surrogate gap, FEFF and the top of Unicode. The NUL input is built
    // with std::string(1, '\0') because a literal would stop at the NUL and be empty.
    struct Case {
        std::string bytes;
        int32_t cp;
    } cases[] = {
        {std::string(1, '\0'), 0},  {"A", 0x41},           {"\x7F", 0x7F},
        {"\xC2\x80", 0x80},         {"\xDF\xBF", 0x7FF},   {"\xE0\xA0\x80", 0x800},
        {"\xED\x9F\xBF", 0xD7FF},   {"\xEE\x80\x80", 0xE000}, {"\xEF\xBB\xBF", 0xFEFF},
        {"\xEF\xBF\xBF", 0xFFFF},   {"\xF0\x90\x80\x80", 0x10000},
        {"\xF4\x8F\xBF\xBF", 0x10FFFF},
    };
    for (const Case &c : cases) {
        // cp starts at a value no case expects, so a decode that left it unset would fail the
        // check.
        int32_t cp = 12345;
        /* Extra trailing bytes must not be consumed. */
        std::string input = c.bytes + "zz";
        EXPECT_EQ(plinx_utf8_decode(input.data(), input.size(), &cp), c.bytes.size()) << c.cp;
        EXPECT_EQ(cp, c.cp);
    }
}

// Lone continuation bytes, overlong forms, surrogates, values above 0x10FFFF, lead bytes F5 to FF
// and bad continuations must each give length 0, PLINX_CP_INVALID and an invalid buffer.
TEST(Utf8, RejectsMalformedSequences) {
    const std::string bad[] = {
        "\x80",             /* continuation byte as lead */
        "\xBF",
        "\xC0\x80",         /* overlong NUL */
        "\xC1\xBF",         /* overlong 0x7F */
        "\xE0\x9F\xBF",     /* overlong 0x7FF */
        "\xED\xA0\x80",     /* surrogate D800 */
        "\xED\xBF\xBF",     /* surrogate DFFF */
        "\xF0\x8F\xBF\xBF", /* overlong 0xFFFF */
        "\xF4\x90\x80\x80", /* above 0x10FFFF */
        "\xF5\x80\x80\x80", "\xF7\xBF\xBF\xBF", "\xF8\x88\x80\x80\x80", "\xFF",
        "\xC2\x41",         /* bad continuation */
        "\xE2\x82\x41", "\xF0\x90\x80\xC0",
    };
    for (const std::string &b : bad) {
        int32_t cp = 0;
        EXPECT_EQ(plinx_utf8_decode(b.data(), b.size(), &cp), 0u) << (unsigned)(unsigned char)b[0];
        EXPECT_EQ(cp, PLINX_CP_INVALID);
        EXPECT_FALSE(plinx_utf8_valid(b.data(), b.size()));
    }
}

// A lead byte that promises more bytes than the given length holds is refused, and so are a zero
// length and a null pointer.
TEST(Utf8, RejectsTruncatedAndMissingInput) {
    int32_t cp = 0;
    EXPECT_EQ(plinx_utf8_decode("\xE2\x82\xAC", 2, &cp), 0u); /* only 2 of 3 bytes available */
    EXPECT_EQ(cp, PLINX_CP_INVALID);
    EXPECT_EQ(plinx_utf8_decode("\xF0\x9F\x98\x80", 3, &cp), 0u);
    EXPECT_EQ(plinx_utf8_decode("\xC3\xA9", 1, &cp), 0u);
    EXPECT_EQ(plinx_utf8_decode("A", 0, &cp), 0u);
    EXPECT_EQ(plinx_utf8_decode(nullptr, 4, &cp), 0u);
    EXPECT_EQ(cp, PLINX_CP_INVALID);
}

// The length comes from the lead byte alone, so F5 to F7 count as 4 even though decode refuses
// them; continuation bytes and F8 to FF give 0.
TEST(Utf8, LeadByteLengths) {
    struct Case {
        unsigned lo, hi;
        size_t len;
    } ranges[] = {{0x00, 0x7F, 1}, {0x80, 0xBF, 0}, {0xC0, 0xDF, 2},
                  {0xE0, 0xEF, 3}, {0xF0, 0xF7, 4}, {0xF8, 0xFF, 0}};
    for (const Case &r : ranges)
        for (unsigned b = r.lo; b <= r.hi; b++) EXPECT_EQ(plinx_utf8_len((unsigned char)b), r.len) << b;
}

// Surrogates, values past 0x10FFFF, negatives and a null buffer all encode to 0. The loop stops at
// the first mismatch so that a fault yields one failure, not a million.
TEST(Utf8, EncodesAndRoundTripsEveryScalarValue) {
    char out[4];
    EXPECT_EQ(plinx_utf8_encode(0x10FFFF, out), 4u);
    EXPECT_EQ(std::string(out, 4), "\xF4\x8F\xBF\xBF");
    EXPECT_EQ(plinx_utf8_encode(0xE9, out), 2u);
    EXPECT_EQ(std::string(out, 2), "\xC3\xA9");
    for (int32_t bad : {0xD800, 0xDFFF, 0x110000, -1, INT32_MIN, INT32_MAX})
        EXPECT_EQ(plinx_utf8_encode(bad, out), 0u) << bad;
    EXPECT_EQ(plinx_utf8_encode(0x41, nullptr), 0u);

    for (int32_t cp = 0; cp <= 0x10FFFF; cp++) {
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        size_t n = plinx_utf8_encode(cp, out);
        int32_t back = -2;
        size_t m = plinx_utf8_decode(out, n, &back);
        if (n == 0 || m != n || back != cp) {
            ADD_FAILURE() << "round trip of " << cp;
            break;
        }
    }
}

TEST(Utf8, ValidChecksTheWholeBuffer) {
    // An empty buffer is valid even at a null pointer, but a null pointer with a nonzero length is
    // not; an embedded NUL is valid.
    EXPECT_TRUE(plinx_utf8_valid("", 0));
    EXPECT_TRUE(plinx_utf8_valid(nullptr, 0));
    const std::string good = std::string("a\0b", 3) + "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
    EXPECT_TRUE(plinx_utf8_valid(good.data(), good.size()));
    EXPECT_FALSE(plinx_utf8_valid(good.data(), good.size() - 1)); /* cut inside the last one */
    const std::string bad_middle = "abc\xC0\x80xyz";
    EXPECT_FALSE(plinx_utf8_valid(bad_middle.data(), bad_middle.size()));
    EXPECT_FALSE(plinx_utf8_valid(nullptr, 3));
}

/* ------------------------------------------------------ character classes */

TEST(CharClasses, PrintableJsonAndNbCharBoundaries) {
    // The table marks where each class changes. Printable drops C0 controls except tab, LF and CR,
    // drops DEL and C1 controls except 0x85, and drops surrogates and FFFE to FFFF. JSON takes tab
    // and everything from 0x20 to 0x10FFFF, surrogates included. nb-char is printable without LF,
    // CR and FEFF.
    struct Case {
        int32_t cp;
        bool printable, json, nb;
    } cases[] = {
        {0x00, false, false, false},    {0x08, false, false, false},
        {0x09, true, true, true},       {0x0A, true, false, false},
        {0x0D, true, false, false},     {0x1F, false, false, false},
        {0x20, true, true, true},       {0x7E, true, true, true},
        {0x7F, false, true, false},     {0x84, false, true, false},
        {0x85, true, true, true},       {0x9F, false, true, false},
        {0xA0, true, true, true},       {0xD7FF, true, true, true},
        {0xD800, false, true, false},   {0xDFFF, false, true, false},
        {0xE000, true, true, true},     {0xFEFF, true, true, false},
        {0xFFFD, true, true, true},     {0xFFFE, false, true, false},
        {0xFFFF, false, true, false},   {0x10000, true, true, true},
        {0x10FFFF, true, true, true},   {0x110000, false, false, false},
        {-1, false, false, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(plinx_is_printable(c.cp), c.printable) << std::hex << c.cp;
        EXPECT_EQ(plinx_is_json(c.cp), c.json) << std::hex << c.cp;
        EXPECT_EQ(plinx_is_nb_char(c.cp), c.nb) << std::hex << c.cp;
    }
}

// The expected sets are worked out rather than listed: a URI character is an ASCII letter, a digit
// or one of uri_punct, and a tag character is the same without '!', ',', '[' and ']'.
TEST(CharClasses, UriAndTagCharactersOverAllOfAscii) {
    const std::string uri_punct = "-!#$%&'()*+,./:;=?@[]_~";
    for (int32_t c = 0; c < 0x80; c++) {
        bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        bool uri = alnum || (c != 0 && uri_punct.find((char)c) != std::string::npos);
        bool tag = uri && c != '!' && c != ',' && c != '[' && c != ']';
        EXPECT_EQ(plinx_is_uri_char(c), uri) << c;
        EXPECT_EQ(plinx_is_tag_char(c), tag) << c;
    }
    for (char c : {'<', '>', '"', ' ', '{', '}', '^', '`', '|', '\\'}) {
        EXPECT_FALSE(plinx_is_uri_char(c)) << c;
        EXPECT_FALSE(plinx_is_tag_char(c)) << c;
    }
    EXPECT_TRUE(plinx_is_uri_char('!'));
    EXPECT_FALSE(plinx_is_tag_char('!'));
    EXPECT_FALSE(plinx_is_uri_char(0xE9));
    EXPECT_FALSE(plinx_is_uri_char(-1));
}

/* --------------------------------------------------------------- escapes */

TEST(Escapes, ParsesEveryShortForm) {
    // The text starts after the backslash. Each letter maps to its code point and consumes one
    // byte; other letters, digits, tab, single quote and NUL give PLINX_CP_INVALID with len 0, and
    // the start value of 99 shows that len was written.
    struct Case {
        char letter;
        int32_t cp;
    } cases[] = {
        {' ', 0x20},   {'"', 0x22},   {'/', 0x2F},   {'\\', 0x5C}, {'0', 0x00},
        {'a', 0x07},   {'b', 0x08},   {'t', 0x09},   {'n', 0x0A},  {'v', 0x0B},
        {'f', 0x0C},   {'r', 0x0D},   {'e', 0x1B},   {'N', 0x85},  {'_', 0xA0},
        {'L', 0x2028}, {'P', 0x2029},
    };
    for (const Case &c : cases) {
        size_t len = 99;
        EXPECT_EQ(plinx_parse_escape(&c.letter, 1, &len), c.cp) << c.letter;
        EXPECT_EQ(len, 1u);
    }
    for (char bad : {'\t', 'c', 'w', 'z', 'V', '\'', '1', '\0'}) {
        size_t len = 99;
        EXPECT_EQ(plinx_parse_escape(&bad, 1, &len), PLINX_CP_INVALID) << (int)bad;
        EXPECT_EQ(len, 0u);
    }
}

TEST(Escapes, ParsesHexFormsAndChecksTheirLength) {
    // x, u and U take exactly 2, 4 or 8 hex digits in either case, and digits past avail do not
    // count. A surrogate such as D800 is accepted and values above 0x10FFFF are not. Text after
    // the digits stays unread, so "U0001F600rest" consumes 9 bytes.
    struct Case {
        const char *text;
        size_t avail;
        int32_t cp;
        size_t len;
    } cases[] = {
        {"x41", 3, 0x41, 3},
        {"xfF", 3, 0xFF, 3},
        {"x4", 2, PLINX_CP_INVALID, 0},
        {"x4g", 3, PLINX_CP_INVALID, 0},
        {"x41", 2, PLINX_CP_INVALID, 0}, /* digits beyond the available length */
        {"u00e9", 5, 0xE9, 5},
        {"uD800", 5, 0xD800, 5},
        {"u12 4", 5, PLINX_CP_INVALID, 0},
        {"u123", 4, PLINX_CP_INVALID, 0},
        {"U0001F600rest", 13, 0x1F600, 9},
        {"U0010FFFF", 9, 0x10FFFF, 9},
        {"U00110000", 9, PLINX_CP_INVALID, 0},
        {"UFFFFFFFF", 9, PLINX_CP_INVALID, 0},
        {"U0010FFF", 8, PLINX_CP_INVALID, 0},
        {"X41", 3, PLINX_CP_INVALID, 0},
    };
    for (const Case &c : cases) {
        size_t len = 99;
        EXPECT_EQ(plinx_parse_escape(c.text, c.avail, &len), c.cp) << c.text;
        EXPECT_EQ(len, c.len) << c.text;
    }
    size_t len = 99;
    EXPECT_EQ(plinx_parse_escape(nullptr, 3, &len), PLINX_CP_INVALID);
    EXPECT_EQ(len, 0u);
    EXPECT_EQ(plinx_parse_escape("n", 0, &len), PLINX_CP_INVALID);
}

// A code point with a letter escape is written as two bytes, backslash and letter. Space and '/'
// parse as escapes but are written as themselves, like the other printables including FEFF, which
// leave the buffer untouched; a null buffer or a 1-byte buffer gets nothing.
TEST(Escapes, WritesShortFormsAndLeavesPrintablesAlone) {
    struct Case {
        int32_t cp;
        const char *text;
    } cases[] = {
        {0x00, "\\0"}, {0x07, "\\a"}, {0x08, "\\b"}, {0x09, "\\t"},     {0x0A, "\\n"},
        {0x0B, "\\v"}, {0x0C, "\\f"}, {0x0D, "\\r"}, {0x1B, "\\e"},     {0x22, "\\\""},
        {0x5C, "\\\\"}, {0x85, "\\N"}, {0xA0, "\\_"}, {0x2028, "\\L"}, {0x2029, "\\P"},
    };
    for (const Case &c : cases) {
        char out[2];
        ASSERT_EQ(plinx_write_escape(c.cp, out, 2), 2u) << c.cp;
        EXPECT_EQ(std::string(out, 2), c.text);
    }
    char out[16] = "untouched";
    for (int32_t cp : {0x20, 0x2F, 0x41, 0x7E, 0xE9, 0xFEFF, 0xFFFD, 0x1F600, 0x10FFFF}) {
        EXPECT_EQ(plinx_write_escape(cp, out, sizeof out), 0u) << cp;
    }
    EXPECT_STREQ(out, "untouched");
    EXPECT_EQ(plinx_write_escape(0x0A, nullptr, 10), 0u);
    EXPECT_EQ(plinx_write_escape(0x0A, out, 1), 0u);
}

TEST(Escapes, WritesHexFormsWideningWhenTheBufferIsShort) {
    struct Case {
        int32_t cp;
        size_t size;
        const char *text; /* null: nothing written */
    } cases[] = {
        {0x01, 4, "\\x01"},
        {0x01, 3, nullptr},
        {0x1F, 4, "\\x1F"},
        {0x7F, 4, "\\x7F"},
        {0x9F, 4, "\\x9F"},
        {0x01, 6, "\\x01"},
        {0xD800, 6, "\\uD800"},
        {0xD800, 5, nullptr},
        {0xFFFE, 6, "\\uFFFE"},
        {0xFFFF, 6, "\\uFFFF"},
        {0x110000, 10, "\\U00110000"},
        {0x110000, 9, nullptr},
        {-1, 10, "\\UFFFFFFFF"},
    };
    for (const Case &c : cases) {
        char out[16];
        memset(out, '#', sizeof out);
        size_t n = plinx_write_escape(c.cp, out, c.size);
        if (!c.text) {
            EXPECT_EQ(n, 0u) << c.cp << " size " << c.size;
            continue;
        }
        EXPECT_EQ(std::string(out, n), c.text) << c.cp << " size " << c.size;
        EXPECT_EQ(out[n], '#') << "no terminator is written";
    }
}

// Ten bytes fit the longest form. Each escape written must parse back, from the byte after its
// backslash, to the same code point over all n - 1 bytes.
TEST(Escapes, EveryWrittenEscapeReadsBack) {
    for (int32_t cp = 0; cp <= 0x10FFFF; cp++) {
        char out[10];
        size_t n = plinx_write_escape(cp, out, sizeof out);
        if (n == 0) continue;
        size_t len = 0;
        int32_t back = plinx_parse_escape(out + 1, n - 1, &len);
        if (back != cp || len != n - 1) {
            ADD_FAILURE() << "escape of " << cp;
            break;
        }
    }
}

/* --------------------------------------------------------- string helpers */

TEST(Strings, DupAndNdup) {
    char *s = plinx_strdup("h\xC3\xA9llo");
    EXPECT_STREQ(s, "h\xC3\xA9llo");
    free(s);
    s = plinx_strdup("");
    EXPECT_STREQ(s, "");
    free(s);
    // A null source returns null with errno EINVAL; errno is cleared first so that only the call
    // can set it.
    errno = 0;
    EXPECT_EQ(plinx_strdup(nullptr), nullptr);
    EXPECT_EQ(errno, EINVAL);

    // strndup copies at most n bytes and stops at a NUL, so "ab\0cd" with n = 5 gives "ab".
    struct Case {
        const char *in;
        size_t n;
        const char *out;
    } cases[] = {{"abcdef", 3, "abc"}, {"abc", 10, "abc"}, {"abc", 0, ""}, {"ab\0cd", 5, "ab"}};
    for (const Case &c : cases) {
        s = plinx_strndup(c.in, c.n);
        EXPECT_STREQ(s, c.out);
        free(s);
    }
    /* n bounds the read: the source needs no terminator within n bytes. */
    const char unterminated[3] = {'x', 'y', 'z'};
    s = plinx_strndup(unterminated, 2);
    EXPECT_STREQ(s, "xy");
    free(s);
    errno = 0;
    EXPECT_EQ(plinx_strndup(nullptr, 3), nullptr);
    EXPECT_EQ(errno, EINVAL);
}

// The return value is the source length, so truncation shows as a result at or above the size:
// "abcdef" into 4 bytes gives "abc" and 6. A null source writes "" and returns 0. A null
// destination or a size of 0 returns 0 with EINVAL, and size 0 also leaves the buffer untouched.
TEST(Strings, StrlcpyTruncatesAndReportsTheFullLength) {
    char buf[4];
    EXPECT_EQ(plinx_strlcpy(buf, "abcdef", sizeof buf), 6u);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(plinx_strlcpy(buf, "ab", sizeof buf), 2u);
    EXPECT_STREQ(buf, "ab");
    EXPECT_EQ(plinx_strlcpy(buf, "abc", sizeof buf), 3u);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(plinx_strlcpy(buf, "xyz", 1), 3u);
    EXPECT_STREQ(buf, "");
    // buf is refilled with "zzz" so the check can see that the empty result was written.
    memcpy(buf, "zzz", 4);
    EXPECT_EQ(plinx_strlcpy(buf, nullptr, sizeof buf), 0u);
    EXPECT_STREQ(buf, "");

    errno = 0;
    EXPECT_EQ(plinx_strlcpy(nullptr, "abc", 4), 0u);
    EXPECT_EQ(errno, EINVAL);
    errno = 0;
    memcpy(buf, "zzz", 4);
    EXPECT_EQ(plinx_strlcpy(buf, "abc", 0), 0u);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_STREQ(buf, "zzz");
}

// Counting stops at n or at the first NUL, a null pointer counts as 0, and nothing past n is read.
TEST(Strings, Strnlen) {
    EXPECT_EQ(plinx_strnlen("abcdef", 3), 3u);
    EXPECT_EQ(plinx_strnlen("abc", 10), 3u);
    EXPECT_EQ(plinx_strnlen("abc", 0), 0u);
    EXPECT_EQ(plinx_strnlen(nullptr, 5), 0u);
    const char unterminated[2] = {'x', 'y'};
    EXPECT_EQ(plinx_strnlen(unterminated, 2), 2u);
}

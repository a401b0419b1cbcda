// The reader at the edges of YAML: texts it must refuse (with the message
// and the position of the fault), texts it must read as YAML says, input
// in UTF-16 and UTF-32, and bytes that are no text at all.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "plinx.h"

namespace {

// The events of every document, one per word, without the stream events.
std::string listing(const plinx_stream *stream) {
    size_t len = 0;
    char *text = plinx_stream_events(stream, 0, &len);
    if (!text) return "(null)";
    std::string out;
    for (size_t start = 0; start < len;) {
        size_t end = std::string(text, len).find('\n', start);
        if (end == std::string::npos) end = len;
        std::string line(text + start, end - start);
        if (line != "+STR" && line != "-STR") out += (out.empty() ? "" : " ") + line;
        start = end + 1;
    }
    free(text);
    return out;
}

// Keeps the text the stream borrows.
struct Parsed {
    std::string text;
    plinx_error error = {};
    plinx_stream *stream = nullptr;
    explicit Parsed(const std::string &source) : text(source) {
        stream = plinx_parse_stream(text.data(), text.size(), nullptr, &error);
    }
    ~Parsed() { plinx_stream_free(stream); }
    Parsed(const Parsed &) = delete;
    Parsed &operator=(const Parsed &) = delete;
};

std::string failure(const plinx_error &e) {
    return std::string(e.message) + " @" + std::to_string(e.span.line) + ":" + std::to_string(e.span.column);
}

struct refusal {
    std::string in;
    const char *message;
    uint32_t line, column;
};

// Both entry points must refuse the text with the same report: plinx_parse
// reads only the first document, and every row has its fault there.
void expect_refused(const refusal &row) {
    SCOPED_TRACE(row.in);
    std::string expected = std::string(row.message) + " @" + std::to_string(row.line) + ":" +
                           std::to_string(row.column);
    Parsed all(row.in);
    EXPECT_EQ(all.stream, nullptr) << listing(all.stream);
    EXPECT_EQ(failure(all.error), expected);
    EXPECT_EQ(all.error.code, (uint32_t)PLINX_ERR_SYNTAX);
    plinx_error one = {};
    plinx_doc *doc = plinx_parse(row.in.data(), row.in.size(), nullptr, &one);
    EXPECT_EQ(doc, nullptr);
    EXPECT_EQ(failure(one), expected);
    plinx_free(doc);
}

TEST(ReaderRefuses, TextsYamlForbidsWithTheFaultsPosition) {
    const refusal rows[] = {
        // directives belong to a document that starts with "---"
        {"%YAML 1.2\na: 1", "Expected '---' after directives", 2, 1},
        {"%TAG !e! tag:x,\n!e!a b\n", "Expected '---' after directives", 2, 1},
        // anchors, aliases and tags need a name, and space after them
        {"a: & x", "Empty anchor name", 1, 4},
        {"[&, b]", "Empty anchor name", 1, 2},
        {"a: *\n", "Empty alias name", 1, 4},
        {"a: !! x", "Missing tag suffix", 1, 4},
        {"%TAG !e! tag:x,\n--- !e! x", "Missing tag suffix", 2, 5},
        {"a: !<tag:a b> x", "Invalid character in verbatim tag", 1, 11},
        {"a: !<tag:a\tb> x", "Invalid character in verbatim tag", 1, 11},
        {"a: !<tag:\xC3\xA9> x", "Invalid character in verbatim tag", 1, 10},
        {"a: !<> x", "Invalid character in verbatim tag", 1, 6},
        {"a: !<tag:a>b> x", "Tag must be followed by whitespace", 1, 12},
        {"a: !!str\"x\"", "Tag must be followed by whitespace", 1, 9},
        {"[!<t:x>[a]]", "Tag must be followed by whitespace", 1, 8},
        // a block scalar header is an optional digit and an optional
        // chomping indicator, in either order, then blanks and a comment
        {"a: | -\n  x\n", "Invalid block scalar header", 1, 6},
        {"a: |--\n  x\n", "Invalid block scalar header", 1, 6},
        {"a: >---\n  x\n", "Invalid block scalar header", 1, 6},
        {"a: |\t+\n  x\n", "Invalid block scalar header", 1, 6},
        {"|1-2\n x\n", "Invalid block scalar header", 1, 4},
        {"|22\n x\n", "Invalid block scalar header", 1, 3},
        // after an empty implicit key, as after any implicit key, no
        // collection may start on the line of the ":"
        {": : x", "Mapping value not allowed here", 1, 3},
        {": - x", "Block sequence not allowed here", 1, 3},
        {": a: x", "Mapping value not allowed here", 1, 4},
        {"a: 1\n: ? x", "Mapping key not allowed here", 2, 3},
        {"? a\nb: c\n: - x", "Block sequence not allowed here", 3, 3},
        // escapes name code points of Unicode only
        {"\"\\U00110000\"", "Invalid escape sequence", 1, 3},
        {"\"\\UFFFFFFFF\"", "Invalid escape sequence", 1, 3},
        // directives
        {"%TAG !a! x:\n%TAG !a! y:\n--- !a!b c", "Duplicate TAG directive", 2, 6},
        {"%YAML 2.0\n--- x", "Unsupported YAML version", 1, 7},
        {"%YAML 0.9\n--- x", "Unsupported YAML version", 1, 7},
        {"%TAG !e! tag:x>\n--- !e!a b", "Invalid TAG directive prefix", 1, 10},
        {"%TAG !e! tag:\xFF\n--- !e!a b", "Invalid TAG directive prefix", 1, 10},
        {"%TAG !e!\n--- x", "Invalid TAG directive prefix", 1, 9},
        // a NUL byte is no character of a YAML text, wherever it stands
        {std::string("a: 1\nb: x\0y\nc: 3", 16), "Invalid NUL byte", 2, 5},
        {std::string("a: \"x\0\"", 7), "Invalid NUL byte", 1, 6},
        {std::string("\xEF\xBB\xBF" "a\0", 5), "Invalid NUL byte", 1, 2},
        // the fault of a tag on an alias is the alias, not what follows it
        {"- &a x\n- !!str *a\n", "Expected node content", 2, 9},
    };
    for (const refusal &row : rows) expect_refused(row);
}

TEST(ReaderReads, TextsYamlAllowsAsYamlReadsThem) {
    const struct {
        const char *in;
        const char *events;
    } rows[] = {
        // a block scalar whose only lines are blank is empty
        {"--- |\n \n---\nnext", "+DOC --- =VAL | -DOC +DOC --- =VAL :next -DOC"},
        {"|\n \n...\n", "+DOC =VAL | -DOC ..."},
        {"- >+\n   \n  \n", "+DOC +SEQ =VAL >\\n\\n -SEQ -DOC"},
        // a last line of indentation without a break adds no line
        {"a: |+\n  x\n  ", "+DOC +MAP =VAL :a =VAL |x\\n -MAP -DOC"},
        {"a: |+\n  x\n\n  ", "+DOC +MAP =VAL :a =VAL |x\\n\\n -MAP -DOC"},
        {"a: >\n  x\n  ", "+DOC +MAP =VAL :a =VAL >x\\n -MAP -DOC"},
        // block scalar headers in both orders, with blanks and a comment
        {"|1-\n x\n", "+DOC =VAL | x -DOC"},
        {"|-1 \t# c\n x\n", "+DOC =VAL | x -DOC"},
        // the value of a "?" key may be a compact collection
        {"? a\n: - b\n", "+DOC +MAP =VAL :a +SEQ =VAL :b -SEQ -MAP -DOC"},
        {"? a\n: b: c\n", "+DOC +MAP =VAL :a +MAP =VAL :b =VAL :c -MAP -MAP -DOC"},
        {"- ? a\n  : - b\n", "+DOC +SEQ +MAP =VAL :a +SEQ =VAL :b -SEQ -MAP -SEQ -DOC"},
        {"? ? a\n  : - b\n: - c\n",
         "+DOC +MAP +MAP =VAL :a +SEQ =VAL :b -SEQ -MAP +SEQ =VAL :c -SEQ -MAP -DOC"},
        {": x\n", "+DOC +MAP =VAL : =VAL :x -MAP -DOC"},
        // tags end at a blank, or in flow at the end of an empty node
        {"[!!str , !<t:x>]", "+DOC +SEQ [] =VAL <tag:yaml.org,2002:str> : =VAL <t:x> : -SEQ -DOC"},
        {"{!<t:x> a: b}", "+DOC +MAP {} =VAL <t:x> :a =VAL :b -MAP -DOC"},
        // the largest code point, and any 1.x version read as 1.2
        {"\"\\U0010FFFF\"", "+DOC =VAL \"\xF4\x8F\xBF\xBF -DOC"},
        {"%YAML 1.3\n--- x", "+DOC --- =VAL :x -DOC"},
        {"%TAG !e! !loc-\n--- !e!x y", "+DOC --- =VAL <!loc-x> :y -DOC"},
        // a byte order mark is no content
        {"\xEF\xBB\xBF" "a: 1", "+DOC +MAP =VAL :a =VAL :1 -MAP -DOC"},
    };
    for (const auto &row : rows) {
        Parsed p(row.in);
        ASSERT_NE(p.stream, nullptr) << row.in << " failed: " << failure(p.error);
        EXPECT_EQ(listing(p.stream), row.events) << row.in;
    }
}

TEST(ReaderReads, ByteOrderMarkIsSkippedByBothEntryPoints) {
    const std::string text = "\xEF\xBB\xBF" "a: 1\nb: 2\n";
    plinx_doc *doc = plinx_parse(text.data(), text.size(), nullptr, nullptr);
    ASSERT_NE(doc, nullptr);
    plinx_node *a = plinx_get(doc, doc->root, "a");
    ASSERT_NE(a, nullptr);
    char *value = plinx_scalar_str(doc, a);
    EXPECT_STREQ(value, "1");
    free(value);
    EXPECT_EQ(doc->root->children[0]->value.column, 1u);
    plinx_free(doc);
}

// ---- UTF-16 and UTF-32 ---------------------------------------------------

enum class endian { little, big };

void put_unit(std::string &out, uint32_t unit, size_t width, endian order) {
    for (size_t i = 0; i < width; i++) {
        size_t shift = order == endian::little ? 8 * i : 8 * (width - 1 - i);
        out += (char)((unit >> shift) & 0xFF);
    }
}

// Code points as UTF-16 (width 2, with surrogate pairs) or UTF-32.
std::string encode(const std::vector<uint32_t> &cps, size_t width, endian order) {
    std::string out;
    for (uint32_t cp : cps) {
        if (width == 2 && cp >= 0x10000) {
            put_unit(out, 0xD800 + ((cp - 0x10000) >> 10), 2, order);
            put_unit(out, 0xDC00 + ((cp - 0x10000) & 0x3FF), 2, order);
        } else {
            put_unit(out, cp, width, order);
        }
    }
    return out;
}

std::vector<uint32_t> code_points(const std::string &utf8) {
    std::vector<uint32_t> cps;
    for (size_t i = 0; i < utf8.size();) {
        int32_t cp = 0;
        size_t n = plinx_utf8_decode(utf8.data() + i, utf8.size() - i, &cp);
        if (n == 0) return {};
        cps.push_back((uint32_t)cp);
        i += n;
    }
    return cps;
}

TEST(ReaderEncodings, DetectedFromTheFirstBytes) {
    const struct {
        std::string bytes;
        plinx_encoding expected;
    } rows[] = {
        {std::string("\x00\x00\xFE\xFF", 4), PLINX_ENCODING_UTF32BE},
        {std::string("\x00\x00\x00" "a", 4), PLINX_ENCODING_UTF32BE},
        {std::string("\xFF\xFE\x00\x00", 4), PLINX_ENCODING_UTF32LE},
        {std::string("a\x00\x00\x00", 4), PLINX_ENCODING_UTF32LE},
        {std::string("\xFE\xFF", 2), PLINX_ENCODING_UTF16BE},
        {std::string("\x00" "a", 2), PLINX_ENCODING_UTF16BE},
        {std::string("\xFF\xFE" "a\x00", 4), PLINX_ENCODING_UTF16LE},
        {std::string("a\x00" "b\x00", 4), PLINX_ENCODING_UTF16LE},
        {"\xEF\xBB\xBF" "a", PLINX_ENCODING_UTF8},
        {"ab", PLINX_ENCODING_UTF8},
        {"a", PLINX_ENCODING_UTF8},
        {"", PLINX_ENCODING_UTF8},
    };
    for (const auto &row : rows) EXPECT_EQ(plinx_detect_encoding(row.bytes.data(), row.bytes.size()), row.expected);
    EXPECT_EQ(plinx_detect_encoding(nullptr, 4), PLINX_ENCODING_UTF8);
}

TEST(ReaderEncodings, Utf16AndUtf32ReadAsTheirUtf8Form) {
    // an ASCII start (what detection without a mark relies on), a two-byte
    // and a three-byte character and one beyond the BMP (a surrogate pair)
    const std::string utf8 = "a: [\xC3\xA9, \xE2\x82\xAC]\nb: \"\xF0\x9F\x98\x80\"\r\nc: |\n  x\n";
    Parsed reference(utf8);
    ASSERT_NE(reference.stream, nullptr);
    const std::string expected = listing(reference.stream);
    std::vector<uint32_t> cps = code_points(utf8);
    std::vector<uint32_t> with_bom = cps;
    with_bom.insert(with_bom.begin(), 0xFEFF);
    for (size_t width : {2, 4}) {
        for (endian order : {endian::little, endian::big}) {
            for (const auto *points : {&cps, &with_bom}) {
                SCOPED_TRACE(std::to_string(width) + (order == endian::little ? " LE" : " BE") +
                             (points == &with_bom ? " with mark" : ""));
                Parsed p(encode(*points, width, order));
                ASSERT_NE(p.stream, nullptr) << failure(p.error);
                EXPECT_EQ(listing(p.stream), expected);
                EXPECT_NE(p.stream->source_copy, nullptr);
                EXPECT_EQ(p.stream->source, p.stream->source_copy);
                EXPECT_EQ(std::string(p.stream->source, p.stream->source_len), utf8);
            }
        }
    }
}

TEST(ReaderEncodings, TheDocumentOrStreamOwnsTheConvertedText) {
    // the caller's buffer may go as soon as the parse returns
    std::string bytes = encode(code_points("k: value\n"), 2, endian::little);
    char *input = static_cast<char *>(malloc(bytes.size()));
    memcpy(input, bytes.data(), bytes.size());
    plinx_doc *doc = plinx_parse(input, bytes.size(), nullptr, nullptr);
    plinx_stream *stream = plinx_parse_stream(input, bytes.size(), nullptr, nullptr);
    memset(input, 'x', bytes.size());
    free(input);
    ASSERT_NE(doc, nullptr);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(doc->text, doc->source_copy);
    EXPECT_EQ(stream->docs[0]->source_copy, nullptr); // the stream's copy, not the document's
    for (const plinx_doc *d : {(const plinx_doc *)doc, (const plinx_doc *)stream->docs[0]}) {
        char *value = plinx_scalar_str(d, plinx_get(d, d->root, "k"));
        EXPECT_STREQ(value, "value");
        free(value);
    }
    plinx_free(doc);
    plinx_stream_free(stream);

    // UTF-8 stays borrowed
    const std::string utf8 = "k: v";
    plinx_doc *borrowed = plinx_parse(utf8.data(), utf8.size(), nullptr, nullptr);
    ASSERT_NE(borrowed, nullptr);
    EXPECT_EQ(borrowed->text, utf8.data());
    EXPECT_EQ(borrowed->source_copy, nullptr);
    plinx_free(borrowed);
}

TEST(ReaderEncodings, MalformedUnitsAreRefusedWhereTheyStand) {
    std::string lone_high = encode(code_points("a: 1\nb: "), 2, endian::little);
    put_unit(lone_high, 0xD800, 2, endian::little);
    put_unit(lone_high, 'x', 2, endian::little);
    std::string lone_low = encode(code_points("ab"), 2, endian::big);
    put_unit(lone_low, 0xDC00, 2, endian::big);
    std::string high_at_end = encode(code_points("ab"), 2, endian::big);
    put_unit(high_at_end, 0xDBFF, 2, endian::big);
    std::string too_large = encode(code_points("a\r\n"), 4, endian::little);
    put_unit(too_large, 0x110000, 4, endian::little);
    std::string surrogate32 = encode(code_points("a"), 4, endian::big);
    put_unit(surrogate32, 0xDFFF, 4, endian::big);
    const refusal rows[] = {
        {lone_high, "Invalid UTF-16 sequence", 2, 4},
        {lone_low, "Invalid UTF-16 sequence", 1, 3},
        {high_at_end, "Invalid UTF-16 sequence", 1, 3},
        {encode(code_points("abc"), 2, endian::little) + "d", "Invalid UTF-16 sequence", 1, 4},
        {too_large, "Invalid UTF-32 sequence", 2, 1},
        {surrogate32, "Invalid UTF-32 sequence", 1, 2},
        {encode(code_points("ab"), 4, endian::little) + std::string("c\x00", 2), "Invalid UTF-32 sequence", 1, 3},
        // a U+0000 character becomes a NUL byte, refused like any other
        {encode({'a', ':', ' ', 0, '\n'}, 2, endian::little), "Invalid NUL byte", 1, 4},
        // positions after conversion count UTF-8 bytes, as for UTF-8 input
        {encode(code_points("\xC3\xA9: \"x"), 2, endian::little),
         "Unterminated double-quoted scalar starting at line 1, column 5", 1, 5},
    };
    for (const refusal &row : rows) expect_refused(row);
}

}  // namespace

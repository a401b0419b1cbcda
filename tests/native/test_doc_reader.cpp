/* A reader reused for many parses: the same documents as a one-off parse,
 * memory kept and handed out again after a reset. */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <deque>
#include <string>

#include "plinx.h"

namespace {

// Tests a reusable document reader against one-off parses, using the parse output as the measure
// of correctness. A test parses the same text both ways and compares their event listings and JSON
// (from describe and fresh). The Reader wrapper owns the reader and every text parsed into it.
// Streams from the reader stay readable until plinx_reader_reset, after which the reader hands out
// the same memory again. The tests also cover failed parses, big and small inputs taken in turn,
// grown arrays, first-document parses, UTF-16 input and kept comments.
std::string take(char *text) {
    // A null result becomes "<null>", so a failed render still compares as a string; take owns the
    // text and frees it either way.
    std::string s = text ? text : "<null>";
    free(text);
    return s;
}

/* The event listing and JSON of a stream: enough to tell two reads apart. */
std::string describe(const plinx_stream *stream) {
    return take(plinx_stream_events(stream, 0, nullptr)) + take(plinx_stream_json(stream, 0, nullptr));
}

std::string fresh(const std::string &text, const plinx_parse_options *options = nullptr) {
    plinx_stream *stream = plinx_parse_stream(text.data(), text.size(), options, nullptr);
    std::string s = describe(stream);
    plinx_stream_free(stream);
    return s;
}

/* A reader, with the texts parsed into it kept alive as long as it is. */
struct Reader {
    plinx_doc_reader *r = plinx_reader_new();
    // A deque keeps earlier strings in place when it grows, so bytes an earlier stream may point
    // into never move, even for short strings stored inline.
    std::deque<std::string> texts;
    ~Reader() { plinx_reader_free(r); }
    plinx_stream *parse(const std::string &text, plinx_error *error = nullptr,
                        const plinx_parse_options *options = nullptr) {
        texts.push_back(text);
        // Parses the stored copy rather than the caller's text, which may not outlive the stream.
        return plinx_reader_parse_stream(r, texts.back().data(), text.size(), options, error);
    }
};

const char *const kTexts[] = {
    "a: 1\nb: [x, {y: z}]\n",
    "--- &a !t [1, *a]\n--- |+\n  keep\n\n...\n--- 'q'\n",
    "? complex\n: - 1\n  - \"two\\n\"\n",
    "",
    "# only a comment\n",
};

TEST(DocReader, ReadsWhatAOneOffParseReadsParseAfterParse) {
    Reader reader;
    ASSERT_NE(reader.r, nullptr);
    // Three rounds with a reset after every parse, so later rounds read into memory handed back by
    // earlier ones.
    for (int round = 0; round < 3; round++) {
        for (const char *text : kTexts) {
            SCOPED_TRACE(text);
            plinx_stream *stream = reader.parse(text);
            ASSERT_NE(stream, nullptr);
            EXPECT_EQ(describe(stream), fresh(text));
            plinx_reader_reset(reader.r);
        }
    }
}

TEST(DocReader, DocumentsLiveUntilTheResetAndReuseTheSameMemory) {
    Reader reader;
    std::string a = "k: [1, 2, 3]\n", b = "- x\n- y\n";
    plinx_stream *first = reader.parse(a);
    plinx_stream *second = reader.parse(b);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    /* Both parses, without a reset between them, stay readable. */
    EXPECT_EQ(describe(first), fresh(a));
    EXPECT_EQ(describe(second), fresh(b));
    /* Freeing them the ordinary way is refused, not a double free. */
    plinx_stream_free(first);
    plinx_free(second->docs[0]);
    // The second stream survives the attempt to free its document.
    EXPECT_EQ(describe(second), fresh(b));

    // The root address is taken before the reset, since first must not be read afterwards.
    const plinx_node *root = first->docs[0]->root;
    plinx_reader_reset(reader.r);
    plinx_stream *again = reader.parse(a);
    ASSERT_NE(again, nullptr);
    // Parsing the same text after a reset lands at the same addresses, showing the memory is
    // reused rather than freshly allocated.
    EXPECT_EQ(again, first);
    EXPECT_EQ(again->docs[0]->root, root);
    EXPECT_EQ(describe(again), fresh(a));
}

TEST(DocReader, AFailedParseLeavesNothingAndTheReaderGoesOn) {
    Reader reader;
    std::string good = "a: [1, 2]\n", bad = "--- ok\n--- [unclosed\n";
    plinx_stream *kept = reader.parse(good);
    ASSERT_NE(kept, nullptr);

    plinx_error error = {}, expected = {};
    EXPECT_EQ(reader.parse(bad, &error), nullptr);
    // A one-off parse of the same bad text supplies the error the reader must match.
    plinx_stream *none = plinx_parse_stream(bad.data(), bad.size(), nullptr, &expected);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(error.code, expected.code);
    EXPECT_STREQ(error.message, expected.message);
    EXPECT_EQ(error.span.line, expected.span.line);

    /* The parse before the failure is untouched; the next one works. */
    EXPECT_EQ(describe(kept), fresh(good));
    std::string later = "b: c\n";
    plinx_stream *next = reader.parse(later);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(describe(next), fresh(later));
    // A null reader fails with a null stream rather than crashing.
    EXPECT_EQ(plinx_reader_parse_stream(nullptr, "a", 1, nullptr, &error), nullptr);
}

TEST(DocReader, BigThenSmallThenBig) {
    std::string big;
    for (int i = 0; i < 20000; i++)
        big += "- {id: " + std::to_string(i) + ", tags: [a, b], note: 'n" + std::to_string(i) + "'}\n";
    Reader reader;
    // Big, then small, then big again, so memory from the large parse is reused and then must grow
    // once more.
    for (const std::string &text : {big, std::string("x: 1\n"), big}) {
        plinx_stream *stream = reader.parse(text);
        ASSERT_NE(stream, nullptr);
        ASSERT_EQ(describe(stream), fresh(text));
        plinx_reader_reset(reader.r);
    }
}

TEST(DocReader, ChangedDocumentsAndTheirGrownArraysGoWithTheReset) {
    Reader reader;
    plinx_stream *stream = reader.parse("[a, b]\n");
    ASSERT_NE(stream, nullptr);
    plinx_doc *doc = stream->docs[0];
    plinx_node *seq = doc->root;
    EXPECT_EQ(seq->capacity, 0u); /* the array is the reader's */
    // Twenty pushes onto two children give 22, forcing the array off the reader's memory onto its
    // own growth.
    for (int i = 0; i < 20; i++) ASSERT_TRUE(plinx_seq_push(seq, seq->children[0]));
    EXPECT_EQ(seq->count, 22u);
    EXPECT_GE(seq->capacity, 22u);
    // Setting a tag records an extra on the document, which the next parse must not inherit
    // (extra_count 0 below).
    ASSERT_TRUE(plinx_node_set_tag(doc, seq->children[1], plinx_node_span(doc, seq->children[0])));
    plinx_reader_reset(reader.r); /* the leak checker sees the grown array freed */
    std::string later = "- c\n";
    stream = reader.parse(later);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->docs[0]->extra_count, 0u);
    EXPECT_EQ(describe(stream), fresh(later));
}

TEST(DocReader, FirstDocumentUtf16AndComments) {
    Reader reader;
    plinx_error error = {};
    // A little-endian byte order mark followed by "a: b" in two-byte units.
    const char utf16[] = {'\xFF', '\xFE', 'a', 0, ':', 0, ' ', 0, 'b', 0};
    plinx_doc *doc = plinx_reader_parse(reader.r, utf16, sizeof utf16, nullptr, &error);
    ASSERT_NE(doc, nullptr) << error.message;
    EXPECT_EQ(take(plinx_json(doc, 0, nullptr)), "{\"a\":\"b\"}");
    // plinx_reader_parse returns only the first document, so this JSON is "1".
    plinx_doc *two = plinx_reader_parse(reader.r, "--- 1\n--- 2\n", 12, nullptr, &error);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(take(plinx_json(two, 0, nullptr)), "1");

    plinx_parse_options options = {};
    options.keep_comments = 1;
    std::string text = "# head\na: 1 # tail\n";
    plinx_stream *stream = reader.parse(text, &error, &options);
    ASSERT_NE(stream, nullptr);
    ASSERT_NE(stream->docs[0]->comments, nullptr);
    EXPECT_EQ(stream->docs[0]->comments->count, 2u);
    plinx_reader_reset(reader.r);
    // Without keep_comments, this parse of the same text on the same reader keeps no comments.
    stream = reader.parse(text);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->docs[0]->comments, nullptr);
}

}  // namespace

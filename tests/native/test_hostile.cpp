// Input built to hurt the library: every road must end in a result or a
// clean failure, without exhausting time or memory. Inputs that fuzzing
// found to crash are kept here as inline bytes.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>

#include "plinx.h"

namespace {

struct Stream {
    plinx_stream *stream = nullptr;
    plinx_error error = {};
    explicit Stream(const std::string &text) {
        stream = plinx_parse_stream(text.data(), (uint32_t)text.size(), nullptr, &error);
    }
    ~Stream() { plinx_stream_free(stream); }
    Stream(const Stream &) = delete;
    Stream &operator=(const Stream &) = delete;
};

std::string repeat(const std::string &piece, size_t n) {
    std::string out;
    out.reserve(piece.size() * n);
    for (size_t i = 0; i < n; i++) out += piece;
    return out;
}

// Calls a writer and takes its malloc'ed result; "(null)" marks a failed
// call.
template <typename Writer>
std::string written(Writer writer) {
    size_t len = 0;
    char *text = writer(&len);
    if (!text) return "(null)";
    std::string out(text, len);
    free(text);
    return out;
}

std::string compact_json(const plinx_stream *stream) {
    return written([&](size_t *len) { return plinx_stream_json(stream, 0, len); });
}

}  // namespace

// Block layout indents every level one step deeper, so the emitted text of
// n nested collections grows with n squared: a few hundred kilobytes of
// input would ask for gigabytes. So does the indented event listing. The
// writers give up at a bound instead, while the linear texts still
// succeed.
TEST(HostileEmit, DeepNestingStopsAtTheOutputBound) {
    const size_t levels = 30000;
    const std::string texts[] = {
        repeat("- ", levels) + "x",
        repeat("? ", levels) + "x",
        repeat("[", levels) + repeat("]", levels),
        repeat("{a: ", levels) + "1" + repeat("}", levels),
    };
    for (const std::string &text : texts) {
        SCOPED_TRACE(text.substr(0, 8));
        Stream s(text);
        ASSERT_NE(s.stream, nullptr) << s.error.message;
        size_t len = 7;
        EXPECT_EQ(plinx_stream_emit(s.stream, &len), nullptr);
        if (&text == &texts[0]) {
            EXPECT_EQ(plinx_emit(s.stream->docs[0], nullptr, &len), nullptr);
            EXPECT_EQ(plinx_emit_node(s.stream->docs[0], s.stream->docs[0]->root, nullptr, &len),
                      nullptr);
        }
        EXPECT_NE(compact_json(s.stream), "(null)");
        EXPECT_NE(written([&](size_t *n) { return plinx_stream_events(s.stream, 0, n); }), "(null)");
        // the indented listing indents every level one space deeper
        EXPECT_EQ(written([&](size_t *n) { return plinx_stream_events(s.stream, 1, n); }), "(null)");
    }
}

TEST(HostileEmit, ThousandsOfLevelsStillEmitAndReadBack) {
    const std::string texts[] = {
        repeat("- ", 3000) + "x",
        repeat("? ", 2000) + "x",
        repeat("[", 3000) + "1" + repeat("]", 3000),
    };
    for (const std::string &text : texts) {
        SCOPED_TRACE(text.substr(0, 8));
        Stream s(text);
        ASSERT_NE(s.stream, nullptr) << s.error.message;
        std::string yaml = written([&](size_t *n) { return plinx_stream_emit(s.stream, n); });
        ASSERT_NE(yaml, "(null)");
        EXPECT_GT(yaml.size(), (size_t)1000000);
        Stream again(yaml);
        ASSERT_NE(again.stream, nullptr) << again.error.message;
        std::string json = compact_json(s.stream);
        EXPECT_NE(json, "(null)");
        EXPECT_EQ(compact_json(again.stream), json);
        EXPECT_NE(written([&](size_t *n) { return plinx_stream_events(s.stream, 1, n); }), "(null)");
    }
}

// Each anchor of the chain holds an alias of the one before, so the JSON
// text, which expands aliases, grows with the square of the chain: a node
// for nearly every byte. The writer stops at its node bound, soon; an
// anchor reused as often as real documents do still expands.
TEST(HostileJson, AliasChainsStopAtTheNodeBound) {
    std::string chain = "a0: &a0 [x]\n";
    for (int i = 1; i <= 20000; i++)
        chain += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " [*a" +
                 std::to_string(i - 1) + "]\n";
    Stream s(chain);
    ASSERT_NE(s.stream, nullptr) << s.error.message;
    EXPECT_EQ(compact_json(s.stream), "(null)");
    EXPECT_EQ(written([&](size_t *n) { return plinx_json(s.stream->docs[0], 2, n); }), "(null)");

    std::string reuse = "base: &b {" + repeat("k: [1, 2, 3], ", 1) + "x: [a, b, c, d]}\nuses:\n";
    reuse += repeat("  - *b\n", 20000);
    Stream r(reuse);
    ASSERT_NE(r.stream, nullptr) << r.error.message;
    std::string json = compact_json(r.stream);
    ASSERT_NE(json, "(null)");
    EXPECT_NE(json.find("{\"k\":[1,2,3],\"x\":[\"a\",\"b\",\"c\",\"d\"]}]"), std::string::npos);
}

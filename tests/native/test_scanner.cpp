// Token streams of the scanner: kinds, raw texts, positions, block-scalar
// layout and the errors it reports.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "plinx.h"

namespace {

// Cuts a token's raw span out of the input; quotes and indicators such as '&' are not part of it.
std::string token_text(const std::string &in, const plinx_token &t) {
    return in.substr(t.span.offset, t.span.len);
}

// One token as a short word: indicators as written, block structure as
// BSEQ/BMAP/BEND, scalars as a style mark followed by their raw text.
std::string describe(const std::string &in, const plinx_token &t) {
    // Scalar marks are looked up by style in the order plain, single, double, literal, folded; a
    // style past the table prints "?". Unknown token types print as "#" and their number.
    switch (t.type) {
    case PLINX_TOKEN_STREAM_START: return "S";
    case PLINX_TOKEN_STREAM_END: return "E";
    case PLINX_TOKEN_DOC_START: return "---";
    case PLINX_TOKEN_DOC_END: return "...";
    case PLINX_TOKEN_BLOCK_SEQ_START: return "BSEQ";
    case PLINX_TOKEN_BLOCK_MAP_START: return "BMAP";
    case PLINX_TOKEN_BLOCK_END: return "BEND";
    case PLINX_TOKEN_FLOW_SEQ_START: return "[";
    case PLINX_TOKEN_FLOW_SEQ_END: return "]";
    case PLINX_TOKEN_FLOW_MAP_START: return "{";
    case PLINX_TOKEN_FLOW_MAP_END: return "}";
    case PLINX_TOKEN_BLOCK_ENTRY: return "-";
    case PLINX_TOKEN_FLOW_ENTRY: return ",";
    case PLINX_TOKEN_KEY: return "?";
    case PLINX_TOKEN_VALUE: return ":";
    case PLINX_TOKEN_ALIAS: return "*" + token_text(in, t);
    case PLINX_TOKEN_ANCHOR: return "&" + token_text(in, t);
    case PLINX_TOKEN_TAG: return token_text(in, t);
    case PLINX_TOKEN_SCALAR: {
        static const char *marks[] = {"=", "'", "\"", "|", ">"};
        return std::string(t.style < 5 ? marks[t.style] : "?") + token_text(in, t);
    }
    default: return "#" + std::to_string(t.type);
    }
}

// words holds either the space-separated token words or, after a failure, "ERR" with the message
// and position.
struct scan_result {
    std::vector<plinx_token> tokens;
    std::string words; // all tokens, space separated, or the error
    plinx_error error;
    bool ok;
};

// The document is attached after init, so directives and comments found while scanning are
// recorded into it. The loop stops at the first null peek, which is an error, or after STREAM_END.
// The end test is read before the skip, so t is never touched after its token is consumed.
scan_result scan_with(const std::string &in, plinx_doc *doc, const plinx_parse_options *options) {
    scan_result r;
    r.error = plinx_error{};
    plinx_scanner s;
    EXPECT_TRUE(plinx_scanner_init(&s, in.data(), in.size(), options, &r.error));
    s.doc = doc;
    r.ok = true;
    for (;;) {
        plinx_token *t = plinx_scanner_peek(&s);
        if (!t) {
            r.ok = false;
            r.words = "ERR " + std::string(r.error.message) + " @" + std::to_string(r.error.span.line) + ":" +
                      std::to_string(r.error.span.column);
            break;
        }
        r.tokens.push_back(*t);
        if (!r.words.empty()) r.words += " ";
        r.words += describe(in, *t);
        bool end = t->type == PLINX_TOKEN_STREAM_END;
        plinx_scanner_skip(&s);
        if (end) break;
    }
    plinx_scanner_release(&s);
    return r;
}

scan_result scan(const std::string &in) { return scan_with(in, nullptr, nullptr); }

// The words between the stream start and the stream end.
std::string inner(const std::string &in) {
    // Strips the "S " and " E" around every successful scan. An error string, which does not have
    // that shape, is returned whole.
    std::string w = scan(in).words;
    if (w == "S E") return "";
    if (w.rfind("S ", 0) == 0 && w.size() >= 4 && w.compare(w.size() - 2, 2, " E") == 0)
        return w.substr(2, w.size() - 4);
    return w;
}

// Returns a pointer into r.tokens, which stays valid only while r lives and is not changed.
const plinx_token *first_of(const scan_result &r, uint32_t type) {
    for (const plinx_token &t : r.tokens)
        if (t.type == type) return &t;
    return nullptr;
}

struct case_row {
    const char *in;
    const char *tokens;
};

TEST(ScannerTokens, StructureOfCommonDocuments) {
    // Worked rows: "{a:1}" is one plain scalar because the ':' has no blank after it, but after
    // the JSON-like key "\"a\"" the ':' is a value indicator. "&a: b" gives an anchor named "a:".
    // "---word" is a scalar, not a marker. An unknown "%FOO" directive is passed over.
    const case_row rows[] = {
        {"", ""},
        {"a: 1", "BMAP ? =a : =1 BEND"},
        {"- a\n- b", "BSEQ - =a - =b BEND"},
        {"a:\n  - b\n  - c\nd: e", "BMAP ? =a : BSEQ - =b - =c BEND ? =d : =e BEND"},
        {"a:\n- b\n- c", "BMAP ? =a : - =b - =c BEND"},
        {"- a: 1\n  b: 2\n- c", "BSEQ - BMAP ? =a : =1 ? =b : =2 BEND - =c BEND"},
        {"? a\n: b", "BMAP ? =a : =b BEND"},
        {"[a, b]", "[ =a , =b ]"},
        {"{a: 1, b}", "{ ? =a : =1 , =b }"},
        {"[a: 1]", "[ ? =a : =1 ]"},
        {"{a:1}", "{ =a:1 }"},
        {"{\"a\":1}", "{ ? \"a : =1 }"},
        {"[\"a\" :b]", "[ ? \"a : =b ]"},
        {"[[a]]: b", "BMAP ? [ [ =a ] ] : =b BEND"},
        {"&x a: *x", "BMAP ? &x =a : *x BEND"},
        {"!!str a: !<tag:x> b", "BMAP ? !!str =a : !<tag:x> =b BEND"},
        {"*a : b", "BMAP ? *a : =b BEND"},
        {"&a: b", "&a: =b"},
        {"--- a\n...\n---\nb", "--- =a ... --- =b"},
        {"---word", "=---word"},
        {"'it''s' \"q\\\"\"", "'it''s \"q\\\""},
        {"a # note\n# line\nb: c", "=a BMAP ? =b : =c BEND"},
        {"a:b", "=a:b"},
        {"a :b", "=a :b"},
        {"a\t# c", "=a"},
        {"a: b#c", "BMAP ? =a : =b#c BEND"},
        {"%FOO bar baz\n--- x", "--- =x"},
    };
    for (const case_row &row : rows) EXPECT_EQ(inner(row.in), row.tokens) << "input: " << row.in;
}

TEST(ScannerTokens, EmptyKeyLines) {
    // A line starting with ": " gets its own KEY token; inside an open mapping no KEY is emitted,
    // as the note below says.
    EXPECT_EQ(inner(": b"), "BMAP ? : =b BEND");
    // Inside an open mapping the parser supplies the empty key itself.
    EXPECT_EQ(inner("a: 1\n: 2"), "BMAP ? =a : =1 : =2 BEND");
    EXPECT_EQ(inner("{: b}"), "{ ? : =b }");
}

TEST(ScannerTokens, LongImplicitKeyOnOneLine) {
    // A 1500-character key on one line is still taken as an implicit key.
    std::string key(1500, 'k');
    EXPECT_EQ(inner(key + ": v"), "BMAP ? =" + key + " : =v BEND");
}

TEST(ScannerTokens, KeyTokensAreInsertedBeforeAKeyBehindAFullQueue) {
    // The key's first token waits at the head while hundreds of tokens
    // queue up behind it; the queue grows (from every ring position the
    // earlier lines leave it at) and KEY still lands in front.
    std::string key = "[", key_tokens = "[";
    // A flow key of 300 items followed by ": v"; the KEY token must come before its opening '['.
    for (int i = 0; i < 300; i++) {
        key += "a" + std::to_string(i) + ", ";
        key_tokens += " =a" + std::to_string(i) + " ,";
    }
    key += "z]";
    key_tokens += " =z ]";
    std::string lines, line_tokens;
    // Each round adds one more "k: v" line before the key, so the test covers many starting
    // positions in the token queue.
    for (int before = 0; before < 20; before++) {
        EXPECT_EQ(inner(lines + key + ": v"), "BMAP" + line_tokens + " ? " + key_tokens + " : =v BEND")
            << before << " lines before";
        lines += "k: v\n";
        line_tokens += " ? =k : =v";
    }
}

TEST(ScannerTokens, NestedFlowKeysEachGetTheirKey) {
    EXPECT_EQ(inner("[[[a]: 1]: 2]"), "[ ? [ ? [ =a ] : =1 ] : =2 ]");
    EXPECT_EQ(inner("{a: {b: c}}: d"), "BMAP ? { ? =a : { ? =b : =c } } : =d BEND");
}

// peek hands back the same token until skip. tokens_taken counts the skips. stream_ended turns
// true only once STREAM_END itself has been skipped, not when it is peeked.
TEST(ScannerTokens, PeekIsStableUntilSkip) {
    std::string in = "a: b";
    plinx_scanner s;
    plinx_error err = {};
    ASSERT_TRUE(plinx_scanner_init(&s, in.data(), in.size(), nullptr, &err));
    plinx_token *first = plinx_scanner_peek(&s);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->type, (uint32_t)PLINX_TOKEN_STREAM_START);
    EXPECT_EQ(plinx_scanner_peek(&s), first);
    plinx_scanner_skip(&s);
    EXPECT_EQ(s.tokens_taken, 1u);
    EXPECT_EQ(plinx_scanner_peek(&s)->type, (uint32_t)PLINX_TOKEN_BLOCK_MAP_START);
    while (plinx_scanner_peek(&s)->type != PLINX_TOKEN_STREAM_END) plinx_scanner_skip(&s);
    EXPECT_FALSE(s.stream_ended);
    plinx_scanner_skip(&s);
    EXPECT_TRUE(s.stream_ended);
    plinx_scanner_release(&s);
}

TEST(ScannerTokens, PositionsOfTokens) {
    std::string in = "key: &anc !t *ali\n";
    scan_result r = scan(in);
    // An anchored tagged alias is not valid for the parser, but the
    // scanner reports each piece with its own position.
    ASSERT_TRUE(r.ok) << r.words;
    const plinx_token *anchor = first_of(r, PLINX_TOKEN_ANCHOR);
    ASSERT_NE(anchor, nullptr);
    EXPECT_EQ(token_text(in, *anchor), "anc");
    // The anchor text excludes the '&' but its column is the '&' at 6; end_column 10 is one past
    // the final 'c'.
    EXPECT_EQ(anchor->span.column, 6u); // the "&"
    EXPECT_EQ(anchor->span.end_column, 10u);
    const plinx_token *tag = first_of(r, PLINX_TOKEN_TAG);
    EXPECT_EQ(tag->span.column, 11u);
    EXPECT_EQ(tag->span.len, 2u);
    const plinx_token *alias = first_of(r, PLINX_TOKEN_ALIAS);
    EXPECT_EQ(token_text(in, *alias), "ali");
    EXPECT_EQ(alias->span.column, 14u);
    const plinx_token *end = first_of(r, PLINX_TOKEN_STREAM_END);
    EXPECT_EQ(end->span.line, 2u);
    EXPECT_EQ(end->span.column, 1u);

    // Without a final break the stream end still moves to a new line.
    r = scan("a");
    EXPECT_EQ(first_of(r, PLINX_TOKEN_STREAM_END)->span.line, 2u);
}

TEST(ScannerTokens, DocumentStartFollowedByTab) {
    scan_result r = scan("---\ta");
    ASSERT_TRUE(r.ok);
    // start_tab is 1 only when a tab, not a space, follows "---".
    EXPECT_EQ(first_of(r, PLINX_TOKEN_DOC_START)->start_tab, 1u);
    EXPECT_EQ(first_of(scan("--- a"), PLINX_TOKEN_DOC_START)->start_tab, 0u);
}

// The NUL check runs in init, before any token, and reports the byte's own line and column.
TEST(ScannerTokens, NulByteIsRefusedBeforeAnythingIsRead) {
    // Reading up to the NUL would drop what follows it with success
    // reported; the position counts lines as the scanner does.
    const struct {
        std::string in;
        uint32_t line, column;
    } rows[] = {
        {std::string("a\0b", 3), 1, 2},
        {std::string("\"a\0b\"", 5), 1, 3},
        {std::string("a: 1\r\nb: x\0y\nc: 3", 18), 2, 5},
        {std::string("\xEF\xBB\xBF\0", 4), 1, 1},
    };
    for (const auto &row : rows) {
        plinx_scanner s;
        plinx_error err = {};
        EXPECT_FALSE(plinx_scanner_init(&s, row.in.data(), row.in.size(), nullptr, &err));
        EXPECT_STREQ(err.message, "Invalid NUL byte");
        EXPECT_EQ(err.code, (uint32_t)PLINX_ERR_SYNTAX);
        EXPECT_EQ(err.span.line, row.line);
        EXPECT_EQ(err.span.column, row.column);
        // After a failed init, peek gives nullptr and release is still called.
        EXPECT_EQ(plinx_scanner_peek(&s), nullptr);
        plinx_scanner_release(&s);
    }
}

TEST(ScannerTokens, ByteOrderMarkIsSkippedAndColumnsCountFromAfterIt) {
    std::string in = "\xEF\xBB\xBF" "a: b";
    EXPECT_EQ(inner(in), "BMAP ? =a : =b BEND");
    scan_result r = scan(in);
    ASSERT_TRUE(r.ok);
    for (const plinx_token &t : r.tokens)
        if (t.type == PLINX_TOKEN_SCALAR && token_text(in, t) == "a") {
            EXPECT_EQ(t.span.column, 1u);
        }
}

// One expected failure: the input, the exact message, and the reported line and column.
struct error_row {
    const char *in;
    const char *message;
    uint32_t line;
    uint32_t column;
};

TEST(ScannerErrors, MessagesAndPositions) {
    const error_row rows[] = {
        {"a: [1,\n2]", "Wrong indentation in flow context", 2, 1},
        {"a:\n\tb: c", "Tab used for indentation", 2, 1},
        {"a: b: c", "Mapping value not allowed here", 1, 5},
        {"a: - b", "Block sequence not allowed here", 1, 4},
        {"a: ? b", "Mapping key not allowed here", 1, 4},
        {"a: b\nc", "Expected ':'", 3, 1},
        {"a: 1\nb\nc: 2", "Expected ':'", 3, 1},
        {"'a'#c", "Comment must be preceded by whitespace", 1, 4},
        {"[a]#c", "Comment must be preceded by whitespace", 1, 4},
        {"[a,#c]", "Comment must be preceded by whitespace", 1, 4},
        {"|x", "Invalid block scalar header", 1, 2},
        {"|0", "Invalid block scalar header", 1, 2},
        {"|#c", "Comment must be preceded by whitespace", 1, 2},
        {"\"a\\q\"", "Invalid escape sequence", 1, 4},
        {"a:\n  \"b\nc\"", "Wrong indentation in multiline scalar", 3, 1},
        {"a:\n  \"b\n\tc\"", "Tab used for indentation", 3, 1},
        {"\"a\n---\n\"", "Document marker in quoted scalar", 2, 1},
        {"\"abc", "Unterminated double-quoted scalar starting at line 1, column 1", 1, 1},
        {"'abc\n", "Unterminated single-quoted scalar starting at line 1, column 1", 1, 1},
        {"a: \"abc\nb: 2\n", "Unterminated double-quoted scalar starting at line 1, column 4", 1, 4},
        {"- 'x\n- y\n", "Unterminated single-quoted scalar starting at line 1, column 3", 1, 3},
        {"a:\n  \"b\n---\n", "Unterminated double-quoted scalar starting at line 2, column 3", 2, 3},
        {"[a, |b]", "Invalid character", 1, 5},
        {"@a", "Invalid character", 1, 1},
        {"`a", "Invalid character", 1, 1},
        {"a: %b", "Invalid character", 1, 4},
        {"[-]", "Invalid character in flow context", 1, 2},
        {"[?,]", "Invalid character in flow context", 1, 2},
        {"a: \xC3(", "Invalid UTF-8 sequence", 1, 4},
        {"\"\xED\xA0\x80\"", "Invalid UTF-8 sequence", 1, 2},
        {"|\n \xFF", "Invalid UTF-8 sequence", 2, 2},
        {"!<abc", "Unterminated verbatim tag", 1, 6},
        {"... x", "Invalid content after '...'", 1, 5},
        {"a: 1\n%YAML 1.2\n---", "Directive after content requires '...'", 2, 1},
        {"%YAML 1.2\n%YAML 1.2\n---", "Duplicate YAML directive", 2, 6},
        {"%YAML 1\n---", "Invalid YAML version", 1, 8},
        {"%YAML 256.1\n---", "Invalid YAML version", 1, 10},
        {"%YAML 1.2 x\n---", "Extra content after directive", 1, 11},
        {"%YAML 1.2#c\n---", "Comment must be preceded by whitespace", 1, 10},
        {"%TAG ! tag:x, extra\n---", "Extra content after directive", 1, 15},
        {"|\n  \n \na", "Leading spaces exceed content indent", 2, 1},
        {"- |\n  a\n \tb", "Tab used for indentation", 3, 2},
    };
    for (const error_row &row : rows) {
        scan_result r = scan(row.in);
        EXPECT_FALSE(r.ok) << "input: " << row.in << " gave " << r.words;
        EXPECT_STREQ(r.error.message, row.message) << "input: " << row.in;
        EXPECT_EQ(r.error.code, (uint32_t)PLINX_ERR_SYNTAX) << "input: " << row.in;
        EXPECT_EQ(r.error.span.line, row.line) << "input: " << row.in;
        EXPECT_EQ(r.error.span.column, row.column) << "input: " << row.in;
    }
}

TEST(ScannerErrors, AfterAFailurePeekStaysNullAndTheFirstErrorIsKept) {
    std::string in = "\"abc";
    plinx_scanner s;
    plinx_error err = {};
    ASSERT_TRUE(plinx_scanner_init(&s, in.data(), in.size(), nullptr, &err));
    // Skipping before anything has been peeked does nothing, so the first peek still yields
    // STREAM_START.
    plinx_scanner_skip(&s); // nothing queued yet: harmless
    ASSERT_NE(plinx_scanner_peek(&s), nullptr); // stream start
    plinx_scanner_skip(&s);
    EXPECT_EQ(plinx_scanner_peek(&s), nullptr);
    EXPECT_EQ(plinx_scanner_peek(&s), nullptr);
    // A later error report does not replace the first message in the record.
    plinx_scanner_error(&s, "Expected node content");
    EXPECT_STREQ(err.message, "Unterminated double-quoted scalar starting at line 1, column 1");
    plinx_scanner_release(&s);
}

TEST(ScannerErrors, ReportingWithoutARecordAndLongMessages) {
    std::string in = "a";
    plinx_scanner s;
    // The error record is optional; reporting into a null record still fails the scanner, and peek
    // returns nullptr.
    ASSERT_TRUE(plinx_scanner_init(&s, in.data(), in.size(), nullptr, nullptr));
    plinx_scanner_error(&s, "Out of memory");
    EXPECT_EQ(plinx_scanner_peek(&s), nullptr);
    plinx_scanner_release(&s);

    plinx_error err = {};
    ASSERT_TRUE(plinx_scanner_init(&s, in.data(), in.size(), nullptr, &err));
    std::string long_message(300, 'm');
    plinx_scanner_error(&s, long_message.c_str());
    // A 300-character message is stored cut to 127 characters.
    EXPECT_EQ(std::strlen(err.message), 127u);
    EXPECT_EQ(err.code, (uint32_t)PLINX_ERR_SYNTAX);
    plinx_scanner_release(&s);

    err = plinx_error{};
    ASSERT_TRUE(plinx_scanner_init(&s, in.data(), in.size(), nullptr, &err));
    // The message "Out of memory" gives the NOMEM code instead of SYNTAX.
    plinx_scanner_error(&s, "Out of memory");
    EXPECT_EQ(err.code, (uint32_t)PLINX_ERR_NOMEM);
    plinx_scanner_release(&s);
}

TEST(ScannerErrors, FlowNestingLimit) {
    plinx_parse_options options = {};
    options.max_depth = 2;
    // max_depth 2 allows two nested flow levels.
    EXPECT_TRUE(scan_with("[[a]]", nullptr, &options).ok);
    scan_result r = scan_with("a: [[[1]]]", nullptr, &options);
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.error.code, (uint32_t)PLINX_ERR_DEPTH);
    EXPECT_STREQ(r.error.message, "Flow nesting exceeds max_depth");
    // The third '[' in "a: [[[1]]]" is at column 6, where the error is reported.
    EXPECT_EQ(r.error.span.column, 6u);
}

TEST(ScannerTabs, TabsOutsideIndentationAreAccepted) {
    const case_row rows[] = {
        {"\tfoo", "=foo"},
        {"a:\n  # c\n\t# tab before a comment\n  b: 1", "BMAP ? =a : BMAP ? =b : =1 BEND BEND"},
        {"\"a\"\t: b", "BMAP ? \"a : =b BEND"},
        {"&x\ta: b", "BMAP ? &x =a : =b BEND"},
        {"- a:\tb", "BSEQ - BMAP ? =a : =b BEND BEND"},
        {"-\t-1", "BSEQ - =-1 BEND"},
        {"a: b\t\n", "BMAP ? =a : =b BEND"},
    };
    for (const case_row &row : rows) EXPECT_EQ(inner(row.in), row.tokens) << "input: " << row.in;
}

TEST(ScannerTabs, TabsAsIndentationAreRejected) {
    // In each row a tab would serve as indentation before a block indicator, a key, or a flow
    // line.
    const char *rows[] = {"-\t-", "- \t-", "?\t-", "?\tkey:", "\ta: b", "? -\n:\t-", "- [\n\tfoo]"};
    for (const char *in : rows) {
        scan_result r = scan(in);
        EXPECT_FALSE(r.ok) << "input: " << in;
        EXPECT_STREQ(r.error.message, "Tab used for indentation") << "input: " << in;
    }
}

TEST(ScannerFlow, CommentLinesAreNotBoundByIndentation) {
    // A comment line inside a flow collection may start at column 1, while content lines need
    // indentation deeper than the parent's.
    EXPECT_EQ(inner("a: [1,\n# note\n  2]"), "BMAP ? =a : [ =1 , =2 ] BEND");
    EXPECT_EQ(inner("a: [1,\n 2]"), "BMAP ? =a : [ =1 , =2 ] BEND");
}

TEST(ScannerFlow, AdjacentValueOnlyRightAfterAJsonLikeKey) {
    // After a flow collection closes at the top, a later "[:y" starts a
    // plain scalar again.
    EXPECT_EQ(inner("- [\"x\"]\n- [:y]"), "BSEQ - [ \"x ] - [ =:y ] BEND");
    EXPECT_EQ(inner("[[a] :b]"), "[ ? [ =a ] : =b ]");
    EXPECT_EQ(inner("[\"a\", :b]"), "[ \"a , =:b ]");
    EXPECT_EQ(inner("[{a: b}, [:c]]"), "[ { ? =a : =b } , [ =:c ] ]");
}

TEST(ScannerFlow, PlainScalarsAcrossLines) {
    // A multi-line flow plain scalar keeps its breaks in the raw span, but a comment line between
    // the lines splits it into two scalars.
    EXPECT_EQ(inner("[a\n\n b]"), "[ =a\n\n b ]");
    EXPECT_EQ(inner("{a\n b: c}"), "{ =a\n b : =c }");
    EXPECT_EQ(inner("[a\n# c\n b]"), "[ =a =b ]");
    EXPECT_EQ(inner("[a\n  ,b]"), "[ =a , =b ]");
}

TEST(ScannerDirectives, VersionAndTagsGoToTheDocument) {
    plinx_doc *doc = plinx_doc_new();
    ASSERT_NE(doc, nullptr);
    // The comment after "%YAML 1.1" is allowed; both "%TAG" directives are stored as spans into
    // the input.
    std::string in = "%YAML 1.1 # v\n%TAG !e! tag:e.com,2000:\n%TAG ! !local-\n--- a";
    scan_result r = scan_with(in, doc, nullptr);
    ASSERT_TRUE(r.ok) << r.words;
    EXPECT_EQ(r.words, "S --- =a E");
    EXPECT_EQ(doc->version_major, 1u);
    EXPECT_EQ(doc->version_minor, 1u);
    EXPECT_TRUE(doc->flags & PLINX_DOC_HAS_DIRECTIVES);
    ASSERT_EQ(doc->tag_count, 2u);
    EXPECT_EQ(in.substr(doc->tags[0].handle.offset, doc->tags[0].handle.len), "!e!");
    EXPECT_EQ(in.substr(doc->tags[0].prefix.offset, doc->tags[0].prefix.len), "tag:e.com,2000:");
    EXPECT_EQ(in.substr(doc->tags[1].prefix.offset, doc->tags[1].prefix.len), "!local-");
    plinx_free(doc);
}

TEST(ScannerDirectives, OnlyTheFirstEightTagDirectivesAreKept) {
    plinx_doc *doc = plinx_doc_new();
    std::string in;
    // Ten "%TAG" lines; only the first eight are stored, and scanning still succeeds.
    for (int i = 0; i < 10; i++) in += "%TAG !t" + std::to_string(i) + "! tag:" + std::to_string(i) + "\n";
    in += "--- a";
    ASSERT_TRUE(scan_with(in, doc, nullptr).ok);
    ASSERT_EQ(doc->tag_count, 8u);
    EXPECT_EQ(in.substr(doc->tags[7].handle.offset, doc->tags[7].handle.len), "!t7!");
    plinx_free(doc);
}

TEST(ScannerDirectives, DocumentEndAllowsANewYamlDirective) {
    // "..." closes a document, which allows a second "%YAML" directive.
    EXPECT_TRUE(scan("%YAML 1.2\n--- a\n...\n%YAML 1.2\n--- b").ok);
}

TEST(ScannerComments, EachCommentIsRecordedOnceInSourceOrder) {
    plinx_doc *doc = plinx_doc_new();
    // The test attaches a zeroed comment list before scanning, so the scanner has a list to record
    // comments into.
    doc->comments = (plinx_comment_list *)std::calloc(1, sizeof(plinx_comment_list));
    std::string in = "%YAML 1.2 # d\n--- # s\na: | # h\n  x\nb: [c\n  # f\n  ] # g\n... # e\n";
    ASSERT_TRUE(scan_with(in, doc, nullptr).ok);
    // Comments come from a directive, a document marker, a block header, inside a flow collection,
    // after a flow end, and after "...".
    const char *want[] = {"# d", "# s", "# h", "# f", "# g", "# e"};
    ASSERT_EQ(doc->comments->count, 6u);
    for (uint32_t i = 0; i < 6; i++) {
        plinx_span c = doc->comments->items[i];
        EXPECT_EQ(in.substr(c.offset, c.len), want[i]);
        EXPECT_EQ(c.end_line, c.line);
        EXPECT_EQ(c.end_column, c.column + c.len);
    }
    EXPECT_EQ(doc->comments->items[3].line, 6u);
    EXPECT_EQ(doc->comments->items[3].column, 3u);
    plinx_free(doc);
}

TEST(ScannerPlain, SpansOfMultiLineScalars) {
    std::string in = "a: b\n  c\n\n  d\n";
    scan_result r = scan(in);
    ASSERT_TRUE(r.ok);
    // Index 5 follows S, BMAP, ?, =a and :.
    const plinx_token &value = r.tokens[5];
    EXPECT_EQ(describe(in, value), "=b\n  c\n\n  d");
    EXPECT_EQ(value.span.line, 1u);
    EXPECT_EQ(value.span.column, 4u);
    EXPECT_EQ(value.span.end_line, 4u);
    EXPECT_EQ(value.span.end_column, 4u);

    in = "a b  ";
    r = scan(in);
    EXPECT_EQ(describe(in, r.tokens[1]), "=a b");
    // The raw text drops the trailing blanks, yet end_column 6 lies past both of them.
    EXPECT_EQ(r.tokens[1].span.end_column, 6u);
}

TEST(ScannerPlain, WhereAMultiLineScalarEnds) {
    const case_row rows[] = {
        {"a\n---", "=a ---"},
        {"a\n  ---", "=a\n  ---"},
        {"a\n...", "=a ..."},
        {"- a\n  - b", "BSEQ - =a\n  - b BEND"},
        {"a: b\nc: d", "BMAP ? =a : =b ? =c : =d BEND"},
        // A comment line ends a scalar even at the top level.
        {"hello\n# note\n", "=hello"},
        {"hello\n  # note\nworld", "=hello =world"},
        // Lines of blanks, however short, do not end the scalar.
        {"a:\n  b\n \n  c", "BMAP ? =a : =b\n \n  c BEND"},
        {"a:\n  b\n\n\t\n  c", "BMAP ? =a : =b\n\n\t\n  c BEND"},
        {"a: b\n \nc: d", "BMAP ? =a : =b ? =c : =d BEND"},
    };
    for (const case_row &row : rows) EXPECT_EQ(inner(row.in), row.tokens) << "input: " << row.in;
}

TEST(ScannerQuoted, EscapesThatPassAndHexDigitsThatMustBeThere) {
    EXPECT_EQ(inner("\"a\\\tb\""), "\"a\\\tb");
    EXPECT_EQ(inner("\"\\x41\\u00e9\\U0001F600\\\"\""), "\"\\x41\\u00e9\\U0001F600\\\"");
    EXPECT_EQ(inner("\"a\\\n  b\""), "\"a\\\n  b");
    // Hex escapes need their full count of digits, 2, 4 or 8, and a backslash at the end of input
    // is refused too.
    const char *bad[] = {"\"\\xZZ\"", "[\"\\u\", \"abc\"]", "\"\\u12\"", "\"\\U0001F60\"", "\"\\x4", "\"\\"};
    for (const char *in : bad) {
        scan_result r = scan(in);
        EXPECT_FALSE(r.ok) << "input: " << in;
        EXPECT_STREQ(r.error.message, "Invalid escape sequence") << "input: " << in;
    }
}

TEST(ScannerQuoted, ContinuationLines) {
    EXPECT_EQ(inner("\"a\nb\""), "\"a\nb");
    EXPECT_EQ(inner("a:\n  'b\n   c'"), "BMAP ? =a : 'b\n   c BEND");
    EXPECT_EQ(inner("a: \"b\n\""), "BMAP ? =a : \"b\n BEND");
    // A document marker at column 1 inside a quoted scalar is an error.
    scan_result r = scan("\"a\n...\n\"");
    EXPECT_STREQ(r.error.message, "Document marker in quoted scalar");
}

// One block-scalar case: the input, the expected raw span, and the four layout numbers the token
// should carry.
struct block_row {
    const char *in;
    const char *text; // raw span
    uint32_t chomp, indent, leading, trailing;
};

TEST(ScannerBlock, LayoutFields) {
    // Worked row: "|+\n a\n b\n\n\n" has trailing 3, one break after "b" plus two empty lines. The
    // raw span keeps indentation spaces, and a tab after the indentation stays text.
    const block_row rows[] = {
        {"|\n a\n b\n", " a\n b", PLINX_CHOMP_CLIP, 1, 0, 1},
        {"|+\n a\n b\n\n\n", " a\n b", PLINX_CHOMP_KEEP, 1, 0, 3},
        {"|\n\n\n a\n", " a", PLINX_CHOMP_CLIP, 1, 2, 1},
        {"|", "", PLINX_CHOMP_CLIP, 0, 0, 0},
        {"|+\n\n", "", PLINX_CHOMP_KEEP, 0, 0, 1},
        {"|2\n   a\n  b\n", "   a\n  b", PLINX_CHOMP_CLIP, 1, 0, 1},
        {"- |1\n  a\n", "  a", PLINX_CHOMP_CLIP, 1, 0, 1},
        {"|- # c\n a", " a", PLINX_CHOMP_STRIP, 1, 0, 1},
        {"|2+\n   a\n", "   a", PLINX_CHOMP_KEEP, 1, 0, 1},
        {"|-2\t\n   a\n", "   a", PLINX_CHOMP_STRIP, 1, 0, 1},
        {">\n a\n\n b\n\n", " a\n\n b", PLINX_CHOMP_CLIP, 1, 0, 2},
        {"a: |\n  x\n # c\n", "  x", PLINX_CHOMP_CLIP, 2, 0, 1},
        {"a: |\n  x\n  # c\n", "  x\n  # c", PLINX_CHOMP_CLIP, 2, 0, 1},
        {"|\nx\n--- y", "x", PLINX_CHOMP_CLIP, 0, 0, 1},
        // No content lines: the longest blank line is the indentation, so
        // its spaces never become text.
        {"- |+\n\n\n", "", PLINX_CHOMP_KEEP, 1, 0, 2},
        {"- |+\n   \n", "", PLINX_CHOMP_KEEP, 3, 0, 1},
        {"- |+\n   ", "", PLINX_CHOMP_KEEP, 3, 0, 1},
        {"a: |\n    \nb: 1", "", PLINX_CHOMP_CLIP, 4, 0, 1},
        {"a: |\n \t\nb: 1", " \t", PLINX_CHOMP_CLIP, 1, 0, 1},
    };
    for (const block_row &row : rows) {
        std::string in = row.in;
        scan_result r = scan(in);
        ASSERT_TRUE(r.ok) << "input: " << row.in << " gave " << r.words;
        const plinx_token *t = nullptr;
        for (const plinx_token &tok : r.tokens)
            if (tok.type == PLINX_TOKEN_SCALAR && tok.style >= PLINX_STYLE_LITERAL) t = t ? t : &tok;
        ASSERT_NE(t, nullptr) << "input: " << row.in;
        EXPECT_EQ(token_text(in, *t), row.text) << "input: " << row.in;
        EXPECT_EQ(t->chomp, row.chomp) << "input: " << row.in;
        EXPECT_EQ(t->block_indent, row.indent) << "input: " << row.in;
        EXPECT_EQ(t->leading_breaks, row.leading) << "input: " << row.in;
        EXPECT_EQ(t->trailing_breaks, row.trailing) << "input: " << row.in;
    }
}

TEST(ScannerBlock, PositionsAndWhatFollows) {
    std::string in = "a: |\n  x\n\nb: c";
    scan_result r = scan(in);
    ASSERT_TRUE(r.ok);
    // The block scalar runs through the empty line, so "b: c" is read as the next key and not as
    // scalar text.
    EXPECT_EQ(r.words, "S BMAP ? =a : |  x ? =b : =c BEND E");
    const plinx_token &t = r.tokens[5];
    EXPECT_EQ(t.span.line, 1u);
    EXPECT_EQ(t.span.column, 4u);
    EXPECT_EQ(t.span.end_line, 4u);
    EXPECT_EQ(t.span.end_column, 1u);
    EXPECT_EQ(t.trailing_breaks, 2u);
    // "---" at column 1 ends a block scalar at the top level.
    EXPECT_EQ(inner("|\na\n---\nb"), "|a --- =b");
    EXPECT_EQ(inner("a: |\n  x\n\tb: c"), "ERR Tab used for indentation @3:1");
}

// Node fields are 32 bits wide: deep indentation and long runs of blank
// lines keep their exact decoded text.
TEST(ScannerBlock, DeepIndentationAndLongBlankRunsKeepTheirText) {
    std::string pad(100, ' ');
    // The text has 300 empty lines before "x", then "x" at indent 100 and " y", then 400 more
    // empty lines.
    std::string in = "a: |+\n" + std::string(300, '\n') + pad + "x\n" + pad + " y\n" + std::string(400, '\n');
    scan_result r = scan(in);
    ASSERT_TRUE(r.ok) << r.words;
    const plinx_token &t = r.tokens[5];
    EXPECT_EQ(t.block_indent, 100u);
    EXPECT_EQ(t.leading_breaks, 300u);
    // 401 is the break after " y" plus the 400 empty lines.
    EXPECT_EQ(t.trailing_breaks, 401u);

    plinx_error err = {};
    plinx_doc *doc = plinx_parse(in.data(), in.size(), nullptr, &err);
    ASSERT_NE(doc, nullptr) << err.message;
    plinx_node *value = plinx_get(doc, doc->root, "a");
    ASSERT_NE(value, nullptr);
    size_t len = 0;
    char *text = plinx_scalar_strn(doc, value, &len);
    ASSERT_NE(text, nullptr);
    // Decoding through the parser keeps all 300 leading and 400 trailing line feeds exactly, along
    // with the extra space before "y".
    EXPECT_EQ(std::string(text, len), std::string(300, '\n') + "x\n y\n" + std::string(400, '\n'));
    std::free(text);
    plinx_free(doc);
}

// Hostile shapes: each finishes, without machine-stack recursion, with a
// result or an error record.
TEST(ScannerBadInput, DeepNestingAndLongLines) {
    const size_t depth = 100000;
    scan_result open_only = scan(std::string(depth, '['));
    EXPECT_TRUE(open_only.ok);
    // 100000 opening brackets with no content still succeed, giving one token per bracket plus
    // stream start and stream end.
    EXPECT_EQ(open_only.tokens.size(), depth + 2);

    std::string keyed(depth, '[');
    keyed += "a";
    // Each nesting level closes with "]: 1", so every bracket opens a key and every '[' is
    // preceded by its own KEY.
    for (size_t i = 0; i < depth; i++) keyed += "]: 1";
    scan_result keys = scan(keyed);
    ASSERT_TRUE(keys.ok);
    EXPECT_EQ(describe(keyed, keys.tokens[1]), "BMAP");
    EXPECT_EQ(describe(keyed, keys.tokens[2]), "?");
    EXPECT_EQ(describe(keyed, keys.tokens[3]), "[");
    EXPECT_EQ(describe(keyed, keys.tokens[4]), "?");

    std::string dashes;
    for (size_t i = 0; i < depth; i++) dashes += "- ";
    EXPECT_TRUE(scan(dashes + "a").ok);

    // An 8 MiB line is one plain scalar whose span covers every byte.
    std::string line(8u << 20, 'x');
    scan_result one = scan(line);
    ASSERT_TRUE(one.ok);
    EXPECT_EQ(one.tokens[1].span.len, line.size());

    // A 1 MiB unterminated quoted scalar still reports where it started.
    std::string quoted = "\"" + std::string(1u << 20, 'q');
    EXPECT_STREQ(scan(quoted).error.message,
                 "Unterminated double-quoted scalar starting at line 1, column 1");
}

TEST(ScannerBadInput, InputEndingMidToken) {
    // Input cut off mid-token must either fail with a non-empty message or end with a STREAM_END
    // token.
    const char *rows[] = {"!", "&", "*", "!<", "\"\\", "'", "[", "{a", "? ", "- ", "|", ">-", "%", "%YAML", "%TAG", "..."};
    for (const char *in : rows) {
        scan_result r = scan(in);
        if (!r.ok) EXPECT_NE(r.error.message[0], '\0') << "input: " << in;
        else EXPECT_EQ(r.tokens.back().type, (uint32_t)PLINX_TOKEN_STREAM_END) << "input: " << in;
    }
}

} // namespace

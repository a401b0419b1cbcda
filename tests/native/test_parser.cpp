/* Parser: YAML text to events, through the real scanner. */
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "plinx.h"

namespace {

// Gives the single character that goes before a scalar's text in the listing. Plain scalars and
// any style not named here fall to ":".
const char *style_mark(uint32_t style) {
    switch (style) {
    case PLINX_STYLE_SINGLE: return "'";
    case PLINX_STYLE_DOUBLE: return "\"";
    case PLINX_STYLE_LITERAL: return "|";
    case PLINX_STYLE_FOLDED: return ">";
    default: return ":";
    }
}

/* Runs scanner and parser over the text and lists the events in a compact
 * notation close to the test suite's: "+MAP {}", "=VAL &a <!t> :text",
 * "=ALI *a". A scalar whose value is empty and marked as directly before
 * "}" ends in "^". A failure appends "ERR <message> @line:col". */
struct EventRun {
    // Every event in the order it was produced, kept whole so tests can check fields such as
    // block_indent by index.
    std::vector<plinx_event> events;
    // Space-separated event descriptions, plus an "ERR" entry when the run failed.
    std::string listing;
    // Handed to plinx_scanner_init, and read for the message and position once `ok` is false.
    plinx_error error = {};
    // Starts true and is cleared when either scanner setup or a plinx_parser_next call fails.
    bool ok = true;
};

std::string span_text(const std::string &text, const plinx_span &span) {
    return text.substr(span.offset, span.len);
}

// Properties are built before the switch so that collection starts and scalars print them the same
// way. On an alias the anchor span is the name it refers to, so it is kept out of the properties
// and printed after "*" instead. Values are raw source spans, not decoded text: a folded
// "a\n\"b\"" prints with its newline, and a block scalar prints its indentation ("=VAL |  c").
std::string describe(const std::string &text, const plinx_event &ev) {
    std::string props;
    if (ev.anchor.len && ev.type != PLINX_EVENT_ALIAS) props += " &" + span_text(text, ev.anchor);
    if (ev.tag.len) props += " <" + span_text(text, ev.tag) + ">";
    switch (ev.type) {
    case PLINX_EVENT_STREAM_START: return "+STR";
    case PLINX_EVENT_STREAM_END: return "-STR";
    // Implicit document boundaries print bare; explicit ones show the "---" or "..." marker that
    // produced them.
    case PLINX_EVENT_DOC_START: return ev.implicit ? "+DOC" : "+DOC ---";
    case PLINX_EVENT_DOC_END: return ev.implicit ? "-DOC" : "-DOC ...";
    // Only flow collections get the "[]" or "{}" marker; block collections print none.
    case PLINX_EVENT_SEQ_START: return std::string("+SEQ") + (ev.block ? "" : " []") + props;
    case PLINX_EVENT_SEQ_END: return "-SEQ";
    case PLINX_EVENT_MAP_START: return std::string("+MAP") + (ev.block ? "" : " {}") + props;
    case PLINX_EVENT_MAP_END: return "-MAP";
    case PLINX_EVENT_ALIAS: return "=ALI *" + span_text(text, ev.anchor);
    case PLINX_EVENT_SCALAR:
        return "=VAL" + props + " " + style_mark(ev.style) + span_text(text, ev.value) +
               (ev.empty_before_close ? "^" : "");
    // "?" makes an unexpected event type visible in the listing.
    default: return "?";
    }
}

// The parser is initialised before the scanner, and both are released at the end whether or not
// scanner setup succeeded, so each path runs the same cleanup steps.
EventRun run_events(const std::string &text, const plinx_parse_options *options = nullptr) {
    EventRun run;
    plinx_scanner scanner;
    plinx_parser parser;
    plinx_parser_init(&parser, &scanner);
    plinx_doc *doc = plinx_doc_new();
    if (plinx_scanner_init(&scanner, text.data(), text.size(), options, &run.error)) {
        /* Directives need a document to land in. */
        doc->mode = PLINX_DOC_PARSED;
        // The document borrows the test's string buffer instead of copying it. It is set back to
        // null before plinx_free at the end.
        doc->text = const_cast<char *>(text.data());
        doc->text_len = (uint32_t)text.size();
        scanner.doc = doc;
        // The cap of ten million iterations makes a parser that never reaches its end fail instead
        // of hanging. The largest test here needs about 200004 events.
        for (int guard = 0; guard < 10000000; guard++) {
            plinx_event ev;
            // A false return is a parse error; its details are in run.error, the structure the
            // scanner was given at init.
            if (!plinx_parser_next(&parser, &ev)) {
                run.ok = false;
                break;
            }
            // An event of type 0 means the stream is finished; the end-state test shows it keeps
            // coming after stream end.
            if (ev.type == 0) break;
            run.events.push_back(ev);
            if (!run.listing.empty()) run.listing += ' ';
            run.listing += describe(text, ev);
        }
    } else {
        run.ok = false;
    }
    // The error goes after whatever events were listed before the failure, so a test can see how
    // far the parse got.
    if (!run.ok) {
        if (!run.listing.empty()) run.listing += ' ';
        run.listing += "ERR " + std::string(run.error.message) + " @" +
                       std::to_string(run.error.span.line) + ":" +
                       std::to_string(run.error.span.column);
    }
    plinx_parser_release(&parser);
    plinx_scanner_release(&scanner);
    doc->text = nullptr;
    plinx_free(doc);
    return run;
}

/* Events between stream start and end, for brevity in the tables. */
std::string body(const std::string &text) {
    // Strips one leading "+STR " and one trailing " -STR" when present. An error listing has no
    // tail, so only the head goes. The empty stream "+STR -STR" becomes "-STR": once the head is
    // erased, the four characters left are shorter than the five-character tail.
    std::string listing = run_events(text).listing;
    const std::string head = "+STR ", tail = " -STR";
    if (listing.compare(0, head.size(), head) == 0) listing.erase(0, head.size());
    if (listing.size() >= tail.size() &&
        listing.compare(listing.size() - tail.size(), tail.size(), tail) == 0)
        listing.erase(listing.size() - tail.size());
    return listing;
}

// Input text and expected listing. In StructuralErrors the second field holds the expected error
// message instead.
struct Case {
    const char *text;
    const char *events;
};

TEST(Parser, StreamAndDocumentBoundaries) {
    EXPECT_EQ(run_events("").listing, "+STR -STR");
    EXPECT_EQ(run_events("# only a comment\n").listing, "+STR -STR");
    EXPECT_EQ(run_events("a: 1").listing,
              "+STR +DOC +MAP =VAL :a =VAL :1 -MAP -DOC -STR");
    // A bare "---" yields an explicit document holding one empty plain scalar (": "). Lone "..."
    // markers with no document before them produce no events.
    const Case cases[] = {
        {"---", "+DOC --- =VAL : -DOC"},
        {"--- a\n...\n", "+DOC --- =VAL :a -DOC ..."},
        {"a\n---\nb\n...\nc\n",
         "+DOC =VAL :a -DOC +DOC --- =VAL :b -DOC ... +DOC =VAL :c -DOC"},
        {"...\n...\na\n", "+DOC =VAL :a -DOC"},
        {"%YAML 1.2\n---\na\n", "+DOC --- =VAL :a -DOC"},
        {"--- a\n--- b\n", "+DOC --- =VAL :a -DOC +DOC --- =VAL :b -DOC"},
        {"---\n---\n", "+DOC --- =VAL : -DOC +DOC --- =VAL : -DOC"},
        /* A plain scalar runs on into a double-quoted-looking next line. */
        {"a\n\"b\"\n", "+DOC =VAL :a\n\"b\" -DOC"},
    };
    for (const Case &c : cases) EXPECT_EQ(body(c.text), c.events) << c.text;
}

TEST(Parser, BlockCollections) {
    // A "?" key with no ":" line gets an empty value. A ":" with no key gets an empty key.
    const Case cases[] = {
        {"- a\n- b\n", "+DOC +SEQ =VAL :a =VAL :b -SEQ -DOC"},
        {"- a\n-\n- - b\n  - c\n",
         "+DOC +SEQ =VAL :a =VAL : +SEQ =VAL :b =VAL :c -SEQ -SEQ -DOC"},
        /* A sequence at the key's own indentation is the key's value. */
        {"k:\n- a\n- b\nz: 1\n",
         "+DOC +MAP =VAL :k +SEQ =VAL :a =VAL :b -SEQ =VAL :z =VAL :1 -MAP -DOC"},
        {"k:\n-\n- ? x\n", "+DOC +MAP =VAL :k +SEQ =VAL : +MAP =VAL :x =VAL : -MAP -SEQ -MAP -DOC"},
        {"? a\n: b\n", "+DOC +MAP =VAL :a =VAL :b -MAP -DOC"},
        {"?\n: b\n", "+DOC +MAP =VAL : =VAL :b -MAP -DOC"},
        {"? a\n? b\n", "+DOC +MAP =VAL :a =VAL : =VAL :b =VAL : -MAP -DOC"},
        {": b\n", "+DOC +MAP =VAL : =VAL :b -MAP -DOC"},
        {"a: 1\n: b\n", "+DOC +MAP =VAL :a =VAL :1 =VAL : =VAL :b -MAP -DOC"},
        {"a:\nb:\n", "+DOC +MAP =VAL :a =VAL : =VAL :b =VAL : -MAP -DOC"},
        {"a:\n  b:\n    c: d\ne: f\n",
         "+DOC +MAP =VAL :a +MAP =VAL :b +MAP =VAL :c =VAL :d -MAP -MAP =VAL :e =VAL :f -MAP -DOC"},
    };
    for (const Case &c : cases) EXPECT_EQ(body(c.text), c.events) << c.text;
}

TEST(Parser, FlowCollections) {
    // Trailing commas add no entry. An empty value directly before "}" is marked "^", but one
    // followed by a comma ("{a: , b: c}") is not. After a plain key, "a:1" stays one scalar, while
    // after a quoted key the ":" splits key and value.
    const Case cases[] = {
        {"[a, b,]", "+DOC +SEQ [] =VAL :a =VAL :b -SEQ -DOC"},
        {"[]", "+DOC +SEQ [] -SEQ -DOC"},
        {"{}", "+DOC +MAP {} -MAP -DOC"},
        {"[a: 1, b]", "+DOC +SEQ [] +MAP {} =VAL :a =VAL :1 -MAP =VAL :b -SEQ -DOC"},
        {"[? a, ? : b]",
         "+DOC +SEQ [] +MAP {} =VAL :a =VAL : -MAP +MAP {} =VAL : =VAL :b -MAP -SEQ -DOC"},
        {"[a: ]", "+DOC +SEQ [] +MAP {} =VAL :a =VAL : -MAP -SEQ -DOC"},
        {"{a: 1, b}", "+DOC +MAP {} =VAL :a =VAL :1 =VAL :b =VAL :^ -MAP -DOC"},
        {"{a}", "+DOC +MAP {} =VAL :a =VAL :^ -MAP -DOC"},
        {"{a: }", "+DOC +MAP {} =VAL :a =VAL :^ -MAP -DOC"},
        {"{a: , b: c}", "+DOC +MAP {} =VAL :a =VAL : =VAL :b =VAL :c -MAP -DOC"},
        {"{a: 1,}", "+DOC +MAP {} =VAL :a =VAL :1 -MAP -DOC"},
        {"{? a: b, ? : c}", "+DOC +MAP {} =VAL :a =VAL :b =VAL : =VAL :c -MAP -DOC"},
        {"{a:1}", "+DOC +MAP {} =VAL :a:1 =VAL :^ -MAP -DOC"},
        {"{\"a\":1}", "+DOC +MAP {} =VAL \"a =VAL :1 -MAP -DOC"},
        {"[[a], {b: c}]",
         "+DOC +SEQ [] +SEQ [] =VAL :a -SEQ +MAP {} =VAL :b =VAL :c -MAP -SEQ -DOC"},
        {"a: [b, c]\n", "+DOC +MAP =VAL :a +SEQ [] =VAL :b =VAL :c -SEQ -MAP -DOC"},
    };
    for (const Case &c : cases) EXPECT_EQ(body(c.text), c.events) << c.text;
}

TEST(Parser, PropertiesAndAliases) {
    // Anchor and tag may come in either order; the listing always prints the anchor first.
    const Case cases[] = {
        {"&a !t x", "+DOC =VAL &a <!t> :x -DOC"},
        {"!t &a x", "+DOC =VAL &a <!t> :x -DOC"},
        {"- &a x\n- *a\n", "+DOC +SEQ =VAL &a :x =ALI *a -SEQ -DOC"},
        {"&s [*s]", "+DOC +SEQ [] &s =ALI *s -SEQ -DOC"},
        {"&m\na: 1\n", "+DOC +MAP &m =VAL :a =VAL :1 -MAP -DOC"},
        {"!!str\n", "+DOC =VAL <!!str> : -DOC"},
        {"[!t , &a ]", "+DOC +SEQ [] =VAL <!t> : =VAL &a : -SEQ -DOC"},
        {"!<tag:x> a", "+DOC =VAL <!<tag:x>> :a -DOC"},
        {"! a", "+DOC =VAL <!> :a -DOC"},
        {"%TAG !e! tag:e,2000:\n--- !e!foo a\n", "+DOC --- =VAL <!e!foo> :a -DOC"},
    };
    for (const Case &c : cases) EXPECT_EQ(body(c.text), c.events) << c.text;
}

TEST(Parser, ScalarStylesAndBlockFields) {
    EXPECT_EQ(body("- 'a'\n- \"b\"\n- |\n  c\n- >\n  d\n"),
              "+DOC +SEQ =VAL 'a =VAL \"b =VAL |  c =VAL >  d -SEQ -DOC");
    // The scalar is events[2], after +STR and +DOC. Keep chomping with indentation 2, one blank
    // line before "a", and three trailing breaks: the one ending "a" plus two empty lines.
    EventRun run = run_events("--- |+\n\n  a\n\n\n");
    ASSERT_TRUE(run.ok) << run.listing;
    const plinx_event &lit = run.events[2];
    EXPECT_EQ(lit.style, (uint32_t)PLINX_STYLE_LITERAL);
    EXPECT_EQ(lit.chomp, (uint32_t)PLINX_CHOMP_KEEP);
    EXPECT_EQ(lit.block_indent, 2u);
    EXPECT_EQ(lit.leading_breaks, 1u);
    EXPECT_EQ(lit.trailing_breaks, 3u);
}

TEST(Parser, BlockScalarFieldsBeyondEightBits) {
    /* Indentation and break counts wider than a byte reach the event whole. */
    std::string text = "--- |\n" + std::string(300, '\n') + std::string(300, ' ') + "x\n";
    EventRun run = run_events(text);
    ASSERT_TRUE(run.ok) << run.listing;
    EXPECT_EQ(run.events[2].block_indent, 300u);
    EXPECT_EQ(run.events[2].leading_breaks, 300u);
}

TEST(Parser, FlowCollectionPositions) {
    EventRun run = run_events("a: [b,\n  c ]\n");
    ASSERT_TRUE(run.ok) << run.listing;
    const plinx_event &start = run.events[4];
    ASSERT_EQ(start.type, (uint32_t)PLINX_EVENT_SEQ_START);
    EXPECT_EQ(start.value.line, 1u);
    EXPECT_EQ(start.value.column, 4u);
    const plinx_event &end = run.events[7];
    ASSERT_EQ(end.type, (uint32_t)PLINX_EVENT_SEQ_END);
    EXPECT_EQ(end.value.end_line, 2u);
    EXPECT_EQ(end.value.end_column, 6u);
}

TEST(Parser, StructuralErrors) {
    // Each case must fail with the syntax error code and exactly this message.
    const Case cases[] = {
        {"&a &b c", "Node cannot have multiple anchors"},
        {"!a !b c", "Node cannot have multiple tags"},
        {"&a *b", "Expected node content"},
        {"[, a]", "Leading comma not allowed"},
        {"[a,, b]", "Empty entry not allowed"},
        {"[a}", "Expected ',' or ']'"},
        {"{a: 1 b: 2}", "Expected ',' or '}'"},
        {"{, a: 1}", "Leading comma not allowed"},
        {"{a: 1,, b: 2}", "Empty entry not allowed"},
        {"{\"a\" b}", "Expected ',' or '}'"},
        {"[- a]", "Expected ',' or ']'"},
        {"- a\n|\n x\n", "Expected block sequence entry"},
        {"a: 1\n- b\n", "Expected mapping key"},
        {"%YAML 1.2\n...\n", "Directive without document"},
        {"%YAML 1.2\n", "Directive without document"},
        {"[a]\nb\n", "Expected document start"},
        {"\"a\"\n\"b\"\n", "Expected document start"},
        {"a\n...\nb\n--- ]\n", "Expected document start"},
        {"!e!foo a", "Undefined tag handle"},
    };
    for (const Case &c : cases) {
        EventRun run = run_events(c.text);
        EXPECT_FALSE(run.ok) << c.text;
        EXPECT_EQ(run.error.code, (uint32_t)PLINX_ERR_SYNTAX) << c.text;
        EXPECT_STREQ(run.error.message, c.events) << c.text << " -> " << run.listing;
    }
}

TEST(Parser, DeepNestingUsesTheHeap) {
    // 100000 sequence starts, 100000 ends, plus +STR, +DOC, -DOC and -STR give 2*depth+4 events.
    const size_t depth = 100000;
    std::string text(depth, '[');
    text += std::string(depth, ']');
    EventRun run = run_events(text);
    ASSERT_TRUE(run.ok) << run.error.message;
    EXPECT_EQ(run.events.size(), 2 * depth + 4);

    std::string dashes;
    // Each "- " opens a block sequence: 20000 starts, the scalar x, 20000 ends, plus four stream
    // and document events gives 2*20000+5.
    for (size_t i = 0; i < 20000; i++) dashes += "- ";
    dashes += "x\n";
    run = run_events(dashes);
    ASSERT_TRUE(run.ok) << run.error.message;
    EXPECT_EQ(run.events.size(), 2 * 20000 + 5);
}

TEST(Parser, EndStateYieldsEmptyEventsAndNullArgumentsFail) {
    plinx_event ev;
    // A null parser, and a parser whose scanner is null, both make plinx_parser_next return false.
    EXPECT_FALSE(plinx_parser_next(nullptr, &ev));
    plinx_parser parser;
    plinx_parser_init(&parser, nullptr);
    EXPECT_FALSE(plinx_parser_next(&parser, &ev));
    plinx_parser_release(&parser);

    plinx_scanner scanner;
    ASSERT_TRUE(plinx_scanner_init(&scanner, "a", 1, nullptr, nullptr));
    plinx_parser_init(&parser, &scanner);
    // "a" yields five events: +STR, +DOC, the scalar, -DOC and -STR. After those the parser is in
    // PLINX_PS_END, and further calls still succeed with type-0 events.
    int events = 0;
    while (plinx_parser_next(&parser, &ev) && ev.type != 0) events++;
    EXPECT_EQ(events, 5);
    EXPECT_EQ(parser.state, (uint32_t)PLINX_PS_END);
    EXPECT_TRUE(plinx_parser_next(&parser, &ev));
    EXPECT_EQ(ev.type, 0u);
    plinx_parser_release(&parser);
    plinx_scanner_release(&scanner);
}

} // namespace

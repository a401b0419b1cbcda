// YAML test suite, round-trip mode: every valid input, once parsed, is
// written back by the emitter and parsed again, and the second reading
// must hold the same content as the first. Three writings are checked:
// plinx_stream_emit of the whole stream; plinx_emit of each document with
// every collection in flow style; and plinx_emit of each document read
// with its comments, written in block layout with the comments kept, at
// indentation widths 1, 4 and 9. Content is the event listing with
// presentation set aside: scalar styles, flow/block collection style and
// the explicit document markers.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "plinx.h"
#include "event_compare.h"
#include "suite.h"

namespace {

std::string take(char *text) {
    std::string s(text ? text : "");
    std::free(text);
    return s;
}

std::string stream_content(const plinx_stream *st) {
    return events_without_presentation(take(plinx_stream_events(st, 0, nullptr)));
}

std::string doc_content(const plinx_doc *doc) {
    return events_without_presentation(take(plinx_events(doc, 0, nullptr)));
}

// Parses a written text again and compares its content with `expected`.
suite::outcome reread(const std::string &what, const char *text, size_t len,
                      const std::string &expected, bool single_document) {
    if (!text) return {false, what + ": the writer failed"};
    plinx_error err = {};
    plinx_stream *st = plinx_parse_stream(text, len, nullptr, &err);
    std::string written(text, len);
    if (!st)
        return {false, what + ": the written text does not parse (" + err.message + " at " +
                           std::to_string(err.span.line) + ":" + std::to_string(err.span.column) +
                           "):\n" + written};
    std::string got;
    if (single_document)
        got = st->count == 1 ? doc_content(st->docs[0])
                             : "(" + std::to_string(st->count) + " documents)\n";
    else
        got = stream_content(st);
    plinx_stream_free(st);
    if (same_content(got, expected)) return {true, ""};
    return {false, what + ": content differs\nwritten:\n" + written + "expected:\n" + expected +
                       "got:\n" + got};
}

// plinx_emit of every document of the stream with the given options.
suite::outcome each_document(const plinx_stream *st, const plinx_emit_options &opts,
                             const std::string &what) {
    for (uint32_t i = 0; i < st->count; i++) {
        size_t len = 0;
        char *text = plinx_emit(st->docs[i], &opts, &len);
        suite::outcome r = reread(what + ", document " + std::to_string(i), text, len,
                                  doc_content(st->docs[i]), true);
        std::free(text);
        if (!r.pass) return r;
    }
    return {true, ""};
}

int all_pass = 0, stream_pass = 0, flow_pass = 0, block_pass = 0, total = 0;

suite::outcome check_roundtrip(const suite::test_case &c) {
    total++;
    std::string yaml;
    if (!suite::read_file(c.dir + "/in.yaml", &yaml)) return {false, "cannot read in.yaml"};
    plinx_error err = {};
    plinx_stream *st = plinx_parse_stream(yaml.data(), yaml.size(), nullptr, &err);
    if (!st) return {false, std::string("the input does not parse: ") + err.message};

    size_t len = 0;
    char *text = plinx_stream_emit(st, &len);
    suite::outcome stream = reread("stream", text, len, stream_content(st), false);
    std::free(text);
    if (stream.pass) stream_pass++;

    plinx_emit_options flow = {};
    flow.indent = 2;
    flow.width = 80;
    flow.flow_style = PLINX_EMIT_FLOW;
    suite::outcome flow_result = each_document(st, flow, "flow");
    if (flow_result.pass) flow_pass++;
    plinx_stream_free(st);

    plinx_parse_options with_comments = {};
    with_comments.keep_comments = 1;
    st = plinx_parse_stream(yaml.data(), yaml.size(), &with_comments, &err);
    suite::outcome block_result = {false, "the input does not parse with comments kept"};
    if (st) {
        block_result = {true, ""};
        for (uint8_t indent : {1, 4, 9}) {
            plinx_emit_options block = {};
            block.indent = indent;
            block.width = 80;
            block.keep_comments = 1;
            block_result = each_document(st, block, "indent " + std::to_string(indent));
            if (!block_result.pass) break;
        }
        plinx_stream_free(st);
    }
    if (block_result.pass) block_pass++;

    if (stream.pass && flow_result.pass && block_result.pass) {
        all_pass++;
        return {true, ""};
    }
    std::string detail;
    for (const suite::outcome *r : {&stream, &flow_result, &block_result})
        if (!r->pass) detail += r->detail + "\n";
    return {false, detail};
}

} // namespace

int main(int argc, char **argv) {
    // Only valid inputs have content to keep.
    int status = suite::run(argc, argv, "roundtrip", check_roundtrip,
                            [](const suite::test_case &c) { return !c.expects_error; });
    if (status != suite::skip_code)
        std::printf("roundtrip %d/%d (stream %d, flow %d, block with comments %d)\n", all_pass,
                    total, stream_pass, flow_pass, block_pass);
    return status;
}

// YAML test suite, dump mode: every valid input, once parsed, is written
// back by the dumper (plinx_stream_dump) and parsed again. The second
// reading must hold the same content as the first with every scalar in
// the style it was read in; the dumper writes every collection in block
// layout and text beyond ASCII double-quoted, so collection styles, the
// document markers and that one change of scalar style are set aside.
#include <cstdio>
#include <cstdlib>
#include <string>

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
    return take(plinx_stream_events(st, 0, nullptr));
}

int total = 0;

suite::outcome check_dump(const suite::test_case &c) {
    total++;
    std::string yaml;
    if (!suite::read_file(c.dir + "/in.yaml", &yaml)) return {false, "cannot read in.yaml"};
    plinx_error err = {};
    plinx_stream *st = plinx_parse_stream(yaml.data(), yaml.size(), nullptr, &err);
    if (!st) return {false, std::string("the input does not parse: ") + err.message};
    std::string expected = stream_content(st);
    size_t len = 0;
    char *text = plinx_stream_dump(st, &len);
    plinx_stream_free(st);
    if (!text) return {false, "the dumper failed"};
    std::string written(text, len);
    std::free(text);
    st = plinx_parse_stream(written.data(), written.size(), nullptr, &err);
    if (!st)
        return {false, "the dumped text does not parse (" + std::string(err.message) + " at " +
                           std::to_string(err.span.line) + ":" + std::to_string(err.span.column) +
                           "):\n" + written};
    std::string got = stream_content(st);
    plinx_stream_free(st);
    if (same_content_styles_kept(expected, got)) return {true, ""};
    return {false, "content differs\nwritten:\n" + written + "expected:\n" + expected + "got:\n" + got};
}

} // namespace

int main(int argc, char **argv) {
    // Only valid inputs have content to keep.
    return suite::run(argc, argv, "dump", check_dump,
                      [](const suite::test_case &c) { return !c.expects_error; });
}

// YAML test suite, event mode: an invalid input must fail to parse, with
// the bare parser's error; a valid one must parse, list exactly the
// expected events, and build a tree that holds the bare parser's events.
#include <cstdlib>
#include <string>

#include "plinx.h"
#include "suite.h"
#include "tree_events.h"

namespace {

// An invalid case passes only when parsing fails and the tree's failure matches the bare parser's;
// otherwise the report carries the event listing or the mismatch.
suite::outcome check_error_case(const std::string &yaml) {
    plinx_error err = {};
    plinx_stream *st = plinx_parse_stream(yaml.data(), yaml.size(), nullptr, &err);
    if (!st) {
        // st is always null on this path; it is passed along with err for that comparison.
        if (tree_events::fails_like_parser(yaml.data(), yaml.size(), st, err)) return {true, ""};
        return {false, std::string("the tree's parse fails unlike the parser: ") + err.message};
    }
    char *events = plinx_stream_events(st, 0, nullptr);
    std::string detail = "parsed without error:\n" + std::string(events ? events : "(no listing)");
    std::free(events);
    plinx_stream_free(st);
    return {false, detail};
}

suite::outcome check_valid_case(const std::string &yaml, const std::string &expected) {
    plinx_error err = {};
    plinx_stream *st = plinx_parse_stream(yaml.data(), yaml.size(), nullptr, &err);
    if (!st)
        return {false, "parse failed at " + std::to_string(err.span.line) + ":" +
                           std::to_string(err.span.column) + ": " + err.message};
    // The tree check and the listing both run before the stream is freed, because each needs it.
    bool holds = tree_events::tree_holds_parser_events(yaml.data(), yaml.size(), st);
    size_t len = 0;
    char *events = plinx_stream_events(st, 0, &len);
    plinx_stream_free(st);
    // The listing is freed on this path too, since it was taken before holds was checked.
    if (!holds) {
        std::free(events);
        return {false, "the tree differs from the parser's events"};
    }
    if (!events) return {false, "event listing failed"};
    std::string got(events, len);
    std::free(events);
    // The listing must match byte for byte; nothing is set aside here, unlike the dump check.
    if (got == expected) return {true, ""};
    return {false, "expected:\n" + expected + "got:\n" + got};
}

suite::outcome check_events(const suite::test_case &c) {
    std::string yaml;
    if (!suite::read_file(c.dir + "/in.yaml", &yaml)) return {false, "cannot read in.yaml"};
    // Invalid cases never read test.event.
    if (c.expects_error) return check_error_case(yaml);
    std::string expected;
    if (!suite::read_file(c.dir + "/test.event", &expected))
        return {false, "cannot read test.event"};
    return check_valid_case(yaml, expected);
}

} // namespace

// No case filter is passed here.
int main(int argc, char **argv) { return suite::run(argc, argv, "events", check_events); }

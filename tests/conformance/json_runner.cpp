// YAML test suite, JSON mode: for every valid case that has an in.json,
// the JSON written for the parsed stream must read back as the same value
// (one JSON text per document; several documents are compared as the
// array of them). Both the compact and the indented layout are checked.
//
//   json_runner SUITE_DIR KNOWN_FAILURES [--verbose] [--only ID]...
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "plinx.h"
#include "suite.h"

namespace {

using json = nlohmann::json;

// The value in.json stands for: its only text, or the array of its texts
// when there are none or several.
bool expected_value(const std::string &text, json *out, std::string *problem) {
    std::vector<json> docs;
    std::istringstream in(text);
    try {
        while (true) {
            in >> std::ws;
            if (in.peek() == std::char_traits<char>::eof()) break;
            json doc;
            in >> doc;
            docs.push_back(std::move(doc));
        }
    } catch (const json::exception &e) {
        *problem = std::string("in.json does not parse: ") + e.what();
        return false;
    }
    *out = docs.size() == 1 ? docs[0] : json(docs);
    return true;
}

suite::outcome compare_layout(const plinx_stream *stream, int indent, const json &expected) {
    size_t len = 0;
    char *text = plinx_stream_json(stream, indent, &len);
    if (!text) return {false, "plinx_stream_json failed (indent " + std::to_string(indent) + ")"};
    std::string got(text, len);
    std::free(text);
    json value;
    try {
        value = json::parse(got);
    } catch (const json::exception &e) {
        return {false, "invalid JSON (indent " + std::to_string(indent) + "): " + e.what() +
                           "\n" + got};
    }
    if (value == expected) return {true, ""};
    return {false, "expected:\n" + expected.dump() + "\ngot:\n" + value.dump()};
}

suite::outcome check_json(const std::string &yaml, const std::string &in_json) {
    json expected;
    std::string problem;
    if (!expected_value(in_json, &expected, &problem)) return {false, problem};
    plinx_error err = {};
    plinx_stream *stream = plinx_parse_stream(yaml.data(), yaml.size(), nullptr, &err);
    if (!stream)
        return {false, "parse failed at " + std::to_string(err.span.line) + ":" +
                           std::to_string(err.span.column) + ": " + err.message};
    suite::outcome compact = compare_layout(stream, 0, expected);
    suite::outcome indented = compact.pass ? compare_layout(stream, 2, expected) : compact;
    plinx_stream_free(stream);
    return indented;
}

suite::outcome check_case(const suite::test_case &c) {
    std::string yaml, in_json;
    if (!suite::read_file(c.dir + "/in.json", &in_json)) return {false, "cannot read in.json"};
    if (!suite::read_file(c.dir + "/in.yaml", &yaml)) return {false, "cannot read in.yaml"};
    return check_json(yaml, in_json);
}

// Only valid cases that say what JSON they stand for.
bool has_json(const suite::test_case &c) {
    std::error_code ec;
    return !c.expects_error && std::filesystem::is_regular_file(c.dir + "/in.json", ec);
}

} // namespace

int main(int argc, char **argv) { return suite::run(argc, argv, "json", check_case, has_json); }

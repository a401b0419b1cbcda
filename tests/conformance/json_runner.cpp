// YAML test suite, JSON mode: for every valid case that has an in.json,
// the JSON written for the parsed stream must read back as the same value
// (one JSON text per document; several documents are compared as the
// array of them). Both the compact and the indented layout are checked.
//
//   json_runner SUITE_DIR KNOWN_FAILURES [--verbose] [--only ID]...
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "plinx.h"
#include "suite.h"

namespace {

using json = nlohmann::json;

struct options {
    std::string suite_dir;
    std::string known_path;
    bool verbose = false;
    std::set<std::string> only;
};

bool parse_args(int argc, char **argv, options *o) {
    std::vector<std::string> positional;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--verbose") == 0)
            o->verbose = true;
        else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc)
            o->only.insert(argv[++i]);
        else
            positional.push_back(argv[i]);
    }
    if (positional.size() != 2) return false;
    o->suite_dir = positional[0];
    o->known_path = positional[1];
    return true;
}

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

void print_ids(const char *title, const std::vector<std::string> &ids) {
    if (ids.empty()) return;
    std::printf("%s (%zu):", title, ids.size());
    for (const std::string &id : ids) std::printf(" %s", id.c_str());
    std::printf("\n");
}

int run(const options &o) {
    std::error_code ec;
    if (!std::filesystem::is_directory(o.suite_dir, ec)) {
        std::printf("json: skipped, YAML test suite not found at %s\n", o.suite_dir.c_str());
        return suite::skip_code;
    }
    std::map<std::string, std::string> known;
    if (!suite::read_known_failures(o.known_path, &known)) {
        std::printf("json: cannot read the known-failures list %s\n", o.known_path.c_str());
        return 1;
    }
    int pass = 0, total = 0;
    std::vector<std::string> failing, unexpected, fixed;
    std::set<std::string> seen;
    for (const suite::test_case &c : suite::find_cases(o.suite_dir)) {
        if (c.expects_error || (!o.only.empty() && !o.only.count(c.id))) continue;
        std::string yaml, in_json;
        if (!suite::read_file(c.dir + "/in.json", &in_json)) continue;
        seen.insert(c.id);
        total++;
        suite::outcome r = suite::read_file(c.dir + "/in.yaml", &yaml)
                               ? check_json(yaml, in_json)
                               : suite::outcome{false, "cannot read in.yaml"};
        bool listed = known.count(c.id) != 0;
        if (r.pass) {
            pass++;
            if (listed) fixed.push_back(c.id);
            continue;
        }
        failing.push_back(c.id);
        if (!listed) unexpected.push_back(c.id);
        if (o.verbose) std::printf("---- %s\n%s\n", c.id.c_str(), r.detail.c_str());
    }
    std::printf("json %d/%d\n", pass, total);
    print_ids("failing", failing);
    print_ids("NEW FAILURES, not on the known-failures list", unexpected);
    print_ids("NOW PASSING, remove from the known-failures list", fixed);
    if (o.only.empty()) {
        std::vector<std::string> stale;
        for (const auto &k : known)
            if (!seen.count(k.first)) stale.push_back(k.first);
        print_ids("warning: listed ids not among the JSON cases", stale);
    }
    return unexpected.empty() && fixed.empty() ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
    options o;
    if (!parse_args(argc, argv, &o)) {
        std::fprintf(stderr, "usage: %s SUITE_DIR KNOWN_FAILURES [--verbose] [--only ID]...\n",
                     argv[0]);
        return 2;
    }
    return run(o);
}

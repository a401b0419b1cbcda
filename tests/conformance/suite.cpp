// Finding suite cases, known failures and the summary shared by runners.
#include "suite.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace suite {

// An empty file gives an empty string and true. Only a failed open, or a bad input stream after
// reading, gives false, and in the second case out has already been overwritten.
bool read_file(const std::string &path, std::string *out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    *out = ss.str();
    return !in.bad();
}

namespace {

// A folder without a regular in.yaml is skipped silently. Any entry named "error", file or folder,
// marks the case as expecting an error. Filesystem errors in ec count as absent.
void add_case_if_present(const fs::path &dir, const std::string &id, std::vector<test_case> *out) {
    std::error_code ec;
    if (!fs::is_regular_file(dir / "in.yaml", ec)) return;
    out->push_back(test_case{id, dir.string(), fs::exists(dir / "error", ec)});
}

// Strips spaces, tabs, CR and LF at both ends, so "  229Q  x\r" becomes "229Q  x". An all-blank
// line becomes "".
std::string trim(const std::string &s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

struct options {
    std::string suite_dir;
    std::string known_path;
    bool verbose = false;
    std::set<std::string> only;
};

// Flags may appear anywhere and --only may repeat. A trailing "--only" with no id falls through as
// a positional, so the count check rejects it.
bool parse_args(int argc, char **argv, options *o) {
    std::vector<std::string> positional;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--verbose") == 0) {
            o->verbose = true;
        } else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
            o->only.insert(argv[++i]);
        } else {
            positional.push_back(argv[i]);
        }
    }
    if (positional.size() != 2) return false;
    o->suite_dir = positional[0];
    o->known_path = positional[1];
    return true;
}

// An empty list prints nothing, not even its title, so the summary shows only headings that have
// ids.
void print_ids(const char *title, const std::vector<std::string> &ids) {
    if (ids.empty()) return;
    std::printf("%s (%zu):", title, ids.size());
    for (const std::string &id : ids) std::printf(" %s", id.c_str());
    std::printf("\n");
}

} // namespace

// Looks exactly two levels deep: each top folder with in.yaml is a case, and each subfolder with
// one is a variant with id "parent/sub". Sorting by id puts "4MUZ" before "4MUZ/00".
std::vector<test_case> find_cases(const std::string &root) {
    std::vector<test_case> cases;
    std::error_code ec;
    for (const fs::directory_entry &e : fs::directory_iterator(root, ec)) {
        if (!e.is_directory(ec)) continue;
        std::string id = e.path().filename().string();
        add_case_if_present(e.path(), id, &cases);
        for (const fs::directory_entry &v : fs::directory_iterator(e.path(), ec))
            if (v.is_directory(ec))
                add_case_if_present(v.path(), id + "/" + v.path().filename().string(), &cases);
    }
    std::sort(cases.begin(), cases.end(),
              [](const test_case &a, const test_case &b) { return a.id < b.id; });
    return cases;
}

// The id ends at the first space or tab, and the trimmed rest is its reason. A repeated id keeps
// the last reason. Entries already in out are kept.
bool read_known_failures(const std::string &path, std::map<std::string, std::string> *out) {
    std::string text;
    if (!read_file(path, &text)) return false;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        line = trim(line);
        if (line.empty() || line[0] == '#') continue;
        size_t space = line.find_first_of(" \t");
        std::string id = line.substr(0, space);
        (*out)[id] = space == std::string::npos ? "" : trim(line.substr(space));
    }
    return true;
}

int run(int argc, char **argv, const char *mode, const check_fn &check,
        const filter_fn &applies) {
    options o;
    if (!parse_args(argc, argv, &o)) {
        std::fprintf(stderr, "usage: %s SUITE_DIR KNOWN_FAILURES [--verbose] [--only ID]...\n",
                     argv[0]);
        return 2;
    }
    std::error_code ec;
    // The suite check comes before reading the list, so a missing suite skips even when the list
    // is missing too.
    if (!fs::is_directory(o.suite_dir, ec)) {
        std::printf("%s: skipped, YAML test suite not found at %s\n", mode, o.suite_dir.c_str());
        return skip_code;
    }
    std::map<std::string, std::string> known;
    if (!read_known_failures(o.known_path, &known)) {
        std::printf("%s: cannot read the known-failures list %s\n", mode, o.known_path.c_str());
        return 1;
    }

    int valid_pass = 0, valid_total = 0, error_pass = 0, error_total = 0;
    std::vector<std::string> failing, unexpected, fixed;
    std::set<std::string> seen;
    for (const test_case &c : find_cases(o.suite_dir)) {
        if (!o.only.empty() && !o.only.count(c.id)) continue;
        if (applies && !applies(c)) continue;
        // seen holds only cases that pass --only and the filter, so known ids of filtered-out
        // cases end up stale.
        seen.insert(c.id);
        outcome r = check(c);
        (c.expects_error ? error_total : valid_total)++;
        if (r.pass) (c.expects_error ? error_pass : valid_pass)++;
        // Every failure goes on failing. Unlisted failures are also unexpected, and listed cases
        // that now pass are fixed. Both of these make the exit status 1.
        bool listed = known.count(c.id) != 0;
        if (!r.pass) {
            failing.push_back(c.id);
            if (!listed) unexpected.push_back(c.id);
            if (o.verbose && !r.detail.empty())
                std::printf("---- %s%s\n%s\n", c.id.c_str(), c.expects_error ? " (error)" : "",
                            r.detail.c_str());
        } else if (listed) {
            fixed.push_back(c.id);
        }
    }

    std::printf("%s: valid %d/%d", mode, valid_pass, valid_total);
    if (error_total > 0) std::printf(", error %d/%d", error_pass, error_total);
    std::printf("\n");
    print_ids("failing", failing);
    print_ids("NEW FAILURES, not on the known-failures list", unexpected);
    print_ids("NOW PASSING, remove from the known-failures list", fixed);
    // Stale ids are reported only without --only; otherwise nearly every listed id would be
    // unseen.
    if (o.only.empty()) {
        std::vector<std::string> stale;
        for (const auto &k : known)
            if (!seen.count(k.first)) stale.push_back(k.first);
        std::string title = std::string("warning: listed ids not among the ") + mode + " cases";
        print_ids(title.c_str(), stale);
    }
    return unexpected.empty() && fixed.empty() ? 0 : 1;
}

} // namespace suite

// Shared walker for the YAML test suite runners.
//
// Each runner is a small program that supplies one check per test case;
// this file finds the cases, applies the checked-in list of known
// failures, prints the summary and decides the exit status:
//
//   int main(int argc, char **argv) {
//       return suite::run(argc, argv, "events", check_events);
//   }
//
// A runner about some of the cases only (say, those with an in.json)
// passes a filter as well.
//
// Command line of every runner:
//   runner SUITE_DIR KNOWN_FAILURES_FILE [--verbose] [--only ID]...
// A missing suite folder skips the run (exit code suite::skip_code).
#ifndef PLINX_SUITE_H
#define PLINX_SUITE_H

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace suite {

// CTest reports a test that exits with this code as skipped.
constexpr int skip_code = 77;

struct test_case {
    std::string id;  // "229Q", or "4MUZ/00" for a variant
    std::string dir; // folder holding in.yaml
    bool expects_error; // the folder has an "error" file
};

// What one check found. detail explains a failure (shown with --verbose).
struct outcome {
    bool pass;
    std::string detail;
};

// Reads a whole file as bytes; false when it cannot be read.
bool read_file(const std::string &path, std::string *out);

// Every folder under root that holds an in.yaml, sorted by id.
std::vector<test_case> find_cases(const std::string &root);

// "ID reason..." per line; blank lines and lines starting with '#' are
// ignored. Returns false when the file cannot be read.
bool read_known_failures(const std::string &path, std::map<std::string, std::string> *out);

using check_fn = std::function<outcome(const test_case &)>;
// Which cases a runner is about; the others are neither checked nor
// counted, and ids of theirs on the known-failures list are reported as
// stale.
using filter_fn = std::function<bool(const test_case &)>;

// Runs check over every case that `applies` accepts (every case when it
// is empty) and reports. Exit status: 0 when every failure is a known one
// and every known failure still fails; 1 otherwise; skip_code when the
// suite folder is absent.
int run(int argc, char **argv, const char *mode, const check_fn &check,
        const filter_fn &applies = nullptr);

} // namespace suite

#endif

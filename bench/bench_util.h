// Pieces shared by the native benchmarks: loading an input file, reading
// the process's resident memory, a monotonic clock, and the parse calls of
// plinx and of the peers that every benchmark measures the same way.
#ifndef PLINX_BENCH_UTIL_H
#define PLINX_BENCH_UTIL_H

#include "plinx.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace bench {

// A whole file in memory, with one spare NUL byte after it for readers
// that like one.
struct Input {
    std::string path;
    char *data = nullptr;
    size_t size = 0;
    Input() = default;
    Input(const Input &) = delete;
    Input &operator=(const Input &) = delete;
    ~Input();
};

bool load_file(const std::string &path, Input &in, std::string &err);

// A field of /proc/self/status in kB ("VmRSS", "VmHWM"); -1 if unreadable.
long status_kb(const char *field);

// Lowers the resident-set high-water mark to the current resident size, so
// that a peak read later is this process's own from here on.
void reset_peak_rss();

double now_seconds();

// Median of a non-empty list (sorts it).
double median(std::vector<double> &values);

// Reads a file descriptor to its end.
std::string read_all(int fd);

std::string base_name(const std::string &path);

// What a forked child wrote to its pipe, and how it ended.
struct ChildResult {
    bool started = false; // false: no pipe or no fork (see error)
    std::string error;
    std::string output;
    int status = 0; // as from waitpid
};

// Forks; the child runs `body` with the write end of a pipe and exits with
// its result. The parent reads the pipe to its end and waits.
ChildResult run_forked(const std::function<int(int fd)> &body);

// "plinx error CODE at LINE:COLUMN: MESSAGE"
std::string plinx_error_text(const plinx_error &e);

// Text to complete documents, each freed again; *docs is how many were
// read. On failure false with the reason in err.
bool plinx_load(const char *data, size_t size, size_t *docs, std::string &err);
// libyaml's yaml_parser_load of every document.
bool libyaml_load(const char *data, size_t size, size_t *docs, std::string &err);
// yaml-cpp's YAML::LoadAll, given a std::string made before timing.
bool yamlcpp_load(const std::string &text, size_t *docs, std::string &err);

} // namespace bench

#endif

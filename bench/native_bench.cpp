// Native benchmark of the plinx reader and writers against libyaml and
// yaml-cpp on the same files.
//
//   plinx_bench [options] FILE...
//
// Every (task, implementation, file) combination runs in a child process of
// its own, so that its peak resident memory is its own and a crash or a
// hang of one library cannot take the others down. The child loads the
// file, notes its resident size, runs the task repeatedly and reports the
// median time and how far its resident size rose above that baseline.
//
// Tasks:
//   parse   text to complete documents: plinx_parse_stream, libyaml's
//           yaml_parser_load of every document, yaml-cpp's YAML::LoadAll
//   events  plinx_stream_events of the parsed stream (writer time only)
//   json    plinx_stream_json of the parsed stream (writer time only)
//   emit    plinx_stream_emit of the parsed stream (writer time only)
//   dump    plinx_stream_dump of the parsed stream (writer time only)
// For the writers the stream is parsed once before timing; their peak
// memory includes that stream.

#include "bench_util.h"
#include "plinx.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using bench::Input;

// ------------------------------------------------------------- the tasks

// What a task keeps between its preparation and its timed runs.
struct Work {
    const Input *in = nullptr;
    plinx_stream *stream = nullptr; // writers: the stream parsed once
    std::string copy;               // yaml-cpp: its input as a std::string
    size_t out_bytes = 0;           // output size of the last run (writers)
    size_t docs = 0;                // documents read by the last run
};

using PrepareFn = bool (*)(Work &, std::string &);
using RunFn = bool (*)(Work &, std::string &);

struct Task {
    const char *task;
    const char *impl;
    PrepareFn prepare; // may be null
    RunFn run;
};

bool run_plinx_parse(Work &w, std::string &err) {
    return bench::plinx_load(w.in->data, w.in->size, &w.docs, err);
}

bool prepare_stream(Work &w, std::string &err) {
    plinx_error e;
    std::memset(&e, 0, sizeof e);
    w.stream = plinx_parse_stream(w.in->data, w.in->size, nullptr, &e);
    if (!w.stream) {
        err = bench::plinx_error_text(e);
        return false;
    }
    w.docs = w.stream->count;
    return true;
}

// The writers return malloc'd text; a null result means the writer failed.
bool keep_output(Work &w, char *text, size_t len, const char *what, std::string &err) {
    if (!text) {
        err = std::string(what) + " returned null";
        return false;
    }
    w.out_bytes = len;
    std::free(text);
    return true;
}

bool run_plinx_events(Work &w, std::string &err) {
    size_t len = 0;
    char *text = plinx_stream_events(w.stream, 0, &len);
    return keep_output(w, text, len, "plinx_stream_events", err);
}

bool run_plinx_json(Work &w, std::string &err) {
    size_t len = 0;
    char *text = plinx_stream_json(w.stream, 0, &len);
    return keep_output(w, text, len, "plinx_stream_json", err);
}

bool run_plinx_emit(Work &w, std::string &err) {
    size_t len = 0;
    char *text = plinx_stream_emit(w.stream, &len);
    return keep_output(w, text, len, "plinx_stream_emit", err);
}

bool run_plinx_dump(Work &w, std::string &err) {
    size_t len = 0;
    char *text = plinx_stream_dump(w.stream, &len);
    return keep_output(w, text, len, "plinx_stream_dump", err);
}

bool run_libyaml_load(Work &w, std::string &err) {
    return bench::libyaml_load(w.in->data, w.in->size, &w.docs, err);
}

bool prepare_yamlcpp(Work &w, std::string &) {
    w.copy.assign(w.in->data, w.in->size);
    return true;
}

bool run_yamlcpp_loadall(Work &w, std::string &err) {
    return bench::yamlcpp_load(w.copy, &w.docs, err);
}

const Task kTasks[] = {
    {"parse", "plinx_parse_stream", nullptr, run_plinx_parse},
    {"parse", "libyaml yaml_parser_load", nullptr, run_libyaml_load},
    {"parse", "yaml-cpp YAML::LoadAll", prepare_yamlcpp, run_yamlcpp_loadall},
    {"events", "plinx_stream_events", prepare_stream, run_plinx_events},
    {"json", "plinx_stream_json", prepare_stream, run_plinx_json},
    {"emit", "plinx_stream_emit", prepare_stream, run_plinx_emit},
    {"dump", "plinx_stream_dump", prepare_stream, run_plinx_dump},
};

// ------------------------------------------------------------ the child

struct Limits {
    double min_time = 1.0;  // keep repeating until this much time was spent
    int min_runs = 3;       // ... and at least this many timed runs
    double max_time = 30.0; // stop repeating past this (one run always)
    unsigned timeout = 600; // a child still running after this is killed
    bool cold = false;      // time the first run alone, as a fresh process pays it
};

std::string error_line(const std::string &err) {
    std::string text = err;
    std::replace(text.begin(), text.end(), '\n', ' ');
    return "error\t" + text + "\n";
}

// Runs one task on one file and returns its result line:
// "ok <median s> <runs> <peak bytes> <docs> <output bytes>" or "error <text>".
std::string measure(const Task &task, const std::string &path, const Limits &lim) {
    Input in;
    std::string err;
    if (!bench::load_file(path, in, err)) return error_line(err);
    Work w;
    w.in = &in;
    bench::reset_peak_rss();
    long base_kb = bench::status_kb("VmRSS");

    if (task.prepare && !task.prepare(w, err)) return error_line(err);
    std::vector<double> times;
    double spent = 0;
    bool first = true;
    for (;;) {
        double t0 = bench::now_seconds();
        if (!task.run(w, err)) return error_line(err);
        double dt = bench::now_seconds() - t0;
        spent += dt;
        // A short first run only warms caches and the allocator; a long one
        // is worth keeping as a sample. A cold measurement wants just that
        // run: a program that parses one file pays for touching fresh memory.
        if (lim.cold) {
            times.push_back(dt);
            break;
        }
        if (!first || dt > 1.0) times.push_back(dt);
        first = false;
        int runs = static_cast<int>(times.size());
        if (runs >= 1 && spent >= lim.max_time) break;
        if (runs >= lim.min_runs && spent >= lim.min_time) break;
    }
    long peak_kb = bench::status_kb("VmHWM");
    size_t n = times.size();
    double median = bench::median(times);
    long long grown = (peak_kb >= 0 && base_kb >= 0) ? (peak_kb - base_kb) * 1024LL : -1;
    char line[256];
    std::snprintf(line, sizeof line, "ok\t%.9g\t%zu\t%lld\t%zu\t%zu\n", median, n, grown, w.docs, w.out_bytes);
    // The child exits right after; freeing here only keeps leak checkers quiet.
    if (w.stream) plinx_stream_free(w.stream);
    return line;
}

int child_main(const Task &task, const std::string &path, const Limits &lim, int fd) {
    alarm(lim.timeout);
    std::string line = measure(task, path, lim);
    const char *p = line.data();
    size_t left = line.size();
    while (left > 0) {
        ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return 1;
        p += n;
        left -= static_cast<size_t>(n);
    }
    return line.compare(0, 3, "ok\t") == 0 ? 0 : 1;
}

// ----------------------------------------------------------- the parent

struct Result {
    const Task *task;
    std::string path;
    size_t bytes = 0;
    bool ok = false;
    double median = 0;
    int runs = 0;
    long long peak = -1;
    size_t docs = 0;
    size_t out_bytes = 0;
    std::string note;
};

Result run_in_child(const Task &task, const std::string &path, size_t bytes, const Limits &lim) {
    Result r;
    r.task = &task;
    r.path = path;
    r.bytes = bytes;
    bench::ChildResult child =
        bench::run_forked([&](int fd) { return child_main(task, path, lim, fd); });
    if (!child.started) {
        r.note = child.error;
        return r;
    }
    const std::string &line = child.output;
    int status = child.status;
    if (WIFSIGNALED(status)) {
        int sig = WTERMSIG(status);
        r.note = sig == SIGALRM ? "timed out after " + std::to_string(lim.timeout) + " s"
                                : std::string("killed by signal ") + strsignal(sig);
        return r;
    }
    if (line.compare(0, 3, "ok\t") == 0) {
        double median = 0;
        int runs = 0;
        long long peak = -1;
        size_t docs = 0, out_bytes = 0;
        if (std::sscanf(line.c_str() + 3, "%lf %d %lld %zu %zu", &median, &runs, &peak, &docs, &out_bytes) == 5) {
            r.ok = true;
            r.median = median;
            r.runs = runs;
            r.peak = peak;
            r.docs = docs;
            r.out_bytes = out_bytes;
            return r;
        }
    }
    if (line.compare(0, 6, "error\t") == 0) {
        r.note = line.substr(6);
        while (!r.note.empty() && r.note.back() == '\n') r.note.pop_back();
    } else {
        r.note = "child ended without a result (exit status " + std::to_string(WEXITSTATUS(status)) + ")";
    }
    return r;
}

// Tab-separated rows in the layout shared with the R benchmark.
void write_tsv(FILE *f, const std::vector<Result> &results) {
    std::fprintf(f, "suite\ttask\timpl\tinput\tbytes\tmedian_s\truns\tpeak_bytes\talloc_bytes\tnote\n");
    for (const Result &r : results) {
        std::string note = r.note;
        std::replace(note.begin(), note.end(), '\t', ' ');
        if (r.ok)
            std::fprintf(f, "native\t%s\t%s\t%s\t%zu\t%.9g\t%d\t%lld\tNA\t%s\n", r.task->task, r.task->impl,
                         bench::base_name(r.path).c_str(), r.bytes, r.median, r.runs, r.peak, note.c_str());
        else
            std::fprintf(f, "native\t%s\t%s\t%s\t%zu\tNA\tNA\tNA\tNA\t%s\n", r.task->task, r.task->impl,
                         bench::base_name(r.path).c_str(), r.bytes, note.c_str());
    }
}

void print_result(FILE *f, const Result &r) {
    double mb = static_cast<double>(r.bytes) / 1e6;
    if (!r.ok) {
        std::fprintf(f, "%-7s %-26s %-20s %9.3f  %s\n", r.task->task, r.task->impl, bench::base_name(r.path).c_str(), mb,
                     r.note.c_str());
        return;
    }
    double peak_mb = r.peak >= 0 ? static_cast<double>(r.peak) / 1e6 : NAN;
    std::fprintf(f, "%-7s %-26s %-20s %9.3f %11.3f ms %9.1f MB/s %9.1f MB %6.2fx  (%d run%s)\n", r.task->task,
                 r.task->impl, bench::base_name(r.path).c_str(), mb, r.median * 1e3, mb / r.median, peak_mb,
                 r.bytes ? static_cast<double>(r.peak) / static_cast<double>(r.bytes) : NAN, r.runs,
                 r.runs == 1 ? "" : "s");
}

bool selected(const std::vector<std::string> &only, const Task &t) {
    if (only.empty()) return true;
    for (const std::string &o : only)
        if (o == t.task || std::string(t.impl).find(o) != std::string::npos) return true;
    return false;
}

std::vector<std::string> split_commas(const char *s) {
    std::vector<std::string> parts;
    std::string cur;
    for (; *s; ++s) {
        if (*s == ',') {
            if (!cur.empty()) parts.push_back(cur);
            cur.clear();
        } else {
            cur += *s;
        }
    }
    if (!cur.empty()) parts.push_back(cur);
    return parts;
}

int usage() {
    std::fprintf(stderr,
                 "usage: plinx_bench [--only LIST] [--min-time S] [--min-runs N] [--max-time S]\n"
                 "                   [--timeout S] [--cold] [--tsv FILE] FILE...\n"
                 "  --only LIST  comma-separated tasks (parse, events, json, emit, dump) or\n"
                 "               implementations (plinx, libyaml, yaml-cpp)\n"
                 "  --cold       time only the first run of each task, in its fresh process\n");
    return 2;
}

} // namespace

int main(int argc, char **argv) {
    Limits lim;
    std::vector<std::string> only, files;
    const char *tsv = nullptr;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        bool has_value = i + 1 < argc;
        if (a == "--only" && has_value) {
            only = split_commas(argv[++i]);
        } else if (a == "--min-time" && has_value) {
            lim.min_time = std::atof(argv[++i]);
        } else if (a == "--min-runs" && has_value) {
            lim.min_runs = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--max-time" && has_value) {
            lim.max_time = std::atof(argv[++i]);
        } else if (a == "--timeout" && has_value) {
            lim.timeout = static_cast<unsigned>(std::max(1, std::atoi(argv[++i])));
        } else if (a == "--cold") {
            lim.cold = true;
        } else if (a == "--tsv" && has_value) {
            tsv = argv[++i];
        } else if (!a.empty() && a[0] == '-') {
            return usage();
        } else {
            files.push_back(a);
        }
    }
    if (files.empty()) return usage();

    // Every file is looked at before anything runs, so that a typo does not
    // surface only after minutes of measuring.
    std::vector<size_t> sizes;
    for (const std::string &path : files) {
        struct stat st;
        errno = 0;
        if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            std::fprintf(stderr, "plinx_bench: cannot read %s: %s\n", path.c_str(),
                         errno ? std::strerror(errno) : "not a regular file");
            return 1;
        }
        sizes.push_back(static_cast<size_t>(st.st_size));
    }
    std::vector<Result> results;
    for (size_t i = 0; i < files.size(); ++i) {
        for (const Task &t : kTasks) {
            if (!selected(only, t)) continue;
            results.push_back(run_in_child(t, files[i], sizes[i], lim));
            print_result(stderr, results.back());
        }
    }
    if (tsv) {
        FILE *f = std::fopen(tsv, "w");
        if (!f) {
            std::fprintf(stderr, "plinx_bench: cannot write %s\n", tsv);
            return 1;
        }
        write_tsv(f, results);
        std::fclose(f);
    }
    bool all_ok = true;
    for (const Result &r : results) all_ok = all_ok && r.ok;
    return all_ok ? 0 : 1;
}

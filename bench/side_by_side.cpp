// Side-by-side parse benchmark: plinx against rapidyaml, libyaml and
// yaml-cpp on the same files, giving time ratios from one run.
//
//   plinx_side_by_side [--rounds N] [--core N] [--only LIST] [--min-time S]
//                      [--timeout S] [--tsv FILE] FILE...
//
// Every measurement is a fresh process pinned to one core (taskset -c), so
// that each case has its own peak memory and the cases do not share
// caches or an allocator's state. The rounds are interleaved: in every
// round each case runs once on a file before the next round starts (the
// order rotating from round to round), so that a slow spell of a busy
// machine falls on all of them alike. A case reports the median and the
// range of its rounds; a ratio is taken within each round and its median
// and range reported.
//
// Inside its process a case loads the file, parses it once untimed (for a
// reused tree or reader this is the parse that sizes the memory it keeps,
// as in a long-lived program), then times parses until --min-time has
// passed (at least one) and reports their median. Peak is how far the
// resident-set high-water mark rose above its size after loading the file.
//
// The child mode, run by the driver through taskset:
//   plinx_side_by_side --child CASE FILE [--min-time S] [--timeout S]

#include "bench_util.h"
#include "plinx.h"
#ifdef PLINX_BENCH_RAPIDYAML
#include "rapidyaml_peer.h"
#endif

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

// ------------------------------------------------------------- the cases

// What a case keeps between its preparation and its timed parses.
struct Work {
    const bench::Input *in = nullptr;
    std::string copy; // yaml-cpp: its input as a std::string
    plinx_doc_reader *reader = nullptr; // plinx-reader: kept across parses
    size_t count = 0; // documents or nodes read by the last parse
#ifdef PLINX_BENCH_RAPIDYAML
    rapidyaml_peer::reused *ryml = nullptr;
#endif
};

using StepFn = bool (*)(Work &, std::string &);
using FinishFn = void (*)(Work &);

enum class Mode { fresh, reused };

const char *mode_name(Mode m) { return m == Mode::fresh ? "fresh" : "reused"; }

struct Case {
    const char *key;   // its name on the command line
    const char *impl;  // "plinx" or the peer's name
    Mode mode;         // fresh: new documents per parse; reused: memory kept across parses
    const char *label; // what it calls
    StepFn prepare;    // may be null; untimed, before the warm-up parse
    StepFn parse;      // one timed parse
    FinishFn finish;   // may be null
};

bool plinx_fresh(Work &w, std::string &err) {
    return bench::plinx_load(w.in->data, w.in->size, &w.count, err);
}

bool plinx_reader_prepare(Work &w, std::string &err) {
    w.reader = plinx_reader_new();
    if (!w.reader) err = "cannot make a plinx reader";
    return w.reader != nullptr;
}

// A reset and a parse into the reader, the counterpart of rapidyaml's
// clear and parse into its tree.
bool plinx_reader_reused(Work &w, std::string &err) {
    plinx_reader_reset(w.reader);
    plinx_error e;
    std::memset(&e, 0, sizeof e);
    plinx_stream *s = plinx_reader_parse_stream(w.reader, w.in->data, w.in->size, nullptr, &e);
    if (!s) {
        err = bench::plinx_error_text(e);
        return false;
    }
    w.count = s->count;
    return true;
}

void plinx_reader_finish(Work &w) { plinx_reader_free(w.reader); }

bool libyaml_fresh(Work &w, std::string &err) {
    return bench::libyaml_load(w.in->data, w.in->size, &w.count, err);
}

bool yamlcpp_prepare(Work &w, std::string &) {
    w.copy.assign(w.in->data, w.in->size);
    return true;
}

bool yamlcpp_fresh(Work &w, std::string &err) { return bench::yamlcpp_load(w.copy, &w.count, err); }

#ifdef PLINX_BENCH_RAPIDYAML
bool ryml_fresh(Work &w, std::string &err) {
    return rapidyaml_peer::parse_fresh(w.in->data, w.in->size, &w.count, err);
}

bool ryml_prepare(Work &w, std::string &err) {
    w.ryml = rapidyaml_peer::reused_new();
    if (!w.ryml) err = "cannot make a rapidyaml parser";
    return w.ryml != nullptr;
}

bool ryml_reused(Work &w, std::string &err) {
    return rapidyaml_peer::reused_parse(w.ryml, w.in->data, w.in->size, &w.count, err);
}

void ryml_finish(Work &w) { rapidyaml_peer::reused_free(w.ryml); }
#endif

const Case kCases[] = {
    {"plinx", "plinx", Mode::fresh, "plinx_parse_stream", nullptr, plinx_fresh, nullptr},
    {"plinx-reader", "plinx", Mode::reused, "plinx_reader_parse_stream, reused reader",
     plinx_reader_prepare, plinx_reader_reused, plinx_reader_finish},
#ifdef PLINX_BENCH_RAPIDYAML
    {"rapidyaml-fresh", "rapidyaml", Mode::fresh, "rapidyaml parse_in_arena, fresh tree", nullptr,
     ryml_fresh, nullptr},
    {"rapidyaml-reused", "rapidyaml", Mode::reused, "rapidyaml parse_in_arena, reused parser and tree",
     ryml_prepare, ryml_reused, ryml_finish},
#endif
    {"libyaml", "libyaml", Mode::fresh, "libyaml yaml_parser_load", nullptr, libyaml_fresh, nullptr},
    {"yaml-cpp", "yaml-cpp", Mode::fresh, "yaml-cpp YAML::LoadAll", yamlcpp_prepare, yamlcpp_fresh,
     nullptr},
};

const Case *find_case(const std::string &key) {
    for (const Case &c : kCases)
        if (key == c.key) return &c;
    return nullptr;
}

// ------------------------------------------------------------ the child

struct Settings {
    int rounds = 5;
    int core = -1;          // -1: the last core
    double min_time = 0.5;  // timed parses per process go on until this much time
    unsigned timeout = 600; // a child still running after this is killed
};

// "ok <median s> <timed parses> <peak rise bytes> <count>" or "error <text>".
std::string measure(const Case &c, const std::string &path, const Settings &s) {
    bench::Input in;
    std::string err;
    if (!bench::load_file(path, in, err)) return "error\t" + err;
    Work w;
    w.in = &in;
    bench::reset_peak_rss();
    long base_kb = bench::status_kb("VmRSS");
    bool ok = (!c.prepare || c.prepare(w, err)) && c.parse(w, err);
    std::vector<double> times;
    double spent = 0;
    while (ok && (times.empty() || spent < s.min_time)) {
        double t0 = bench::now_seconds();
        ok = c.parse(w, err);
        double dt = bench::now_seconds() - t0;
        times.push_back(dt);
        spent += dt;
    }
    long peak_kb = bench::status_kb("VmHWM");
    if (c.finish) c.finish(w);
    if (!ok) {
        std::replace(err.begin(), err.end(), '\n', ' ');
        return "error\t" + err;
    }
    long long rise = peak_kb >= 0 && base_kb >= 0 ? (peak_kb - base_kb) * 1024LL : -1;
    char line[160];
    std::snprintf(line, sizeof line, "ok\t%.9g\t%zu\t%lld\t%zu", bench::median(times), times.size(), rise,
                  w.count);
    return line;
}

int child_main(const std::string &key, const std::string &path, const Settings &s) {
    const Case *c = find_case(key);
    if (!c) {
        std::printf("error\tno case %s in this build\n", key.c_str());
        return 1;
    }
    alarm(s.timeout);
    std::string line = measure(*c, path, s);
    std::printf("%s\n", line.c_str());
    return line.compare(0, 3, "ok\t") == 0 ? 0 : 1;
}

// ----------------------------------------------------------- the driver

struct Sample {
    bool ok = false;
    double seconds = 0;
    long long peak = -1;
    std::string note;
};

// Runs one case on one file in a fresh process pinned to the core.
Sample run_child(const std::string &self, const Case &c, const std::string &path, const Settings &s) {
    Sample r;
    std::string core = std::to_string(s.core), min_time = std::to_string(s.min_time),
                timeout = std::to_string(s.timeout);
    std::vector<const char *> argv = {"taskset",      "-c",          core.c_str(),   self.c_str(),
                                      "--child",      c.key,         path.c_str(),   "--min-time",
                                      min_time.c_str(), "--timeout", timeout.c_str(), nullptr};
    bench::ChildResult child = bench::run_forked([&](int fd) {
        dup2(fd, STDOUT_FILENO);
        close(fd);
        execvp("taskset", const_cast<char *const *>(argv.data()));
        return 127;
    });
    if (!child.started) {
        r.note = child.error;
        return r;
    }
    std::string line = child.output;
    int status = child.status;
    while (!line.empty() && line.back() == '\n') line.pop_back();
    if (WIFSIGNALED(status)) {
        int sig = WTERMSIG(status);
        r.note = sig == SIGALRM ? "timed out after " + timeout + " s" : std::string("killed by signal ") + strsignal(sig);
        return r;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127 && line.empty()) {
        r.note = "could not run taskset (util-linux) on " + self;
        return r;
    }
    double seconds = 0;
    size_t runs = 0, count = 0;
    long long peak = -1;
    if (line.compare(0, 3, "ok\t") == 0 &&
        std::sscanf(line.c_str() + 3, "%lf %zu %lld %zu", &seconds, &runs, &peak, &count) == 4) {
        r.ok = true;
        r.seconds = seconds;
        r.peak = peak;
        return r;
    }
    r.note = line.compare(0, 6, "error\t") == 0 ? line.substr(6) : "no result: " + line;
    return r;
}

// All rounds of one case on one file.
struct Series {
    const Case *c;
    std::vector<Sample> rounds;

    std::vector<double> times() const {
        std::vector<double> t;
        for (const Sample &s : rounds)
            if (s.ok) t.push_back(s.seconds);
        return t;
    }
    long long peak() const {
        long long p = -1;
        for (const Sample &s : rounds)
            if (s.ok) p = std::max(p, s.peak);
        return p;
    }
    std::string failure() const {
        for (const Sample &s : rounds)
            if (!s.ok) return s.note;
        return "";
    }
};

struct FileResult {
    std::string path;
    size_t bytes = 0;
    std::vector<Series> series; // in the order of the cases
};

// Median and range of a non-empty list.
struct Spread {
    double median, lo, hi;
};

Spread spread(std::vector<double> v) {
    double lo = *std::min_element(v.begin(), v.end()), hi = *std::max_element(v.begin(), v.end());
    return {bench::median(v), lo, hi};
}

std::string format_time(double s) {
    char buf[32];
    if (s < 1e-3)
        std::snprintf(buf, sizeof buf, "%.1f µs", s * 1e6);
    else if (s < 1)
        std::snprintf(buf, sizeof buf, "%.2f ms", s * 1e3);
    else
        std::snprintf(buf, sizeof buf, "%.2f s", s);
    return buf;
}

std::string format_ratio(double r) {
    char buf[32];
    std::snprintf(buf, sizeof buf, r < 0.1 ? "%.3f" : "%.2f", r);
    return buf;
}

std::string size_text(size_t bytes) {
    char buf[32];
    if (bytes < 1000000)
        std::snprintf(buf, sizeof buf, "%.1f KB", static_cast<double>(bytes) / 1e3);
    else
        std::snprintf(buf, sizeof buf, "%.1f MB", static_cast<double>(bytes) / 1e6);
    return buf;
}

void print_times(const std::vector<FileResult> &files) {
    std::printf("| file | case | mode | median | range over rounds | MB/s | peak rise MB | peak / input |\n"
                "|---|---|---|---|---|---|---|---|\n");
    for (const FileResult &f : files) {
        for (const Series &s : f.series) {
            std::vector<double> t = s.times();
            std::printf("| %s | %s | %s | ", bench::base_name(f.path).c_str(), s.c->label, mode_name(s.c->mode));
            if (t.empty()) {
                std::printf("failed: %s | | | | |\n", s.failure().c_str());
                continue;
            }
            Spread x = spread(t);
            double mb = static_cast<double>(f.bytes) / 1e6;
            long long peak = s.peak();
            std::printf("%s | %s – %s | %.1f | %.1f | %.1f |", format_time(x.median).c_str(),
                        format_time(x.lo).c_str(), format_time(x.hi).c_str(), mb / x.median,
                        static_cast<double>(peak) / 1e6,
                        static_cast<double>(peak) / static_cast<double>(f.bytes));
            if (t.size() < s.rounds.size())
                std::printf(" %zu of %zu rounds failed: %s", s.rounds.size() - t.size(), s.rounds.size(),
                            s.failure().c_str());
            std::printf("\n");
        }
    }
}

// The plinx case a peer is compared with: the one of the same mode, else
// plinx's fresh parse (until plinx has a reused reader).
const Series *plinx_counterpart(const FileResult &f, Mode mode) {
    const Series *fresh = nullptr;
    for (const Series &s : f.series) {
        if (std::strcmp(s.c->impl, "plinx") != 0) continue;
        if (s.c->mode == mode) return &s;
        if (s.c->mode == Mode::fresh) fresh = &s;
    }
    return fresh;
}

void print_ratios(const std::vector<FileResult> &files) {
    std::printf("| file | mode | plinx | peer | plinx time / peer time | range over rounds |\n"
                "|---|---|---|---|---|---|\n");
    for (const FileResult &f : files) {
        for (const Series &peer : f.series) {
            if (std::strcmp(peer.c->impl, "plinx") == 0) continue;
            const Series *ours = plinx_counterpart(f, peer.c->mode);
            if (!ours) continue;
            // Paired within each round, so both saw the same spell of the machine.
            std::vector<double> ratios;
            for (size_t r = 0; r < peer.rounds.size() && r < ours->rounds.size(); r++)
                if (peer.rounds[r].ok && ours->rounds[r].ok)
                    ratios.push_back(ours->rounds[r].seconds / peer.rounds[r].seconds);
            std::printf("| %s | %s | %s%s | %s | ", bench::base_name(f.path).c_str(), mode_name(peer.c->mode),
                        ours->c->label, ours->c->mode == peer.c->mode ? "" : " (fresh: no reused plinx case yet)",
                        peer.c->label);
            if (ratios.empty()) {
                std::printf("– | no paired rounds |\n");
                continue;
            }
            Spread x = spread(ratios);
            std::printf("%s | %s – %s |\n", format_ratio(x.median).c_str(), format_ratio(x.lo).c_str(),
                        format_ratio(x.hi).c_str());
        }
    }
}

void print_memory(const std::vector<FileResult> &files) {
    std::printf("| case |");
    for (const FileResult &f : files)
        std::printf(" %s (%s) |", bench::base_name(f.path).c_str(), size_text(f.bytes).c_str());
    std::printf("\n|---|");
    for (size_t i = 0; i < files.size(); i++) std::printf("---|");
    std::printf("\n");
    for (size_t k = 0; k < files.front().series.size(); k++) {
        std::printf("| %s |", files.front().series[k].c->label);
        for (const FileResult &f : files) {
            long long peak = f.series[k].peak();
            if (peak < 0)
                std::printf(" – |");
            else
                std::printf(" %.1f× |", static_cast<double>(peak) / static_cast<double>(f.bytes));
        }
        std::printf("\n");
    }
}

void write_tsv(const char *path, const std::vector<FileResult> &files) {
    FILE *out = std::fopen(path, "w");
    if (!out) {
        std::fprintf(stderr, "plinx_side_by_side: cannot write %s\n", path);
        return;
    }
    std::fprintf(out, "input\tbytes\tcase\timpl\tmode\tround\tseconds\tpeak_bytes\tnote\n");
    for (const FileResult &f : files)
        for (const Series &s : f.series)
            for (size_t r = 0; r < s.rounds.size(); r++) {
                const Sample &x = s.rounds[r];
                std::fprintf(out, "%s\t%zu\t%s\t%s\t%s\t%zu\t", bench::base_name(f.path).c_str(), f.bytes, s.c->key,
                             s.c->impl, mode_name(s.c->mode), r + 1);
                if (x.ok)
                    std::fprintf(out, "%.9g\t%lld\t\n", x.seconds, x.peak);
                else
                    std::fprintf(out, "NA\tNA\t%s\n", x.note.c_str());
            }
    std::fclose(out);
}

std::string load_average() {
    FILE *f = std::fopen("/proc/loadavg", "r");
    char buf[64] = "unknown";
    if (f) {
        double a = 0, b = 0, c = 0;
        if (std::fscanf(f, "%lf %lf %lf", &a, &b, &c) == 3) std::snprintf(buf, sizeof buf, "%.2f %.2f %.2f", a, b, c);
        std::fclose(f);
    }
    return buf;
}

std::vector<std::string> split_commas(const std::string &s) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= s.size()) {
        size_t comma = s.find(',', start);
        if (comma == std::string::npos) comma = s.size();
        if (comma > start) parts.push_back(s.substr(start, comma - start));
        start = comma + 1;
    }
    return parts;
}

int usage() {
    std::fprintf(stderr, "usage: plinx_side_by_side [--rounds N] [--core N] [--only LIST] [--min-time S]\n"
                         "                          [--timeout S] [--tsv FILE] FILE...\n"
                         "  --only LIST  comma-separated cases of:");
    for (const Case &c : kCases) std::fprintf(stderr, " %s", c.key);
    std::fprintf(stderr, "\n");
    return 2;
}

int driver_main(const std::vector<std::string> &paths, const std::vector<const Case *> &cases, Settings s,
                const char *tsv) {
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) {
        std::fprintf(stderr, "plinx_side_by_side: cannot find its own executable\n");
        return 1;
    }
    self[n] = '\0';
    if (s.core < 0) s.core = static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN)) - 1;

    std::string load_start = load_average();
    std::vector<FileResult> files;
    bool all_ok = true;
    for (const std::string &path : paths) {
        struct stat st;
        if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            std::fprintf(stderr, "plinx_side_by_side: cannot read %s\n", path.c_str());
            return 1;
        }
        FileResult f;
        f.path = path;
        f.bytes = static_cast<size_t>(st.st_size);
        for (const Case *c : cases) f.series.push_back(Series{c, {}});
        files.push_back(f);
    }
    for (FileResult &f : files) {
        for (int round = 0; round < s.rounds; round++) {
            std::fprintf(stderr, "%s, round %d/%d:", bench::base_name(f.path).c_str(), round + 1, s.rounds);
            // The order rotates so that no case always follows the same one.
            size_t k = f.series.size();
            for (size_t i = 0; i < k; i++) {
                Series &series = f.series[(i + static_cast<size_t>(round)) % k];
                Sample x = run_child(self, *series.c, f.path, s);
                if (x.ok)
                    std::fprintf(stderr, " %s %s", series.c->key, format_time(x.seconds).c_str());
                else
                    std::fprintf(stderr, " %s FAILED (%s)", series.c->key, x.note.c_str());
                all_ok = all_ok && x.ok;
                series.rounds.push_back(x);
            }
            std::fprintf(stderr, "\n");
        }
    }
    if (tsv) write_tsv(tsv, files);

    std::printf("Side by side: %d interleaved rounds, each case a fresh process on core %d, "
                "timed parses for at least %g s a process after one untimed parse.\n"
                "Load average %s at the start, %s at the end.\n\n",
                s.rounds, s.core, s.min_time, load_start.c_str(), load_average().c_str());
    std::printf("Time (median over rounds):\n\n");
    print_times(files);
    std::printf("\nplinx time / peer time (below 1: plinx is faster; median of the per-round ratios):\n\n");
    print_ratios(files);
    std::printf("\nPeak resident-set rise over the input size:\n\n");
    print_memory(files);
    return all_ok ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
    Settings s;
    std::vector<std::string> files, only;
    std::string child_case;
    const char *tsv = nullptr;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        bool has_value = i + 1 < argc;
        if (a == "--child" && has_value)
            child_case = argv[++i];
        else if (a == "--rounds" && has_value)
            s.rounds = std::max(1, std::atoi(argv[++i]));
        else if (a == "--core" && has_value)
            s.core = std::max(0, std::atoi(argv[++i]));
        else if (a == "--only" && has_value)
            only = split_commas(argv[++i]);
        else if (a == "--min-time" && has_value)
            s.min_time = std::atof(argv[++i]);
        else if (a == "--timeout" && has_value)
            s.timeout = static_cast<unsigned>(std::max(1, std::atoi(argv[++i])));
        else if (a == "--tsv" && has_value)
            tsv = argv[++i];
        else if (!a.empty() && a[0] == '-')
            return usage();
        else
            files.push_back(a);
    }
    if (!child_case.empty()) {
        if (files.size() != 1) return usage();
        return child_main(child_case, files[0], s);
    }
    if (files.empty()) return usage();
    std::vector<const Case *> cases;
    for (const Case &c : kCases)
        if (only.empty() || std::find(only.begin(), only.end(), c.key) != only.end()) cases.push_back(&c);
    for (const std::string &o : only)
        if (!find_case(o)) {
            std::fprintf(stderr, "plinx_side_by_side: no case %s in this build\n", o.c_str());
            return usage();
        }
    if (cases.empty()) return usage();
    return driver_main(files, cases, s, tsv);
}

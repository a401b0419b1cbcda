/*
 * Helpers shared by the benchmark programs. load_file reads a whole file into a malloc'd buffer
 * that Input owns, and status_kb samples fields of /proc/self/status. A VmHWM read after
 * reset_peak_rss covers only memory touched since the reset. run_forked runs a callback in a child
 * process and collects what it writes to a pipe. Each load function counts documents with one
 * library and keeps the same contract: true with *docs set, or false with a message in err.
 */
#include "bench_util.h"

#include <yaml-cpp/yaml.h>
#include <yaml.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bench {

// free accepts the null pointer that a never-loaded Input holds, and a buffer left by a failed
// load_file is released here.
Input::~Input() { std::free(data); }

bool load_file(const std::string &path, Input &in, std::string &err) {
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) {
        err = "cannot open: " + std::string(std::strerror(errno));
        return false;
    }
    struct stat st;
    if (fstat(fileno(f), &st) != 0) {
        std::fclose(f);
        err = "cannot stat";
        return false;
    }
    in.path = path;
    in.size = static_cast<size_t>(st.st_size);
    // The spare byte receives the NUL written after a full read, so an empty file still gets a
    // one-byte buffer.
    in.data = static_cast<char *>(std::malloc(in.size + 1));
    if (!in.data) {
        std::fclose(f);
        err = "out of memory";
        return false;
    }
    // Fewer bytes than fstat reported, for example because the file shrank in between, counts as
    // failure.
    size_t got = std::fread(in.data, 1, in.size, f);
    std::fclose(f);
    if (got != in.size) {
        err = "short read";
        return false;
    }
    in.data[in.size] = '\0';
    return true;
}

// The colon check keeps a field from matching a longer name that begins with it. atol skips the
// blanks after the colon and stops at the " kB" suffix.
long status_kb(const char *field) {
    FILE *f = std::fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    long kb = -1;
    size_t n = std::strlen(field);
    while (std::fgets(line, sizeof line, f)) {
        if (!std::strncmp(line, field, n) && line[n] == ':') {
            kb = std::atol(line + n + 1);
            break;
        }
    }
    std::fclose(f);
    return kb;
}

// Writing 5 to clear_refs resets the high-water mark (a forked child
// starts with its parent's).
void reset_peak_rss() {
    // If the file cannot be opened, the high-water mark simply keeps its old value.
    int fd = open("/proc/self/clear_refs", O_WRONLY);
    if (fd < 0) return;
    ssize_t ignored = write(fd, "5", 1);
    (void)ignored;
    close(fd);
}

double now_seconds() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double median(std::vector<double> &values) {
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    // Sorting reorders the caller's vector. For n = 4 the result is the mean of elements 1 and 2;
    // for n = 3 it is element 1.
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string read_all(int fd) {
    std::string s;
    char buf[4096];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        // A read cut short by a signal is retried; end of file or any other error returns what was
        // read so far.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        s.append(buf, static_cast<size_t>(n));
    }
    return s;
}

std::string base_name(const std::string &path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string plinx_error_text(const plinx_error &e) {
    char buf[256];
    std::snprintf(buf, sizeof buf, "plinx error %u at %u:%u: %s", e.code, e.span.line, e.span.column,
                  e.message);
    return buf;
}

ChildResult run_forked(const std::function<int(int fd)> &body) {
    ChildResult r;
    int fds[2];
    if (pipe(fds) != 0) {
        r.error = "pipe failed";
        return r;
    }
    // Flushing every stdio stream before fork keeps buffered output from being written twice, once
    // by each process.
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        r.error = "fork failed";
        return r;
    }
    if (pid == 0) {
        close(fds[0]);
        // _exit runs no atexit handlers and flushes no stdio buffers in the child.
        _exit(body(fds[1]));
    }
    // The parent closes its write end so that read_all sees end of file once the child exits.
    // Reading before waitpid keeps a child that fills the pipe from blocking forever.
    close(fds[1]);
    r.started = true;
    r.output = read_all(fds[0]);
    close(fds[0]);
    while (waitpid(pid, &r.status, 0) < 0 && errno == EINTR) {
    }
    return r;
}

bool plinx_load(const char *data, size_t size, size_t *docs, std::string &err) {
    plinx_error e;
    // Zeroing gives the error fields defined values even if the parser fills only some of them.
    std::memset(&e, 0, sizeof e);
    plinx_stream *s = plinx_parse_stream(data, size, nullptr, &e);
    if (!s) {
        err = plinx_error_text(e);
        return false;
    }
    *docs = s->count;
    plinx_stream_free(s);
    return true;
}

bool libyaml_load(const char *data, size_t size, size_t *docs, std::string &err) {
    yaml_parser_t parser;
    if (!yaml_parser_initialize(&parser)) {
        err = "yaml_parser_initialize failed";
        return false;
    }
    yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char *>(data), size);
    size_t count = 0;
    bool ok = true;
    for (;;) {
        yaml_document_t doc;
        // At the end of the stream yaml_parser_load succeeds with a document that has no root
        // node. That document ends the loop and is not counted. libyaml marks are zero-based,
        // hence the + 1 in the message.
        if (!yaml_parser_load(&parser, &doc)) {
            char buf[256];
            std::snprintf(buf, sizeof buf, "libyaml error at %lu:%lu: %s",
                          static_cast<unsigned long>(parser.problem_mark.line + 1),
                          static_cast<unsigned long>(parser.problem_mark.column + 1),
                          parser.problem ? parser.problem : "unknown");
            err = buf;
            ok = false;
            break;
        }
        bool end = yaml_document_get_root_node(&doc) == nullptr;
        yaml_document_delete(&doc);
        if (end) break;
        ++count;
    }
    // The parser is deleted on both paths, and after an error *docs still holds the documents
    // loaded before it.
    yaml_parser_delete(&parser);
    *docs = count;
    return ok;
}

bool yamlcpp_load(const std::string &text, size_t *docs, std::string &err) {
    try {
        // yaml-cpp reports parse errors by throwing exceptions derived from std::exception.
        std::vector<YAML::Node> all = YAML::LoadAll(text);
        *docs = all.size();
        return true;
    } catch (const std::exception &ex) {
        err = std::string("yaml-cpp error: ") + ex.what();
        return false;
    }
}

} // namespace bench

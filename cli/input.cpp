// Reading one input whole: regular files are mapped, everything else
// (pipes, terminals, devices) is read in growing blocks. Either way the
// text is read once and handed to the parser as it lies in memory.
#include "cli.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plinx_cli {

const char *const kStdinName = "<stdin>";

namespace {

// Spans of the library are 32 bits wide: one input holds at most this.
constexpr uint64_t kMaxText = 4294967295u;
// A byte order mark is skipped before the text is measured.
constexpr size_t kBomLen = 3;
constexpr uint64_t kMaxInput = kMaxText + kBomLen;

// size 0: not known (a stream read until it passed the limit).
std::string too_large(uint64_t size) {
    std::string what = size ? std::to_string(size) + " bytes, more" : "more";
    return "input is " + what + " than the 4294967295 bytes (4 GiB) plinx reads from one input";
}

std::string errno_text(const char *what, int err) { return std::string(what) + ": " + std::strerror(err); }

// Reads everything that fd gives, stopping (with a failure) as soon as it
// is more than the library can take.
bool read_stream(int fd, Input &in, Failure &failure) {
    size_t cap = 0, len = 0;
    char *buf = nullptr;
    for (;;) {
        if (len == cap) {
            // One byte past the largest input is enough to know it is too large.
            if (cap > kMaxInput) {
                std::free(buf);
                failure.message = too_large(0);
                return false;
            }
            size_t next = cap ? std::min<size_t>(cap * 2, kMaxInput + 1) : 64 * 1024;
            char *grown = static_cast<char *>(std::realloc(buf, next));
            if (!grown) {
                std::free(buf);
                failure.message = "out of memory while reading the input";
                return false;
            }
            buf = grown;
            cap = next;
        }
        ssize_t n = read(fd, buf + len, cap - len);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int err = errno;
            std::free(buf);
            failure.message = err == EISDIR ? "is a directory" : errno_text("cannot read", err);
            return false;
        }
        if (n == 0) break;
        len += static_cast<size_t>(n);
    }
    in.heap = buf;
    in.data = buf ? buf : "";
    in.size = len;
    return true;
}

// Maps a regular file of `size` bytes (not 0) from its start; false when
// it cannot be mapped (some file systems cannot), and then it is read.
bool map_file(int fd, size_t size, Input &in) {
    void *p = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (p == MAP_FAILED) return false;
    in.map = p;
    in.map_len = size;
    in.data = static_cast<const char *>(p);
    in.size = size;
    return true;
}

bool read_fd(int fd, bool at_start, Input &in, Failure &failure) {
    struct stat st;
    if (fstat(fd, &st) != 0) {
        failure.message = errno_text("cannot read", errno);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        failure.message = "is a directory";
        return false;
    }
    // A regular file that says it is empty may still give bytes (as files
    // under /proc do): it is read, which costs nothing when it is empty.
    if (S_ISREG(st.st_mode) && at_start && st.st_size > 0) {
        if (static_cast<uint64_t>(st.st_size) > kMaxInput) {
            failure.message = too_large(static_cast<uint64_t>(st.st_size));
            return false;
        }
        if (map_file(fd, static_cast<size_t>(st.st_size), in)) return true;
    }
    return read_stream(fd, in, failure);
}

// Where a byte offset lies, as the reader counts lines (line feeds) and
// columns (bytes, 1-based).
void position_at(const char *text, size_t offset, Failure &failure) {
    uint32_t line = 1;
    size_t line_start = 0;
    for (const char *p = text, *end = text + offset;;) {
        const char *lf = static_cast<const char *>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        if (!lf) break;
        ++line;
        line_start = static_cast<size_t>(lf - text) + 1;
        p = lf + 1;
    }
    failure.line = line;
    failure.column = static_cast<uint32_t>(offset - line_start + 1);
}

// The byte order mark is not part of the text; what remains must fit the
// library's 32-bit spans and hold no NUL byte, at which the reader would
// stop as if the text ended there.
bool check_text(Input &in, Failure &failure) {
    if (in.size >= kBomLen && std::memcmp(in.data, "\xEF\xBB\xBF", kBomLen) == 0) {
        in.data += kBomLen;
        in.size -= kBomLen;
    }
    if (in.size > kMaxText) {
        failure.message = too_large(in.size);
        return false;
    }
    const char *nul = static_cast<const char *>(std::memchr(in.data, '\0', in.size));
    if (nul) {
        position_at(in.data, static_cast<size_t>(nul - in.data), failure);
        failure.message = "NUL byte, which cannot appear in a YAML document";
        return false;
    }
    return true;
}

} // namespace

Input::~Input() {
    if (map) munmap(map, map_len);
    std::free(heap);
}

bool load_input(const std::string &path, Input &in, Failure &failure) {
    bool ok;
    if (path == "-") {
        in.name = kStdinName;
        // Standard input redirected from a file is mapped like a named file.
        off_t at = lseek(STDIN_FILENO, 0, SEEK_CUR);
        ok = read_fd(STDIN_FILENO, at == 0, in, failure);
    } else {
        in.name = path;
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            failure.message = errno_text("cannot open", errno);
            return false;
        }
        ok = read_fd(fd, true, in, failure);
        close(fd);
    }
    return ok && check_text(in, failure);
}

} // namespace plinx_cli

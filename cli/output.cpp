// Output of the tool: each input's text is gathered whole in a FileOutput
// and only then handed to standard output, which writes in large blocks.
#include "cli.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace plinx_cli {

namespace {

// Gathered small pieces go out in blocks of this size; a piece at least
// this large is written by a call of its own, without a copy.
constexpr size_t kBlock = 1 << 20;

} // namespace

FileOutput::~FileOutput() {
    for (Piece &p : pieces_) std::free(p.owned);
}

void FileOutput::add_owned(char *text, size_t len) {
    if (len == 0) {
        std::free(text);
        return;
    }
    Piece p;
    p.owned = text;
    p.len = len;
    pieces_.push_back(std::move(p));
}

void FileOutput::add(const char *text, size_t len) {
    if (len == 0) return;
    if (pieces_.empty() || pieces_.back().owned) pieces_.emplace_back();
    Piece &p = pieces_.back();
    p.copy.append(text, len);
    p.len = p.copy.size();
}

int FileOutput::last_byte() const {
    if (pieces_.empty()) return -1;
    const Piece &p = pieces_.back();
    return static_cast<unsigned char>(p.data()[p.len - 1]);
}

void FileOutput::end_line() {
    int last = last_byte();
    if (last != -1 && last != '\n') add("\n", 1);
}

Stdout::~Stdout() { flush(); }

void Stdout::write_raw(const char *p, size_t n) {
    while (n > 0 && !failed_) {
        ssize_t w = ::write(STDOUT_FILENO, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            failed_ = true;
            error_ = std::strerror(w < 0 ? errno : EIO);
            return;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
}

void Stdout::write(const FileOutput &out) {
    for (const FileOutput::Piece &p : out.pieces()) {
        if (failed_) return;
        if (p.len >= kBlock) {
            flush();
            write_raw(p.data(), p.len);
        } else {
            if (buf_.size() + p.len > kBlock) flush();
            buf_.insert(buf_.end(), p.data(), p.data() + p.len);
        }
    }
}

bool Stdout::flush() {
    if (!buf_.empty()) write_raw(buf_.data(), buf_.size());
    buf_.clear();
    return !failed_;
}

void report(const std::string &name, const Failure &failure) {
    std::string line = name;
    if (failure.line != 0) line += ":" + std::to_string(failure.line) + ":" + std::to_string(failure.column);
    line += ": " + failure.message + "\n";
    // One write, so that the line is not torn when several tools share
    // the terminal or the log.
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

} // namespace plinx_cli

/*
 * The growable output text of the writers (YAML, JSON and the event
 * listing) with its output budget. Not part of the public API.
 *
 * The buffer starts at 256 bytes and doubles. Every write keeps one byte
 * spare for the final NUL. The first write that fails (memory, or the
 * budget) sets `failed`, and every later write does nothing, so callers
 * may write a run of pieces and look at the flag once.
 */
#ifndef PLINX_OUTPUT_H
#define PLINX_OUTPUT_H

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "plinx.h"

namespace plinx_core {

struct out_text {
    char *buf;
    size_t len;
    size_t cap;
    uint64_t budget; /* most bytes of output */
    bool failed;
};

/* The most output one call may write: 64 bytes per unit (a byte of text
 * or a node) of what it writes, plus 16 MiB, times the indentation step.
 * Block layout and indented listings indent every level one step deeper,
 * so a short text of nested collections would otherwise ask for output
 * quadratic in its length (gigabytes for 100000 levels), and the JSON
 * writer expands aliases; ordinary documents, thousands of levels deep
 * included, stay far below the bound. */
uint64_t output_budget(uint64_t units, unsigned step);
/* Units of a document: text bytes plus nodes. */
uint64_t doc_units(const plinx_doc *doc);
/* Units of a stream: the text its parsed documents share counted once,
 * plus every document's nodes and every built document's own text. */
uint64_t stream_units(const plinx_stream *stream);

inline void out_init(out_text *out, uint64_t budget) {
    out->buf = nullptr;
    out->len = 0;
    out->cap = 0;
    out->budget = budget;
    out->failed = false;
}

/* The rare path of every write, out of line so that the common one (room
 * left) stays a compare and a copy. */
bool out_grow(out_text *out, size_t n);

/* Room for n more bytes and the final NUL. */
inline bool out_reserve(out_text *out, size_t n) {
    if (!out->failed && n < out->cap - out->len) return true;
    return out_grow(out, n);
}

inline bool out_append(out_text *out, const char *bytes, size_t n) {
    if (!out_reserve(out, n)) return false;
    if (n) memcpy(out->buf + out->len, bytes, n);
    out->len += n;
    return true;
}

inline bool out_putc(out_text *out, char c) {
    if (!out_reserve(out, 1)) return false;
    out->buf[out->len++] = c;
    return true;
}

template <size_t N>
inline bool out_literal(out_text *out, const char (&s)[N]) {
    return out_append(out, s, N - 1);
}

inline bool out_spaces(out_text *out, uint64_t n) {
    if (n > SIZE_MAX / 2) {
        out->failed = true;
        return false;
    }
    if (!out_reserve(out, (size_t)n)) return false;
    memset(out->buf + out->len, ' ', (size_t)n);
    out->len += (size_t)n;
    return true;
}

inline char out_last(const out_text *out) { return out->len ? out->buf[out->len - 1] : '\0'; }

/* Hands the NUL-terminated text to the caller (length without the NUL
 * through len when not null), or frees it and gives null when any write
 * failed. The buffer is the caller's either way. */
char *out_finish(out_text *out, size_t *len);
inline void out_release(out_text *out) {
    free(out->buf);
    out->buf = nullptr;
    out->len = out->cap = 0;
}

}  // namespace plinx_core

#endif /* PLINX_OUTPUT_H */

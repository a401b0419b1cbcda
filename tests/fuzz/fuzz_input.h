/* Shared by the fuzz targets: parse the fuzzer's bytes as a YAML stream,
 * list a stream's events, and stop with both sides of a mismatch. */
#ifndef PLINX_FUZZ_INPUT_H
#define PLINX_FUZZ_INPUT_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "plinx.h"

/* Inputs above 32 bits of length cannot be parsed; the fuzzer never makes
 * them, but the guard keeps the cast honest. */
static inline plinx_stream *fuzz_parse(const uint8_t *data, size_t size) {
    if (size > UINT32_MAX) return nullptr;
    plinx_error err = {};
    return plinx_parse_stream(reinterpret_cast<const char *>(data), (uint32_t)size, nullptr, &err);
}

/* The event listing of a stream, or "" when it cannot be made. */
static inline std::string listing_of(const plinx_stream *stream) {
    size_t len = 0;
    char *text = plinx_stream_events(stream, 0, &len);
    if (!text) return std::string();
    std::string out(text, len);
    free(text);
    return out;
}

/* A finding: both texts on standard error, then the abort the fuzzer
 * records the input for. */
[[noreturn]] static inline void report(const char *what, const std::string &a, const std::string &b) {
    fprintf(stderr, "%s\n--- first\n%s\n--- second\n%s\n", what, a.c_str(), b.c_str());
    abort();
}

#endif

/* Shared by the fuzz targets: parse the fuzzer's bytes as a YAML stream. */
#ifndef PLINX_FUZZ_INPUT_H
#define PLINX_FUZZ_INPUT_H

#include <stddef.h>
#include <stdint.h>

#include "plinx.h"

/* Inputs above 32 bits of length cannot be parsed; the fuzzer never makes
 * them, but the guard keeps the cast honest. */
static inline plinx_stream *fuzz_parse(const uint8_t *data, size_t size) {
    if (size > UINT32_MAX) return nullptr;
    plinx_error err = {};
    return plinx_parse_stream(reinterpret_cast<const char *>(data), (uint32_t)size, nullptr, &err);
}

#endif

/* The writers' output text and its budget (plinx_output.h). */
#include "plinx_output.h"

namespace plinx_core {

namespace {

const uint64_t kOutputBytesPerUnit = 64;
const uint64_t kOutputFloor = (uint64_t)16 << 20;
const size_t kFirstCapacity = 256;

uint64_t saturating_add(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

uint64_t saturating_multiply(uint64_t a, uint64_t b) {
    return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b;
}

} // namespace

uint64_t output_budget(uint64_t units, unsigned step) {
    // Saturating keeps huge inputs at UINT64_MAX instead of wrapping. A step of 0 counts as 1. For
    // example, 1000 units with step 2 gives (64000 + 16777216) × 2 = 33682432 bytes.
    uint64_t base = saturating_add(saturating_multiply(units, kOutputBytesPerUnit), kOutputFloor);
    return saturating_multiply(base, step > 1 ? step : 1);
}

uint64_t doc_units(const plinx_doc *doc) {
    return doc ? (uint64_t)doc->text_len + doc->node_count : 0;
}

uint64_t stream_units(const plinx_stream *stream) {
    uint64_t units = 0;
    const char *counted_text = nullptr;
    for (uint32_t i = 0; stream->docs && i < stream->count; i++) {
        const plinx_doc *doc = stream->docs[i];
        if (!doc) continue;
        // Only the most recent non-null text is remembered, so a document counts only its nodes
        // when its text is the same as that of the last document seen that had text.
        bool shared = doc->text && doc->text == counted_text;
        units = saturating_add(units, shared ? doc->node_count : doc_units(doc));
        if (doc->text) counted_text = doc->text;
    }
    return units;
}

__attribute__((noinline)) bool out_grow(out_text *out, size_t n) {
    if (out->failed) return false;
    // Keeping len + n below SIZE_MAX / 2 means neither need nor the doubling of cap below can
    // overflow.
    if (n >= SIZE_MAX / 2 - out->len) {
        out->failed = true;
        return false;
    }
    size_t need = out->len + n + 1; /* and the final NUL */
    if (need <= out->cap) return true;
    if (need > out->budget) {
        out->failed = true;
        return false;
    }
    // For example, an empty buffer that needs 600 bytes goes 256, 512, 1024.
    size_t cap = out->cap ? out->cap * 2 : kFirstCapacity;
    while (cap < need) cap *= 2;
    char *grown = (char *)realloc(out->buf, cap);
    if (!grown) {
        out->failed = true;
        return false;
    }
    out->buf = grown;
    out->cap = cap;
    return true;
}

char *out_finish(out_text *out, size_t *len) {
    // Reserving 0 allocates the NUL byte even when nothing was written.
    if (out->failed || !out_reserve(out, 0)) {
        out_release(out);
        return nullptr;
    }
    out->buf[out->len] = '\0';
    if (len) *len = out->len;
    char *text = out->buf;
    // Clearing buf gives the text to the caller, so a later out_release does not free it.
    out->buf = nullptr;
    return text;
}

} // namespace plinx_core

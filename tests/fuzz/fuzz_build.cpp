/* Strings and doubles through the builder. The first byte chooses the
 * test: a double (the next 8 bytes) through "%f" must read back as the
 * same double, and as a float; a string (the rest, up to a NUL) through
 * "%s" in several places must read back as exactly that string, when it
 * is UTF-8, and fail to build when it is not. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "plinx.h"

namespace {

/* The one scalar of a built root: the root itself, or its single item
 * or value. */
const plinx_node *single_scalar(const plinx_node *root) {
    if (!root) return nullptr;
    if (root->type == PLINX_NODE_SEQ || root->type == PLINX_NODE_MAP) {
        if (root->count != 1) return nullptr;
        root = root->children[root->type == PLINX_NODE_MAP ? 1 : 0];
    }
    return root && root->type == PLINX_NODE_SCALAR ? root : nullptr;
}

void check_double(plinx_doc *doc, const uint8_t *data, size_t size) {
    double v;
    if (size < sizeof v) return;
    memcpy(&v, data, sizeof v);
    const char *formats[] = {"%f", "[%f]", "{k: %lf}"};
    for (const char *format : formats) {
        const plinx_node *node = single_scalar(plinx_buildf(doc, format, v));
        if (!node || plinx_scalar_kind(doc, node) != PLINX_KIND_FLOAT) abort();
        double back;
        if (!plinx_as_float(doc, node, &back)) abort();
        if (isnan(v) ? !isnan(back) : memcmp(&back, &v, sizeof v) != 0) abort();
    }
    /* fixed decimals: any precision the table allows builds a number */
    char fixed[16];
    snprintf(fixed, sizeof fixed, "[%%.%uf]", size > sizeof v ? data[sizeof v] % 40u : 2u);
    const plinx_node *node = single_scalar(plinx_buildf(doc, fixed, v));
    if (!node) abort();
}

void check_string(plinx_doc *doc, const uint8_t *data, size_t size) {
    std::string s(reinterpret_cast<const char *>(data), size);
    s = s.c_str();
    bool utf8 = plinx_utf8_valid(s.data(), s.size());
    const char *formats[] = {"%s", "[%s]", "{k: %s}", "k: %s", "- %s", "[a, {b: %s}]"};
    for (const char *format : formats) {
        const plinx_node *root = plinx_buildf(doc, format, s.c_str());
        if (!utf8) {
            if (root) abort();
            continue;
        }
        const plinx_node *node = single_scalar(root);
        if (strcmp(format, "[a, {b: %s}]") == 0)
            node = root && root->count == 2 ? single_scalar(root->children[1]) : nullptr;
        if (!node) abort();
        size_t len = 0;
        char *text = plinx_scalar_strn(doc, node, &len);
        if (!text || len != s.size() || memcmp(text, s.data(), len) != 0) abort();
        free(text);
        if (plinx_scalar_kind(doc, node) != PLINX_KIND_STR) abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    plinx_doc *doc = plinx_doc_new();
    if (!doc) return 0;
    doc->mode = PLINX_DOC_BUILT;
    if (data[0] & 1) check_double(doc, data + 1, size - 1);
    else check_string(doc, data + 1, size - 1);
    plinx_free(doc);
    return 0;
}

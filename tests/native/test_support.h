// Small helpers shared by the native tests.
#ifndef PLINX_TEST_SUPPORT_H
#define PLINX_TEST_SUPPORT_H

#include <cstdlib>
#include <string>

#include "plinx.h"

namespace plinx_test {

/* A parsed document over text that the holder keeps alive. */
struct Parsed {
    std::string text;
    plinx_doc *doc;
    explicit Parsed(const std::string &yaml) : text(yaml) {
        doc = plinx_parse(text.data(), text.size(), nullptr, nullptr);
    }
    ~Parsed() { plinx_free(doc); }
    Parsed(const Parsed &) = delete;
    Parsed &operator=(const Parsed &) = delete;
};

/* A node in flow style, so that a result reads like YAML. */
inline std::string render(const plinx_doc *doc, const plinx_node *node) {
    if (!node) return "<null>";
    plinx_emit_options options = {};
    options.indent = 2;
    options.flow_style = PLINX_EMIT_FLOW;
    size_t len = 0;
    char *text = plinx_emit_node(doc, node, &options, &len);
    std::string out = text ? std::string(text, len) : "<unwritable>";
    std::free(text);
    return out;
}

} // namespace plinx_test

#endif

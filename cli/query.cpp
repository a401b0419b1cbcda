// The query command: the matches of a path expression in each document of
// an input, each written as YAML or JSON.
#include "cli.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace plinx_cli {

namespace {

struct DocFree {
    void operator()(plinx_doc *d) const { plinx_free(d); }
};
using DocPtr = std::unique_ptr<plinx_doc, DocFree>;

struct ResultFree {
    void operator()(plinx_path_result *r) const { plinx_path_result_free(r); }
};

// A match is written from a document of its own holding a copy of it, so
// that aliases whose anchor lies outside the match are written as the
// values they name and its scalars as the values they hold.
DocPtr copy_match(const plinx_doc *doc, const plinx_node *node) {
    DocPtr copy(plinx_doc_new());
    if (!copy) return copy;
    plinx_node *root = plinx_node_copy(copy.get(), doc, node);
    if (!root) return DocPtr();
    copy->root = root;
    return copy;
}

bool write_json(const Settings &s, const plinx_doc *match, FileOutput &out) {
    size_t len = 0;
    char *text = plinx_json(match, s.compact ? 0 : 2, &len);
    if (!text) return false;
    out.add_owned(text, len);
    out.end_line();
    return true;
}

bool has_inner_break(const char *text, size_t len) {
    while (len > 0 && text[len - 1] == '\n') --len;
    return std::memchr(text, '\n', len) != nullptr;
}

// Matches after the first of the run start a new document, so that the
// output reads as a YAML stream of the matches. With --compact each is one
// line in flow style instead; a match that flow style still writes over
// several lines (a text holding line breaks becomes a block scalar) is
// written as compact JSON, which YAML reads as the same value.
bool write_yaml(const Settings &s, const plinx_doc *match, uint64_t index, FileOutput &out) {
    plinx_emit_options opts = {};
    opts.indent = static_cast<uint8_t>(s.indent < 0 ? 2 : s.indent);
    opts.width = 80;
    opts.flow_style = s.compact ? PLINX_EMIT_FLOW : 0;
    opts.explicit_start = !s.compact && index > 0;
    size_t len = 0;
    char *text = plinx_emit(match, &opts, &len);
    if (!text) return false;
    if (s.compact && has_inner_break(text, len)) {
        std::free(text);
        return write_json(s, match, out);
    }
    out.add_owned(text, len);
    out.end_line();
    return true;
}

bool write_match(const Settings &s, const plinx_doc *doc, const plinx_node *node, uint64_t index,
                 FileOutput &out, Failure &failure) {
    DocPtr match = copy_match(doc, node);
    bool ok = match && (s.output == OUTPUT_JSON ? write_json(s, match.get(), out)
                                                : write_yaml(s, match.get(), index, out));
    if (!ok)
        failure.message = std::string("cannot write a match as ") + (s.output == OUTPUT_JSON ? "JSON" : "YAML") +
                          ": out of memory, or aliases would multiply the output far beyond the input";
    return ok;
}

} // namespace

bool render_query(const Settings &s, const Input &, const plinx_stream &stream, FileOutput &out,
                  Failure &failure) {
    uint64_t written = 0;
    for (uint32_t d = 0; d < stream.count; ++d) {
        const plinx_doc *doc = stream.docs[d];
        if (!doc || !doc->root) continue;
        plinx_path_result result = plinx_path_query(doc, nullptr, s.expression.c_str());
        std::unique_ptr<plinx_path_result, ResultFree> hold(&result);
        if (result.error) {
            failure.message = std::string("cannot evaluate the query: ") + result.error;
            return false;
        }
        for (uint32_t k = 0; k < result.count; ++k) {
            if (!write_match(s, doc, result.nodes[k], s.matches + written, out, failure)) return false;
            ++written;
            if (s.first) break;
        }
        if (s.first && written > 0) break;
    }
    s.matches += written;
    return true;
}

} // namespace plinx_cli

/* Path expressions compiled and evaluated against the documents of the
 * YAML test suite. The first two bytes choose a document and a context
 * node; the rest is the expression. */
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "plinx.h"

namespace {

struct corpus {
    std::vector<std::string> texts; /* the parsed documents borrow these */
    std::vector<plinx_stream *> streams;
    std::vector<plinx_doc *> docs;
};

std::string read_file(const std::string &path) {
    std::string out;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    fclose(f);
    return out;
}

corpus *load() {
    corpus *c = new corpus;
    const char *dir = getenv("PLINX_SUITE_DIR");
    std::string suite = dir ? dir : "../shared/yaml-test-suite";
    DIR *d = opendir(suite.c_str());
    std::vector<std::string> names;
    for (struct dirent *e; d && (e = readdir(d));)
        if (e->d_name[0] != '.') names.push_back(e->d_name);
    if (d) closedir(d);
    c->texts.reserve(names.size() + 1);
    for (const std::string &name : names) c->texts.push_back(read_file(suite + "/" + name + "/in.yaml"));
    /* a document of every kind of node even without the suite */
    c->texts.push_back("a: &x {b: [1, 2.5, 'q', \"e\\t\", ~, true]}\nc: *x\nd: |\n  lit\n");
    for (const std::string &text : c->texts) {
        plinx_stream *s = plinx_parse_stream(text.data(), text.size(), nullptr, nullptr);
        if (!s) continue;
        c->streams.push_back(s);
        for (uint32_t i = 0; i < s->count; i++)
            if (s->docs[i]->root) c->docs.push_back(s->docs[i]);
    }
    return c;
}

corpus *the_corpus = nullptr;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!the_corpus) the_corpus = load();
    if (size < 2 || the_corpus->docs.empty()) return 0;
    plinx_doc *doc = the_corpus->docs[data[0] % the_corpus->docs.size()];
    std::string expr(reinterpret_cast<const char *>(data + 2), size - 2);
    expr = expr.c_str(); /* the expression ends at a NUL byte */

    uint32_t offset = 0;
    const char *error = plinx_path_check(expr.c_str(), &offset);
    if (error && offset > expr.size()) abort();

    /* a context node taken from the whole tree */
    plinx_path_result all = plinx_path_query(doc, nullptr, "**");
    const plinx_node *context = all.count ? all.nodes[data[1] % all.count] : nullptr;
    plinx_path_result r = plinx_path_query(doc, context, expr.c_str());
    if ((r.error == nullptr) != (error == nullptr) && r.error != nullptr && strcmp(r.error, "out of memory"))
        abort(); /* the query and the check must agree on what compiles */
    for (uint32_t i = 0; i < r.count; i++)
        if (!r.nodes[i]) abort();
    plinx_path_result_free(&r);
    plinx_path_result_free(&all);
    return 0;
}

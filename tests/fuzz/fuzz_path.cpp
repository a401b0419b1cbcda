/* Path expressions compiled and evaluated against the documents of the
 * YAML test suite. The first two bytes choose a document and a context
 * node; the rest is the expression. */
#include <stdlib.h>
#include <string.h>

#include <string>

#include "fuzz_docs.h"
#include "plinx.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_corpus *corpus = fuzz_documents();
    if (size < 2 || corpus->docs.empty()) return 0;
    plinx_doc *doc = corpus->docs[data[0] % corpus->docs.size()];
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

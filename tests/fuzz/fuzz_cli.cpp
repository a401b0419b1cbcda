/* The command-line tool's own work on a parsed stream: the duplicate-key
 * check, the emit command with every layout option, and the query command
 * writing every node of the documents (each a copy of its own) as YAML and
 * JSON, on documents read with their comments. */
#include <stdlib.h>

#include "cli.h"
#include "fuzz_input.h"

using namespace plinx_cli;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > UINT32_MAX) return 0;
    plinx_parse_options opts = {};
    opts.keep_comments = 1;
    plinx_error err = {};
    plinx_stream *stream = plinx_parse_stream(reinterpret_cast<const char *>(data), size, &opts, &err);
    if (!stream) return 0;
    Input in; // the render functions do not look at the input itself
    Failure failure;
    find_duplicate_key(*stream, failure);

    const Command *emit = find_command("emit");
    Settings variants[4];
    variants[1].indent = 1;
    variants[2].flow = true;
    variants[3].keep_comments = true;
    variants[3].indent = 9;
    for (const Settings &s : variants) {
        FileOutput out;
        emit->render(s, in, *stream, out, failure);
    }

    const Command *query = find_command("query");
    Settings queries[3];
    queries[1].compact = true;
    queries[2].output = OUTPUT_JSON;
    queries[2].compact = true;
    for (Settings &s : queries) {
        s.expression = "**";
        FileOutput out;
        query->render(s, in, *stream, out, failure);
    }
    plinx_stream_free(stream);
    return 0;
}

/* Shared by the fuzz targets that query documents: the documents of the
 * YAML test suite (PLINX_SUITE_DIR, by default beside the project) and
 * one hand-made document with every kind of node, parsed once. */
#ifndef PLINX_FUZZ_DOCS_H
#define PLINX_FUZZ_DOCS_H

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "plinx.h"

struct fuzz_corpus {
    std::vector<std::string> texts; /* the parsed documents borrow these */
    std::vector<plinx_stream *> streams;
    std::vector<plinx_doc *> docs;
};

static inline std::string fuzz_read_file(const std::string &path) {
    std::string out;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    fclose(f);
    return out;
}

/* Loaded on first use and kept for the life of the process. */
static inline fuzz_corpus *fuzz_documents() {
    static fuzz_corpus *c = nullptr;
    if (c) return c;
    c = new fuzz_corpus;
    const char *dir = getenv("PLINX_SUITE_DIR");
    std::string suite = dir ? dir : "../shared/yaml-test-suite";
    DIR *d = opendir(suite.c_str());
    std::vector<std::string> names;
    for (struct dirent *e; d && (e = readdir(d));)
        if (e->d_name[0] != '.') names.push_back(e->d_name);
    if (d) closedir(d);
    c->texts.reserve(names.size() + 1);
    for (const std::string &name : names) c->texts.push_back(fuzz_read_file(suite + "/" + name + "/in.yaml"));
    /* a document of every kind of node even without the suite */
    c->texts.push_back("a: &x {b: [1, 2.5, 'q', \"e\\t\", ~, true]}\nc: *x\nd: |\n  lit\n"
                       "e: multi\n  line\nf: -12\ng: 4294967297\n");
    for (const std::string &text : c->texts) {
        plinx_stream *s = plinx_parse_stream(text.data(), text.size(), nullptr, nullptr);
        if (!s) continue;
        c->streams.push_back(s);
        for (uint32_t i = 0; i < s->count; i++)
            if (s->docs[i]->root) c->docs.push_back(s->docs[i]);
    }
    return c;
}

#endif

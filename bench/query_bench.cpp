// Benchmark of path queries and tree operations (process CPU time).
//
//   plinx_query_bench FILE...
//
// For each YAML file (the benchmark corpus: config.yaml at several sizes,
// records.yaml) it parses the first document once and reports the median
// time of each query over five runs, with the number of matches and the
// time per node of the document, so that files of different sizes show
// whether a query grows linearly. Then it times the sort of a mapping of
// 100,000 keys and the merge of two such mappings.

#include "plinx.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

/* Process CPU time: on a machine shared with other builds, wall time
 * measures the neighbours as much as the code. */
struct clock_type {
    using duration = std::chrono::nanoseconds;
    using time_point = std::chrono::time_point<clock_type, duration>;
    static time_point now() {
        timespec ts;
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
        return time_point(duration((int64_t)ts.tv_sec * 1000000000 + ts.tv_nsec));
    }
};

template <typename F>
double median_ms(F run) {
    std::vector<double> times;
    for (int i = 0; i < 5; i++) {
        auto start = clock_type::now();
        run();
        times.push_back(std::chrono::duration<double, std::milli>(clock_type::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[2];
}

const char *const kQueries[] = {
    "**/id",
    "**/image",
    "/services[?@.replicas > 6]/name",
    "**[?@.enabled == false && @.weight < 0.5]",
    "/services[::-1][0]",
    "**/..",
};

void bench_file(const char *path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buf;
    buf << in.rdbuf();
    std::string text = buf.str();
    plinx_doc *doc = plinx_parse(text.data(), text.size(), nullptr, nullptr);
    if (!doc) {
        std::fprintf(stderr, "cannot parse %s\n", path);
        return;
    }
    std::printf("%s: %.1f MB, %u nodes\n", path, text.size() / 1e6, doc->node_count);
    for (const char *q : kQueries) {
        uint32_t count = 0;
        const char *error = nullptr;
        double ms = median_ms([&] {
            plinx_path_result r = plinx_path_query(doc, nullptr, q);
            count = r.count;
            error = r.error;
            plinx_path_result_free(&r);
        });
        std::printf("  %-45s %9.2f ms  %8u matches  %6.1f ns/node%s%s\n", q, ms, count,
                    ms * 1e6 / doc->node_count, error ? "  error: " : "", error ? error : "");
    }
    plinx_free(doc);
}

plinx_node *map_of_keys(plinx_doc *doc, int n, unsigned seed) {
    plinx_node *map = plinx_new_map(doc);
    char key[32];
    srand(seed);
    for (int i = 0; i < n; i++) {
        std::snprintf(key, sizeof key, "key-%08d", rand() % (n * 4));
        plinx_node *k = plinx_new_cstr(doc, key);
        plinx_node *v = plinx_new_int(doc, i);
        // appended as raw pairs: map_set would search the keys each time
        if (map->count == map->capacity) {
            uint32_t cap = map->capacity ? map->capacity * 2 : 8;
            map->children = (plinx_node **)realloc(map->children, 2 * (size_t)cap * sizeof(plinx_node *));
            map->capacity = cap;
        }
        map->children[2 * (size_t)map->count] = k;
        map->children[2 * (size_t)map->count + 1] = v;
        map->count++;
    }
    return map;
}

/* Median over five runs of op alone, on a fresh document that make
 * fills before the clock starts. */
template <typename Make, typename Op>
double median_op_ms(Make make, Op op) {
    std::vector<double> times;
    for (int i = 0; i < 5; i++) {
        plinx_doc *doc = plinx_doc_new();
        auto input = make(doc);
        auto start = clock_type::now();
        op(doc, input);
        times.push_back(std::chrono::duration<double, std::milli>(clock_type::now() - start).count());
        plinx_free(doc);
    }
    std::sort(times.begin(), times.end());
    return times[2];
}

void bench_tree_operations() {
    const int n = 100000;
    double sort_ms = median_op_ms([&](plinx_doc *doc) { return map_of_keys(doc, n, 1); },
                                  [](plinx_doc *doc, plinx_node *map) { plinx_map_sort(doc, map, nullptr); });
    std::printf("sort of %d keys: %.2f ms\n", n, sort_ms);
    double merge_ms = median_op_ms(
        [&](plinx_doc *doc) { return std::make_pair(map_of_keys(doc, n, 2), map_of_keys(doc, n, 3)); },
        [](plinx_doc *doc, std::pair<plinx_node *, plinx_node *> maps) {
            plinx_map_merge(doc, maps.first, maps.second);
        });
    std::printf("merge of two %d-key mappings: %.2f ms\n", n, merge_ms);
}

} // namespace

int main(int argc, char **argv) {
    for (int i = 1; i < argc; i++) bench_file(argv[i]);
    bench_tree_operations();
    return 0;
}

/*
 * Exercises the path query language end to end: each YAML text is parsed through the test helper
 * `Parsed`, queried with `plinx_path_query`, `plinx_path` or `plinx_path_first`, and every match
 * is rendered back to flow text so that results compare as plain string lists. `run_cases` always
 * queries from the document root, with a null context. The `PathCompile` tests call only
 * `plinx_path_check`, which reports a message and a byte offset without running a query. The
 * remaining tests build trees by hand or size them up to cover aliases placed before their
 * targets, shared and self-holding nodes, very deep nesting and running out of memory.
 */
#include <gtest/gtest.h>

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "plinx.h"
#include "test_support.h"

namespace {

using plinx_test::Parsed;
using plinx_test::render;

// Any error text comes first in the list, followed by the rendered nodes. Rendering happens before
// plinx_path_result_free, since the nodes array belongs to the result.
std::vector<std::string> matches(const plinx_doc *doc, const plinx_node *context, const char *expr) {
    plinx_path_result r = plinx_path_query(doc, context, expr);
    std::vector<std::string> out;
    if (r.error) out.push_back(std::string("error: ") + r.error);
    for (uint32_t i = 0; i < r.count; i++) out.push_back(render(doc, r.nodes[i]));
    plinx_path_result_free(&r);
    return out;
}

struct QueryCase {
    const char *yaml;
    const char *expr;
    std::vector<std::string> expected;
};

// ASSERT_NE leaves run_cases at the first YAML text that fails to parse, skipping the cases after
// it.
void run_cases(const std::vector<QueryCase> &cases) {
    for (const QueryCase &c : cases) {
        Parsed p(c.yaml);
        ASSERT_NE(p.doc, nullptr) << c.yaml;
        EXPECT_EQ(matches(p.doc, nullptr, c.expr), c.expected) << c.yaml << " | " << c.expr;
    }
}

// A root mapping whose "a" holds {b: 1} and whose "c" holds the sequence [1, 2, 3].
const char *const kSample = "{a: {b: 1}, c: [1, 2, 3]}";

} // namespace

TEST(PathQuery, StepsOverASmallDocument) {
    // Negative indexes count from the end, and c[-4] lies before the first item, so it matches
    // nothing. "", "/" and "." all select the root, and ".." from the root selects nothing. "**"
    // lists the root and then every descendant, each parent before its children. A bare number is
    // a key step: it matches the mapping keys 0 and -1, but nothing in a sequence. Quoted steps
    // match a key's decoded value.
    run_cases({
        {kSample, "a/b", {"1"}},
        {kSample, "c[1]", {"2"}},
        {kSample, "c[-1]", {"3"}},
        {kSample, "c[-4]", {}},
        {kSample, "c[0:2]", {"1", "2"}},
        {kSample, "c[::-1]", {"3", "2", "1"}},
        {kSample, "c[::2]", {"1", "3"}},
        {kSample, "c[:]", {"1", "2", "3"}},
        {kSample, "c/*", {"1", "2", "3"}},
        {kSample, "c[*]", {"1", "2", "3"}},
        {kSample, "*", {"{b: 1}", "[1, 2, 3]"}},
        {kSample, "a/b/..", {"{b: 1}"}},
        {kSample, "..", {}},
        {kSample, "", {kSample}},
        {kSample, "/", {kSample}},
        {kSample, ".", {kSample}},
        {kSample, "**", {kSample, "{b: 1}", "1", "[1, 2, 3]", "1", "2", "3"}},
        {kSample, "c/*/..", {"[1, 2, 3]"}},
        {kSample, "a[0]", {}},
        {"c: []", "c[0:1]", {}},
        {"c: []", "c[::-1]", {}},
        {"{0: zero, -1: minus}", "0", {"zero"}},
        {"{0: zero, -1: minus}", "-1", {"minus"}},
        {"[x]", "0", {}},
        {"{'it''s': 1, \"a\\tb\": 2, \"q\": 3}", "'it''s'", {"1"}},
        {"{'it''s': 1, \"a\\tb\": 2, \"q\": 3}", "'a\\tb'", {"2"}},
        {"{'it''s': 1, \"a\\tb\": 2, \"q\": 3}", "q", {"3"}},
        /* a key is also found by its value */
        {"{\"a\\x62\": 1, c: 2}", "ab", {"1"}},
        {"? a\n  b\n: 1", "'a b'", {"1"}},
        {"{'it''s': 1}", "\"it's\"", {"1"}},
        {"{my-key: 1, _x: 2}", "my-key", {"1"}},
    });
}

TEST(PathQuery, FiltersOverASmallDocument) {
    // Division by zero yields something equal to 0, so every item passes c[?@ / 0 == 0]. The
    // number 10 equals 10, 10.0 and '10', while the string '10' matches only the plain 10. A bare
    // path counts as true when it finds ~ or 1, but not when the key is missing; '', 0 and 'false'
    // are false and yes is true. 1e308 * 10 overflows to equal .inf.
    run_cases({
        {kSample, "c[?@ > 1]", {"2", "3"}},
        {kSample, "[?@.b == 1]", {"{b: 1}"}},
        {kSample, "a[?@ == 1]", {"1"}},
        {kSample, "a/b[?@ == 1]", {"1"}},
        {kSample, "c[?@ >= 2 && @ != 3]", {"2"}},
        {kSample, "c[?@ == 1 || @ == 3]", {"1", "3"}},
        {kSample, "c[?!(@ == 2)]", {"1", "3"}},
        {kSample, "c[?-@ < -2]", {"3"}},
        {kSample, "c[?@ * 2 - 1 == 3]", {"2"}},
        {kSample, "c[?(@ + 1) * 2 == 8]", {"3"}},
        {kSample, "c[?@ / 0 == 0]", {"1", "2", "3"}},
        {"- {n: 10}\n- {n: 10.0}\n- {n: '10'}\n- {n: x}", "[?@.n == 10]", {"{n: 10}", "{n: 10.0}", "{n: '10'}"}},
        {"- {n: 10}\n- {n: 10.0}\n- {n: x}", "[?@.n == '10']", {"{n: 10}"}},
        {"- {s: abc}\n- {s: 5}", "[?@.s == 'abc']", {"{s: abc}"}},
        /* a string that is no number equals no number */
        {"- {s: abc}\n- {s: 0}\n- {s: 0.0}\n- {s: '0'}\n- {s: ''}", "[?@.s == 0]", {"{s: 0}", "{s: 0.0}", "{s: '0'}"}},
        {"- {s: abc}\n- {s: 0}", "[?@.s != 0]", {"{s: abc}"}},
        {"- {s: abc}\n- {s: .inf}", "[?@.s == 1e308 * 10]", {"{s: .inf}"}},
        {"- {x: ~}\n- {x: 1}\n- {y: 2}", "[?@.x]", {"{x: ~}", "{x: 1}"}},
        {"- {x: ~}\n- {x: 1}\n- {y: 2}", "[?@.x == null]", {"{x: ~}"}},
        {"- {x: ''}\n- {x: 0}\n- {x: 'false'}\n- {x: yes}", "[?@.x]", {"{x: yes}"}},
        {"- {x: [1, 2]}\n- {x: [1]}", "[?@.x[*]]", {"{x: [1, 2]}", "{x: [1]}"}},
        {"- {x: true}\n- {x: 'true'}\n- {x: 1}", "[?@.x == true]", {"{x: true}", "{x: 'true'}"}},
        {"- {x: 1}", "[?@.x == true]", {}},
        {"- {x: 0}", "[?@.x == null]", {}},
        {"[{a: [1, 2]}, {a: []}]", "[?@.a[1] == 2]", {"{a: [1, 2]}"}},
        {"[{a: [1, 2]}, {a: []}]", "[?@.'a'[0:1] == 1]", {"{a: [1, 2]}"}},
        {"[{a: {b: 2}}, {a: {b: 3}}]", "[?@.a.[?@ == 3]]", {"{a: {b: 3}}"}},
    });
}

TEST(PathQuery, AnchorsAndAliases) {
    run_cases({
        {"{a: &x [1, 2], b: {c: 3}}", "*x", {"&x [1, 2]"}},
        {"{a: &x [1, 2], b: {c: 3}}", "b/c/*x", {"&x [1, 2]"}},
        {"{a: &x [1, 2], b: {c: 3}}", "*y", {}},
        /* steps go through an alias; the last match stays the alias */
        {"{a: &x {k: 1}, b: *x}", "b/k", {"1"}},
        {"{a: &x {k: 1}, b: *x}", "b", {"*x"}},
        /* a filter compares what an alias stands for */
        {"- &v 5\n- {x: *v}\n- {x: 6}", "[?@.x == 5]", {"{x: *v}"}},
        {"- &v 5\n- *v\n- 7", "[?@ > 4]", {"&v 5", "*v", "7"}},
    });
}

TEST(PathQuery, AbsolutePathFromAContextNode) {
    // Starting from the node c, a leading "/" begins again at the root, while "[0]" stays relative
    // to c.
    Parsed p(kSample);
    plinx_node *c = plinx_path(p.doc, "c");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(matches(p.doc, c, "/a"), std::vector<std::string>{"{b: 1}"});
    EXPECT_EQ(matches(p.doc, c, "[0]"), std::vector<std::string>{"1"});
    EXPECT_EQ(matches(p.doc, c, "*x"), std::vector<std::string>{});
}

TEST(PathQuery, EntryPointsRejectMissingArguments) {
    Parsed p(kSample);
    // Null arguments and a document without a root each return an error string instead of matches.
    // The calls to plinx_path_result_free(nullptr) and plinx_path_debug only check that they run.
    plinx_path_result r = plinx_path_query(nullptr, nullptr, "a");
    EXPECT_STREQ(r.error, "null argument");
    r = plinx_path_query(p.doc, nullptr, nullptr);
    EXPECT_STREQ(r.error, "null argument");
    plinx_doc *empty = plinx_doc_new();
    r = plinx_path_query(empty, nullptr, "a");
    EXPECT_STREQ(r.error, "no context node");
    EXPECT_EQ(r.count, 0u);
    plinx_free(empty);
    EXPECT_EQ(plinx_path_first(p.doc, nullptr, "x.y"), nullptr);
    EXPECT_EQ(plinx_path(p.doc, "nothing"), nullptr);
    plinx_path_result_free(nullptr);
    plinx_path_debug();
}

// `offset` is the byte offset into `expr` where the error is reported.
struct CompileError {
    const char *expr;
    const char *message; /* null: compiles */
    uint32_t offset;
};

TEST(PathCompile, ErrorsAndTheirOffsets) {
    // In "a[?@.n -1]", "-1" reads as a negative literal right after n, so offset 7 (the "-") is an
    // unexpected token; with a space, "- 1" is a subtraction. In "[?@.a = 1]", the lone "=" is at
    // offset 6. Unclosed quotes compile without error.
    const std::vector<CompileError> cases = {
        {"", nullptr, 0},
        {"x.y", "unexpected token", 1},
        {"a/", "expected step", 2},
        {"1.5", "expected step", 0},
        {"true", "expected step", 0},
        {"a/$", "unexpected character", 2},
        {"a[?@.n -1]", "unexpected token", 7},
        {"a[?@.n - 1]", nullptr, 0},
        {"[?@.a = 1]", "expected ==", 6},
        {"[?@.a & 1]", "expected &&", 6},
        {"[?@.a | 1]", "expected ||", 6},
        {"[?(@.a > 1]", "unclosed parenthesis", 10},
        {"[?@.a > ]", "expected expression", 8},
        {"[?@. > 1]", "expected path step", 5},
        {"[?@.a == 1e309]", "exponent overflow", 9},
        {"[?@.a == 1e308]", nullptr, 0},
        {"[?@.a == 1]]", "unexpected token", 11},
        {"a[x]", "expected index, slice, or filter", 2},
        {"a[-x]", "expected integer", 3},
        {"a[1", "unexpected token", 3},
        {"a[1:2:3:4]", "unexpected token", 7},
        {"[?@.a )]", "unexpected token", 6},
        {"[?@ == 1 2]", "unexpected token", 9},
        {"]", "unexpected token", 0},
        {"a/\"unclosed", nullptr, 0},
        {"'a\\", nullptr, 0}, /* a backslash at the very end hides nothing */
        {"\"a\\\"", nullptr, 0},
    };
    for (const CompileError &c : cases) {
        // 99 is the starting value, so an offset that is never written shows up as a mismatch.
        uint32_t offset = 99;
        const char *message = plinx_path_check(c.expr, &offset);
        if (!c.message) {
            EXPECT_EQ(message, nullptr) << c.expr << ": " << message;
            continue;
        }
        EXPECT_STREQ(message, c.message) << c.expr;
        EXPECT_EQ(offset, c.offset) << c.expr;
    }
}

TEST(PathCompile, LimitsOfSizeAndNesting) {
    std::string steps = "a";
    // 64 steps compile; a 65th fails with "too many steps".
    for (int i = 1; i < 64; i++) steps += "/a";
    EXPECT_EQ(plinx_path_check(steps.c_str(), nullptr), nullptr);
    EXPECT_STREQ(plinx_path_check((steps + "/a").c_str(), nullptr), "too many steps");

    /* filters inside filters end with a message instead of deep recursion */
    std::string nested;
    // 16 nested filters compile and a 17th is too complex; 10000 unclosed filters give the same
    // message instead of recursing.
    for (int i = 0; i < 16; i++) nested += "[?@";
    EXPECT_EQ(plinx_path_check((nested + std::string(16, ']')).c_str(), nullptr), nullptr);
    EXPECT_STREQ(plinx_path_check((nested + "[?@" + std::string(17, ']')).c_str(), nullptr),
                 "expression too complex");
    std::string deep;
    for (int i = 0; i < 10000; i++) deep += "[?@";
    EXPECT_STREQ(plinx_path_check(deep.c_str(), nullptr), "expression too complex");

    std::string parens = "[?";
    for (int i = 0; i < 65; i++) parens += "(";
    parens += "1";
    for (int i = 0; i < 65; i++) parens += ")";
    EXPECT_STREQ(plinx_path_check((parens + "]").c_str(), nullptr), "expression too complex");

    // A sum of 201 terms is refused with the generic "parse error".
    std::string sum = "[?1";
    for (int i = 0; i < 200; i++) sum += " + 1";
    EXPECT_STREQ(plinx_path_check((sum + "]").c_str(), nullptr), "parse error");
}

TEST(PathCompile, GroupingOfOperators) {
    /* (1 - 2) - 3 = -4, not 1 - (2 - 3) = 2; prefix minus binds tighter than * */
    run_cases({
        {"[5]", "[?1 - 2 - 3 == -4]", {"5"}},
        {"[5]", "[?-@ * 2 == -10]", {"5"}},
        {"[5]", "[?8 / 2 / 2 == 2]", {"5"}},
        {"[{a: 1}]", "[?@.a == 1 && !@.b]", {"{a: 1}"}},
        {"[5]", "[?1 || 0 && 0]", {"5"}},
    });
}

TEST(PathQuery, IntegersSaturateAndSlicesNeverOverflow) {
    // Numbers beyond the int64 range act as the largest step, so only the first item is picked.
    // Negating the minimum saturates to the maximum, an index past the end. In the last case the
    // start clamps to the last item (3), and one step of -9223372036854775807 leaves the range.
    run_cases({
        {kSample, "c[::9223372036854775807]", {"1"}},
        {kSample, "c[::-9223372036854775808]", {"3"}},
        {kSample, "c[::99999999999999999999]", {"1"}},
        {kSample, "c[9223372036854775807:]", {}},
        {kSample, "c[-9223372036854775808:]", {"1", "2", "3"}},
        {kSample, "c[- -9223372036854775808]", {}},
        {kSample, "c[-9223372036854775808:-9223372036854775808:-1]", {}},
        {kSample, "c[9223372036854775807:-9223372036854775808:-9223372036854775807]", {"3"}},
    });
}

TEST(PathQuery, SlicesWithANegativeStepReadAsInPython) {
    run_cases({
        {kSample, "c[-5::-1]", {}},              /* a start before the first item selects nothing */
        {kSample, "c[2:-1:-1]", {}},             /* an end of -1 is the last item */
        {kSample, "c[:-4:-1]", {"3", "2", "1"}}, /* an end before the first item */
        {kSample, "c[5:0:-1]", {"3", "2"}},
        {kSample, "c[1::-1]", {"2", "1"}},
        {kSample, "c[-1:-3:-1]", {"3", "2"}},
        {kSample, "c[::-2]", {"3", "1"}},
        {kSample, "c[-2:]", {"2", "3"}},
        {kSample, "c[:-2]", {"1"}},
        {kSample, "c[::0]", {"1", "2", "3"}},
    });
}

TEST(PathQuery, NestedFiltersKeepTheirOwnSteps) {
    /* The outer @ path is a, the inner filter, then c: its steps must not
     * pick up the inner filter's b. */
    const char *doc = "- a: [{b: 1, c: 2}, {b: 3, c: 4}]\n- a: [{b: 1, c: 5}]";
    run_cases({
        {doc, "[?@.a[?@.b == 1].c == 5]", {"{a: [{b: 1, c: 5}]}"}},
        {doc, "[?@.a[?@.b == 3].c == 4]", {"{a: [{b: 1, c: 2}, {b: 3, c: 4}]}"}},
        /* after the inner filter, "/" is still division */
        {"[{a: [2]}, {a: [4]}]", "[?@.a[?@ > 0] / 2 == 1]", {"{a: [2]}"}},
        {"[{a: [2]}, {a: [4]}]", "[?@.a[?@ > 3] / 2 == 2]/a", {"[4]"}},
    });
}

TEST(PathQuery, FloatLiteralsAreCorrectlyRounded) {
    // Each filter literal must parse to the same double as the YAML scalar it is compared with.
    run_cases({
        {"[0.3, 0.1, 0.7]", "[?@ == 0.3]", {"0.3"}},
        {"[0.3, 0.1, 0.7]", "[?@ == 0.7]", {"0.7"}},
        {"[1.2345678901234567]", "[?@ == 1.2345678901234567]", {"1.2345678901234567"}},
        {"[1e-5]", "[?@ == 1e-5]", {"1e-5"}},
        {"[12.5e2]", "[?@ == 1250]", {"12.5e2"}},
    });
}

TEST(PathQuery, FilterNumbersFollowTheCoreSchema) {
    run_cases({
        {"[0x1F, 0o17, .inf, -.Inf, 1_0, inf, '12', +5]", "[?@ == 31]", {"0x1F"}},
        {"[0x1F, 0o17, .inf, -.Inf, 1_0, inf, '12', +5]", "[?@ == 15]", {"0o17"}},
        {"[0x1F, 0o17, .inf, -.Inf, 1_0, inf, '12', +5]", "[?@ > 1e308]", {".inf"}},
        {"[0x1F, 0o17, .inf, -.Inf, 1_0, inf, '12', +5]", "[?@ < -1e308]", {"-.Inf"}},
        {"[0x1F, 0o17, .inf, -.Inf, 1_0, inf, '12', +5]", "[?@ == 10]", {}},
        {"[0x1F, 0o17, .inf, -.Inf, 1_0, inf, '12', +5]", "[?@ == 12]", {"'12'"}},
        {"[0x1F, 0o17, .inf, -.Inf, 1_0, inf, '12', +5]", "[?@ == 5]", {"+5"}},
        {"[{n: 0x10}]", "[?@.n == '0x10']", {"{n: 0x10}"}},
        {"[{n: 0x10}]", "[?@.n == '16']", {}},
        {"[9007199254740993, 9007199254740992]", "[?@ == 9007199254740993]", {"9007199254740993"}},
    });
}

TEST(PathQuery, FiltersCompareDecodedValues) {
    run_cases({
        {"- name: hello\n    world\n- name: hello world2", "[?@.name == 'hello world']/name", {"hello world"}},
        {"- name: \"tab\\there\"", "[?@.name == 'tab\there']/name", {"\"tab\\there\""}},
        {"- name: 'it''s'", "[?@.name == \"it's\"]/name", {"'it''s'"}},
        {"- name: |\n    12\n", "[?@.name == 12]", {}},
        {"- name: \"1\\x30\"", "[?@.name == 10]/name", {"\"10\""}},
    });
}

TEST(PathQuery, AnchorStepSkipsAliases) {
    /* A built tree may put an alias before the node it refers to; the
     * anchor step must find the anchored node, not the alias. */
    plinx_doc *doc = plinx_doc_new();
    // The alias is pushed before its target, so a document-order search meets the alias first.
    plinx_node *root = plinx_new_seq(doc);
    plinx_node *target = plinx_new_cstr(doc, "value");
    ASSERT_TRUE(plinx_set_anchor(doc, target, "x"));
    plinx_node *alias = plinx_new_alias(doc, target);
    ASSERT_TRUE(plinx_seq_push(root, alias));
    ASSERT_TRUE(plinx_seq_push(root, target));
    doc->root = root;
    EXPECT_EQ(plinx_path(doc, "*x"), target);
    /* an alias whose target is missing is looked up by its name */
    alias->target = nullptr;
    EXPECT_EQ(plinx_path(doc, "[0]/."), target);
    plinx_free(doc);
}

TEST(PathQuery, SharedAndSelfHoldingTreesEnd) {
    plinx_doc *doc = plinx_doc_new();
    plinx_node *root = plinx_new_seq(doc);
    plinx_node *shared = plinx_new_map(doc);
    ASSERT_TRUE(plinx_map_set(doc, shared, "id", plinx_new_int(doc, 7)));
    ASSERT_TRUE(plinx_seq_push(root, shared));
    ASSERT_TRUE(plinx_seq_push(root, shared));
    ASSERT_TRUE(plinx_seq_push(root, root));
    doc->root = root;
    plinx_path_result r = plinx_path_query(doc, nullptr, "**/id");
    EXPECT_EQ(r.error, nullptr);
    EXPECT_EQ(r.count, 1u);
    plinx_path_result_free(&r);
    r = plinx_path_query(doc, nullptr, "**/..");
    EXPECT_EQ(r.count, 2u); /* the shared mapping's parent (root) and id's (the mapping) */
    plinx_path_result_free(&r);
    plinx_free(doc);
}

TEST(PathQuery, DeepDocumentsCostNoMachineStack) {
    // 100000 nested sequences around 7: "**" matches every sequence plus the leaf, and in document
    // order the leaf comes last. "../../.." from the leaf climbs three levels to a single node.
    const int depth = 100000;
    std::string yaml(depth, '[');
    yaml += "7";
    yaml += std::string(depth, ']');
    Parsed p(yaml);
    ASSERT_NE(p.doc, nullptr);
    plinx_path_result r = plinx_path_query(p.doc, nullptr, "**");
    EXPECT_EQ(r.count, (uint32_t)depth + 1);
    plinx_node *leaf = r.count ? r.nodes[r.count - 1] : nullptr;
    plinx_path_result_free(&r);
    ASSERT_NE(leaf, nullptr);
    r = plinx_path_query(p.doc, leaf, "../../..");
    EXPECT_EQ(r.count, 1u);
    plinx_path_result_free(&r);
    r = plinx_path_query(p.doc, nullptr, "**[?@ == 7]");
    EXPECT_EQ(r.count, 1u);
    plinx_path_result_free(&r);
}

#if !defined(__SANITIZE_ADDRESS__)
#include <sys/resource.h>
#include <unistd.h>

/* Virtual memory in use by this process, in bytes. */
static uint64_t address_space_in_use() {
    // The first field of /proc/self/statm is the total program size in pages, turned into bytes
    // here with the page size.
    FILE *f = fopen("/proc/self/statm", "r");
    unsigned long pages = 0;
    if (f) {
        if (fscanf(f, "%lu", &pages) != 1) pages = 0;
        fclose(f);
    }
    return (uint64_t)pages * (uint64_t)sysconf(_SC_PAGESIZE);
}

/* Under a cap on memory a large query fails with an error text instead of
 * looking like a query without matches. */
static int query_under_memory_cap(const plinx_doc *doc) {
    // The cap is current use plus 4 MiB (4u << 20 = 4194304 bytes). If setrlimit fails, the child
    // exits with 2, which the test reports as a failure of its own.
    uint64_t cap = address_space_in_use() + (4u << 20);
    struct rlimit limit = {(rlim_t)cap, (rlim_t)cap};
    if (setrlimit(RLIMIT_AS, &limit) != 0) return 2;
    plinx_path_result r = plinx_path_query(doc, nullptr, "**/..");
    // The child exits with 0 only when there are no matches and the error is exactly "out of
    // memory".
    int code = (r.count == 0 && r.error && strcmp(r.error, "out of memory") == 0) ? 0 : 1;
    plinx_path_result_free(&r);
    return code;
}

TEST(PathQueryDeathTest, ExhaustedMemoryIsAnError) {
    std::string yaml = "[";
    for (int i = 0; i < 300000; i++) yaml += "1,";
    yaml += "1]";
    Parsed p(yaml);
    ASSERT_NE(p.doc, nullptr);
    EXPECT_EXIT(exit(query_under_memory_cap(p.doc)), ::testing::ExitedWithCode(0), "");
}
#endif

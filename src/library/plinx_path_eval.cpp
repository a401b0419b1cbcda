/*
 * Path evaluation: runs a compiled path against a document and collects
 * the matching nodes.
 *
 * Each step maps an ordered set of distinct nodes to the next one. Walks
 * over the document (descendants, the parent map, the anchor index) keep
 * their pending nodes on the heap, so document depth costs no machine
 * stack. The evaluator recurses only along the compiled expression,
 * whose size and nesting the compiler bounds. The parent map and the
 * anchor index are built once per query, when a step first needs them.
 */
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "plinx.h"
#include "plinx_internal.h"
#include "plinx_path_internal.h"
#include "plinx_ptr_table.h"

using namespace plinx_query;
using plinx_internal::ptr_set;
using plinx_internal::ptr_table;
using plinx_core::node_anchor;

namespace {

const char *const out_of_memory = "out of memory";

/* ---------------------------------------------------------- node access */

bool is_collection(const plinx_node *node) {
    return node && (node->type == PLINX_NODE_SEQ || node->type == PLINX_NODE_MAP);
}

size_t child_slots(const plinx_node *node) {
    return (size_t)node->count * (node->type == PLINX_NODE_MAP ? 2 : 1);
}

/* A span or a node's value as a view of the text; empty when it does not
 * lie inside the text. */
template <typename Span>
std::string_view span_view(const plinx_doc *doc, const Span &span) {
    const char *bytes = plinx_core::span_text(doc, span);
    return bytes && span.len ? std::string_view(bytes, span.len) : std::string_view();
}

/* Whether a parsed scalar's raw text may differ from its value: quotes
 * with escapes or doubled quotes, folded lines, block scalars. */
bool raw_differs(const plinx_node *node, std::string_view raw) {
    if (node->style == PLINX_STYLE_LITERAL || node->style == PLINX_STYLE_FOLDED) return true;
    for (char c : raw) {
        if (c == '\n' || c == '\r') return true;
        if (c == '\\' && node->style == PLINX_STYLE_DOUBLE) return true;
        if (c == '\'' && node->style == PLINX_STYLE_SINGLE) return true;
    }
    return false;
}

/* ------------------------------------------------------------ node sets */

/* An ordered set of distinct nodes. Small sets are searched in place;
 * past a few nodes membership goes through a hash set. */
class node_set {
  public:
    bool add(plinx_node *node) {
        if (items_.size() < small_size) {
            for (plinx_node *n : items_)
                if (n == node) return false;
            items_.push_back(node);
            if (items_.size() == small_size)
                for (plinx_node *n : items_) seen_.insert(n);
            return true;
        }
        if (!seen_.insert(node)) return false;
        items_.push_back(node);
        return true;
    }
    const std::vector<plinx_node *> &items() const { return items_; }
    std::vector<plinx_node *> take() { return std::move(items_); }

  private:
    static const size_t small_size = 8;
    std::vector<plinx_node *> items_;
    ptr_set seen_;
};

/* ------------------------------------------------------- filter values */

enum value_kind { V_NULL, V_BOOL, V_INT, V_FLOAT, V_STR, V_NODES };

/* A value of a filter expression. A node set is kept as its size and its
 * first node: no operator looks further. */
struct value {
    value_kind kind = V_NULL;
    bool b = false;
    int64_t i = 0;
    double f = 0;
    std::string_view s;
    size_t count = 0;
    const plinx_node *node = nullptr;
};

value bool_value(bool b) {
    value v;
    v.kind = V_BOOL;
    v.b = b;
    return v;
}

value float_value(double f) {
    value v;
    v.kind = V_FLOAT;
    v.f = f;
    return v;
}

bool equals_lower(std::string_view s, const char *word) {
    size_t n = strlen(word);
    if (s.size() != n) return false;
    for (size_t k = 0; k < n; k++) {
        char c = s[k];
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
        if (c != word[k]) return false;
    }
    return true;
}

/* A text read as a number by the core schema: integers in decimal,
 * 0x and 0o form, floats, and the .inf and .nan words. Anything else
 * is not a number and counts as 0. */
double text_number(std::string_view s) {
    if (s.empty()) return 0.0;
    if (equals_lower(s, ".nan")) return NAN;
    if (equals_lower(s, ".inf") || equals_lower(s, "+.inf")) return HUGE_VAL;
    if (equals_lower(s, "-.inf")) return -HUGE_VAL;
    bool integer = plinx_scan_int(s.data(), s.size());
    if (!integer && !plinx_scan_float(s.data(), s.size())) return 0.0;
    std::string text(s);
    const char *p = text.c_str();
    int64_t i;
    if (integer && plinx_str_to_i64(p, nullptr, &i)) return (double)i;
    double d;
    if (plinx_str_to_f64(p, nullptr, &d)) return d;
    if (!integer) return 0.0;
    /* an integer beyond 64 bits, in 0x or 0o form: its nearest double */
    bool negative = p[0] == '-';
    if (p[0] == '+' || p[0] == '-') p++;
    double base = (p[1] | 0x20) == 'x' ? 16 : 8, total = 0;
    for (p += 2; *p; p++) {
        int digit = *p <= '9' ? *p - '0' : (*p | 0x20) - 'a' + 10;
        total = total * base + digit;
    }
    return negative ? -total : total;
}

/* A text that is a core-schema integer within 64 bits. */
bool text_integer(std::string_view s, int64_t *out) {
    if (!plinx_scan_int(s.data(), s.size())) return false;
    std::string text(s);
    return plinx_str_to_i64(text.c_str(), nullptr, out);
}

bool string_truth(std::string_view s) {
    return !(s.empty() || s == "null" || s == "~" || s == "false" || s == "0");
}

/* ---------------------------------------------------------- the query */

class evaluator {
  public:
    explicit evaluator(const plinx_doc *doc) : doc_(doc) {}

    std::vector<plinx_node *> run(const plinx_path_step *steps, uint32_t count, std::vector<plinx_node *> current) {
        for (uint32_t k = 0; k < count; k++) {
            node_set next;
            for (plinx_node *node : current) {
                plinx_node *v = resolve(node);
                if (v) apply(steps[k], v, &next);
            }
            current = next.take();
        }
        return current;
    }

  private:
    const plinx_doc *doc_;
    bool parents_built_ = false;
    ptr_table<plinx_node *> parents_; /* node -> the collection first found holding it */
    bool anchors_built_ = false;
    std::unordered_map<std::string_view, plinx_node *> anchors_;

    /* ------------------------------------------------ document indexes */

    /* Visits every node reachable from the root once, in pre-order
     * (sequence items in order; each key of a mapping, then its value),
     * alias targets not entered. visit(node, parent) answers whether the
     * node is new. */
    template <typename Visit>
    void walk_document(Visit visit) {
        std::vector<std::pair<plinx_node *, plinx_node *>> pending;
        pending.emplace_back(doc_->root, nullptr);
        while (!pending.empty()) {
            auto [node, parent] = pending.back();
            pending.pop_back();
            if (!node || !visit(node, parent) || !is_collection(node) || !node->children) continue;
            for (size_t i = child_slots(node); i > 0; i--) pending.emplace_back(node->children[i - 1], node);
        }
    }

    void build_parents() {
        parents_built_ = true;
        walk_document([this](plinx_node *node, plinx_node *parent) { return parents_.insert(node, parent); });
    }

    void build_anchors() {
        anchors_built_ = true;
        ptr_set seen;
        walk_document([this, &seen](plinx_node *node, plinx_node *) {
            if (!seen.insert(node)) return false;
            /* an alias carries the name it refers to, but defines nothing */
            if (node->type != PLINX_NODE_ALIAS && node_anchor(doc_, node).len)
                anchors_.emplace(span_view(doc_, node_anchor(doc_, node)), node);
            return true;
        });
    }

    plinx_node *parent_of(const plinx_node *node) {
        if (!parents_built_) build_parents();
        plinx_node **found = parents_.find(node);
        return found ? *found : nullptr;
    }

    plinx_node *anchored(std::string_view name) {
        if (name.empty()) return nullptr;
        if (!anchors_built_) build_anchors();
        auto found = anchors_.find(name);
        return found == anchors_.end() ? nullptr : found->second;
    }

    /* An alias stands for its target; one whose target is missing, for
     * the node that defines its name. */
    plinx_node *resolve(plinx_node *node) {
        if (!node || node->type != PLINX_NODE_ALIAS) return node;
        if (node->target) return node->target;
        return anchored(span_view(doc_, node_anchor(doc_, node)));
    }

    /* ------------------------------------------------------------ steps */

    void apply(const plinx_path_step &step, plinx_node *v, node_set *out) {
        switch (step.kind) {
        case PLINX_STEP_SELF: out->add(v); break;
        case PLINX_STEP_PARENT:
            if (plinx_node *p = parent_of(v)) out->add(p);
            break;
        case PLINX_STEP_CHILDREN: add_children(v, out); break;
        case PLINX_STEP_DESCENDANTS: add_descendants(v, out); break;
        case PLINX_STEP_KEY:
            if (plinx_node *found = value_of_key(v, std::string_view(step.name, step.name_len))) out->add(found);
            break;
        case PLINX_STEP_ANCHOR:
            if (plinx_node *found = anchored(std::string_view(step.name, step.name_len))) out->add(found);
            break;
        case PLINX_STEP_INDEX: add_index(v, step.first, out); break;
        case PLINX_STEP_SLICE: add_slice(v, step, out); break;
        case PLINX_STEP_FILTER: add_filtered(v, step.filter, out); break;
        default: break;
        }
    }

    /* A sequence's item, or a mapping's value, number i. */
    static plinx_node *child(const plinx_node *v, size_t i) {
        return v->children[v->type == PLINX_NODE_MAP ? 2 * i + 1 : i];
    }

    static void add_children(const plinx_node *v, node_set *out) {
        if (!is_collection(v)) return;
        for (size_t i = 0; i < v->count; i++)
            if (plinx_node *c = child(v, i)) out->add(c);
    }

    /* v, then everything below it in pre-order through sequence items and
     * mapping values. A node already in the set had its subtree added with
     * it, so it is not entered again: shared nodes and trees that hold
     * themselves cost one visit. */
    static void add_descendants(plinx_node *v, node_set *out) {
        std::vector<plinx_node *> pending{v};
        while (!pending.empty()) {
            plinx_node *node = pending.back();
            pending.pop_back();
            if (!node || !out->add(node) || !is_collection(node)) continue;
            for (size_t i = node->count; i > 0; i--) pending.push_back(child(node, i - 1));
        }
    }

    plinx_node *value_of_key(const plinx_node *v, std::string_view name) const {
        if (v->type != PLINX_NODE_MAP) return nullptr;
        for (size_t i = 0; i < v->count; i++) {
            const plinx_node *key = v->children[2 * i];
            if (key && key->type == PLINX_NODE_SCALAR && key->value.len == name.size() &&
                span_view(doc_, key->value) == name)
                return v->children[2 * i + 1];
        }
        return nullptr;
    }

    static void add_index(const plinx_node *v, int64_t index, node_set *out) {
        if (v->type != PLINX_NODE_SEQ) return;
        int64_t n = v->count;
        if (index < 0) index += n; /* no overflow: n is below 2^32 */
        if (index >= 0 && index < n && v->children[index]) out->add(v->children[index]);
    }

    /* Slices read as in Python: negative bounds count from the end; with a
     * negative step the default start is the last item, the default end
     * lies before the first, an end of -1 is the last item, and a start
     * before the first item selects nothing. A step of 0 counts as 1. */
    static void add_slice(const plinx_node *v, const plinx_path_step &step, node_set *out) {
        if (v->type != PLINX_NODE_SEQ || v->count == 0) return;
        int64_t n = v->count;
        int64_t k = (step.slice_flags & PLINX_SLICE_STEP) && step.third != 0 ? step.third : 1;
        bool has_start = step.slice_flags & PLINX_SLICE_START, has_end = step.slice_flags & PLINX_SLICE_END;
        /* bounds are brought into [-1, n] first, so no sum below overflows */
        int64_t start = has_start ? std::max<int64_t>(-n - 1, std::min<int64_t>(step.first, n)) : 0;
        int64_t end = has_end ? std::max<int64_t>(-n - 1, std::min<int64_t>(step.second, n)) : 0;
        if (has_start && start < 0) start += n;
        if (has_end && end < 0) end += n;
        if (k > 0) {
            start = has_start ? std::max<int64_t>(0, start) : 0;
            end = has_end ? std::max<int64_t>(0, end) : n;
            for (int64_t i = start; i < end; i = (end - i > k) ? i + k : end)
                if (v->children[i]) out->add(v->children[i]);
            return;
        }
        start = has_start ? std::min<int64_t>(start, n - 1) : n - 1;
        end = has_end ? std::max<int64_t>(-1, std::min<int64_t>(end, n - 1)) : -1;
        for (int64_t i = start; i > end && i >= 0; i = i + k > end ? i + k : end) /* i >= 0: i + k cannot overflow */
            if (v->children[i]) out->add(v->children[i]);
    }

    void add_filtered(plinx_node *v, const plinx_path_expr *expr, node_set *out) {
        if (!is_collection(v)) {
            if (truth(eval(expr, v))) out->add(v);
            return;
        }
        for (size_t i = 0; i < v->count; i++) {
            plinx_node *c = child(v, i);
            if (c && truth(eval(expr, c))) out->add(c);
        }
    }

    /* ------------------------------------------------------ expressions */

    value eval(const plinx_path_expr *e, plinx_node *at) {
        value v;
        switch (e->kind) {
        case PLINX_EXPR_INT: v.kind = V_INT, v.i = e->int_value; return v;
        case PLINX_EXPR_FLOAT: return float_value(e->float_value);
        case PLINX_EXPR_STR: v.kind = V_STR, v.s = std::string_view(e->text, e->text_len); return v;
        case PLINX_EXPR_BOOL: return bool_value(e->bool_value);
        case PLINX_EXPR_NULL: return v;
        case PLINX_EXPR_PATH: return eval_path(e, at);
        case PLINX_EXPR_PREFIX:
            if (e->op == PLINX_OP_NOT) return bool_value(!truth(eval(e->left, at)));
            return float_value(-number(eval(e->left, at)));
        default: return eval_infix(e, at);
        }
    }

    value eval_path(const plinx_path_expr *e, plinx_node *at) {
        value v;
        v.kind = V_NODES;
        if (e->step_count == 0) {
            v.count = 1;
            v.node = at;
            return v;
        }
        std::vector<plinx_node *> found = run(e->steps, e->step_count, std::vector<plinx_node *>{at});
        v.count = found.size();
        v.node = found.empty() ? nullptr : found[0];
        return v;
    }

    value eval_infix(const plinx_path_expr *e, plinx_node *at) {
        if (e->op == PLINX_OP_AND) return bool_value(truth(eval(e->left, at)) && truth(eval(e->right, at)));
        if (e->op == PLINX_OP_OR) return bool_value(truth(eval(e->left, at)) || truth(eval(e->right, at)));
        value a = eval(e->left, at), b = eval(e->right, at);
        switch (e->op) {
        case PLINX_OP_EQ: return bool_value(equal(a, b));
        case PLINX_OP_NE: return bool_value(!equal(a, b));
        case PLINX_OP_LT: return bool_value(number(a) < number(b));
        case PLINX_OP_LE: return bool_value(number(a) <= number(b));
        case PLINX_OP_GT: return bool_value(number(a) > number(b));
        case PLINX_OP_GE: return bool_value(number(a) >= number(b));
        case PLINX_OP_ADD: return float_value(number(a) + number(b));
        case PLINX_OP_SUB: return float_value(number(a) - number(b));
        case PLINX_OP_MUL: return float_value(number(a) * number(b));
        case PLINX_OP_DIV: {
            double d = number(b);
            return float_value(d == 0 ? 0.0 : number(a) / d);
        }
        default: return value();
        }
    }

    /* ------------------------------------------------------ conversions */

    /* The value a scalar holds: its raw text where that is the value, else
     * the decoded text, kept in storage. */
    std::string_view scalar_text(const plinx_node *node, std::string *storage) const {
        std::string_view raw = span_view(doc_, node->value);
        if (doc_->mode == PLINX_DOC_BUILT || !raw_differs(node, raw)) return raw;
        size_t len = 0;
        char *decoded = plinx_scalar_strn(doc_, node, &len);
        if (!decoded) throw std::bad_alloc();
        storage->assign(decoded, len);
        free(decoded);
        return *storage;
    }

    /* The one node of a set, an alias taken one level to what it stands
     * for, as steps take it. */
    const plinx_node *single_node(const value &v) {
        if (v.kind != V_NODES || v.count != 1) return nullptr;
        return resolve(const_cast<plinx_node *>(v.node));
    }

    double number(const value &v) {
        switch (v.kind) {
        case V_INT: return (double)v.i;
        case V_FLOAT: return v.f;
        case V_STR: return text_number(v.s);
        case V_NODES: {
            const plinx_node *n = single_node(v);
            if (!n || n->type != PLINX_NODE_SCALAR) return 0.0;
            std::string storage;
            return text_number(scalar_text(n, &storage));
        }
        default: return 0.0;
        }
    }

    bool truth(const value &v) {
        switch (v.kind) {
        case V_NULL: return false;
        case V_BOOL: return v.b;
        case V_INT: return v.i != 0;
        case V_FLOAT: return v.f != 0;
        case V_STR: return string_truth(v.s);
        default: break;
        }
        if (v.count != 1) return v.count > 1;
        const plinx_node *n = single_node(v);
        if (!n || n->type != PLINX_NODE_SCALAR) return true;
        std::string storage;
        return string_truth(scalar_text(n, &storage));
    }

    /* A set of one scalar stands for its text, a set of one null node for
     * null; any other set is equal to nothing. False when v is such a set. */
    bool comparable(value *v, std::string *storage) {
        if (v->kind != V_NODES) return true;
        const plinx_node *n = single_node(*v);
        if (!n) return false;
        if (n->type == PLINX_NODE_NULL) {
            v->kind = V_NULL;
            return true;
        }
        if (n->type != PLINX_NODE_SCALAR) return false;
        v->kind = V_STR;
        v->s = scalar_text(n, storage);
        return true;
    }

    static bool is_number(const value &v) { return v.kind == V_INT || v.kind == V_FLOAT; }

    static bool null_equal(const value &other) {
        if (other.kind == V_NULL) return true;
        return other.kind == V_STR && (other.s.empty() || other.s == "null" || other.s == "~");
    }

    bool equal(value a, value b) {
        std::string a_text, b_text;
        if (!comparable(&a, &a_text) || !comparable(&b, &b_text)) return false;
        if (a.kind == V_NULL) return null_equal(b);
        if (b.kind == V_NULL) return null_equal(a);
        if (a.kind == V_BOOL || b.kind == V_BOOL) {
            if (a.kind == V_BOOL && b.kind == V_BOOL) return a.b == b.b;
            const value &flag = a.kind == V_BOOL ? a : b, &other = a.kind == V_BOOL ? b : a;
            return other.kind == V_STR && other.s == (flag.b ? "true" : "false");
        }
        /* integers compare exactly, also beyond the 53 bits of a double */
        int64_t i;
        if (a.kind == V_INT && (b.kind == V_INT || (b.kind == V_STR && text_integer(b.s, &i))))
            return a.i == (b.kind == V_INT ? b.i : i);
        if (b.kind == V_INT && a.kind == V_STR && text_integer(a.s, &i)) return b.i == i;
        if (is_number(a) || is_number(b)) return number(a) == number(b);
        return a.s == b.s;
    }
};

plinx_path_result failed(const char *error, uint32_t offset) {
    plinx_path_result r{};
    r.error = error;
    r.error_offset = offset;
    return r;
}

plinx_path_result query(const plinx_doc *doc, const plinx_node *context, const char *expr) {
    if (!doc || !expr) return failed("null argument", 0);
    if (!context) context = doc->root;
    if (!context) return failed("no context node", 0);
    plinx_path_compiled *compiled = (plinx_path_compiled *)malloc(sizeof(plinx_path_compiled));
    if (!compiled) return failed(out_of_memory, 0);
    plinx_path_result r{};
    if (!compile(expr, strlen(expr), compiled)) {
        r = failed(compiled->error, compiled->error_offset);
        free(compiled);
        return r;
    }
    try {
        const plinx_node *start = compiled->absolute ? doc->root : context;
        std::vector<plinx_node *> initial;
        if (start) initial.push_back(const_cast<plinx_node *>(start));
        evaluator ev(doc);
        std::vector<plinx_node *> found = ev.run(compiled->steps, compiled->step_count, std::move(initial));
        if (!found.empty()) {
            r.nodes = (plinx_node **)malloc(found.size() * sizeof(plinx_node *));
            if (!r.nodes) throw std::bad_alloc();
            memcpy(r.nodes, found.data(), found.size() * sizeof(plinx_node *));
            r.count = (uint32_t)found.size();
        }
    } catch (const std::bad_alloc &) {
        free(r.nodes);
        r = failed(out_of_memory, 0);
    }
    free(compiled);
    return r;
}

} // namespace

extern "C" {

plinx_path_result plinx_path_query(const plinx_doc *doc, const plinx_node *context, const char *expr) {
    return query(doc, context, expr);
}

void plinx_path_result_free(plinx_path_result *result) {
    if (!result) return;
    free(result->nodes);
    result->nodes = nullptr;
    result->count = 0;
}

plinx_node *plinx_path_first(const plinx_doc *doc, const plinx_node *context, const char *expr) {
    plinx_path_result r = query(doc, context, expr);
    plinx_node *first = r.count ? r.nodes[0] : nullptr;
    plinx_path_result_free(&r);
    return first;
}

plinx_node *plinx_path(const plinx_doc *doc, const char *expr) { return plinx_path_first(doc, nullptr, expr); }

const char *plinx_path_check(const char *expr, uint32_t *offset) {
    if (offset) *offset = 0;
    if (!expr) return "null argument";
    plinx_path_compiled *compiled = (plinx_path_compiled *)malloc(sizeof(plinx_path_compiled));
    if (!compiled) return out_of_memory;
    const char *error = compile(expr, strlen(expr), compiled) ? nullptr : compiled->error;
    if (error && offset) *offset = compiled->error_offset;
    free(compiled);
    return error;
}

void plinx_path_debug(void) {}

} // extern "C"

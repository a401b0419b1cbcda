/*
 * Stream emission: every document of a parsed stream written with the
 * emitter, one after another, each with the "%YAML" line, "---" and "..."
 * markers it needs to read back as the same document: a directive the
 * source had, a root that cannot start the text bare, and the tabs and
 * trailing blanks that only an explicit start keeps meaning what they
 * meant.
 */
#include <stdio.h>

#include "plinx_writer.h"

using namespace plinx_core;

namespace {

/* Depth-first walk over every scalar of a tree, with a heap stack. The
 * visitor returns 1 (found), 0 (go on) or -1 (failure). */
typedef int (*scalar_visitor)(const plinx_doc *doc, const plinx_node *node);

int walk_scalars(const plinx_doc *doc, const plinx_node *root, scalar_visitor visit) {
    if (!root) return 0;
    work_stack<const plinx_node *> stack = {};
    int result = stack.push(root) ? 0 : -1;
    while (!stack.empty() && result == 0) {
        const plinx_node *n = stack.top();
        stack.pop();
        if (n->type == PLINX_NODE_SCALAR) {
            result = visit(doc, n);
            continue;
        }
        if (!is_collection(n) || !n->children) continue;
        size_t kids = n->type == PLINX_NODE_MAP ? 2 * (size_t)n->count : n->count;
        if (!stack.reserve(kids)) {
            result = -1;
            break;
        }
        for (size_t k = kids; k > 0; k--)
            if (n->children[k - 1]) stack.items[stack.count++] = n->children[k - 1];
    }
    stack.release();
    return result;
}

int visit_trailing_blank_block(const plinx_doc *doc, const plinx_node *n) {
    if (!is_block_scalar(n) || node_layout(doc, n).chomp == PLINX_CHOMP_KEEP) return 0;
    scalar_text text;
    if (get_scalar_text(doc, n, &text) != SCALAR_TEXT_OK) return -1;
    size_t t = trailing_line_feeds(text.s, text.n);
    int found = t < text.n && is_blank(text.s[text.n - 1 - t]);
    release_scalar_text(&text);
    return found;
}

bool raw_span_has(const plinx_doc *doc, const plinx_node *n, bool (*test)(const char *, size_t)) {
    const char *s = span_text(doc, n->value);
    return s && test(s, n->value.len);
}

bool has_tab(const char *s, size_t n) { return memchr(s, '\t', n) != nullptr; }

bool has_tab_after_break(const char *s, size_t n) {
    for (size_t i = 0; i < n; i++) {
        if (!is_break(s[i])) continue;
        size_t k = i + 1;
        while (k < n && s[k] == ' ') k++;
        if (k < n && s[k] == '\t') return true;
    }
    return false;
}

int visit_tab_in_block(const plinx_doc *doc, const plinx_node *n) {
    return is_block_scalar(n) && raw_span_has(doc, n, has_tab);
}

int visit_tab_after_break_in_double(const plinx_doc *doc, const plinx_node *n) {
    return n->style == PLINX_STYLE_DOUBLE && raw_span_has(doc, n, has_tab_after_break);
}

size_t line_end(const char *t, size_t n, size_t i) {
    if (i >= n) return i;
    const void *lf = memchr(t + i, '\n', n - i);
    return lf ? (size_t)((const char *)lf - t) : n;
}

bool rest_is_block_header(const char *t, size_t from, size_t end) {
    for (size_t k = from; k < end; k++) {
        char c = t[k];
        if (!(c == ' ' || c == '+' || c == '-' || (c >= '0' && c <= '9'))) return false;
    }
    return true;
}

/* Skips a quoted run that starts at i; returns the index after it. */
size_t skip_quoted(const char *t, size_t n, size_t i) {
    char q = t[i];
    for (size_t k = i + 1; k < n; k++) {
        if (t[k] == q && !(q == '"' && t[k - 1] == '\\')) return k + 1;
    }
    return n;
}

bool input_has_indentation_tab(const char *t, size_t n) {
    bool in_block = false, pending = false;
    size_t block_indent = 0;
    size_t i = 0;
    while (i < n) {
        size_t spaces = 0;
        while (i + spaces < n && t[i + spaces] == ' ') spaces++;
        size_t end = line_end(t, n, i);
        bool has_content = i + spaces < end;
        if (pending && has_content) {
            block_indent = spaces;
            in_block = true;
            pending = false;
        } else if (in_block && has_content && spaces < block_indent) {
            in_block = false;
        }
        size_t k = i;
        while (k < end && (t[k] == ' ' || t[k] == '\t')) {
            if (t[k] == '\t' && !(in_block && k - i >= block_indent)) return true;
            k++;
        }
        if (!in_block && !pending) {
            while (k < end) {
                char c = t[k];
                if (c == '\'' || c == '"') {
                    k = skip_quoted(t, n, k);
                    if (k > end) end = line_end(t, n, k);
                    continue;
                }
                if ((c == '|' || c == '>') && rest_is_block_header(t, k + 1, end)) {
                    pending = true;
                    break;
                }
                k++;
            }
        }
        i = end + 1;
    }
    return false;
}

/* Whether a tab comes before the first "---" of the text (its position,
 * or n when there is none, is where the search for "---" stops). */
bool tab_before_first_marker(const char *t, size_t n, size_t first_tab) {
    if (first_tab >= n) return false;
    for (size_t i = 0; i < first_tab;) {
        const void *dash = memchr(t + i, '-', first_tab - i);
        if (!dash) break;
        i = (size_t)((const char *)dash - t);
        if (i + 3 <= n && t[i + 1] == '-' && t[i + 2] == '-') return false;
        i++;
    }
    return true;
}

/* The two scans of the input give the same answer for every document of
 * one input, so each is made once per stream. */
struct input_scans {
    const char *text;
    uint32_t len;
    bool done;
    bool indentation_tab;
    bool tab_before_marker;
};

void scan_input(input_scans *scans, const plinx_doc *doc) {
    if (scans->done && scans->text == doc->text && scans->len == doc->text_len) return;
    scans->text = doc->text;
    scans->len = doc->text_len;
    scans->done = true;
    const char *t = doc->text ? doc->text : "";
    size_t n = doc->text ? doc->text_len : 0;
    /* Both scans can only answer yes at a tab: most texts hold none. */
    const void *tab = n ? memchr(t, '\t', n) : nullptr;
    size_t first_tab = tab ? (size_t)((const char *)tab - t) : n;
    scans->indentation_tab = tab && input_has_indentation_tab(t, n);
    scans->tab_before_marker = tab_before_first_marker(t, n, first_tab);
}

/* The null root's text: its properties and its word; empty when it has
 * neither properties nor a source word. */
bool null_root_is_silent(const plinx_doc *doc, const plinx_node *root) {
    return !has_props(doc, root) && !(doc->mode == PLINX_DOC_PARSED && root && root->value.len > 0);
}

struct doc_plan {
    bool directive;
    bool start_marker;
    int failed;
};

doc_plan plan_document(const plinx_doc *d, input_scans *scans, bool previous_open) {
    doc_plan p = {false, false, 0};
    const plinx_node *r = d->root;
    bool has_dirs = d->flags & PLINX_DOC_HAS_DIRECTIVES;
    if (has_dirs) {
        scan_input(scans, d);
        p.directive = d->version_major != 0 && !scans->tab_before_marker;
        p.start_marker = true;
        return p;
    }
    if ((d->flags & PLINX_DOC_EXPLICIT_START) || !r || previous_open) {
        p.start_marker = true;
        return p;
    }
    bool coll = is_collection(r);
    if (coll && r->style == PLINX_COLL_FLOW && r->value.column >= 2) {
        p.start_marker = true;
        return p;
    }
    if (coll) {
        scan_input(scans, d);
        if (scans->indentation_tab) {
            p.start_marker = true;
            return p;
        }
    }
    int trailing = walk_scalars(d, r, visit_trailing_blank_block);
    if (trailing < 0) {
        p.failed = 1;
        return p;
    }
    if (trailing) {
        p.start_marker = true;
        return p;
    }
    if (coll) {
        int tab_block = walk_scalars(d, r, visit_tab_in_block);
        int tab_double = tab_block == 0 ? walk_scalars(d, r, visit_tab_after_break_in_double) : 0;
        if (tab_block < 0 || tab_double < 0) {
            p.failed = 1;
            return p;
        }
        if (tab_double) p.start_marker = true;
    }
    if (is_null_like(r) && null_root_is_silent(d, r)) p.start_marker = true;
    return p;
}

bool emit_stream_document(plinx_writer *w, const plinx_doc *d, input_scans *scans,
                          bool *previous_open) {
    w->doc = d;
    doc_plan p = plan_document(d, scans, *previous_open);
    if (p.failed) return writer_fail(w);
    if (p.directive || (d->flags & PLINX_DOC_HAS_DIRECTIVES)) {
        /* a directive may only follow a document that was ended with "..." */
        if (*previous_open) buf_literal(w, "...\n");
    }
    if (p.directive) {
        char line[32];
        int n = snprintf(line, sizeof line, "%%YAML %u.%u\n", (unsigned)d->version_major,
                         (unsigned)d->version_minor);
        buf_append(w, line, (size_t)n);
    }
    const plinx_node *r = d->root;
    if (p.start_marker) {
        buf_literal(w, "---");
        if (!r) {
            buf_putc(w, '\n');
        } else if (is_null_like(r)) {
            if (!null_root_is_silent(d, r)) {
                buf_putc(w, ' ');
            } else if ((d->flags & PLINX_DOC_HAS_DIRECTIVES) && !p.directive) {
                buf_literal(w, " null");
            }
        } else if (r->type == PLINX_NODE_SCALAR || r->type == PLINX_NODE_ALIAS ||
                   (is_collection(r) && r->count == 0)) {
            buf_putc(w, ' ');
        } else {
            buf_putc(w, '\n');
        }
    }
    if (r && !(is_null_like(r) && null_root_is_silent(d, r))) emit_tree(w, r, true);
    if (!at_line_start(w)) buf_putc(w, '\n');
    *previous_open = true;
    if (d->flags & PLINX_DOC_EXPLICIT_END) {
        buf_literal(w, "...\n");
        *previous_open = false;
    }
    return !w->out.failed;
}

} // namespace

extern "C" char *plinx_stream_emit(const plinx_stream *stream, size_t *len) {
    if (!stream) return nullptr;
    plinx_writer w;
    writer_init(&w, nullptr, nullptr, stream_units(stream));
    input_scans scans;
    memset(&scans, 0, sizeof scans);
    bool previous_open = false;
    uint32_t count = stream->docs ? stream->count : 0;
    for (uint32_t i = 0; i < count && !w.out.failed; i++) {
        const plinx_doc *d = stream->docs[i];
        if (d) emit_stream_document(&w, d, &scans, &previous_open);
    }
    return out_finish(&w.out, len);
}

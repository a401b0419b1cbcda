/*
 * The classes of tags as the conversion sees them: the core types, the
 * collections, and everything else (unsupported). The library resolves
 * the tag: handles, %TAG prefixes, "%XX" escapes and verbatim tags.
 */
#include "kelvor_to_r.h"

int kelvor_node_tag_class(const plinx_doc *doc, const plinx_node *node) {
    switch (plinx_tag_core(doc, node)) {
    case PLINX_TAG_NON_SPECIFIC:
    case PLINX_TAG_STR: return KELVOR_TAG_STR;
    case PLINX_TAG_INT: return KELVOR_TAG_INT;
    case PLINX_TAG_FLOAT: return KELVOR_TAG_FLOAT;
    case PLINX_TAG_BOOL: return KELVOR_TAG_BOOL;
    case PLINX_TAG_NULL: return KELVOR_TAG_NULL;
    case PLINX_TAG_SEQ:
    case PLINX_TAG_MAP: return KELVOR_TAG_COLLECTION;
    default: return KELVOR_TAG_UNSUPPORTED;
    }
}

void kelvor_stop_unsupported_tag(const plinx_doc *doc, const plinx_node *node,
                                        kelvor_convert_opts *options) {
    const plinx_span tag = plinx_node_tag(doc, node);
    const plinx_span at = tag.line != 0 ? tag : plinx_node_span(doc, node);
    int shown = tag.len > 1024 ? 1024 : (int)tag.len;
    kelvor_stopf_at("unsupported_tag", options->path, &at,
                    "Unsupported YAML tag '%.*s' at line %u, column %u.", shown,
                    kelvor_raw(doc, tag), at.line, at.column);
}

/*
 * Document internals shared by the units that change trees in place.
 * Not part of the public API.
 */
#ifndef PLINX_DOC_INTERNAL_H
#define PLINX_DOC_INTERNAL_H

#include "plinx.h"

#include <string.h>

namespace plinx_internal {

/* Makes room for one more item (sequence) or pair (mapping), growing the
 * children array by doubling (8 entries first). False when it cannot. */
bool reserve_one_more_entry(plinx_node *node);

/* A chunk of the children arena of a node store. */
struct child_chunk {
    plinx_node **slots;
    size_t cap;
};

/* Where a node store hands out next; taken to roll back a failed parse. */
struct store_mark {
    uint32_t slab, block; /* next pool block: block `block` of slab `slab` */
    uint32_t chunk;       /* current arena chunk */
    size_t used;          /* slots used in it */
};

} // namespace plinx_internal

/* The memory a reader lends to the documents parsed into it, kept from
 * one parse to the next: pool blocks carved from slabs, and one arena for
 * the children arrays of collections. Nothing is freed before the store
 * is; a reset only starts handing out from the beginning again. */
struct plinx_node_store {
    plinx_node **slabs; /* slab i holds store_slab_blocks(i) pool blocks */
    uint32_t slab_count;
    uint32_t slab_cap;
    plinx_internal::child_chunk *chunks;
    uint32_t chunk_count;
    uint32_t chunk_cap;
    plinx_internal::store_mark next;
};

namespace plinx_internal {

/* The next pool block (PLINX_POOL_BLOCK_NODES nodes, not zeroed), or null
 * when memory runs out. */
plinx_node *store_take_block(plinx_node_store *store);
/* Room for n children pointers that stays valid until the store is reset;
 * null when memory runs out. */
plinx_node **store_take_children(plinx_node_store *store, size_t n);
/* Hands out from the beginning again (or from a mark), keeping the memory. */
inline void store_rewind(plinx_node_store *store, const store_mark &mark) { store->next = mark; }
/* Frees everything the store holds (not the store itself). */
void store_release(plinx_node_store *store);

/* Slots of the first pool block: full size unless the reader trimmed it
 * to a small document. */
inline uint32_t first_block_slots(const plinx_doc *doc) {
    return doc->first_block_nodes ? doc->first_block_nodes : PLINX_POOL_BLOCK_NODES;
}

/* Where node number n lives: its block and its slot in that block. */
inline void locate_node(const plinx_doc *doc, uint32_t n, uint32_t *block, uint32_t *slot) {
    uint32_t first = first_block_slots(doc);
    if (n < first) {
        *block = 0;
        *slot = n;
        return;
    }
    uint32_t rest = n - first;
    *block = 1 + rest / PLINX_POOL_BLOCK_NODES;
    *slot = rest % PLINX_POOL_BLOCK_NODES;
}

/* Opens pool block `block` of a document; false when memory runs out. */
bool add_pool_block(plinx_doc *doc, uint32_t block);

/* The next zeroed node of a document's pool (plinx_pool_alloc). Inline:
 * the composer takes one per node, and the common case (room left in the
 * last block) is a few instructions. */
inline plinx_node *take_node(plinx_doc *doc) {
    uint32_t n = doc->node_count;
    if (n == UINT32_MAX) return nullptr;
    uint32_t block, slot;
    locate_node(doc, n, &block, &slot);
    if (block >= doc->block_count && !add_pool_block(doc, block)) return nullptr;
    plinx_node *node = &doc->blocks[block][slot];
    memset(node, 0, sizeof *node);
    doc->node_count = n + 1;
    return node;
}

/* Ends a document that lives in a store, for reuse of its record: frees
 * what it owns by itself (arrays its collections grew into, comments, a
 * source copy) and empties it, keeping its block array and property table
 * with their sizes. */
void end_stored_doc(plinx_doc *doc);

} // namespace plinx_internal

#endif /* PLINX_DOC_INTERNAL_H */

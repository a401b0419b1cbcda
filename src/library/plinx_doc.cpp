/* Documents, the node pool, builders, lookups, spans and error texts. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#if defined(__linux__)
#include <sys/mman.h>
#endif

#include <new>
#include <unordered_set>
#include <vector>

#include "plinx_doc_internal.h"
#include "plinx_internal.h"
#include "plinx_reader_internal.h"

using namespace plinx_core;
using plinx_internal::first_block_slots;
using plinx_internal::locate_node;
using plinx_internal::take_node;

namespace {

const uint32_t first_text_capacity = 256;
const uint32_t first_block_slots_in_array = 4;
const uint32_t first_child_slots = 8;
const uint32_t first_extra_records = 16;

/* Nodes are most of the memory a large parse takes: what only some nodes
 * have lives in their property records, so that the node stays small. */
static_assert(sizeof(plinx_node) <= 40, "plinx_node grew");

template <typename Span>
bool span_equals_bytes(const plinx_doc *doc, const Span &span, const char *bytes, size_t len) {
    const char *s = span_text(doc, span);
    return s && span.len == len && memcmp(s, bytes, len) == 0;
}

bool is_collection(const plinx_node *node) {
    return node->type == PLINX_NODE_SEQ || node->type == PLINX_NODE_MAP;
}

/* Slots in a collection's children array per counted entry. */
size_t pointers_per_entry(const plinx_node *node) { return node->type == PLINX_NODE_MAP ? 2 : 1; }

} // namespace

namespace plinx_internal {

bool reserve_one_more_entry(plinx_node *node) {
    if (node->count < node->capacity) return true;
    uint64_t new_cap = node->capacity ? (uint64_t)node->capacity * 2 : first_child_slots;
    while (new_cap <= node->count && new_cap < UINT32_MAX) new_cap *= 2;
    if (new_cap > UINT32_MAX) new_cap = UINT32_MAX;
    if (new_cap <= node->count) return false;
    uint64_t bytes = new_cap * pointers_per_entry(node) * sizeof(plinx_node *);
    if (bytes > SIZE_MAX) return false;
    /* Without capacity of its own the node's array (if any) belongs to
     * the document: it is copied, never resized or freed. */
    bool owned = node->capacity > 0;
    void *grown = realloc(owned ? node->children : nullptr, (size_t)bytes);
    if (!grown) return false;
    if (!owned && node->count > 0)
        memcpy(grown, node->children, (size_t)node->count * pointers_per_entry(node) * sizeof(plinx_node *));
    node->children = (plinx_node **)grown;
    node->capacity = (uint32_t)new_cap;
    return true;
}

} // namespace plinx_internal

namespace plinx_core {

plinx_node_extra *make_node_extra(plinx_doc *doc, plinx_node *node) {
    if (!doc) return nullptr;
    if (node->extra && node->extra <= doc->extra_count) return &doc->extras[node->extra - 1];
    if (doc->extra_count == doc->extra_cap) {
        uint64_t cap = doc->extra_cap ? (uint64_t)doc->extra_cap * 2 : first_extra_records;
        if (cap > UINT32_MAX - 1) cap = UINT32_MAX - 1;
        if (cap <= doc->extra_count || cap > SIZE_MAX / sizeof(plinx_node_extra)) return nullptr;
        void *grown = realloc(doc->extras, (size_t)cap * sizeof(plinx_node_extra));
        if (!grown) return nullptr;
        doc->extras = (plinx_node_extra *)grown;
        doc->extra_cap = (uint32_t)cap;
    }
    plinx_node_extra *x = &doc->extras[doc->extra_count];
    memset(x, 0, sizeof *x);
    plinx_core::derived_end(doc, node, &x->end_line, &x->end_column);
    node->props &= (uint8_t)~plinx_core::kEndAfterBlanks;
    node->extra = ++doc->extra_count;
    return x;
}

} // namespace plinx_core

namespace {

using plinx_internal::reserve_one_more_entry;

/* The first pair of `map` whose key is a scalar with exactly these bytes,
 * or -1. Keys are matched in their stored form, without decoding. */
int64_t find_pair_index(const plinx_doc *doc, const plinx_node *map, const char *key) {
    size_t key_len = strlen(key);
    for (uint32_t i = 0; i < map->count; i++) {
        const plinx_node *k = map->children[2 * (size_t)i];
        if (k && k->type == PLINX_NODE_SCALAR && span_equals_bytes(doc, k->value, key, key_len))
            return i;
    }
    return -1;
}

bool is_built(const plinx_doc *doc) { return doc && doc->mode == PLINX_DOC_BUILT; }

plinx_node *new_scalar_from_text(plinx_doc *doc, const char *text) {
    return plinx_new_str(doc, text, (uint32_t)strlen(text));
}

/* Nodes of one block that have been handed out. */
uint32_t used_nodes_in_block(const plinx_doc *doc, uint32_t block) {
    uint32_t first = first_block_slots(doc);
    uint32_t slots = block == 0 ? first : PLINX_POOL_BLOCK_NODES;
    uint64_t before = block == 0 ? 0 : first + (uint64_t)(block - 1) * PLINX_POOL_BLOCK_NODES;
    uint64_t left = doc->node_count > before ? doc->node_count - before : 0;
    return left < slots ? (uint32_t)left : slots;
}

/* Pool blocks are carved from slabs: the first block is a slab of its
 * own (the reader may trim it), then slabs double from one block up to
 * kSlabCapBlocks and stay at that size. A large document then needs one
 * allocation per kSlabCapBlocks blocks, while a small one allocates little
 * more than it uses (memory never written is never made resident). The
 * cap keeps a slab below the size at which the C library maps memory
 * directly: such mappings go back to the system when freed, and the next
 * large parse would pay for touching fresh memory again, while heap memory
 * is reused. Which blocks begin a slab follows from the block number
 * alone, so freeing needs no record of it. */
const uint32_t kSlabCapBlocks = 16;

bool starts_slab(uint32_t block) {
    if (block < kSlabCapBlocks) return (block & (block - 1)) == 0; /* 0 and the powers of two */
    return block % kSlabCapBlocks == 0;
}

/* Blocks in the slab that `block` begins. */
uint32_t slab_blocks(uint32_t block) {
    if (block == 0) return 1;
    return block < kSlabCapBlocks ? block : kSlabCapBlocks;
}

/* Full-size slabs are filled node by node right after they are allocated.
 * Where the system can map a range of fresh pages in one call, that is
 * asked for up front: touching them one page at a time costs a fault per
 * page, which profiles of large first parses show as their biggest single
 * cost. Only advice: where it is not available nothing changes. */
void prefault(void *memory, size_t bytes) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    const uintptr_t page = 4096;
    uintptr_t first = ((uintptr_t)memory + page - 1) & ~(page - 1);
    uintptr_t end = ((uintptr_t)memory + bytes) & ~(page - 1);
    if (end > first) madvise((void *)first, end - first, MADV_POPULATE_WRITE);
#else
    (void)memory;
    (void)bytes;
#endif
}

plinx_node *allocate_slab(uint32_t block) {
    size_t bytes = (size_t)slab_blocks(block) * PLINX_POOL_BLOCK_NODES * sizeof(plinx_node);
    plinx_node *slab = (plinx_node *)malloc(bytes);
    if (slab && slab_blocks(block) == kSlabCapBlocks) prefault(slab, bytes);
    return slab;
}

/* A pointer into [from, from + n) moved to the same slot of `to`. */
plinx_node *moved(plinx_node *node, const plinx_node *from, plinx_node *to, uint32_t n) {
    uintptr_t at = (uintptr_t)node, base = (uintptr_t)from;
    if (at < base || at - base >= (uintptr_t)n * sizeof(plinx_node)) return node;
    return to + (at - base) / sizeof(plinx_node);
}

bool anchor_matches(const plinx_doc *doc, const plinx_node *node, const char *name, size_t len) {
    /* An alias carries the name it refers to, but it defines nothing. */
    return node->type != PLINX_NODE_ALIAS && has_anchor(doc, node) &&
           span_equals_bytes(doc, node_anchor(doc, node), name, len);
}

/* Pre-order walk on a heap stack. Shared nodes and cycles (possible in
 * built documents) are entered once: a node already seen was searched
 * completely the first time, so skipping it cannot hide an earlier match. */
plinx_node *search_anchor(const plinx_doc *doc, const char *name, size_t len) {
    std::vector<plinx_node *> pending;
    std::unordered_set<const plinx_node *> entered;
    pending.reserve(32);
    pending.push_back(doc->root);
    while (!pending.empty()) {
        plinx_node *node = pending.back();
        pending.pop_back();
        if (!node) continue;
        if (anchor_matches(doc, node, name, len)) return node;
        if (!is_collection(node) || !node->children) continue;
        if (!entered.insert(node).second) continue;
        size_t slots = (size_t)node->count * pointers_per_entry(node);
        for (size_t i = slots; i > 0; i--) pending.push_back(node->children[i - 1]);
    }
    return nullptr;
}

} // namespace

namespace plinx_internal {

/* Opens the pool block that node number n falls in: grows the block
 * array when it is full and carves the block from a new or the current
 * slab. */
bool add_pool_block(plinx_doc *doc, uint32_t block) {
    if (doc->block_count == doc->block_cap) {
        uint64_t new_cap = doc->block_cap ? (uint64_t)doc->block_cap * 2 : first_block_slots_in_array;
        if (new_cap > UINT32_MAX) return false;
        void *grown = realloc(doc->blocks, (size_t)new_cap * sizeof(plinx_node *));
        if (!grown) return false;
        doc->blocks = (plinx_node **)grown;
        doc->block_cap = (uint32_t)new_cap;
    }
    /* Not zeroed here: each node is zeroed as it is handed out, so a
     * slab's memory is written once, when its nodes are used. */
    plinx_node *fresh;
    if (doc->store) {
        fresh = plinx_internal::store_take_block(doc->store);
        if (!fresh) return false;
    } else if (starts_slab(block)) {
        fresh = allocate_slab(block);
        if (!fresh) return false;
    } else {
        fresh = doc->blocks[block - 1] + PLINX_POOL_BLOCK_NODES;
    }
    doc->blocks[doc->block_count++] = fresh;
    return true;
}

} // namespace plinx_internal

namespace {

/* Grows a built document's text so that `needed` bytes fit. The bytes
 * about to be appended may come from the text itself (copying a span
 * within one document): *bytes then follows the move. */
bool grow_text(plinx_doc *doc, uint64_t needed, const char **bytes) {
    if (needed > UINT32_MAX) return false;
    uintptr_t at = (uintptr_t)*bytes, base = (uintptr_t)doc->text;
    bool from_own_text = doc->text && at >= base && at - base < doc->text_cap;
    size_t own_offset = from_own_text ? (size_t)(at - base) : 0;
    uint64_t new_cap = doc->text_cap ? (uint64_t)doc->text_cap * 2 : first_text_capacity;
    while (new_cap < needed) new_cap *= 2;
    if (new_cap > UINT32_MAX) new_cap = UINT32_MAX;
    void *grown = realloc(doc->text, (size_t)new_cap);
    if (!grown) return false;
    doc->text = (char *)grown;
    doc->text_cap = (uint32_t)new_cap;
    if (from_own_text) *bytes = doc->text + own_offset;
    return true;
}

/* Frees the children arrays that collections of the document own. */
void free_owned_arrays(plinx_doc *doc) {
    for (uint32_t b = 0; b < doc->block_count; b++) {
        plinx_node *block = doc->blocks[b];
        uint32_t used = used_nodes_in_block(doc, b);
        for (uint32_t i = 0; i < used; i++) {
            if (is_collection(&block[i]) && block[i].capacity) free(block[i].children);
        }
    }
}

void free_comments(plinx_doc *doc) {
    if (!doc->comments) return;
    free(doc->comments->items);
    free(doc->comments);
    doc->comments = nullptr;
}

/* Pool blocks of slab i of a store: 16 in the first, doubling up to
 * kStoreSlabCapBlocks (about 10 MB), so that a small input takes little
 * and a large one few allocations. */
const uint32_t kStoreFirstSlabBlocks = 16;
const uint32_t kStoreSlabCapBlocks = 4096;

uint32_t store_slab_blocks(uint32_t slab) {
    return slab >= 8 ? kStoreSlabCapBlocks : kStoreFirstSlabBlocks << slab;
}

const size_t kFirstChunkSlots = 1024;
const size_t kChunkCapSlots = (size_t)1 << 20;

bool add_chunk(plinx_node_store *store, size_t at_least) {
    using plinx_internal::child_chunk;
    if (store->chunk_count == store->chunk_cap) {
        uint32_t cap = store->chunk_cap ? store->chunk_cap * 2 : 8;
        void *grown = realloc(store->chunks, (size_t)cap * sizeof(child_chunk));
        if (!grown) return false;
        store->chunks = (child_chunk *)grown;
        store->chunk_cap = cap;
    }
    size_t slots = store->chunk_count ? store->chunks[store->chunk_count - 1].cap * 2 : kFirstChunkSlots;
    if (slots > kChunkCapSlots) slots = kChunkCapSlots;
    if (slots < at_least) slots = at_least;
    if (slots > SIZE_MAX / sizeof(plinx_node *)) return false;
    plinx_node **memory = (plinx_node **)malloc(slots * sizeof(plinx_node *));
    if (!memory) return false;
    store->chunks[store->chunk_count++] = child_chunk{memory, slots};
    return true;
}

} // namespace

namespace plinx_internal {

plinx_node *store_take_block(plinx_node_store *store) {
    store_mark &at = store->next;
    while (at.slab < store->slab_count && at.block == store_slab_blocks(at.slab)) {
        at.slab++;
        at.block = 0;
    }
    if (at.slab == store->slab_count) {
        if (store->slab_count == store->slab_cap) {
            uint32_t cap = store->slab_cap ? store->slab_cap * 2 : 8;
            void *grown = realloc(store->slabs, (size_t)cap * sizeof(plinx_node *));
            if (!grown) return nullptr;
            store->slabs = (plinx_node **)grown;
            store->slab_cap = cap;
        }
        uint32_t blocks = store_slab_blocks(store->slab_count);
        size_t bytes = (size_t)blocks * PLINX_POOL_BLOCK_NODES * sizeof(plinx_node);
        plinx_node *slab = (plinx_node *)malloc(bytes);
        if (!slab) return nullptr;
        if (blocks == kStoreSlabCapBlocks) prefault(slab, bytes);
        store->slabs[store->slab_count++] = slab;
        at.block = 0;
    }
    return store->slabs[at.slab] + (size_t)at.block++ * PLINX_POOL_BLOCK_NODES;
}

plinx_node **store_take_children(plinx_node_store *store, size_t n) {
    store_mark &at = store->next;
    for (;;) {
        if (at.chunk < store->chunk_count) {
            child_chunk &chunk = store->chunks[at.chunk];
            if (chunk.cap - at.used >= n) {
                plinx_node **slots = chunk.slots + at.used;
                at.used += n;
                return slots;
            }
            if (at.chunk + 1 < store->chunk_count) {
                at.chunk++;
                at.used = 0;
                continue;
            }
        }
        if (!add_chunk(store, n)) return nullptr;
        at.chunk = store->chunk_count - 1;
        at.used = 0;
    }
}

void store_release(plinx_node_store *store) {
    for (uint32_t i = 0; i < store->slab_count; i++) free(store->slabs[i]);
    for (uint32_t i = 0; i < store->chunk_count; i++) free(store->chunks[i].slots);
    free(store->slabs);
    free(store->chunks);
    memset(store, 0, sizeof *store);
}

void end_stored_doc(plinx_doc *doc) {
    free_owned_arrays(doc);
    free_comments(doc);
    free(doc->source_copy);
    if (doc->mode == PLINX_DOC_BUILT) free(doc->text);
    plinx_node **blocks = doc->blocks;
    uint32_t block_cap = doc->block_cap;
    plinx_node_extra *extras = doc->extras;
    uint32_t extra_cap = doc->extra_cap;
    plinx_node_store *store = doc->store;
    memset(doc, 0, sizeof *doc);
    doc->blocks = blocks;
    doc->block_cap = block_cap;
    doc->extras = extras;
    doc->extra_cap = extra_cap;
    doc->store = store;
}

} // namespace plinx_internal

namespace plinx_reader {

/* A parsed document smaller than one pool block gets a block of its own
 * size: a stream of many tiny documents then costs a few hundred bytes a
 * document instead of a whole block each. Only the reader calls this, on a
 * document it has just finished, whose nodes are referred to from nowhere
 * but the document itself (root, children, alias targets). */
void trim_pool_to_fit(plinx_doc *doc) {
    if (!doc || doc->store || doc->block_count != 1 || doc->first_block_nodes != 0) return;
    uint32_t n = doc->node_count;
    if (n == 0 || n >= PLINX_POOL_BLOCK_NODES) return;
    plinx_node *full = doc->blocks[0];
    plinx_node *fit = (plinx_node *)malloc((size_t)n * sizeof(plinx_node));
    if (!fit) return; /* the full block simply stays */
    memcpy(fit, full, (size_t)n * sizeof(plinx_node));
    for (uint32_t i = 0; i < n; i++) {
        plinx_node *node = &fit[i];
        if (is_collection(node) && node->children) {
            size_t slots = (size_t)node->count * pointers_per_entry(node);
            for (size_t k = 0; k < slots; k++) node->children[k] = moved(node->children[k], full, fit, n);
        } else if (node->type == PLINX_NODE_ALIAS) {
            node->target = moved(node->target, full, fit, n);
        }
    }
    doc->root = moved(doc->root, full, fit, n);
    doc->blocks[0] = fit;
    doc->first_block_nodes = n;
    free(full);
}

} // namespace plinx_reader

extern "C" {

/* ------------------------------------------------------ documents, pool */

plinx_doc *plinx_doc_new(void) {
    plinx_doc *doc = (plinx_doc *)calloc(1, sizeof(plinx_doc));
    if (!doc) return nullptr;
    doc->mode = PLINX_DOC_BUILT;
    doc->version_major = 1;
    doc->version_minor = 2;
    return doc;
}

plinx_node *plinx_pool_alloc(plinx_doc *doc) {
    if (!doc) return nullptr;
    return take_node(doc);
}

bool plinx_doc_append(plinx_doc *doc, const char *bytes, uint32_t len, uint32_t *offset) {
    if (!is_built(doc) || !bytes) return false;
    uint64_t needed = (uint64_t)doc->text_len + len;
    if (needed > doc->text_cap && !grow_text(doc, needed, &bytes)) return false;
    if (offset) *offset = doc->text_len;
    if (len) memmove(doc->text + doc->text_len, bytes, len);
    doc->text_len = (uint32_t)needed;
    return true;
}

void plinx_free(plinx_doc *doc) {
    if (!doc || doc->store) return;
    free_owned_arrays(doc);
    /* Slabs go last: a slab holds the blocks that follow its first one. */
    for (uint32_t b = 0; b < doc->block_count; b++)
        if (starts_slab(b)) free(doc->blocks[b]);
    free(doc->blocks);
    if (doc->mode == PLINX_DOC_BUILT) free(doc->text);
    free(doc->source_copy);
    free(doc->extras);
    free_comments(doc);
    free(doc);
}

void plinx_stream_free(plinx_stream *stream) {
    if (!stream || stream->reader) return;
    for (uint32_t i = 0; i < stream->count; i++) plinx_free(stream->docs[i]);
    free(stream->docs);
    free(stream->source_copy);
    free(stream);
}

/* ------------------------------------------------------------- builders */

plinx_node *plinx_node_new(plinx_doc *doc, int type) {
    plinx_node *node = doc ? take_node(doc) : nullptr;
    if (node) node->type = (uint32_t)type;
    return node;
}

plinx_node *plinx_new_null(plinx_doc *doc) { return plinx_node_new(doc, PLINX_NODE_NULL); }

plinx_node *plinx_new_seq(plinx_doc *doc) { return plinx_node_new(doc, PLINX_NODE_SEQ); }

plinx_node *plinx_new_map(plinx_doc *doc) { return plinx_node_new(doc, PLINX_NODE_MAP); }

plinx_node *plinx_new_str(plinx_doc *doc, const char *bytes, uint32_t len) {
    /* Checked first so that a doomed call does not take a node. */
    if (!is_built(doc) || !bytes) return nullptr;
    plinx_node *node = take_node(doc);
    if (!node) return nullptr;
    node->type = PLINX_NODE_SCALAR;
    uint32_t at;
    if (!plinx_doc_append(doc, bytes, len, &at)) return nullptr;
    node->style = PLINX_STYLE_PLAIN;
    node->value.offset = at;
    node->value.len = len;
    return node;
}

plinx_node *plinx_new_cstr(plinx_doc *doc, const char *str) {
    if (!str) return nullptr;
    size_t len = strlen(str);
    if (len > UINT32_MAX) return nullptr;
    return plinx_new_str(doc, str, (uint32_t)len);
}

plinx_node *plinx_new_int(plinx_doc *doc, int64_t value) {
    char text[24];
    return plinx_new_str(doc, text, (uint32_t)write_i64(value, text));
}

plinx_node *plinx_new_uint(plinx_doc *doc, uint64_t value) {
    char text[24];
    return plinx_new_str(doc, text, (uint32_t)write_u64(value, text));
}

plinx_node *plinx_new_float(plinx_doc *doc, double value) {
    char text[PLINX_DOUBLE_TEXT_SIZE];
    return plinx_new_str(doc, text, (uint32_t)plinx_write_double(value, text, sizeof text));
}

plinx_node *plinx_new_bool(plinx_doc *doc, int flag) {
    return new_scalar_from_text(doc, (flag & 0xFF) ? "true" : "false");
}

bool plinx_seq_push(plinx_node *seq, plinx_node *item) {
    if (!seq || !item || seq->type != PLINX_NODE_SEQ) return false;
    if (!reserve_one_more_entry(seq)) return false;
    seq->children[seq->count++] = item;
    return true;
}

bool plinx_map_set(plinx_doc *doc, plinx_node *map, const char *key, plinx_node *value) {
    if (!doc || !map || !key || !value || map->type != PLINX_NODE_MAP) return false;
    int64_t found = find_pair_index(doc, map, key);
    if (found >= 0) {
        map->children[2 * (size_t)found + 1] = value;
        return true;
    }
    /* Room first: a key built before a failed growth would waste text. */
    if (!reserve_one_more_entry(map)) return false;
    plinx_node *key_node = plinx_new_cstr(doc, key);
    if (!key_node) return false;
    map->children[2 * (size_t)map->count] = key_node;
    map->children[2 * (size_t)map->count + 1] = value;
    map->count++;
    return true;
}

bool plinx_map_push(plinx_node *map, plinx_node *key, plinx_node *value) {
    if (!map || !key || !value || map->type != PLINX_NODE_MAP) return false;
    if (!reserve_one_more_entry(map)) return false;
    map->children[2 * (size_t)map->count] = key;
    map->children[2 * (size_t)map->count + 1] = value;
    map->count++;
    return true;
}

bool plinx_set_anchor(plinx_doc *doc, plinx_node *node, const char *name) {
    if (!node || !doc) return false;
    if (!name) return set_node_anchor(doc, node, plinx_span{});
    /* An empty name cannot be written or referred to by an alias. */
    size_t len = strlen(name);
    if (len == 0 || len > UINT32_MAX || !is_built(doc)) return false;
    uint32_t at;
    if (!plinx_doc_append(doc, name, (uint32_t)len, &at)) return false;
    plinx_span anchor = node_anchor(doc, node);
    anchor.offset = at;
    anchor.len = (uint32_t)len;
    return set_node_anchor(doc, node, anchor);
}

plinx_node *plinx_new_alias(plinx_doc *doc, plinx_node *target) {
    if (!target || !doc || !has_anchor(doc, target)) return nullptr;
    plinx_node *alias = plinx_node_new(doc, PLINX_NODE_ALIAS);
    if (!alias) return nullptr;
    alias->target = target;
    if (!set_node_anchor(doc, alias, node_anchor(doc, target))) return nullptr;
    return alias;
}

/* --------------------------------------------------------------- lookup */

plinx_node *plinx_get(const plinx_doc *doc, const plinx_node *map, const char *key) {
    if (!doc || !map || !key || map->type != PLINX_NODE_MAP) return nullptr;
    int64_t found = find_pair_index(doc, map, key);
    return found >= 0 ? map->children[2 * (size_t)found + 1] : nullptr;
}

bool plinx_has(const plinx_doc *doc, const plinx_node *map, const char *key) {
    return plinx_get(doc, map, key) != nullptr;
}

plinx_node *plinx_find_anchor(const plinx_doc *doc, const char *name) {
    /* Nodes without an anchor have an empty anchor span; an empty name
     * must not select them, so it names nothing. */
    if (!doc || !name || !name[0] || !doc->root) return nullptr;
    try {
        return search_anchor(doc, name, strlen(name));
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

/* ---------------------------------------------------------------- spans */

char *plinx_span_dup(const plinx_doc *doc, plinx_span span) {
    if (!doc || !doc->text || span.len == 0) return nullptr;
    const char *start = span_text(doc, span);
    if (!start) return nullptr;
    const char *nul = (const char *)memchr(start, '\0', span.len);
    size_t len = nul ? (size_t)(nul - start) : span.len;
    char *copy = (char *)malloc(len + 1);
    if (!copy) return nullptr;
    memcpy(copy, start, len);
    copy[len] = '\0';
    return copy;
}

bool plinx_span_eq(const plinx_doc *doc, plinx_span span, const char *str) {
    if (!doc || !str) return false;
    return span_equals_bytes(doc, span, str, strlen(str));
}

bool plinx_span_ieq(const plinx_doc *doc, plinx_span span, const char *str) {
    if (!str) return false;
    const char *bytes = span_text(doc, span);
    return bytes && strlen(str) == span.len && ascii_equal_nocase(bytes, str, span.len);
}

bool plinx_span_cmp(const plinx_doc *doc, plinx_span a, plinx_span b) {
    const char *sa = span_text(doc, a), *sb = span_text(doc, b);
    return sa && sb && a.len == b.len && memcmp(sa, sb, a.len) == 0;
}

/* ------------------------------------------------------ node properties */

plinx_span plinx_node_span(const plinx_doc *doc, const plinx_node *node) {
    return doc && node ? node_span(doc, node) : plinx_span{};
}

plinx_span plinx_node_tag(const plinx_doc *doc, const plinx_node *node) {
    return doc && node ? node_tag(doc, node) : plinx_span{};
}

plinx_span plinx_node_anchor(const plinx_doc *doc, const plinx_node *node) {
    return doc && node ? node_anchor(doc, node) : plinx_span{};
}

plinx_block_layout plinx_node_block_layout(const plinx_doc *doc, const plinx_node *node) {
    return doc && node ? node_layout(doc, node) : plinx_block_layout{};
}

bool plinx_node_set_span(plinx_doc *doc, plinx_node *node, plinx_span value) {
    return doc && node && set_node_span(doc, node, value);
}

bool plinx_node_set_tag(plinx_doc *doc, plinx_node *node, plinx_span tag) {
    return doc && node && set_node_tag(doc, node, tag);
}

bool plinx_node_set_anchor(plinx_doc *doc, plinx_node *node, plinx_span anchor) {
    return doc && node && set_node_anchor(doc, node, anchor);
}

bool plinx_node_set_block_layout(plinx_doc *doc, plinx_node *node, plinx_block_layout layout) {
    return doc && node && set_node_layout(doc, node, layout);
}

/* ---------------------------------------------------- library information */

const char *plinx_strerror(int code) {
    static const char *const texts[] = {
        "Success",           "Out of memory",
        "Syntax error",      "Unexpected end of input",
        "Invalid indentation", "Invalid escape sequence",
        "Invalid anchor",    "Undefined alias",
        "Invalid tag",       "Duplicate key",
        "I/O error",         "Nesting too deep",
    };
    if (code < 0 || code >= (int)(sizeof texts / sizeof texts[0])) return "Unknown error";
    return texts[code];
}

const char *plinx_version(void) { return PLINX_VERSION; }

} // extern "C"

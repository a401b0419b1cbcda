/*
 * Document internals shared by the units that change trees in place.
 * Not part of the public API.
 */
#ifndef PLINX_DOC_INTERNAL_H
#define PLINX_DOC_INTERNAL_H

#include "plinx.h"

namespace plinx_internal {

/* Makes room for one more item (sequence) or pair (mapping), growing the
 * children array by doubling (8 entries first). False when it cannot. */
bool reserve_one_more_entry(plinx_node *node);

} // namespace plinx_internal

#endif /* PLINX_DOC_INTERNAL_H */

/* Documents, the node pool, builders, lookups, spans and error texts. */
#include "plinx.h"

extern "C" const char *plinx_version(void) { return PLINX_VERSION; }

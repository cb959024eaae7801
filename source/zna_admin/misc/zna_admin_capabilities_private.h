/* The capability word of the host, for tests: the module computes it once at start-up. */
#pragma once

#include "pb/sys/pb_types.h"

PB_EXTERN_C_BEGIN

/* Computes the word again from the system root as it is now and keeps it; the new word. */
PB_INT znaAdmin___CapabilitiesRecompute(void);

PB_EXTERN_C_END

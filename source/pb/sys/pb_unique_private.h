/* The process-wide pool of unique numbers: small, reused indexes handed to objects on demand. */
#pragma once

#include "pb/sys/pb_types.h"

PB_EXTERN_C_BEGIN

#define PB___UNIQUE_INVALID ((PB_INT)-1)
#define PB___UNIQUE_OK(u) ((u) >= 0)
#define PB___UNIQUE_MAX PB_INT_MAX

PB_INT pb___UniqueGet(void);
void pb___UniquePut(PB_INT uni);

/* Count of numbers handed out and not returned (for tests and statistics). */
PB_INT pb___UniqueUsed(void);

PB_EXTERN_C_END

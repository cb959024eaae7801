/* Live TLS and DTLS channels, and what the allocator keeps after many of them: a storm of short
   connections leaves its freed pages in the C library's per-thread arenas, well beyond what the
   next quiet hour needs. The last of many channels to go hands them back. */
#pragma once

#include "pb/sys/pb_types.h"

PB_EXTERN_C_BEGIN

/* How many channels must have been alive at once for the last one's end to trim the heap. */
#define INS___MEMORY_TRIM_PEAK ((PB_INT)64)

void ins___MemoryChannelCreated(void);
/* Trims the heap when this was the last live channel of at least INS___MEMORY_TRIM_PEAK. */
void ins___MemoryChannelFreed(void);
/* The trims so far (for tests). */
PB_INT ins___MemoryTrims(void);

PB_EXTERN_C_END

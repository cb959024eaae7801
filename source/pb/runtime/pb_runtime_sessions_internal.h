/* Session-like objects (server sessions, TLS and DTLS channels) and what the allocator keeps after a
   burst of them: the pages a storm of connections took stay in the C library's arenas, well beyond
   what the quiet time after needs. When the last of many such objects has gone, the heap is trimmed
   in a process of its own, away from the free that brought the count to zero. */
#pragma once

#include "pb/sys/pb_types.h"

PB_EXTERN_C_BEGIN

/* How many session-like objects must have come since the last trim for the end of the last live
   one to trim the heap: fewer leave too little behind to pay for the walk over the arenas. */
#define PB___RUNTIME_SESSIONS_TRIM_AFTER ((PB_INT)16)

void pb___RuntimeSessionCreated(void);
/* Schedules a trim when this was the last live one and enough came since the last trim. */
void pb___RuntimeSessionFreed(void);
/* The session-like objects alive now, and the trims done so far (for tests). */
PB_INT pb___RuntimeSessionsLive(void);
PB_INT pb___RuntimeSessionsTrims(void);

PB_EXTERN_C_END

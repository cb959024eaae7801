/* The internal functions of pb_mem.h, shared by the library's own files and its tests only. */
#pragma once

#include "pb/sys/pb_mem.h"

PB_EXTERN_C_BEGIN

/* The C library's heap arenas a server has at most. By default each busy thread gets one of its own
   (up to eight per processor), and what a burst of clients left in each stays there. */
#define PB___MEM_ARENA_MAX 4

/* The memory-debug switch (fresh blocks filled with 0xFF). */
PB_BOOL pb___MemDebug(void);

PB_EXTERN_C_END

/* The internal functions of pb_mem.h, shared by the library's own files and its tests only. */
#pragma once

#include "pb/sys/pb_mem.h"

PB_EXTERN_C_BEGIN

/* The memory-debug switch (fresh blocks filled with 0xFF). */
PB_BOOL pb___MemDebug(void);

PB_EXTERN_C_END

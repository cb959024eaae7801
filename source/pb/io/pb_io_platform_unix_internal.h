/* The internal functions of the file platform layer that other modules' test code binds: the hook
   on the steps of a replacing write. */
#pragma once

#include "pb/sys/pb_int.h"

PB_EXTERN_C_BEGIN

/* Test hook: called on the writer's thread after each step of a replacing write, with the
   target's path text; null for none. A hook that ends the process there shows what a writer
   killed at that step leaves. */
#define PB___IO_PLATFORM_REPLACE_STEP_MADE ((PB_INT)0)    /* the temporary exists, locked and empty */
#define PB___IO_PLATFORM_REPLACE_STEP_FLUSHED ((PB_INT)1) /* the bytes are written, forced and closed */
#define PB___IO_PLATFORM_REPLACE_STEP_RENAMED ((PB_INT)2) /* renamed over the target */
typedef void (*pb___IoPlatformReplaceStepFunc)(const char *target, PB_INT step);
void pb___IoPlatformSetReplaceStepFunc(pb___IoPlatformReplaceStepFunc func);

PB_EXTERN_C_END

/* Runtime flags: one word given at start-up, normalised, readable by every component. */
#pragma once

#include "pb/sys/pb_types.h"

PB_EXTERN_C_BEGIN

typedef struct pbString pbString;

#define PB_RUNTIME_FLAG_MINIMAL 0x1
#define PB_RUNTIME_FLAG_SYSTEM 0x2
#define PB_RUNTIME_FLAG_SERVER 0x4
#define PB_RUNTIME_FLAG_MEMORY_DEBUG 0x8
#define PB_RUNTIME_FLAG_OBJECT_DATABASE 0x10
#define PB_RUNTIME_FLAG_OBJECT_ORIGIN 0x20
#define PB_RUNTIME_FLAG_SNAPSHOT_SORT 0x40
#define PB_RUNTIME_FLAG_SNAPSHOT_OBJECT 0x80
#define PB_RUNTIME_FLAG_SNAPSHOT_OBJECT_TOSTRING 0x100
#define PB_RUNTIME_FLAG_SNAPSHOT_OBJECT_LOG 0x200
#define PB_RUNTIME_FLAG_NO_EXCEPTION_HANDLERS 0x400
#define PB_RUNTIME_FLAG_IMPLICIT_MODULE_PATH 0x800
#define PB_RUNTIME_FLAG_MODULE_DEBUG 0x1000
#define PB_RUNTIME_FLAG_MODULE_DEPENDENCY_DEBUG 0x2000
#define PB_RUNTIME_FLAG_NO_MODULE_EXTENSIONS 0x4000

#define PB___RUNTIME_FLAGS_SNAPSHOT                                                                \
    (PB_RUNTIME_FLAG_SNAPSHOT_SORT | PB_RUNTIME_FLAG_SNAPSHOT_OBJECT |                             \
     PB_RUNTIME_FLAG_SNAPSHOT_OBJECT_TOSTRING | PB_RUNTIME_FLAG_SNAPSHOT_OBJECT_LOG)

PB_INT pbRuntimeFlags(void);
PB_INT pbRuntimeFlagsNormalize(PB_INT flags);
/* Flag names joined by "|" (numbers are read too), parsed and normalised. */
PB_INT pbRuntimeFlagsFromString(pbString *pbs);
/* The names of the normalised flags joined by "|". */
pbString *pbRuntimeFlagsToString(PB_INT flags);

PB_EXTERN_C_END

/* The execution block: per-thread state of the runtime's threads. Threads started by the runtime
   and the thread that started it run "encapsulated"; process-domain threads carry their domain's
   token and freeze pbTimestamp for the length of a process run. */
#pragma once

#include "pb/exec/pb_exec_list.h"
#include "pb/sys/pb_types.h"

PB_EXTERN_C_BEGIN

#define PB___EXEC_BLOCK_MAGIC 0xDEADBEEF

typedef struct pb___ExecBlock {
    uint64_t magicNumber;
    PB_BOOL encapsulated;
    PB_INT processDomainToken;
    /* The processes this thread runs next (process-domain threads only). */
    pb___ExecList processQueue;
    PB_INT cachedTimestamp;
} pb___ExecBlock;

typedef void (*pb___ExecFunc)(void *argument);

PB_EXTERN_C_END

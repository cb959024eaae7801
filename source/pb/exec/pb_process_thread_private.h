/* The threads of a process domain. Each drains a shared queue, guarded by a mutex, in
   batches; processes queued by trail optimisation run before the rest of the batch. */
#pragma once

#include "pb/exec/pb_exec_list.h"
#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct pb___ProcessThread pb___ProcessThread;

/* A started thread, or null when the system could not start it. */
pb___ProcessThread *pb___ProcessThreadTryCreate(pbString *name, PB_INT threadPriority, PB_INT domainToken);
void pb___ProcessThreadScheduleProcess(pb___ProcessThread *thread, pb___ExecListItem *item);
/* Stops the thread and joins it, unless the caller is that thread. */
void pb___ProcessThreadHalt(pb___ProcessThread *thread);

/* Processors in the calling thread's affinity mask, -1 when it cannot be read. */
PB_INT pb___ExecSystemProcessorCount(void);

PB_EXTERN_C_END

PB_TYPE_DECLARE(pb, PB___PROCESS_THREAD, pb___ProcessThread, pb___ProcessThread);

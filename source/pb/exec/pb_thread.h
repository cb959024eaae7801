/* Threads: the runtime's own system threads, started detached with an upper-case name and one of
   seven priorities. Runtime shutdown waits until every one of them has returned. */
#pragma once

#include "pb/base/pb_signalable.h"
#include "pb/exec/pb_thread_priority.h"
#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct pbThread pbThread;

/* The thread function reaches its thread and argument through pbThreadThis. */
typedef void (*pbThreadFunc)(void);

/* Null when the system could not start a thread. */
pbThread *pbThreadTrySpawn(pbString *name, PB_INT prio, pbThreadFunc threadFunc, pbObj *arg);
pbThread *pbThreadTrySpawnCstr(const char *name, PB_INT prio, pbThreadFunc threadFunc, pbObj *arg);

pbString *pbThreadName(pbThread *thread);
PB_INT pbThreadPriority(pbThread *thread);
pbObj *pbThreadArgument(pbThread *thread);
/* Hands the argument (and the thread's reference to it) to the caller, once. */
pbObj *pbThreadUnlatchArgument(pbThread *thread);

PB_BOOL pbThreadEnd(pbThread *thread);
void pbThreadEndAddSignalable(pbThread *thread, pbSignalable *sigb);
void pbThreadEndDelSignalable(pbThread *thread, pbSignalable *sigb);
void pbThreadJoin(pbThread *thread);

/* The calling thread's object, or null for a thread not started by pbThreadTrySpawn. */
pbThread *pbThreadThis(void);

PB_EXTERN_C_END

PB_TYPE_DECLARE(pb, PB_THREAD, pbThread, pbThread);

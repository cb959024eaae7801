/* A poll thread: one epoll loop with a table of slots, one per registered descriptor. Readiness is
   reported once per request: a reported direction leaves the epoll interest until it is requested
   again; an error or hang-up takes the descriptor out of the epoll set for good. */
#pragma once

#include "pb/runtime/pb_sort.h"
#include "unix/file/unix_file_poll_state.h"

PB_EXTERN_C_BEGIN

typedef struct unix___FilePollThread unix___FilePollThread;

/* A started poll thread named "UNIX_POLL_<index>", or null. */
unix___FilePollThread *unix___FilePollThreadTryCreate(PB_INT index, PB_INT priority);
PB_INT unix___FilePollThreadPriority(unix___FilePollThread *thread);
/* The slot index, or -1 (the state then shows ERROR). */
PB_INT unix___FilePollThreadTryRegister(unix___FilePollThread *thread, unix___FilePollState *state);
void unix___FilePollThreadUnregister(unix___FilePollThread *thread, PB_INT slot);
/* Requests readiness reports for the READ and WRITE bits of status. */
void unix___FilePollThreadPoll(unix___FilePollThread *thread, PB_INT slot, PB_INT status);
void unix___FilePollThreadJoin(unix___FilePollThread *thread);

/* For tests: the slots in use and the table's length. */
void unix___FilePollThreadSlots(unix___FilePollThread *thread, PB_INT *inUse, PB_INT *length);
/* For tests: called by every poll thread after each epoll wait, before it takes its monitor. */
typedef void (*unix___FilePollThreadTestHook)(void);
void unix___FilePollThreadSetTestHook(unix___FilePollThreadTestHook hook);

PB_EXTERN_C_END

PB_TYPE_DECLARE(unix, UNIX___FILE_POLL_THREAD, unix___FilePollThread, unix___FilePollThread);

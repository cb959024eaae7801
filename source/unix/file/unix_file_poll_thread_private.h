/* The internal functions of unix_file_poll_thread.h, shared by the library's own files and its tests only. */
#pragma once

#include "pb/base/pb_alert.h"
#include "pb/base/pb_barrier.h"
#include "unix/file/unix_file_poll_thread.h"

PB_EXTERN_C_BEGIN

/* A started poll thread named "UNIX_POLL_<index>", or null. */
unix___FilePollThread *unix___FilePollThreadTryCreate(PB_INT index, PB_INT priority);
PB_INT unix___FilePollThreadPriority(unix___FilePollThread *thread);
/* The slot index, or -1 (the state then shows ERROR). */
PB_INT unix___FilePollThreadTryRegister(unix___FilePollThread *thread, unix___FilePollState *state);
/* The same, with the READ and WRITE bits of status requested from the start. */
PB_INT unix___FilePollThreadTryRegisterPolling(unix___FilePollThread *thread, unix___FilePollState *state,
                                               PB_INT status);
void unix___FilePollThreadUnregister(unix___FilePollThread *thread, PB_INT slot);
/* Requests readiness reports for the READ and WRITE bits of status. */
void unix___FilePollThreadPoll(unix___FilePollThread *thread, PB_INT slot, PB_INT status);
/* The same for a direction whose last call met EAGAIN; reportsBefore is the state's count of its
   reports from before the call (unix___FilePollStateReports). */
void unix___FilePollThreadPollAfterEagain(unix___FilePollThread *thread, PB_INT slot, PB_INT status,
                                          PB_INT reportsBefore);
void unix___FilePollThreadJoin(unix___FilePollThread *thread);
/* Takes a registered descriptor out of the epoll set, its requests kept, unless anything is
   registered with its state or a thread sleeps on it itself; rejoin brings it back, arming what is
   requested, for a registration that found it out. */
void unix___FilePollThreadLeave(unix___FilePollThread *thread, PB_INT slot, unix___FilePollState *state);
void unix___FilePollThreadRejoin(unix___FilePollThread *thread, PB_INT slot, unix___FilePollState *state);

/* A thread that sleeps on the descriptor itself for one direction (READ or WRITE) while barrier's
   alertable is the only registration of alert: begin takes the direction's request from the loop
   (false: there is none, or another registration); end gives it back, or reports the direction when
   the descriptor showed it ready; restore gives it back at once, and arms it when it is parked,
   for a registration that came meanwhile (unless alert's only one is of barrier, which is offered
   the descriptor; barrier null: none is). Unpark arms parked directions for a status signal. */
PB_BOOL unix___FilePollThreadDirectBegin(unix___FilePollThread *thread, PB_INT slot, unix___FilePollState *state,
                                         PB_INT direction, pbAlert *alert, pbBarrier *barrier);
void unix___FilePollThreadDirectEnd(unix___FilePollThread *thread, PB_INT slot, unix___FilePollState *state,
                                    PB_INT direction, PB_BOOL ready);
void unix___FilePollThreadDirectRestore(unix___FilePollThread *thread, PB_INT slot, unix___FilePollState *state,
                                        PB_INT direction, pbAlert *alert, pbBarrier *barrier);
void unix___FilePollThreadUnpark(unix___FilePollThread *thread, PB_INT slot, unix___FilePollState *state,
                                 PB_INT directions);

/* The lead of the loop by an idle process thread of threadPriority (at least the loop thread's):
   try-lead takes it when no thread has it (false: another has it, or it is closed); lead waits in
   the epoll set, ends the lead and handles one batch; lead-wake makes the lead going on, or the
   next one, return; lead-close lets no thread lead any more and returns once the lead going on
   has ended. */
PB_BOOL unix___FilePollThreadTryLead(unix___FilePollThread *thread, PB_INT threadPriority);
void unix___FilePollThreadLead(unix___FilePollThread *thread);
void unix___FilePollThreadLeadWake(unix___FilePollThread *thread);
void unix___FilePollThreadLeadClose(unix___FilePollThread *thread);

/* For tests: the slots in use and the table's length. */
void unix___FilePollThreadSlots(unix___FilePollThread *thread, PB_INT *inUse, PB_INT *length);

void unix___FilePollThreadSetTestHook(unix___FilePollThreadTestHook hook);

PB_EXTERN_C_END

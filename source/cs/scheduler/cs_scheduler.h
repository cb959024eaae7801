/* Schedulers: the monotonic time axis cut into slots of one length, each reserved by at most one
   client, so that no more than the configured number of events happen per interval. The public
   object forwards to its implementation; releasing it halts the implementation's process. */
#pragma once

#include "pb/runtime/pb_sort.h"
#include "cs/scheduler/cs_scheduler_options.h"

PB_EXTERN_C_BEGIN

typedef struct pbSignalable pbSignalable;
typedef struct pbVector pbVector;
typedef struct trAnchor trAnchor;
typedef struct cs___SchedulerClientImp cs___SchedulerClientImp;
typedef struct csScheduler csScheduler;

/* The options are applied when Create returns. */
csScheduler *csSchedulerCreate(struct csSchedulerOptions *options, trAnchor *optionalAnchor);
struct csSchedulerOptions *csSchedulerOptions(csScheduler *scheduler);
/* Fires the update signal; the process applies the options. A new slot length frees every slot. */
void csSchedulerSetOptions(csScheduler *scheduler, struct csSchedulerOptions *options);
void csSchedulerUpdateAddSignalable(csScheduler *scheduler, pbSignalable *signalable);
void csSchedulerUpdateDelSignalable(csScheduler *scheduler, pbSignalable *signalable);
void csSchedulerTraceCompleteAnchor(csScheduler *scheduler, trAnchor *anchor);

/* The reservation operations of the clients: the granted time or -1; dropping a reservation. */
PB___HIDDEN PB_INT cs___SchedulerSchedulerClientImpTrySchedule(csScheduler *scheduler,
                                                               cs___SchedulerClientImp *client, PB_INT flags,
                                                               PB_INT milliseconds, PB_INT millisecondsEarlier,
                                                               PB_INT millisecondsLater);
PB___HIDDEN void cs___SchedulerSchedulerClientImpUnschedule(csScheduler *scheduler,
                                                            cs___SchedulerClientImp *client);

/* Test hook: whether the options last set were applied, the slot length (-1 before it was
   applied), the start of the last executed slot (-1 before the first) and the reserved slot starts
   in ascending order, as integers. */
void cs___SchedulerDbgState(csScheduler *scheduler, PB_BOOL *applied, PB_INT *slotLength, PB_INT *lastExecuted,
                            pbVector **slots);

PB_EXTERN_C_END

PB_TYPE_DECLARE(cs, CS_SCHEDULER, csScheduler, csScheduler);

/* The implementation of a scheduler: its slot table under a region, and the process that applies
   options and frees slots whose time has come. */
#pragma once

#include "cs/scheduler/cs_scheduler.h"
#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct pbSignalable pbSignalable;
typedef struct pbVector pbVector;
typedef struct trAnchor trAnchor;
struct csSchedulerOptions;
typedef struct cs___SchedulerClientImp cs___SchedulerClientImp;
typedef struct cs___SchedulerImp cs___SchedulerImp;

/* Applies the options before it returns. */
PB___HIDDEN cs___SchedulerImp *cs___SchedulerImpCreate(struct csSchedulerOptions *options, trAnchor *optionalAnchor);
/* Halting twice aborts. */
PB___HIDDEN void cs___SchedulerImpHalt(cs___SchedulerImp *imp);
PB___HIDDEN struct csSchedulerOptions *cs___SchedulerImpOptions(cs___SchedulerImp *imp);
PB___HIDDEN void cs___SchedulerImpSetOptions(cs___SchedulerImp *imp, struct csSchedulerOptions *options);
PB___HIDDEN void cs___SchedulerImpUpdateAddSignalable(cs___SchedulerImp *imp, pbSignalable *signalable);
PB___HIDDEN void cs___SchedulerImpUpdateDelSignalable(cs___SchedulerImp *imp, pbSignalable *signalable);
PB___HIDDEN void cs___SchedulerImpTraceCompleteAnchor(cs___SchedulerImp *imp, trAnchor *anchor);

/* The reservation steps: the granted time, or -1. */
PB___HIDDEN PB_INT cs___SchedulerImpSchedulerClientImpTrySchedule(cs___SchedulerImp *imp,
                                                                  cs___SchedulerClientImp *client, PB_INT flags,
                                                                  PB_INT milliseconds, PB_INT millisecondsEarlier,
                                                                  PB_INT millisecondsLater);
PB___HIDDEN void cs___SchedulerImpSchedulerClientImpUnschedule(cs___SchedulerImp *imp,
                                                               cs___SchedulerClientImp *client);

/* Test hook, which aborts when the slot table and its index disagree: whether the options are
   applied, the slot length, the start of the last executed slot and the reserved slot starts in
   ascending order (a vector of boxed integers). */
PB___HIDDEN void cs___SchedulerImpDbgState(cs___SchedulerImp *imp, PB_BOOL *applied, PB_INT *slotLength,
                                           PB_INT *lastExecuted, pbVector **slots);

PB_EXTERN_C_END

PB_TYPE_DECLARE(cs, CS___SCHEDULER_IMP, cs___SchedulerImp, cs___SchedulerImp);

PB_EXTERN_C_BEGIN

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

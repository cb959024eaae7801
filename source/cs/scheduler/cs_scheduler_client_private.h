/* The implementation of a scheduler client: its timer waits for the granted time, and its process
   then asserts the update signal. */
#pragma once

#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct pbSignalable pbSignalable;
typedef struct trAnchor trAnchor;
typedef struct csScheduler csScheduler;
typedef struct cs___SchedulerClientImp cs___SchedulerClientImp;

PB___HIDDEN cs___SchedulerClientImp *cs___SchedulerClientImpCreate(csScheduler *scheduler,
                                                                   trAnchor *optionalAnchor);
/* Drops the reservation at the scheduler, cancels the timer and halts the process. */
PB___HIDDEN void cs___SchedulerClientImpHalt(cs___SchedulerClientImp *imp, csScheduler *scheduler);
PB___HIDDEN void cs___SchedulerClientImpTraceCompleteAnchor(cs___SchedulerClientImp *imp, trAnchor *anchor);
PB___HIDDEN void cs___SchedulerClientImpUpdateAddSignalable(cs___SchedulerClientImp *imp, pbSignalable *signalable);
PB___HIDDEN void cs___SchedulerClientImpUpdateDelSignalable(cs___SchedulerClientImp *imp, pbSignalable *signalable);
PB___HIDDEN PB_BOOL cs___SchedulerClientImpTrySchedule(cs___SchedulerClientImp *imp, csScheduler *scheduler,
                                                       PB_INT flags, PB_INT milliseconds,
                                                       PB_INT millisecondsEarlier, PB_INT millisecondsLater);
PB___HIDDEN void cs___SchedulerClientImpUnschedule(cs___SchedulerClientImp *imp, csScheduler *scheduler);
PB___HIDDEN PB_BOOL cs___SchedulerClientImpScheduled(cs___SchedulerClientImp *imp);

PB_EXTERN_C_END

PB_TYPE_DECLARE(cs, CS___SCHEDULER_CLIENT_IMP, cs___SchedulerClientImp, cs___SchedulerClientImp);

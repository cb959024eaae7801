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

PB_EXTERN_C_END

PB_TYPE_DECLARE(cs, CS_SCHEDULER, csScheduler, csScheduler);

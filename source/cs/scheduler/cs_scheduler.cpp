/* The public scheduler and its sort backend CS_SCHEDULER. */
#include "cs/scheduler/cs_scheduler.h"

#include "pb/base/pb_store.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "cs/cs_private.h"
#include "cs/scheduler/cs_scheduler_private.h"
#include "cs/scheduler/cs_scheduler_options.h"
#include "cs/sort/cs_sort_backend_table.h"

// Gives callers a counted handle on a cs___SchedulerImp, which does the scheduling, and ties the
// type to the sort backend templates. Calls on a scheduler pass through schedulerImp, which aborts
// on null, and go on to the implementation with arguments and results unchanged. kSchedulerSort
// lists the functions that the startup and shutdown routines at the end hand to those templates.
struct csScheduler {
    pbObj obj;
    cs___SchedulerImp *imp;
};

namespace {

void schedulerFree(pbObj *obj)
{
    csScheduler *scheduler = csSchedulerFrom(obj);
    if (!scheduler->imp) return;
    // Release gives up only one reference, so the halt is called explicitly, and first, while the
    // pointer is sure to be valid.
    cs___SchedulerImpHalt(scheduler->imp);
    cs___SchedulerImpRelease(scheduler->imp);
}

cs___SchedulerImp *schedulerImp(csScheduler *scheduler)
{
    PB_ASSERT(scheduler);
    return scheduler->imp;
}

// The table is constexpr because it is passed as a template argument, which has to be a constant
// expression.
constexpr cs::SortBackendTable kSchedulerSort(csSchedulerSort, csSchedulerCreate, csSchedulerOptions,
                                              csSchedulerSetOptions, csSchedulerOptionsCreate,
                                              csSchedulerOptionsRestore, csSchedulerOptionsStore,
                                              csSchedulerTraceCompleteAnchor);

}  // namespace

PB_TYPE_DEFINE(cs, CS_SCHEDULER, csScheduler, csScheduler, schedulerFree, nullptr, nullptr);

extern "C" {

csScheduler *csSchedulerCreate(struct csSchedulerOptions *options, trAnchor *optionalAnchor)
{
    // Only the options are required here; the anchor is passed on as given, null included.
    PB_ASSERT(options);
    csScheduler *scheduler = csSchedulerCreateObj();
    scheduler->imp = cs___SchedulerImpCreate(options, optionalAnchor);
    return scheduler;
}

// The struct keyword is needed in the return type: this function has the same name as the type and
// hides it from plain lookup.
struct csSchedulerOptions *csSchedulerOptions(csScheduler *scheduler)
{
    return cs___SchedulerImpOptions(schedulerImp(scheduler));
}

void csSchedulerSetOptions(csScheduler *scheduler, struct csSchedulerOptions *options)
{
    cs___SchedulerImpSetOptions(schedulerImp(scheduler), options);
}

void csSchedulerUpdateAddSignalable(csScheduler *scheduler, pbSignalable *signalable)
{
    cs___SchedulerImpUpdateAddSignalable(schedulerImp(scheduler), signalable);
}

void csSchedulerUpdateDelSignalable(csScheduler *scheduler, pbSignalable *signalable)
{
    cs___SchedulerImpUpdateDelSignalable(schedulerImp(scheduler), signalable);
}

void csSchedulerTraceCompleteAnchor(csScheduler *scheduler, trAnchor *anchor)
{
    cs___SchedulerImpTraceCompleteAnchor(schedulerImp(scheduler), anchor);
}

// The client is passed as its implementation object, and the result is the one the scheduler's
// implementation returns.
PB_INT cs___SchedulerSchedulerClientImpTrySchedule(csScheduler *scheduler, cs___SchedulerClientImp *client,
                                                   PB_INT flags, PB_INT milliseconds, PB_INT millisecondsEarlier,
                                                   PB_INT millisecondsLater)
{
    return cs___SchedulerImpSchedulerClientImpTrySchedule(schedulerImp(scheduler), client, flags, milliseconds,
                                                          millisecondsEarlier, millisecondsLater);
}

void cs___SchedulerSchedulerClientImpUnschedule(csScheduler *scheduler, cs___SchedulerClientImp *client)
{
    cs___SchedulerImpSchedulerClientImpUnschedule(schedulerImp(scheduler), client);
}

void cs___SchedulerDbgState(csScheduler *scheduler, PB_BOOL *applied, PB_INT *slotLength, PB_INT *lastExecuted,
                            pbVector **slots)
{
    cs___SchedulerImpDbgState(schedulerImp(scheduler), applied, slotLength, lastExecuted, slots);
}

// Uses the same table as the shutdown below, so both act on the same backend.
void cs___SchedulerCsStartup(void) { cs::sortBackendStartup<kSchedulerSort>(); }

void cs___SchedulerCsShutdown(void) { cs::sortBackendShutdown<kSchedulerSort>(); }

}  // extern "C"

/* The scheduler client's implementation. Its region is held around every call into the
   scheduler, so the order is always client, then scheduler. */
#include "cs/scheduler/cs_scheduler_client_private.h"

#include "pb/base/pb_region.h"
#include "pb/base/pb_signal.h"
#include "pb/exec/pb_process.h"
#include "pb/exec/pb_process_priority.h"
#include "pb/exec/pb_timer.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "pb/sys/pb_int.h"
#include "cs/scheduler/cs_scheduler.h"
#include "cs/scheduler/cs_scheduler_private.h"
#include "tr/tr_anchor.h"
#include "tr/tr_stream.h"

// Turns a granted time into a signal. A request first reserves at the scheduler, then sets the
// timer to the granted time; when that time comes, the timer runs the process, which asserts the
// update signal and puts a fresh one in its place. The region covers the timer's schedule and the
// swap of the signal, so a request and a process run cannot interleave. Halting has to come before
// the last release, with the scheduler still alive.
struct cs___SchedulerClientImp {
    pbObj obj;
    trStream *traceStream;
    pbProcess *process;
    pbTimer *timer;
    pbRegion *region;
    pbSignal *updateSignal;
};

namespace {

// Drops references only. It does not give back a slot at the scheduler, which is why
// cs___SchedulerClientImpHalt() must have run before.
void schedulerClientImpFree(pbObj *obj)
{
    cs___SchedulerClientImp *imp = cs___SchedulerClientImpFrom(obj);
    pb::replace(&imp->traceStream, nullptr);
    pb::replace(&imp->process, nullptr);
    pb::replace(&imp->timer, nullptr);
    pb::replace(&imp->region, nullptr);
    pb::replace(&imp->updateSignal, nullptr);
}

void schedulerClientImpProcessFunc(pbObj *argument)
{
    cs___SchedulerClientImp *imp = cs___SchedulerClientImpFrom(argument);
    pb::RegionGuard guard(imp->region, true);
    // A pending timer means the client was scheduled anew before this run got the region. The
    // signal then waits for the new time.
    if (pbTimerScheduled(imp->timer)) return;
    // A signal serves one grant: the old one is taken out of the field, replaced and then
    // asserted. Signalables added afterwards land on the new signal, so a waiter has to add itself
    // again for the next grant.
    auto fired = pb::adopt(imp->updateSignal);
    imp->updateSignal = pbSignalCreate();
    pbSignalAssert(fired.get());
}

}  // namespace

PB_TYPE_DEFINE(cs, CS___SCHEDULER_CLIENT_IMP, cs___SchedulerClientImp, cs___SchedulerClientImp,
               schedulerClientImpFree, nullptr, nullptr);

extern "C" {

cs___SchedulerClientImp *cs___SchedulerClientImpCreate(csScheduler *scheduler, trAnchor *optionalAnchor)
{
    PB_ASSERT(scheduler);
    auto imp = pb::adopt(cs___SchedulerClientImpCreateObj());
    imp->traceStream = trStreamCreateCstr("CS_SCHEDULER_CLIENT", -1);
    if (optionalAnchor) trAnchorComplete(optionalAnchor, imp->traceStream);
    auto anchor = pb::adopt(trAnchorCreate(imp->traceStream, 18));
    csSchedulerTraceCompleteAnchor(scheduler, anchor.get());
    imp->process = pb___ProcessCreate(PB_PROCESS_PRIORITY_LOW, schedulerClientImpProcessFunc,
                                      cs___SchedulerClientImpObj(imp.get()), "cs___SchedulerClientImpProcessFunc");
    // The timer needs the process to exist first. The process function uses the timer, the region
    // and the signal, so nothing may schedule the process before all three are set.
    imp->timer = pbTimerCreateWithProcess(imp->process);
    imp->region = pbRegionCreate();
    imp->updateSignal = pbSignalCreate();
    return imp.release();
}

void cs___SchedulerClientImpHalt(cs___SchedulerClientImp *imp, csScheduler *scheduler)
{
    PB_ASSERT(imp);
    trStreamTextCstr(imp->traceStream, "[cs___SchedulerClientImpHalt()]", -1);
    PB_ASSERT(!pbProcessHalted( imp->process ));
    // Takes the region itself, so it is called without holding it. It precedes the halt so that no
    // slot and no pending time remain for a process that has stopped.
    cs___SchedulerClientImpUnschedule(imp, scheduler);
    pbProcessHalt(imp->process);
}

void cs___SchedulerClientImpTraceCompleteAnchor(cs___SchedulerClientImp *imp, trAnchor *anchor)
{
    PB_ASSERT(imp);
    PB_ASSERT(anchor);
    trAnchorComplete(anchor, imp->traceStream);
}

void cs___SchedulerClientImpUpdateAddSignalable(cs___SchedulerClientImp *imp, pbSignalable *signalable)
{
    PB_ASSERT(imp);
    // The guard's flag is false where the signal field is only read, and true where the signal or
    // the timer's schedule changes.
    pb::RegionGuard guard(imp->region, false);
    pbSignalAddSignalable(imp->updateSignal, signalable);
}

void cs___SchedulerClientImpUpdateDelSignalable(cs___SchedulerClientImp *imp, pbSignalable *signalable)
{
    PB_ASSERT(imp);
    pb::RegionGuard guard(imp->region, false);
    pbSignalDelSignalable(imp->updateSignal, signalable);
}

PB_BOOL cs___SchedulerClientImpTrySchedule(cs___SchedulerClientImp *imp, csScheduler *scheduler, PB_INT flags,
                                           PB_INT milliseconds, PB_INT millisecondsEarlier,
                                           PB_INT millisecondsLater)
{
    PB_ASSERT(imp);
    PB_ASSERT(milliseconds >= 0);
    PB_ASSERT(millisecondsEarlier >= 0);
    // Keeps the window from starting before the present: 200 ms ahead with 100 earlier and 100
    // later spans 100 to 300 ms from now.
    PB_ASSERT(millisecondsEarlier <= milliseconds);
    PB_ASSERT(millisecondsLater >= 0);
    // The scheduler adds these two without saturation when it picks a random time for a forced
    // request.
    PB_ASSERT(PB_INT_ADD_OK( milliseconds, millisecondsLater ));
    pb::RegionGuard guard(imp->region, true);
    const PB_INT granted = cs___SchedulerSchedulerClientImpTrySchedule(scheduler, imp, flags, milliseconds,
                                                                       millisecondsEarlier, millisecondsLater);
    // Times are never negative, so -1 can stand for a refusal.
    if (granted < 0) return PB_FALSE;
    pbTimerScheduleAt(imp->timer, granted);
    return PB_TRUE;
}

void cs___SchedulerClientImpUnschedule(cs___SchedulerClientImp *imp, csScheduler *scheduler)
{
    PB_ASSERT(imp);
    pb::RegionGuard guard(imp->region, true);
    cs___SchedulerSchedulerClientImpUnschedule(scheduler, imp);
    pbTimerUnschedule(imp->timer);
}

PB_BOOL cs___SchedulerClientImpScheduled(cs___SchedulerClientImp *imp)
{
    PB_ASSERT(imp);
    // Answers from the timer and not from the slot table, so a forced grant, which holds no slot,
    // counts as scheduled too.
    return pbTimerScheduled(imp->timer);
}

}  // extern "C"

/* The scheduler's implementation. The region guards the options, the slot table and the timer's
   schedule; a client's operations enter it inside the client's region, the process alone. */
#include "cs/scheduler/cs_scheduler_private.h"

#include "pb/base/pb_random.h"
#include "pb/base/pb_region.h"
#include "pb/base/pb_signal.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_vector.h"
#include "pb/exec/pb_process.h"
#include "pb/exec/pb_process_priority.h"
#include "pb/exec/pb_timer.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "pb/sys/pb_timestamp.h"
#include "cs/scheduler/cs_scheduler_options.h"
#include "cs/scheduler/cs_scheduler_options_private.h"
#include "cs/scheduler/cs_scheduler_schedule_flags.h"
#include "cs/scheduler/cs_scheduler_slots.h"
#include "tr/tr_anchor.h"
#include "tr/tr_stream.h"

// Shares out time slots among clients and frees each slot once its start has come. Setting options
// only stores them and schedules the process; the process applies them, which may change the slot
// length and clear the table. Reservations go straight to the table under the region and set the
// timer when the new slot is the first one. The timer runs the same process, which expires due
// slots and sets the timer to the next. Creation runs that function once directly, so that a slot
// length exists before the first request.
struct cs___SchedulerImp {
    pbObj obj;
    trStream *traceStream;
    pbProcess *process;
    pbTimer *timer;
    pbRegion *region;
    pbSignal *updateSignal;
    // The options last set, and the ones callers get back.
    struct csSchedulerOptions *options;
    // The options the process last applied; null until its first run. A pointer that differs from
    // options marks a change still to be applied.
    struct csSchedulerOptions *intOptions;
    // A plain C++ object without a reference count, owned here alone and therefore deleted in
    // schedulerImpFree().
    cs::SchedulerSlots *intSlots;
};

namespace {

void schedulerImpFree(pbObj *obj)
{
    cs___SchedulerImp *imp = cs___SchedulerImpFrom(obj);
    pb::replace(&imp->traceStream, nullptr);
    pb::replace(&imp->process, nullptr);
    pb::replace(&imp->timer, nullptr);
    pb::replace(&imp->region, nullptr);
    pb::replace(&imp->updateSignal, nullptr);
    pb::replace(&imp->options, nullptr);
    pb::replace(&imp->intOptions, nullptr);
    delete imp->intSlots;
}

void schedulerImpProcessFunc(pbObj *argument)
{
    cs___SchedulerImp *imp = cs___SchedulerImpFrom(argument);
    pb::RegionGuard guard(imp->region, true);
    // Compares objects, not contents. Equal settings in another object are applied again, which
    // does no harm to reservations because setSlotLength() keeps the slots when the length is the
    // same.
    if (imp->options != imp->intOptions) {
        pb::replace(&imp->intOptions, csSchedulerOptionsRetain(imp->options));
        auto store = pb::adopt(csSchedulerOptionsStore(imp->intOptions));
        trStreamSetConfiguration(imp->traceStream, store.get());
        // Clients keep their timers; only their slots are free again.
        imp->intSlots->setSlotLength(cs___SchedulerOptionsSlotLength(imp->intOptions));
    }
    // An options change can run the process ahead of time. The pending timer will bring it back,
    // so expiry can wait.
    if (pbTimerScheduled(imp->timer)) return;
    // With slots at 1200, 1300 and 1500 and the time 1310, the first two are freed, 1300 is
    // remembered as last executed and 1500 is returned for the timer. With -1 the table is empty,
    // and the timer stays idle until a reservation sets it.
    const PB_INT next = imp->intSlots->expire(pbTimestamp());
    if (next >= 0) pbTimerScheduleAt(imp->timer, next);
}

}  // namespace

PB_TYPE_DEFINE(cs, CS___SCHEDULER_IMP, cs___SchedulerImp, cs___SchedulerImp, schedulerImpFree, nullptr, nullptr);

extern "C" {

cs___SchedulerImp *cs___SchedulerImpCreate(struct csSchedulerOptions *options, trAnchor *optionalAnchor)
{
    PB_ASSERT(options);
    auto imp = pb::adopt(cs___SchedulerImpCreateObj());
    imp->intSlots = new cs::SchedulerSlots;
    imp->traceStream = trStreamCreateCstr("CS_SCHEDULER", -1);
    if (optionalAnchor) trAnchorComplete(optionalAnchor, imp->traceStream);
    imp->process = pb___ProcessCreate(PB_PROCESS_PRIORITY_LOW, schedulerImpProcessFunc,
                                      cs___SchedulerImpObj(imp.get()), "cs___SchedulerImpProcessFunc");
    imp->timer = pbTimerCreateWithProcess(imp->process);
    imp->region = pbRegionCreate();
    imp->updateSignal = pbSignalCreate();
    imp->options = csSchedulerOptionsRetain(options);
    // Called directly and not through the process, so that the slot length is set on return;
    // trySchedule() asserts that it is at least 1.
    schedulerImpProcessFunc(cs___SchedulerImpObj(imp.get()));
    return imp.release();
}

void cs___SchedulerImpHalt(cs___SchedulerImp *imp)
{
    PB_ASSERT(imp);
    trStreamTextCstr(imp->traceStream, "[cs___SchedulerImpHalt()]", -1);
    PB_ASSERT(!pbProcessHalted( imp->process ));
    pbTimerUnschedule(imp->timer);
    pbProcessHalt(imp->process);
}

struct csSchedulerOptions *cs___SchedulerImpOptions(cs___SchedulerImp *imp)
{
    PB_ASSERT(imp);
    // The reference must be taken inside the region, as cs___SchedulerImpSetOptions() could
    // otherwise release the object between the read and the retain.
    pb::RegionGuard guard(imp->region, false);
    return csSchedulerOptionsRetain(imp->options);
}

void cs___SchedulerImpSetOptions(cs___SchedulerImp *imp, struct csSchedulerOptions *options)
{
    PB_ASSERT(imp);
    PB_ASSERT(options);
    {
        pb::RegionGuard guard(imp->region, true);
        pb::replace(&imp->options, csSchedulerOptionsRetain(options));
        auto fired = pb::adopt(imp->updateSignal);
        imp->updateSignal = pbSignalCreate();
        pbSignalAssert(fired.get());
    }
    // Until this run has got the region, reservations still use the old slot length.
    pbProcessSchedule(imp->process);
}

void cs___SchedulerImpUpdateAddSignalable(cs___SchedulerImp *imp, pbSignalable *signalable)
{
    PB_ASSERT(imp);
    pb::RegionGuard guard(imp->region, false);
    pbSignalAddSignalable(imp->updateSignal, signalable);
}

void cs___SchedulerImpUpdateDelSignalable(cs___SchedulerImp *imp, pbSignalable *signalable)
{
    PB_ASSERT(imp);
    pb::RegionGuard guard(imp->region, false);
    pbSignalDelSignalable(imp->updateSignal, signalable);
}

void cs___SchedulerImpTraceCompleteAnchor(cs___SchedulerImp *imp, trAnchor *anchor)
{
    PB_ASSERT(imp);
    PB_ASSERT(anchor);
    trAnchorComplete(anchor, imp->traceStream);
}

PB_INT cs___SchedulerImpSchedulerClientImpTrySchedule(cs___SchedulerImp *imp, cs___SchedulerClientImp *client,
                                                      PB_INT flags, PB_INT milliseconds,
                                                      PB_INT millisecondsEarlier, PB_INT millisecondsLater)
{
    PB_ASSERT(imp);
    PB_ASSERT(client);
    pb::RegionGuard guard(imp->region, true);
    bool earliest;
    // With slot length 100, time 1050, 200 ms ahead and a tolerance of 100 each way, the target is
    // 1250 in slot 1200. If that slot is free, 1250 is granted. If not, slot 1100 grants its last
    // millisecond, 1199, and failing that slot 1300 grants its start, 1300. With all three taken
    // the result is -1, or with the force flag a random time in the window and no slot.
    const PB_INT granted = imp->intSlots->trySchedule(
        client, (flags & CS_SCHEDULER_SCHEDULE_FLAG_FORCE) != 0, pbTimestamp(), milliseconds, millisecondsEarlier,
        millisecondsLater, &earliest, pbRandomNonNegativeIntRange);
    // The timer waits for the start of the slot, not for the granted time: 1200 in the case above,
    // not 1250.
    if (earliest) pbTimerScheduleAt(imp->timer, imp->intSlots->slots().begin()->first);
    return granted;
}

void cs___SchedulerImpSchedulerClientImpUnschedule(cs___SchedulerImp *imp, cs___SchedulerClientImp *client)
{
    PB_ASSERT(imp);
    PB_ASSERT(client);
    pb::RegionGuard guard(imp->region, true);
    // The timer is left as it is. If it was waiting for this slot, the process wakes, finds
    // nothing due and sets the timer to the next slot, if there is one.
    imp->intSlots->unschedule(client);
}

void cs___SchedulerImpDbgState(cs___SchedulerImp *imp, PB_BOOL *applied, PB_INT *slotLength, PB_INT *lastExecuted,
                               pbVector **slots)
{
    PB_ASSERT(imp);
    pb::RegionGuard guard(imp->region, false);
    PB_ASSERT(imp->intSlots->consistent());
    *applied = imp->options == imp->intOptions;
    *slotLength = imp->intSlots->slotLength();
    *lastExecuted = imp->intSlots->lastExecuted();
    // The map iterates by key, which gives the ascending order. The caller owns the vector.
    auto vector = pb::adopt(pbVectorCreate());
    for (const auto &slot : imp->intSlots->slots())
        pbVectorAppendInt(vector.ptr(), slot.first);
    *slots = vector.release();
}

}  // extern "C"

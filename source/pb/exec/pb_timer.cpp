/* Timers. The timer monitor guards both tables and the schedRel/schedAbs flags and is never held
   while a target fires; sched is atomic, and only a thread that clears it from true fires, so a
   timer unscheduled as it comes due fires once or not at all.

   The absolute table is ordered by calendar time and then by closure, so that two timers due at
   the same calendar time have an entry each and both fire. */
#include "pb/exec/pb_timer.h"
#include "pb/exec/pb_timer_private.h"

#include <iterator>
#include <map>
#include <utility>

#include "pb/base/pb_event_queue_private.h"
#include "pb/base/pb_monitor.h"
#include "pb/base/pb_priority_map.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_target_private.h"
#include "pb/exec/pb_thread.h"
#include "pb/exec/pb_thread_priority.h"
#include "pb/pb_private.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "pb/sys/pb_int.h"
#include "pb/sys/pb_timestamp.h"

struct pb___TimerClosure {
    pbObj obj;
    pb___Target target;
    bool targetInitialized;
    int32_t sched;
    PB_BOOL schedAbs;
    PB_BOOL schedRel;
};

struct pbTimer {
    pbObj obj;
    pb___TimerClosure *closure;
    PB_BOOL linger;
};

namespace {

void closureFree(pbObj *obj)
{
    pb___TimerClosure *tcl = (pb___TimerClosure *)obj;
    if (tcl->targetInitialized) pb___TargetFinalize(&tcl->target);
}

}  // namespace

PB_SORT_DEFINE(pb, PB___TIMER_CLOSURE, .free = closureFree);
PB_OBJ_CREATE_DEFINE(closureCreateObj, pb___TimerClosure, pb___sort_PB___TIMER_CLOSURE);

namespace {

/* Orders the absolute table by calendar time, then by closure. */
struct AbsKey {
    pbTime *time;
    pb___TimerClosure *closure;
};
struct AbsLess {
    bool operator()(const AbsKey &a, const AbsKey &b) const
    {
        PB_INT c = pbTimeCompare(a.time, b.time);
        if (c != 0) return c < 0;
        return a.closure < b.closure;
    }
};
/* Each entry holds a reference to its time and to its closure. */
using AbsTable = std::map<AbsKey, pbTime *, AbsLess>;

pbMonitor *timerMonitor = nullptr;
pbPriorityMap *timerRelPrioMap = nullptr;
AbsTable *timerAbsDict = nullptr;
bool timerAbort = false;
pbBarrier *timerWakeBarrier = nullptr;
/* The timestamp the timer thread looks again at by itself (PB_INT_MAX: none), set under the
   monitor with its last look. A relative timer due no earlier needs no wake-up: an unscheduled
   timer keeps its entry, so a channel's handshake timer, scheduled and unscheduled in turn, would
   otherwise wake the thread once per channel for nothing. */
PB_INT timerLookAt = PB_INT_MAX;
pbThread *timerThread = nullptr;
pb___TimerDbgTimeNowFunc timeNowFunc = nullptr;
pb___TimerDbgWaitFunc waitFunc = nullptr;

PB_INT pbDictLength(const AbsTable *table) { return (PB_INT)table->size(); }

bool compareExchange(int32_t *flag, int32_t expected, int32_t desired)
{
    return __atomic_compare_exchange_n(flag, &expected, desired, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
}

pbObj *closureObj(pb___TimerClosure *tcl) { return (pbObj *)tcl; }

pbTime *timeNow()
{
    pb___TimerDbgTimeNowFunc func = __atomic_load_n(&timeNowFunc, __ATOMIC_ACQUIRE);
    return func ? func() : pbTimeNow();
}

void absErase(AbsTable::iterator it)
{
    pbTimeRelease(it->first.time);
    pbObjRelease(closureObj(it->first.closure));
    timerAbsDict->erase(it);
}

/* Under the timer monitor. */
void removeEntry(pb___TimerClosure *tcl)
{
    PB_ASSERT(!(tcl->schedRel && tcl->schedAbs));
    if (tcl->schedRel) {
        __atomic_store_n(&tcl->sched, 0, __ATOMIC_RELEASE);
        tcl->schedRel = PB_FALSE;
        pbPriorityMapDel(&timerRelPrioMap, closureObj(tcl));
    } else if (tcl->schedAbs) {
        __atomic_store_n(&tcl->sched, 0, __ATOMIC_RELEASE);
        tcl->schedAbs = PB_FALSE;
        for (auto it = timerAbsDict->begin(); it != timerAbsDict->end(); ++it) {
            if (it->first.closure == tcl) {
                absErase(it);
                break;
            }
        }
    }
}

void scheduleRelative(pb___TimerClosure *tcl, PB_INT target)
{
    pbPriorityMapSet(&timerRelPrioMap, target, closureObj(tcl));
    tcl->schedRel = PB_TRUE;
    __atomic_store_n(&tcl->sched, 1, __ATOMIC_RELEASE);
}

/* Under the timer monitor: whether a relative timer due at target comes before the thread's own
   next look. One made before a look starts is seen by it. */
bool dueBeforeLook(PB_INT target) { return target < timerLookAt; }

void fire(pb___TimerClosure *tcl) { pb___TargetFire(&tcl->target); }

void timerThreadFunc()
{
    // The calendar time is read afresh on each pass and not kept while the thread waits.
    PB_INT wait = -1;
    for (;;) {
        pbBarrierPassTimed(timerWakeBarrier, wait);
        pbBarrierBlock(timerWakeBarrier);

        pbMonitorEnter(timerMonitor);
        // The look leaves the monitor to fire: a timer scheduled meanwhile wakes it for one more
        // (the relative loop sees one scheduled while it fires, the calendar loop's firing not).
        timerLookAt = PB_INT_MAX;
        bool abortNoted = timerAbort;
        PB_INT currentTimestamp = pb___Timestamp();
        PB_ASSERT(currentTimestamp < PB_INT_MAX);

        PB_INT relWait = PB_INT_MAX;
        while (pbPriorityMapLength(timerRelPrioMap) > 0) {
            PB_INT target = 0;
            auto first = pb::adopt(pbPriorityMapLowest(timerRelPrioMap, &target));
            if (target > currentTimestamp) {
                relWait = target - currentTimestamp;
                break;
            }
            pbPriorityMapDelAt(&timerRelPrioMap, 0);
            pb___TimerClosure *tcl = (pb___TimerClosure *)first.get();
            bool wasScheduled = compareExchange(&tcl->sched, 1, 0);
            tcl->schedRel = PB_FALSE;
            if (wasScheduled) {
                pbMonitorLeave(timerMonitor);
                fire(tcl);
                pbMonitorEnter(timerMonitor);
            }
        }

        PB_INT absWait = PB_INT_MAX;
        auto now = pb::adopt(timeNow());
        while (!timerAbsDict->empty()) {
            auto it = timerAbsDict->begin();
            if (pbTimeCompare(it->first.time, now.get()) > 0) {
                pbTimeShiftSeconds(now.ptr(), 10);
                absWait = pbTimeCompare(it->first.time, now.get()) < 0 ? 1000 : 10000;
                break;
            }
            auto tcl = pb::retain(it->first.closure);
            absErase(it);
            bool wasScheduled = compareExchange(&tcl->sched, 1, 0);
            tcl->schedAbs = PB_FALSE;
            if (wasScheduled) {
                pbMonitorLeave(timerMonitor);
                fire(tcl.get());
                pbMonitorEnter(timerMonitor);
            }
        }
        wait = relWait < absWait ? relWait : absWait;
        timerLookAt = wait == PB_INT_MAX ? PB_INT_MAX : currentTimestamp + wait;
        pbMonitorLeave(timerMonitor);

        if (wait == PB_INT_MAX) wait = -1;
        if (auto func = __atomic_load_n(&waitFunc, __ATOMIC_ACQUIRE)) func(wait);
        if (abortNoted) break;
    }
}

pb___TimerClosure *closureCreate() { return closureCreateObj(); }

void timerFree(pbObj *obj)
{
    pbTimer *timer = (pbTimer *)obj;
    if (!timer->closure) return;
    if (!timer->linger) {
        pb::MonitorGuard guard(timerMonitor);
        removeEntry(timer->closure);
    }
    pbObjRelease(closureObj(timer->closure));
}

}  // namespace

PB_TYPE_DEFINE(pb, PB_TIMER, pbTimer, pbTimer, timerFree, nullptr, nullptr);

namespace {

pbTimer *timerCreate(pb___TimerClosure *tcl)
{
    tcl->targetInitialized = true;
    pbTimer *timer = pbTimerCreateObj();
    timer->closure = tcl;
    return timer;
}

}  // namespace

extern "C" {

pbTimer *pbTimerCreateWithProcess(pbProcess *prc)
{
    PB_ASSERT(prc);
    pb___TimerClosure *tcl = closureCreate();
    pb___TargetInitWithProcess(&tcl->target, prc);
    return timerCreate(tcl);
}

pbTimer *pbTimerCreateWithBarrier(pbBarrier *barrier)
{
    PB_ASSERT(barrier);
    pb___TimerClosure *tcl = closureCreate();
    pb___TargetInitWithBarrier(&tcl->target, barrier);
    return timerCreate(tcl);
}

pbTimer *pbTimerCreateWithEventQueue(pbEventQueue *eq, pbObj *evt)
{
    PB_ASSERT(eq);
    PB_ASSERT(evt);
    auto eqImp = pb::adopt(pb___EventQueueImp(eq));
    pb___TimerClosure *tcl = closureCreate();
    pb___TargetInitWithEventQueue(&tcl->target, eqImp.get(), evt);
    return timerCreate(tcl);
}

pbTimer *pbTimerCreateWithSignal(pbSignal *sig)
{
    PB_ASSERT(sig);
    pb___TimerClosure *tcl = closureCreate();
    pb___TargetInitWithSignal(&tcl->target, sig);
    return timerCreate(tcl);
}

pbTimer *pbTimerCreateWithAlert(pbAlert *alert)
{
    PB_ASSERT(alert);
    pb___TimerClosure *tcl = closureCreate();
    pb___TargetInitWithAlert(&tcl->target, alert);
    return timerCreate(tcl);
}

pbTimer *pbTimerCreateWithSignalFunc(pbSignalFunc sigf, pbObj *argument)
{
    PB_ASSERT(sigf);
    pb___TimerClosure *tcl = closureCreate();
    pb___TargetInitWithSignalFunc(&tcl->target, sigf, argument);
    return timerCreate(tcl);
}

void pbTimerSchedule(pbTimer *timer, PB_INT milliseconds)
{
    PB_ASSERT(timer);
    PB_ASSERT(milliseconds >= 0);
    bool wake;
    {
        pb::MonitorGuard guard(timerMonitor);
        removeEntry(timer->closure);
        PB_INT currentTimestamp = pbTimestamp();
        PB_ASSERT(PB_INT_ADD_OK( currentTimestamp, milliseconds ));
        PB_INT targetTimestamp = currentTimestamp + milliseconds;
        PB_ASSERT(targetTimestamp < PB_INT_MAX);
        scheduleRelative(timer->closure, targetTimestamp);
        wake = dueBeforeLook(targetTimestamp);
    }
    if (wake) pbBarrierUnblock(timerWakeBarrier);
}

void pbTimerScheduleAt(pbTimer *timer, PB_INT timestamp)
{
    PB_ASSERT(timer);
    PB_ASSERT(timestamp >= 0);
    PB_ASSERT(timestamp < PB_INT_MAX);
    bool wake;
    {
        pb::MonitorGuard guard(timerMonitor);
        removeEntry(timer->closure);
        scheduleRelative(timer->closure, timestamp);
        wake = dueBeforeLook(timestamp);
    }
    if (wake) pbBarrierUnblock(timerWakeBarrier);
}

void pbTimerScheduleAtTime(pbTimer *timer, pbTime *at)
{
    PB_ASSERT(timer);
    PB_ASSERT(at);
    bool first;
    {
        pb::MonitorGuard guard(timerMonitor);
        pb___TimerClosure *tcl = timer->closure;
        removeEntry(tcl);
        pbObjRetain(closureObj(tcl));
        auto [it, inserted] = timerAbsDict->emplace(AbsKey{pbTimeRetain(at), tcl}, nullptr);
        PB_ASSERT(inserted);
        tcl->schedAbs = PB_TRUE;
        __atomic_store_n(&tcl->sched, 1, __ATOMIC_RELEASE);
        first = it == timerAbsDict->begin();
    }
    if (first) pbBarrierUnblock(timerWakeBarrier);
}

void pbTimerScheduleInfinite(pbTimer *timer)
{
    PB_ASSERT(timer);
    pb::MonitorGuard guard(timerMonitor);
    removeEntry(timer->closure);
    pbPriorityMapSet(&timerRelPrioMap, PB_INT_MAX, closureObj(timer->closure));
    timer->closure->schedRel = PB_TRUE;
    __atomic_store_n(&timer->closure->sched, 1, __ATOMIC_RELEASE);
}

void pb___TimerScheduleOrInfinite(pbTimer *timer, PB_INT milliseconds)
{
    const PB_INT now = pbTimestamp();
    if (PB_INT_ADD_OK(now, milliseconds) && now + milliseconds < PB_INT_MAX)
        pbTimerSchedule(timer, milliseconds);
    else
        pbTimerScheduleInfinite(timer);
}

void pbTimerUnschedule(pbTimer *timer)
{
    PB_ASSERT(timer);
    __atomic_store_n(&timer->closure->sched, 0, __ATOMIC_RELEASE);
}

PB_BOOL pbTimerScheduled(pbTimer *timer)
{
    PB_ASSERT(timer);
    return __atomic_load_n(&timer->closure->sched, __ATOMIC_ACQUIRE) ? PB_TRUE : PB_FALSE;
}

void pb___TimerSetLinger(pbTimer *timer, PB_BOOL linger)
{
    PB_ASSERT(timer);
    pb::MonitorGuard guard(timerMonitor);
    timer->linger = linger ? PB_TRUE : PB_FALSE;
}

void pb___TimerDbgSetTimeNowFunc(pb___TimerDbgTimeNowFunc func)
{
    __atomic_store_n(&timeNowFunc, func, __ATOMIC_RELEASE);
}

void pb___TimerWake(void) { pbBarrierUnblock(timerWakeBarrier); }

void pb___TimerDbgSetWaitFunc(pb___TimerDbgWaitFunc func) { __atomic_store_n(&waitFunc, func, __ATOMIC_RELEASE); }

void pb___TimerStartup(void)
{
    timerMonitor = pbMonitorCreate();
    timerRelPrioMap = pbPriorityMapCreate();
    timerAbsDict = new AbsTable();
    timerWakeBarrier = pbBarrierCreate(PB_TRUE);
    timerAbort = false;
    timerLookAt = PB_INT_MAX;
    auto name = pb::adopt(pbStringCreateFromCstr("PB_TIMER", -1));
    timerThread = pbThreadTrySpawn(name.get(), PB_THREAD_PRIORITY_HIGHEST, timerThreadFunc, nullptr);
    PB_ASSERT_MSG("timerThread", timerThread);
}

void pb___TimerShutdown(void)
{
    {
        pb::MonitorGuard guard(timerMonitor);
        timerAbort = true;
    }
    pbBarrierUnblock(timerWakeBarrier);
    pbThreadJoin(timerThread);
    PB_ASSERT(!pbPriorityMapLength( timerRelPrioMap ));
    PB_ASSERT(!pbDictLength( timerAbsDict ));
    pbThreadRelease(timerThread);
    timerThread = nullptr;
    pbBarrierRelease(timerWakeBarrier);
    timerWakeBarrier = nullptr;
    delete timerAbsDict;
    timerAbsDict = nullptr;
    pbPriorityMapRelease(timerRelPrioMap);
    timerRelPrioMap = nullptr;
    pbMonitorRelease(timerMonitor);
    timerMonitor = nullptr;
}

}  // extern "C"

/* The rate's implementation. Two rings of 60 slots with running sums of slots 1 to 59; a tick
   publishes, then moves the second ring, and every 60th tick the minute ring. The standing amount
   of the tokens enters every second slot and, once per tick, the current minute slot, so a token of
   d per second counts 60 d in a minute and in every minute of the hour. */
#include "cs/rate/cs_rate_private.h"

#include "pb/base/pb_monitor.h"
#include "pb/base/pb_name.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_string_format.h"
#include "pb/exec/pb_process.h"
#include "pb/exec/pb_process_priority.h"
#include "pb/exec/pb_timer.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "pb/sys/pb_int.h"
#include "pb/sys/pb_timestamp.h"
#include "cs/rate/cs_rate_limits.h"
#include "cs/rate/cs_rate_limits_private.h"
#include "cs/status/cs_status_reporter.h"

namespace {

// Counts amounts in two rings of slots and publishes their totals as status items. Contributions
// and token changes enter the current slots at once, while the published amounts change only when
// tick runs. Create runs the first tick itself; each tick then schedules the timer, whose process
// runs the next one. One monitor guards the counters and rings, and helpers such as tickStep,
// valuesWith and contributeLocked expect the caller to hold it.
constexpr int kSlots = 60;

/* Slot i is the one i seconds (or minutes) ago; moving the ring turns the head back by one. */
struct Ring {
    PB_INT slots[kSlots];
    int head;
    // Leaves out the current slot, so adding to that slot doesn't touch the sum.
    PB_INT sum1to59;

    PB_INT &current() { return slots[head]; }

    void move(PB_INT fresh)
    {
        // Adding kSlots first keeps the index from going negative: with head 0 the oldest slot is
        // 59, with head 59 it is 58.
        int oldest = (head + kSlots - 1) % kSlots;
        PB_ASSERT(PB_INT_ADD_OK( sum1to59, slots[head] ));
        // The slot just finished enters the sum and the oldest leaves it: current 5, sum 20 and
        // oldest 3 give 22. This has to happen before the oldest slot is overwritten with fresh.
        sum1to59 = sum1to59 + slots[head] - slots[oldest];
        head = oldest;
        slots[head] = fresh;
    }
};

}  // namespace

struct cs___RateImp {
    pbObj obj;
    csStatusReporter *reporter;
    pbProcess *process;
    pbTimer *timer;
    pbMonitor *monitor;
    pbString *baseName;
    pbString *secondItemName;
    pbString *minuteItemName;
    pbString *hourItemName;
    // These three hold what the last tick worked out and stay fixed until the next one.
    PB_INT extSecond;
    PB_INT extMinute;
    PB_INT extHour;
    // The standing amount per second. Both current slots contain at least this much, so taking a
    // token's share out again can't bring them below 0.
    PB_INT extBaseValue;
    // Time in milliseconds at which the next step is due.
    PB_INT intTimestamp;
    // Steps taken since the minute ring last moved, from 0 to 59.
    PB_INT intSecondCount;
    Ring intSecond;
    Ring intMinute;
};

namespace {

void rateImpFree(pbObj *obj)
{
    cs___RateImp *imp = cs___RateImpFrom(obj);
    if (imp->reporter) {
        // The items are deleted while the reporter and the names are still held; the references go
        // afterwards.
        for (pbString *name : {imp->secondItemName, imp->minuteItemName, imp->hourItemName})
            if (name) csStatusReporterDelItem(imp->reporter, name);
    }
    pb::replace(&imp->reporter, nullptr);
    pb::replace(&imp->process, nullptr);
    pb::replace(&imp->timer, nullptr);
    pb::replace(&imp->monitor, nullptr);
    pb::replace(&imp->baseName, nullptr);
    pb::replace(&imp->secondItemName, nullptr);
    pb::replace(&imp->minuteItemName, nullptr);
    pb::replace(&imp->hourItemName, nullptr);
}

PB_INT add(PB_INT a, PB_INT b)
{
    // Checked before the addition, because signed overflow is undefined and couldn't be detected
    // reliably afterwards.
    PB_ASSERT(PB_INT_ADD_OK( a, b ));
    return a + b;
}

/* Adds to a slot that must stay >= 0. */
void addToSlot(PB_INT *slot, PB_INT delta)
{
    *slot = add(*slot, delta);
    PB_ASSERT(*slot >= 0);
}

/* One step of the one-second grid; the monitor is held. */
void tickStep(cs___RateImp *imp)
{
    imp->intTimestamp = add(imp->intTimestamp, 1000);
    // The amounts are taken before the rings move, so the minute is the second now ending plus the
    // 59 before it. The hour is the current minute slot, which is full only on every 60th step,
    // plus the 59 minutes before it.
    imp->extSecond = imp->intSecond.current();
    imp->extMinute = add(imp->intSecond.current(), imp->intSecond.sum1to59);
    imp->extHour = add(imp->intMinute.current(), imp->intMinute.sum1to59);
    imp->intSecond.move(imp->extBaseValue);
    // With a base value of 2, a minute slot opens at 2 and gains 2 on each of the next 59 steps,
    // 120 in all; the 60th step opens the next slot instead.
    if (++imp->intSecondCount == kSlots) {
        imp->intSecondCount = 0;
        imp->intMinute.move(imp->extBaseValue);
    } else {
        addToSlot(&imp->intMinute.current(), imp->extBaseValue);
    }
}

void tick(cs___RateImp *imp)
{
    pb::MonitorGuard guard(imp->monitor);
    // A late tick takes one step per missed second: due at 5000 and run at 7200, it steps for
    // 5000, 6000 and 7000 and leaves 8000 as the next time. The items are set once, from the last
    // step.
    const PB_INT now = pbTimestamp();
    while (imp->intTimestamp <= now) tickStep(imp);
    csStatusReporterSetItemInt(imp->reporter, imp->secondItemName, imp->extSecond);
    csStatusReporterSetItemInt(imp->reporter, imp->minuteItemName, imp->extMinute);
    csStatusReporterSetItemInt(imp->reporter, imp->hourItemName, imp->extHour);
    // An absolute time keeps the ticks on the one-second grid even when one of them ran late.
    pbTimerScheduleAt(imp->timer, imp->intTimestamp);
}

void rateImpProcessFunc(pbObj *argument) { tick(cs___RateImpFrom(argument)); }

/* The six amounts the limits are checked with, the current ones as if amount were added. */
void valuesWith(cs___RateImp *imp, PB_INT amount, PB_INT values[6])
{
    // Nothing is stored here, so a refused amount leaves no trace; amount 0 gives the plain
    // current values.
    const PB_INT second = add(imp->intSecond.current(), amount);
    const PB_INT minute = add(imp->intSecond.sum1to59, second);
    values[0] = imp->extSecond;
    values[1] = second;
    values[2] = imp->extMinute;
    values[3] = minute;
    values[4] = imp->extHour;
    values[5] = add(imp->intMinute.sum1to59, minute);
}

void contributeLocked(cs___RateImp *imp, PB_INT amount)
{
    // The running sums are left alone, because an amount enters them only when its slot stops
    // being current.
    addToSlot(&imp->intSecond.current(), amount);
    addToSlot(&imp->intMinute.current(), amount);
}

}  // namespace

PB_TYPE_DEFINE(cs, CS___RATE_IMP, cs___RateImp, cs___RateImp, rateImpFree, nullptr, nullptr);

extern "C" {

cs___RateImp *cs___RateImpCreate(csStatusReporter *reporter, pbString *baseName)
{
    PB_ASSERT(reporter);
    PB_ASSERT(baseName);
    PB_ASSERT(pbNameCamelCaseOk( baseName, PB_TRUE ));
    auto imp = pb::adopt(cs___RateImpCreateObj());
    imp->reporter = csStatusReporterRetain(reporter);
    // The process takes the object as its argument and the timer takes the process, which fixes
    // this order of creation.
    imp->process = pb___ProcessCreate(PB_PROCESS_PRIORITY_LOW, rateImpProcessFunc, cs___RateImpObj(imp.get()),
                                      "cs___RateImpProcessFunc");
    imp->timer = pbTimerCreateWithProcess(imp->process);
    imp->monitor = pbMonitorCreate();
    imp->baseName = pbStringRetain(baseName);
    imp->secondItemName = pbStringCreateFromFormatCstr("%sSecond", -1, baseName);
    imp->minuteItemName = pbStringCreateFromFormatCstr("%sMinute", -1, baseName);
    imp->hourItemName = pbStringCreateFromFormatCstr("%sHour", -1, baseName);
    // Starting from the present time makes the loop in tick take at least one step, which sets the
    // items and schedules the timer. Everything tick uses has to be in place by now.
    imp->intTimestamp = pbTimestamp();
    tick(imp.get());
    return imp.release();
}

void cs___RateImpHalt(cs___RateImp *imp)
{
    PB_ASSERT(imp);
    pbTimerUnschedule(imp->timer);
    pbProcessHalt(imp->process);
}

// Returns a new reference that the caller has to release. The name is set once in Create, so no
// monitor is needed.
pbString *cs___RateImpBaseName(cs___RateImp *imp) { return pbStringRetain(imp->baseName); }

void cs___RateImpPublished(cs___RateImp *imp, PB_INT *second, PB_INT *minute, PB_INT *hour)
{
    pb::MonitorGuard guard(imp->monitor);
    if (second) *second = imp->extSecond;
    if (minute) *minute = imp->extMinute;
    if (hour) *hour = imp->extHour;
}

void cs___RateImpContribute(cs___RateImp *imp, PB_INT amount)
{
    PB_ASSERT(amount >= 0);
    pb::MonitorGuard guard(imp->monitor);
    contributeLocked(imp, amount);
}

PB_BOOL cs___RateImpTryContributeWithLimits(cs___RateImp *imp, csRateLimits *limits, PB_INT amount)
{
    PB_ASSERT(limits);
    PB_ASSERT(amount >= 0);
    // Check and contribution share one hold of the monitor, so two callers can't both use the same
    // remaining room. With a maximum of 10 per second and 8 in the current one, 2 is taken and 3
    // refused, provided the other checks pass.
    pb::MonitorGuard guard(imp->monitor);
    PB_INT values[6];
    valuesWith(imp, amount, values);
    if (!cs___RateLimitsCheck(limits, values[0], values[1], values[2], values[3], values[4], values[5]))
        return PB_FALSE;
    contributeLocked(imp, amount);
    return PB_TRUE;
}

void cs___RateImpModifyBaseValue(cs___RateImp *imp, PB_INT delta)
{
    pb::MonitorGuard guard(imp->monitor);
    // The delta may be negative. Changing the current slots as well makes the new amount count for
    // the second in progress, while seconds already closed keep what they had.
    addToSlot(&imp->extBaseValue, delta);
    addToSlot(&imp->intSecond.current(), delta);
    addToSlot(&imp->intMinute.current(), delta);
}

void cs___RateImpValues(cs___RateImp *imp, PB_INT values[6])
{
    pb::MonitorGuard guard(imp->monitor);
    valuesWith(imp, 0, values);
}

PB_INT cs___RateImpNextTick(cs___RateImp *imp)
{
    pb::MonitorGuard guard(imp->monitor);
    return imp->intTimestamp;
}

}  // extern "C"

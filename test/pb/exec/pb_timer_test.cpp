#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "pb/base/pb_alert.h"
#include "pb/base/pb_barrier.h"
#include "pb/base/pb_boxed_int.h"
#include "pb/base/pb_event_queue.h"
#include "pb/base/pb_signal.h"
#include "pb/base/pb_time.h"
#include "pb/exec/pb_process.h"
#include "pb/exec/pb_process_system.h"
#include "pb/exec/pb_timer.h"
#include "pb/exec/pb_timer_private.h"
#include "pb/runtime/pb_ref.h"
#include "pb/runtime/pb_runtime.h"
#include "pb/sys/pb_timestamp.h"
#include "pb/sys/pb_timestamp_internal.h"
#include "support/pb_test_support.h"

namespace pb_timer_test {

namespace {

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::atomic<int> fired{0};
void countFire(pbObj *) { fired++; }

TEST(TimestampTest, Diff)
{
    EXPECT_EQ(pbTimestampDiff(5, 9), 0);
    EXPECT_EQ(pbTimestampDiff(9, 5), 4);
    EXPECT_EQ(pbTimestampDiff(5, 5), 0);
    EXPECT_GT(pb___Timestamp(), 0);
}

TEST(TimestampTest, AdvanceMovesTheClockAndFiresDueTimers)
{
    // A timer an hour ahead fires as soon as the clock hook passes it; one further out waits.
    auto due = pb::adopt(pbSignalCreate());
    auto later = pb::adopt(pbSignalCreate());
    auto dueTimer = pb::adopt(pbTimerCreateWithSignal(due.get()));
    auto laterTimer = pb::adopt(pbTimerCreateWithSignal(later.get()));
    pbTimerSchedule(dueTimer.get(), 3600000);
    pbTimerSchedule(laterTimer.get(), 7200000);
    PB_INT before = pb___Timestamp();
    pb___TimestampDbgAdvance(3600000);
    EXPECT_GE(pb___Timestamp() - before, 3600000);
    EXPECT_GE(pbTimestamp() - before, 3600000);
    EXPECT_TRUE(pbtest::waitFor([&] { return pbSignalAsserted(due.get()); }, "the due timer"));
    EXPECT_FALSE(pbSignalAsserted(later.get()));
    pbTimerUnschedule(laterTimer.get());
}

TEST(TimerTest, EveryTargetFires)
{
    auto sig = pb::adopt(pbSignalCreate());
    auto alert = pb::adopt(pbAlertCreate());
    auto barrier = pb::adopt(pbBarrierCreate(PB_TRUE));
    auto eq = pb::adopt(pbEventQueueCreate());
    auto evt = pb::adopt(pbBoxedIntCreate(42));
    fired = 0;
    auto prc = pb::adopt(pb___ProcessCreate(PB_PROCESS_PRIORITY_LOW, countFire, nullptr, "countFire"));
    std::vector<pb::Ref<pbTimer>> timers;
    timers.push_back(pb::adopt(pbTimerCreateWithSignal(sig.get())));
    timers.push_back(pb::adopt(pbTimerCreateWithAlert(alert.get())));
    timers.push_back(pb::adopt(pbTimerCreateWithBarrier(barrier.get())));
    timers.push_back(pb::adopt(pbTimerCreateWithEventQueue(eq.get(), pbBoxedIntObj(evt.get()))));
    timers.push_back(pb::adopt(pbTimerCreateWithProcess(prc.get())));
    timers.push_back(pb::adopt(pbTimerCreateWithSignalFunc(countFire, nullptr)));
    for (auto &timer : timers) {
        EXPECT_FALSE(pbTimerScheduled(timer.get()));
        pbTimerSchedule(timer.get(), 0);
    }
    EXPECT_TRUE(pbSignalWaitTimed(sig.get(), 5000));
    EXPECT_TRUE(pbtest::waitFor([&] { return pbAlertIsSet(alert.get()); }, "the alert"));
    EXPECT_TRUE(pbBarrierPassTimed(barrier.get(), 5000));
    EXPECT_TRUE(pbtest::waitFor([&] { return fired == 2; }, "both function timers"));
    auto read = pb::adopt(pbEventQueueReadEvent(eq.get()));
    EXPECT_EQ(read.get(), pbBoxedIntObj(evt.get()));
    for (auto &timer : timers) EXPECT_FALSE(pbTimerScheduled(timer.get()));
    pbProcessHalt(prc.get());
    EXPECT_TRUE(
        pbtest::waitFor([&] { return pbProcessEnd(prc.get()); }, "the final run"));  // the final run, with a deadline
}

/* Schedules a probe due now and waits for it. The timer thread fires what is due in the order of
   the due times, so every timer due by now that was going to fire has fired once this returns. */
::testing::AssertionResult passDueTimers()
{
    auto sig = pb::adopt(pbSignalCreate());
    auto probe = pb::adopt(pbTimerCreateWithSignal(sig.get()));
    pbTimerSchedule(probe.get(), 0);
    return pbtest::waitFor([&] { return pbSignalAsserted(sig.get()); }, "a probe timer due now");
}

// The clock hook moves time on, so that what must not fire is shown not to without a sleep.
TEST(TimerTest, RescheduleUnscheduleInfinite)
{
    constexpr PB_INT kHour = 3600000;
    fired = 0;
    auto timer = pb::adopt(pbTimerCreateWithSignalFunc(countFire, nullptr));
    pbTimerSchedule(timer.get(), kHour);
    pbTimerSchedule(timer.get(), 2 * kHour);  // replaces the earlier schedule
    pb___TimestampDbgAdvance(kHour);
    ASSERT_TRUE(passDueTimers());
    EXPECT_EQ(fired, 0);
    pb___TimestampDbgAdvance(kHour);
    EXPECT_TRUE(pbtest::waitFor([&] { return fired == 1; }, "the timer at its later time"));
    ASSERT_TRUE(passDueTimers());
    EXPECT_EQ(fired, 1);

    pbTimerSchedule(timer.get(), kHour);
    pbTimerUnschedule(timer.get());
    EXPECT_FALSE(pbTimerScheduled(timer.get()));
    pb___TimestampDbgAdvance(kHour);
    ASSERT_TRUE(passDueTimers());
    EXPECT_EQ(fired, 1);

    pbTimerScheduleInfinite(timer.get());
    EXPECT_TRUE(pbTimerScheduled(timer.get()));
    pb___TimestampDbgAdvance(kHour);
    ASSERT_TRUE(passDueTimers());
    EXPECT_EQ(fired, 1);

    pbTimerScheduleAt(timer.get(), pb___Timestamp() + 10);
    EXPECT_TRUE(pbtest::waitFor([&] { return fired == 2; }, "the timer at its time"));
    EXPECT_FALSE(pbTimerScheduled(timer.get()));

    // Freeing a scheduled timer removes its entry: it never fires.
    pbTimerSchedule(timer.get(), kHour);
    timer.reset();
    pb___TimestampDbgAdvance(kHour);
    ASSERT_TRUE(passDueTimers());
    EXPECT_EQ(fired, 2);
}

struct RunTimer {
    PB_INT runStart = 0;
    std::atomic<PB_INT> firedAt{0};
    std::atomic<int> fires{0};
    std::atomic<int> order{0};       // fires before the probe fired
    std::atomic<int> probeOrder{0};  // fires before the probe, when the probe fired
    pbTimer *timer = nullptr;
    pbTimer *probe = nullptr;
};
RunTimer *runTimer = nullptr;

/* Schedules the timer 100 ms ahead 30 ms into the run, and a probe due 85 ms after the call. Counted
   from the run's start the timer is due at least 15 ms before the probe, counted from the call 15 ms
   after it; the timer thread fires what is due in the order of the due times, however late it runs. */
void scheduleAtEndOfRun(pbObj *)
{
    runTimer->runStart = pbTimestamp();
    sleepMs(30);
    const PB_INT called = pb___Timestamp();
    pbTimerSchedule(runTimer->timer, 100);
    pbTimerScheduleAt(runTimer->probe, called + 85);
}

TEST(TimerTest, ScheduleInARunCountsFromTheStartOfTheRun)
{
    RunTimer rt;
    runTimer = &rt;
    auto timer = pb::adopt(pbTimerCreateWithSignalFunc(
        [](pbObj *) {
            runTimer->firedAt = pb___Timestamp();
            runTimer->order = runTimer->fires++;
        },
        nullptr));
    auto probe = pb::adopt(pbTimerCreateWithSignalFunc([](pbObj *) { runTimer->probeOrder = runTimer->fires++; },
                                                       nullptr));
    rt.timer = timer.get();
    rt.probe = probe.get();
    auto prc = pb::adopt(pb___ProcessCreate(PB_PROCESS_PRIORITY_LOW, scheduleAtEndOfRun, nullptr, "scheduleAtEndOfRun"));
    pbProcessSchedule(prc.get());
    ASSERT_TRUE(pbtest::waitFor([&] { return rt.fires == 2; }, "both timers"));
    EXPECT_GE(rt.firedAt - rt.runStart, 100);
    EXPECT_EQ(rt.order, 0);
    EXPECT_EQ(rt.probeOrder, 1);
    pbProcessHalt(prc.get());
    EXPECT_TRUE(
        pbtest::waitFor([&] { return pbProcessEnd(prc.get()); }, "the final run"));  // the final run, with a deadline
    // The final run scheduled both again: freed, they never fire, so runTimer can go.
    timer.reset();
    probe.reset();
    runTimer = nullptr;
}

/* The calendar clock of the timer thread, moved by the test. */
std::mutex fakeMutex;
PB_INT fakeSeconds = 0;
pbTime *fakeNow()
{
    std::lock_guard<std::mutex> lock(fakeMutex);
    return pbTimeTryCreateFromTimeT(fakeSeconds);
}
void setFake(PB_INT seconds)
{
    std::lock_guard<std::mutex> lock(fakeMutex);
    fakeSeconds = seconds;
}

std::mutex waitsMutex;
std::vector<PB_INT> waits;
void recordWait(PB_INT millisec)
{
    std::lock_guard<std::mutex> lock(waitsMutex);
    waits.push_back(millisec);
}
PB_INT lastWait()
{
    std::lock_guard<std::mutex> lock(waitsMutex);
    return waits.empty() ? -2 : waits.back();
}

TEST(TimerTest, CalendarTimersFollowTheCalendarClock)
{
    const PB_INT start = 2000000000;
    setFake(start);
    pb___TimerDbgSetTimeNowFunc(fakeNow);
    pb___TimerDbgSetWaitFunc(recordWait);
    fired = 0;
    auto a = pb::adopt(pbTimerCreateWithSignalFunc(countFire, nullptr));
    auto b = pb::adopt(pbTimerCreateWithSignalFunc(countFire, nullptr));
    auto waker = pb::adopt(pbTimerCreateWithSignalFunc([](pbObj *) {}, nullptr));
    auto due = pb::adopt(pbTimeTryCreateFromTimeT(start + 25));
    // Two timers due at the same calendar time both fire.
    pbTimerScheduleAtTime(a.get(), due.get());
    pbTimerScheduleAtTime(b.get(), due.get());
    EXPECT_TRUE(pbtest::waitFor([] { return lastWait() == 10000; }, "the timer thread's 10 s look"));

    struct Step {
        PB_INT offset;
        PB_INT wait;  // the timer thread's next look, in milliseconds
    } steps[] = {{10, 10000}, {16, 1000}, {24, 1000}};
    for (const auto &step : steps) {
        setFake(start + step.offset);
        pbTimerSchedule(waker.get(), 0);  // wakes the timer thread
        EXPECT_TRUE(pbtest::waitFor([&] { return lastWait() == step.wait; }, "the timer thread's next look"))
            << step.offset;
        EXPECT_EQ(fired, 0);
        EXPECT_TRUE(pbTimerScheduled(a.get()));
    }
    setFake(start + 25);
    pbTimerSchedule(waker.get(), 0);
    EXPECT_TRUE(pbtest::waitFor([] { return fired == 2; }, "both calendar timers"));
    EXPECT_FALSE(pbTimerScheduled(a.get()));
    EXPECT_FALSE(pbTimerScheduled(b.get()));

    // An unscheduled calendar timer keeps its entry until its time, then is dropped unfired.
    setFake(start);
    pbTimerScheduleAtTime(a.get(), due.get());
    pbTimerScheduleAtTime(b.get(), due.get());
    pbTimerUnschedule(b.get());
    setFake(start + 25);
    pbTimerSchedule(waker.get(), 0);
    EXPECT_TRUE(pbtest::waitFor([] { return fired == 3; }, "the kept calendar timer"));
    sleepMs(30);
    EXPECT_EQ(fired, 3);

    pb___TimerDbgSetWaitFunc(nullptr);
    pb___TimerDbgSetTimeNowFunc(nullptr);
}

// The timer thread is woken only for a timer due before its own next look. An unscheduled entry
// further out still sets that look; a timer due earlier wakes it and fires on time, one due later
// fires at its own time.
TEST(TimerTest, ATimerDueBeforeTheNextLookWakesTheThread)
{
    fired = 0;
    auto far = pb::adopt(pbTimerCreateWithSignalFunc(countFire, nullptr));
    auto later = pb::adopt(pbTimerCreateWithSignalFunc(countFire, nullptr));
    auto sig = pb::adopt(pbSignalCreate());
    auto soon = pb::adopt(pbTimerCreateWithSignal(sig.get()));
    pbTimerSchedule(far.get(), 20000);
    pbTimerUnschedule(far.get());  // its entry stays: the thread looks again in at most 20 s
    ASSERT_TRUE(passDueTimers());
    pbTimerScheduleAt(later.get(), pb___Timestamp() + 60);

    const PB_INT start = pb___Timestamp();
    pbTimerSchedule(soon.get(), 30);
    EXPECT_TRUE(pbSignalWaitTimed(sig.get(), 5000));
    EXPECT_GE(pb___Timestamp() - start, 30);
    EXPECT_TRUE(pbtest::waitFor([] { return fired == 1; }, "the timer due after the woken look"));
    EXPECT_LT(pb___Timestamp() - start, 5000);
}

// A relative timer scheduled while the thread fires a calendar timer (here by that timer's own
// function) wakes the thread for one more look: its last look saw no relative timer, and with the
// calendar timer gone it would wait for ever.
pbTimer *scheduledByTheCalendarTimer = nullptr;

TEST(TimerTest, ATimerScheduledWhileACalendarTimerFiresIsLookedFor)
{
    auto sig = pb::adopt(pbSignalCreate());
    auto soon = pb::adopt(pbTimerCreateWithSignal(sig.get()));
    scheduledByTheCalendarTimer = soon.get();
    auto calendar = pb::adopt(
        pbTimerCreateWithSignalFunc([](pbObj *) { pbTimerSchedule(scheduledByTheCalendarTimer, 0); }, nullptr));
    auto now = pb::adopt(pbTimeTryCreateFromTimeT(time(nullptr)));
    pbTimerScheduleAtTime(calendar.get(), now.get());
    EXPECT_TRUE(pbtest::waitFor([&] { return pbSignalAsserted(sig.get()); }, "the timer the calendar timer scheduled"));
    scheduledByTheCalendarTimer = nullptr;
}

TEST(TimerTest, LingeringTimerStillFires)
{
    auto sig = pb::adopt(pbSignalCreate());
    auto timer = pb::adopt(pbTimerCreateWithSignal(sig.get()));
    pb___TimerSetLinger(timer.get(), PB_TRUE);
    pbTimerSchedule(timer.get(), 20);
    timer.reset();
    EXPECT_TRUE(pbSignalWaitTimed(sig.get(), 5000));
}

TEST(TimerDeathTest, MisuseAborts)
{
    // Argument checks, each before the timer thread is woken: a fork of this program serves them.
    auto timer = pb::adopt(pbTimerCreateWithSignalFunc(countFire, nullptr));
    EXPECT_DEATH(pbTimerSchedule(timer.get(), -1), pbtest::abortReport("source/pb/exec/pb_timer", "milliseconds >= 0"));
    EXPECT_DEATH(pbTimerScheduleAt(timer.get(), PB_INT_MAX),
                 pbtest::abortReport("source/pb/exec/pb_timer", "timestamp < PB_INT_MAX"));
    EXPECT_DEATH(pbTimerScheduleAtTime(timer.get(), nullptr), pbtest::abortReport("source/pb/exec/pb_timer", "at"));
    EXPECT_DEATH(pbTimerCreateWithSignal(nullptr), pbtest::abortReport("source/pb/exec/pb_timer", "sig"));
}

/* The shutdown ends the timer thread: it runs in a fresh program. */
TEST(TimerDeathTest, ShutdownWithAScheduledTimerAborts)
{
    pbtest::deathTestsInAFreshProgram();
    EXPECT_DEATH(
        {
            pbTimer *leftScheduled = pbTimerCreateWithSignalFunc(countFire, nullptr);
            pb___TimerSetLinger(leftScheduled, PB_TRUE);
            pbTimerScheduleInfinite(leftScheduled);
            pbTimerRelease(leftScheduled);
            pbRuntimeShutdown();
        },
        pbtest::abortReport("source/pb/exec/pb_timer", "!pbPriorityMapLength( timerRelPrioMap )"));
}

}  // namespace

}  // namespace pb_timer_test

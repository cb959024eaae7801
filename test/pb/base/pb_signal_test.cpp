#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "pb/base/pb_alert.h"
#include "pb/base/pb_alertable.h"
#include "pb/base/pb_counter.h"
#include "pb/base/pb_event_queue.h"
#include "pb/base/pb_event_queue_imp.h"
#include "pb/base/pb_signal.h"
#include "pb/base/pb_signalable.h"
#include "pb/base/pb_string.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_timestamp.h"
#include "support/pb_test_support.h"

namespace {

/* Function target: counts its firings in the counter passed as argument. */
void countFire(pbObj *argument) { pbCounterIncrement(pbCounterFrom(argument)); }

struct Probe {
    pb::Ref<pbCounter> fired = pb::adopt(pbCounterCreate());
    pb::Ref<pbSignalable> signalable = pb::adopt(pbSignalableCreateWithSignalFunc(countFire, pbCounterObj(fired)));
    pb::Ref<pbAlertable> alertable = pb::adopt(pbAlertableCreateWithSignalFunc(countFire, pbCounterObj(fired)));
    PB_INT count() const { return pbCounterValue(fired); }
};

TEST(SignalTest, AssertFiresEveryRegistrationOnce)
{
    auto sig = pb::adopt(pbSignalCreate());
    Probe probes[3];  // more than the direct slot holds
    auto chained = pb::adopt(pbSignalCreate());
    auto alert = pb::adopt(pbAlertCreate());
    auto barrier = pb::adopt(pbBarrierCreate(PB_TRUE));
    EXPECT_FALSE(pbSignalHasSignalables(sig));
    for (Probe &p : probes) pbSignalAddSignalable(sig, p.signalable);
    pbSignalAddSignal(sig, chained);
    pbSignalAddAlert(sig, alert);
    pbSignalAddBarrier(sig, barrier);
    EXPECT_TRUE(pbSignalHasSignalables(sig));
    EXPECT_FALSE(pbSignalAsserted(sig));

    pbSignalAssert(sig);
    pbSignalAssert(sig);
    EXPECT_TRUE(pbSignalAsserted(sig));
    for (Probe &p : probes) EXPECT_EQ(p.count(), 1);
    EXPECT_TRUE(pbSignalAsserted(chained));
    EXPECT_TRUE(pbAlertIsSet(alert));
    EXPECT_FALSE(pbBarrierIsBlocked(barrier));
    EXPECT_FALSE(pbSignalHasSignalables(sig));
}

TEST(SignalTest, RegistrationAfterAssertFiresAtOnce)
{
    auto sig = pb::adopt(pbSignalCreate());
    pbSignalAssert(sig);
    Probe probe;
    auto chained = pb::adopt(pbSignalCreate());
    auto alert = pb::adopt(pbAlertCreate());
    auto barrier = pb::adopt(pbBarrierCreate(PB_TRUE));
    pbSignalAddSignalable(sig, probe.signalable);
    pbSignalAddSignal(sig, chained);
    pbSignalAddAlert(sig, alert);
    pbSignalAddBarrier(sig, barrier);
    EXPECT_EQ(probe.count(), 1);
    EXPECT_TRUE(pbSignalAsserted(chained));
    EXPECT_TRUE(pbAlertIsSet(alert));
    EXPECT_FALSE(pbBarrierIsBlocked(barrier));
    EXPECT_FALSE(pbSignalHasSignalables(sig));
}

TEST(SignalTest, RegisteringTwiceFiresOnce)
{
    Probe a, b;
    auto sig = pb::adopt(pbSignalCreate());
    pbSignalAddSignalable(sig, a.signalable);
    pbSignalAddSignalable(sig, a.signalable);
    pbSignalAddSignalable(sig, b.signalable);
    pbSignalAddSignalable(sig, b.signalable);
    // The direct slot empties while b is kept beside it; adding b again must not keep it twice.
    pbSignalDelSignalable(sig, a.signalable);
    pbSignalAddSignalable(sig, b.signalable);
    pbSignalAssert(sig);
    EXPECT_EQ(a.count(), 0);
    EXPECT_EQ(b.count(), 1);
}

TEST(SignalTest, RemovedOrFreedRegistrationsDoNotFire)
{
    auto sig = pb::adopt(pbSignalCreate());
    Probe removed, freedOwner, kept;
    auto chained = pb::adopt(pbSignalCreate());
    auto alert = pb::adopt(pbAlertCreate());
    auto barrier = pb::adopt(pbBarrierCreate(PB_TRUE));
    pbSignalAddSignalable(sig, removed.signalable);
    pbSignalAddSignalable(sig, kept.signalable);
    pbSignalAddSignal(sig, chained);
    pbSignalAddAlert(sig, alert);
    pbSignalAddBarrier(sig, barrier);
    pbSignalDelSignalable(sig, removed.signalable);
    pbSignalDelSignal(sig, chained);
    pbSignalDelAlert(sig, alert);
    pbSignalDelBarrier(sig, barrier);
    pbSignalDelSignalable(sig, removed.signalable);  // not registered: nothing happens

    pbSignalAddSignalable(sig, freedOwner.signalable);
    freedOwner.signalable.reset();  // halts the registration's target
    pbSignalAssert(sig);

    EXPECT_EQ(removed.count(), 0);
    EXPECT_EQ(freedOwner.count(), 0);
    EXPECT_EQ(kept.count(), 1);
    EXPECT_FALSE(pbSignalAsserted(chained));
    EXPECT_FALSE(pbAlertIsSet(alert));
    EXPECT_TRUE(pbBarrierIsBlocked(barrier));
}

TEST(SignalTest, KindsFireInOrder)
{
    static std::vector<std::string> order;
    order.clear();
    auto record = [](pbObj *argument) { order.push_back(pbtest::utf8((pbString *)argument)); };
    auto text = [](const char *t) { return pb::adopt(pbStringCreateFromCstr(t, -1)); };

    auto sig = pb::adopt(pbSignalCreate());
    auto chained = pb::adopt(pbSignalCreate());
    auto alert = pb::adopt(pbAlertCreate());
    auto onChained = pb::adopt(pbSignalableCreateWithSignalFunc(record, pbStringObj(text("chained"))));
    auto onAlert = pb::adopt(pbAlertableCreateWithSignalFunc(record, pbStringObj(text("alert"))));
    auto own = pb::adopt(pbSignalableCreateWithSignalFunc(record, pbStringObj(text("signalable"))));
    pbSignalAddSignalable(chained, onChained);
    pbAlertAddAlertable(alert, onAlert);
    pbSignalAddAlert(sig, alert);
    pbSignalAddSignal(sig, chained);
    pbSignalAddSignalable(sig, own);
    pbSignalAssert(sig);
    EXPECT_EQ(order, (std::vector<std::string>{"signalable", "chained", "alert"}));
}

TEST(SignalTest, WaitAndTimedWait)
{
    auto sig = pb::adopt(pbSignalCreate());
    EXPECT_FALSE(pbSignalWaitTimed(sig, 0));
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; i++)
        waiters.emplace_back([&, i] {
            if (i % 2) pbSignalWait(sig);
            else EXPECT_TRUE(pbSignalWaitTimed(sig, 60000));
        });
    pbSignalAssert(sig);
    for (auto &t : waiters) t.join();
    EXPECT_TRUE(pbSignalWaitTimed(sig, 0));
    pbSignalWait(sig);
}

TEST(SignalTest, Sleep)
{
    const PB_INT start = pb___Timestamp();
    EXPECT_FALSE(pbSleepTimed(nullptr, 50));
    EXPECT_GE(pb___Timestamp() - start, 50);

    auto sig = pb::adopt(pbSignalCreate());
    std::thread asserter([&] { pbSignalAssert(sig); });
    EXPECT_TRUE(pbSleepTimed(sig, 60000));
    asserter.join();
    EXPECT_TRUE(pbSleepTimed(sig, 0));
    pbSleep(sig);

    // A sleep that ran out leaves nothing registered behind.
    auto other = pb::adopt(pbSignalCreate());
    EXPECT_FALSE(pbSleepTimed(other, 1));
    EXPECT_FALSE(pbSignalHasSignalables(other));
}

TEST(SignalTest, NullArgumentsAbort)
{
    const std::string file = "source/pb/base/pb_signal";
    struct Case {
        std::function<void()> call;
        std::string file, expression;
    } cases[] = {
        {[] { pbSignalAssert(nullptr); }, file, "sig"},
        {[] { pbSignalWait(nullptr); }, file, "sig"},
        {[] { pbSignalAddSignalable(pbSignalCreate(), nullptr); }, file, "sigb"},
        {[] { pbSignalAddSignal(pbSignalCreate(), nullptr); }, file, "chainedSignal"},
        {[] { pbSignalAddAlert(pbSignalCreate(), nullptr); }, file, "al"},
        {[] { pbSignalAddBarrier(pbSignalCreate(), nullptr); }, file, "waitBarrier"},
        {[] { pbSignalWaitTimed(pbSignalCreate(), -2); }, "source/pb/base/pb_barrier_unix", "millisec == -1 || millisec >= 0"},
        {[] { pbAlertSet(nullptr); }, "source/pb/base/pb_alert", "al"},
        {[] { pbAlertAddAlertable(pbAlertCreate(), nullptr); }, "source/pb/base/pb_alert", "alb"},
        {[] { pbEventQueueWriteEvent(nullptr, nullptr); }, "source/pb/base/pb_event_queue", "eq"},
    };
    for (const Case &c : cases) EXPECT_DEATH(c.call(), pbtest::abortReport(c.file, c.expression)) << c.expression;
}

TEST(TargetTest, NullTargetsAbort)
{
    const std::string sigbFile = "source/pb/base/pb_signalable", albFile = "source/pb/base/pb_alertable";
    pbObj *evt = pbStringObj(pbStringCreate());
    struct Case {
        std::function<void()> call;
        std::string file, expression;
    } cases[] = {
        {[] { pbSignalableCreateWithProcess(nullptr); }, sigbFile, "prc"},
        {[] { pbSignalableCreateWithBarrier(nullptr); }, sigbFile, "bar"},
        {[=] { pbSignalableCreateWithEventQueue(nullptr, evt); }, sigbFile, "eq"},
        {[] { pbSignalableCreateWithEventQueue(pbEventQueueCreate(), nullptr); }, sigbFile, "evt"},
        {[] { pbSignalableCreateWithSignal(nullptr); }, sigbFile, "sig"},
        {[] { pbSignalableCreateWithAlert(nullptr); }, sigbFile, "al"},
        {[] { pbSignalableCreateWithSignalFunc(nullptr, nullptr); }, sigbFile, "sigf"},
        {[] { pbAlertableCreateWithProcess(nullptr); }, albFile, "prc"},
        {[] { pbAlertableCreateWithBarrier(nullptr); }, albFile, "bar"},
        {[=] { pbAlertableCreateWithEventQueue(nullptr, evt); }, albFile, "eq"},
        {[] { pbAlertableCreateWithEventQueue(pbEventQueueCreate(), nullptr); }, albFile, "evt"},
        {[] { pbAlertableCreateWithSignal(nullptr); }, albFile, "sig"},
        {[] { pbAlertableCreateWithAlert(nullptr); }, albFile, "al"},
        {[] { pbAlertableCreateWithSignalFunc(nullptr, nullptr); }, albFile, "sigf"},
    };
    for (const Case &c : cases) EXPECT_DEATH(c.call(), pbtest::abortReport(c.file, c.expression)) << c.expression;
    pbObjRelease(evt);
}

/* One target of each kind, fired directly through a signalable and through an alertable. */
TEST(TargetTest, EachKindOfTargetFires)
{
    for (bool viaAlertable : {false, true}) {
        SCOPED_TRACE(viaAlertable ? "alertable" : "signalable");
        auto barrier = pb::adopt(pbBarrierCreate(PB_TRUE));
        auto eq = pb::adopt(pbEventQueueCreate());
        auto evt = pb::adopt(pbStringCreateFromCstr("event", -1));
        auto sig = pb::adopt(pbSignalCreate());
        auto alert = pb::adopt(pbAlertCreate());
        auto fired = pb::adopt(pbCounterCreate());
        static int nullArgumentCalls;
        nullArgumentCalls = 0;
        auto nullArgument = [](pbObj *argument) { nullArgumentCalls += argument == nullptr; };

        if (viaAlertable) {
            pbAlertable *targets[] = {
                pbAlertableCreateWithBarrier(barrier),         pbEventQueueCreateAlertable(eq, pbStringObj(evt)),
                pbAlertableCreateWithSignal(sig),              pbAlertableCreateWithAlert(alert),
                pbAlertableCreateWithSignalFunc(countFire, pbCounterObj(fired)), pbAlertableCreateWithSignalFunc(nullArgument, nullptr),
            };
            for (pbAlertable *t : targets) {
                pb___AlertableAlert(t);
                pbAlertableRelease(t);
            }
        } else {
            pbSignalable *targets[] = {
                pbSignalableCreateWithBarrier(barrier),         pbEventQueueCreateSignalable(eq, pbStringObj(evt)),
                pbSignalableCreateWithSignal(sig),              pbSignalableCreateWithAlert(alert),
                pbSignalableCreateWithSignalFunc(countFire, pbCounterObj(fired)), pbSignalableCreateWithSignalFunc(nullArgument, nullptr),
            };
            for (pbSignalable *t : targets) {
                pb___SignalableSignal(t);
                pbSignalableRelease(t);
            }
        }
        EXPECT_FALSE(pbBarrierIsBlocked(barrier));
        auto read = pb::adopt(pbEventQueueReadEvent(eq));
        EXPECT_EQ(read.get(), pbStringObj(evt));
        EXPECT_TRUE(pbSignalAsserted(sig));
        EXPECT_TRUE(pbAlertIsSet(alert));
        EXPECT_EQ(pbCounterValue(fired), 1);
        EXPECT_EQ(nullArgumentCalls, 1);
    }
}

TEST(AlertTest, SetFiresRegistrationsOnceThenDropsThem)
{
    auto alert = pb::adopt(pbAlertCreate());
    Probe before, between, whileSet;
    pbAlertAddAlertable(alert, before.alertable);
    pbAlertAddAlertable(alert, before.alertable);
    EXPECT_FALSE(pbAlertIsSet(alert));
    pbAlertSet(alert);
    pbAlertSet(alert);
    EXPECT_TRUE(pbAlertIsSet(alert));
    EXPECT_EQ(before.count(), 1);

    pbAlertAddAlertable(alert, whileSet.alertable);  // fires at once, is not kept
    EXPECT_EQ(whileSet.count(), 1);
    pbAlertUnset(alert);
    EXPECT_FALSE(pbAlertIsSet(alert));
    pbAlertAddAlertable(alert, between.alertable);
    pbAlertSet(alert);
    EXPECT_EQ(before.count(), 1);
    EXPECT_EQ(whileSet.count(), 1);
    EXPECT_EQ(between.count(), 1);

    Probe removed;
    pbAlertUnset(alert);
    pbAlertAddAlertable(alert, removed.alertable);
    pbAlertDelAlertable(alert, removed.alertable);
    pbAlertSet(alert);
    EXPECT_EQ(removed.count(), 0);
}

TEST(EventQueueTest, DistinctEventsInArrivalOrder)
{
    auto eq = pb::adopt(pbEventQueueCreate());
    auto a = pb::adopt(pbStringCreateFromCstr("a", -1));
    auto b = pb::adopt(pbStringCreateFromCstr("b", -1));
    auto equalToA = pb::adopt(pbStringCreateFromCstr("a", -1));
    EXPECT_EQ(pbEventQueueReadEvent(eq), nullptr);
    pbEventQueueWriteEvent(eq, pbStringObj(a));
    pbEventQueueWriteEvent(eq, pbStringObj(b));
    pbEventQueueWriteEvent(eq, pbStringObj(a));
    pbEventQueueWriteEvent(eq, pbStringObj(equalToA));  // equal by compare: queued once
    auto first = pb::adopt(pbEventQueueReadEvent(eq));
    EXPECT_EQ(first.get(), pbStringObj(a));
    pbEventQueueWriteEvent(eq, pbStringObj(a));  // read already: queued again, behind b
    auto second = pb::adopt(pbEventQueueReadEvent(eq));
    auto third = pb::adopt(pbEventQueueReadEvent(eq));
    EXPECT_EQ(second.get(), pbStringObj(b));
    EXPECT_EQ(third.get(), pbStringObj(a));
    EXPECT_EQ(pbEventQueueReadEvent(eq), nullptr);
}

TEST(EventQueueTest, AlertIsSetWhileEventsWait)
{
    auto eq = pb::adopt(pbEventQueueCreate());
    auto evt = pb::adopt(pbStringCreateFromCstr("e", -1));
    Probe empty, filled, drained;
    pbEventQueueReadEventAddAlertable(eq, empty.alertable);
    EXPECT_EQ(empty.count(), 0);
    pbEventQueueWriteEvent(eq, pbStringObj(evt));
    EXPECT_EQ(empty.count(), 1);
    pbEventQueueReadEventAddAlertable(eq, filled.alertable);  // events wait: fires at once
    EXPECT_EQ(filled.count(), 1);
    pbObjRelease(pbEventQueueReadEvent(eq));
    pbEventQueueReadEventAddAlertable(eq, drained.alertable);  // the last read unset the alert
    EXPECT_EQ(drained.count(), 0);
    pbEventQueueReadEventDelAlertable(eq, drained.alertable);
    pbEventQueueWriteEvent(eq, pbStringObj(evt));
    EXPECT_EQ(drained.count(), 0);
    pbObjRelease(pbEventQueueReadEvent(eq));
}

TEST(EventQueueTest, FreedQueueIgnoresItsTargets)
{
    auto eq = pb::adopt(pbEventQueueCreate());
    auto evt = pb::adopt(pbStringCreateFromCstr("e", -1));
    auto sig = pb::adopt(pbSignalCreate());
    auto writer = pb::adopt(pbEventQueueCreateSignalable(eq, pbStringObj(evt)));
    pbSignalAddSignalable(sig, writer);
    eq.reset();
    pbSignalAssert(sig);  // writes into the halted implementation: no effect

    EXPECT_DEATH(
        {
            pbEventQueue *queue = pbEventQueueCreate();
            pb___EventQueueImplementation *imp = pb___EventQueueImp(queue);
            pbEventQueueRelease(queue);
            pb___EventQueueImpReadEvent(imp);
        },
        pbtest::abortReport("source/pb/base/pb_event_queue_imp", "!imp->halted"));
}

}  // namespace

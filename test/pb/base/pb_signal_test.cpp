/*
 * Tests signals, which are asserted once and stay so, alerts, which can be set and unset, and
 * event queues, whose alert is set while events wait. Targets are registered through signalables
 * on a signal and alertables on an alert, and firing the owner reaches a function, barrier, queue,
 * signal or alert behind them. The tests observe this through counters, barrier states and the
 * events read back. They cover both places a registration can sit, the direct slot and the
 * overflow beside it, and registrations made before and after firing. Death tests at several
 * points check that null arguments abort with the expected expression.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "pb/base/pb_alert.h"
#include "pb/base/pb_alertable.h"
#include "pb/base/pb_alertable_internal.h"
#include "pb/base/pb_alertable_private.h"
#include "pb/base/pb_counter.h"
#include "pb/base/pb_event_queue.h"
#include "pb/base/pb_event_queue_private.h"
#include "pb/base/pb_signal.h"
#include "pb/base/pb_signalable.h"
#include "pb/base/pb_string.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_timestamp.h"
#include "support/pb_test_support.h"

namespace pb_signal_test {

namespace {

/* Function target: counts its firings in the counter passed as argument. */
void countFire(pbObj *argument) { pbCounterIncrement(pbCounterFrom(argument)); }

// One counter behind both a signalable and an alertable, so a test can register either and read
// the number of firings. The counter has to be declared first: members are initialised in
// declaration order, and the other two take it as their argument.
struct Probe {
    pb::Ref<pbCounter> fired = pb::adopt(pbCounterCreate());
    pb::Ref<pbSignalable> signalable = pb::adopt(pbSignalableCreateWithSignalFunc(countFire, pbCounterObj(fired.get())));
    pb::Ref<pbAlertable> alertable = pb::adopt(pbAlertableCreateWithSignalFunc(countFire, pbCounterObj(fired.get())));
    PB_INT count() const { return pbCounterValue(fired.get()); }
};

// Registers all four kinds on one signal: signalables, a chained signal, an alert and a barrier.
// The barrier starts blocked, so finding it open proves that it was fired.
TEST(SignalTest, AssertFiresEveryRegistrationOnce)
{
    auto sig = pb::adopt(pbSignalCreate());
    Probe probes[3];  // more than the direct slot holds
    auto chained = pb::adopt(pbSignalCreate());
    auto alert = pb::adopt(pbAlertCreate());
    auto barrier = pb::adopt(pbBarrierCreate(PB_TRUE));
    EXPECT_FALSE(pbSignalHasSignalables(sig.get()));
    for (Probe &p : probes) pbSignalAddSignalable(sig.get(), p.signalable.get());
    pbSignalAddSignal(sig.get(), chained.get());
    pbSignalAddAlert(sig.get(), alert.get());
    pbSignalAddBarrier(sig.get(), barrier.get());
    EXPECT_TRUE(pbSignalHasSignalables(sig.get()));
    EXPECT_FALSE(pbSignalAsserted(sig.get()));

    pbSignalAssert(sig.get());
    // The second assertion must change nothing, which is why the counts below are exactly 1.
    pbSignalAssert(sig.get());
    EXPECT_TRUE(pbSignalAsserted(sig.get()));
    for (Probe &p : probes) EXPECT_EQ(p.count(), 1);
    EXPECT_TRUE(pbSignalAsserted(chained.get()));
    EXPECT_TRUE(pbAlertIsSet(alert.get()));
    EXPECT_FALSE(pbBarrierIsBlocked(barrier.get()));
    // Asserting uses the registrations up, so none are left afterwards.
    EXPECT_FALSE(pbSignalHasSignalables(sig.get()));
}

// The signal is asserted before anything is registered. Each add then has to fire its target
// itself, as no later assertion will, and keeps nothing.
TEST(SignalTest, RegistrationAfterAssertFiresAtOnce)
{
    auto sig = pb::adopt(pbSignalCreate());
    pbSignalAssert(sig.get());
    Probe probe;
    auto chained = pb::adopt(pbSignalCreate());
    auto alert = pb::adopt(pbAlertCreate());
    auto barrier = pb::adopt(pbBarrierCreate(PB_TRUE));
    pbSignalAddSignalable(sig.get(), probe.signalable.get());
    pbSignalAddSignal(sig.get(), chained.get());
    pbSignalAddAlert(sig.get(), alert.get());
    pbSignalAddBarrier(sig.get(), barrier.get());
    EXPECT_EQ(probe.count(), 1);
    EXPECT_TRUE(pbSignalAsserted(chained.get()));
    EXPECT_TRUE(pbAlertIsSet(alert.get()));
    EXPECT_FALSE(pbBarrierIsBlocked(barrier.get()));
    EXPECT_FALSE(pbSignalHasSignalables(sig.get()));
}

// Adding is idempotent in either place: a takes the direct slot and b, coming second, goes to the
// overflow.
TEST(SignalTest, RegisteringTwiceFiresOnce)
{
    Probe a, b;
    auto sig = pb::adopt(pbSignalCreate());
    pbSignalAddSignalable(sig.get(), a.signalable.get());
    pbSignalAddSignalable(sig.get(), a.signalable.get());
    pbSignalAddSignalable(sig.get(), b.signalable.get());
    pbSignalAddSignalable(sig.get(), b.signalable.get());
    // The direct slot empties while b is kept beside it; adding b again must not keep it twice.
    pbSignalDelSignalable(sig.get(), a.signalable.get());
    pbSignalAddSignalable(sig.get(), b.signalable.get());
    pbSignalAssert(sig.get());
    // Although a was added twice, one removal was enough, because the second add had kept nothing.
    EXPECT_EQ(a.count(), 0);
    EXPECT_EQ(b.count(), 1);
}

// Each kind of registration has its own removal call. Only kept stays registered to the end, and
// it shows that the assertion really fired.
TEST(SignalTest, RemovedOrFreedRegistrationsDoNotFire)
{
    auto sig = pb::adopt(pbSignalCreate());
    Probe removed, freedOwner, kept;
    auto chained = pb::adopt(pbSignalCreate());
    auto alert = pb::adopt(pbAlertCreate());
    auto barrier = pb::adopt(pbBarrierCreate(PB_TRUE));
    pbSignalAddSignalable(sig.get(), removed.signalable.get());
    pbSignalAddSignalable(sig.get(), kept.signalable.get());
    pbSignalAddSignal(sig.get(), chained.get());
    pbSignalAddAlert(sig.get(), alert.get());
    pbSignalAddBarrier(sig.get(), barrier.get());
    pbSignalDelSignalable(sig.get(), removed.signalable.get());
    pbSignalDelSignal(sig.get(), chained.get());
    pbSignalDelAlert(sig.get(), alert.get());
    pbSignalDelBarrier(sig.get(), barrier.get());
    pbSignalDelSignalable(sig.get(), removed.signalable.get());  // not registered: nothing happens

    // This probe stays registered while its signalable is freed, which is a different path from
    // removing it.
    pbSignalAddSignalable(sig.get(), freedOwner.signalable.get());
    // The registration does not keep the target working: once the owner lets go, the assertion
    // passes it by and the count stays 0.
    freedOwner.signalable.reset();  // halts the registration's target
    pbSignalAssert(sig.get());

    EXPECT_EQ(removed.count(), 0);
    EXPECT_EQ(freedOwner.count(), 0);
    EXPECT_EQ(kept.count(), 1);
    EXPECT_FALSE(pbSignalAsserted(chained.get()));
    EXPECT_FALSE(pbAlertIsSet(alert.get()));
    EXPECT_TRUE(pbBarrierIsBlocked(barrier.get()));
}

// The order comes from the kind of registration: the signal's own signalables first, then chained
// signals, then alerts.
TEST(SignalTest, KindsFireInOrder)
{
    // Static, so that the recording lambda needs no capture and can be passed as a plain function.
    // It outlives a single run of the test and is therefore cleared first.
    static std::vector<std::string> order;
    order.clear();
    auto record = [](pbObj *argument) { order.push_back(pbtest::utf8((pbString *)argument)); };
    auto text = [](const char *t) { return pb::adopt(pbStringCreateFromCstr(t, -1)); };

    auto sig = pb::adopt(pbSignalCreate());
    auto chained = pb::adopt(pbSignalCreate());
    auto alert = pb::adopt(pbAlertCreate());
    // The string made by text() is released at the end of this statement, yet the function reads
    // it much later, so the signalable has to hold its own reference to its argument.
    auto onChained = pb::adopt(pbSignalableCreateWithSignalFunc(record, pbStringObj(text("chained").get())));
    auto onAlert = pb::adopt(pbAlertableCreateWithSignalFunc(record, pbStringObj(text("alert").get())));
    auto own = pb::adopt(pbSignalableCreateWithSignalFunc(record, pbStringObj(text("signalable").get())));
    pbSignalAddSignalable(chained.get(), onChained.get());
    pbAlertAddAlertable(alert.get(), onAlert.get());
    // Registered in the reverse of the expected order, so a signal that fired simply in order of
    // registration would fail here.
    pbSignalAddAlert(sig.get(), alert.get());
    pbSignalAddSignal(sig.get(), chained.get());
    pbSignalAddSignalable(sig.get(), own.get());
    pbSignalAssert(sig.get());
    EXPECT_EQ(order, (std::vector<std::string>{"signalable", "chained", "alert"}));
}

TEST(SignalTest, WaitAndTimedWait)
{
    auto sig = pb::adopt(pbSignalCreate());
    // With a timeout of 0 the call only asks for the state, which is still unasserted.
    EXPECT_FALSE(pbSignalWaitTimed(sig.get(), 0));
    std::vector<std::thread> waiters;
    // Two threads wait without a limit and two with one of 60 seconds. A thread may begin waiting
    // before or after the assertion, and both cases must end in success.
    for (int i = 0; i < 4; i++)
        waiters.emplace_back([&, i] {
            if (i % 2) pbSignalWait(sig.get());
            else EXPECT_TRUE(pbSignalWaitTimed(sig.get(), 60000));
        });
    pbSignalAssert(sig.get());
    // The threads refer to sig by reference, so they have to finish before it goes out of scope.
    for (auto &t : waiters) t.join();
    EXPECT_TRUE(pbSignalWaitTimed(sig.get(), 0));
    // On an asserted signal the unlimited wait returns at once. If it did not, the test would hang
    // here.
    pbSignalWait(sig.get());
}

TEST(SignalTest, Sleep)
{
    const PB_INT start = pb___Timestamp();
    // Without a signal nothing can end the sleep early, so it runs its full time and returns
    // false.
    EXPECT_FALSE(pbSleepTimed(nullptr, 50));
    EXPECT_GE(pb___Timestamp() - start, 50);

    auto sig = pb::adopt(pbSignalCreate());
    std::thread asserter([&] { pbSignalAssert(sig.get()); });
    // The 60 seconds are only an upper limit: true says that the assertion ended the sleep,
    // whether it came before or during it.
    EXPECT_TRUE(pbSleepTimed(sig.get(), 60000));
    asserter.join();
    // An asserted signal wins over an expired time, so even a timeout of 0 returns true.
    EXPECT_TRUE(pbSleepTimed(sig.get(), 0));
    pbSleep(sig.get());

    // A sleep that ran out leaves nothing registered behind.
    auto other = pb::adopt(pbSignalCreate());
    EXPECT_FALSE(pbSleepTimed(other.get(), 1));
    EXPECT_FALSE(pbSignalHasSignalables(other.get()));
}

TEST(SignalDeathTest, NullArgumentsAbort)
{
    const std::string file = "source/pb/base/pb_signal";
    // The file is given per case because the check may sit in another source than the function
    // called. The timeout of -2, for example, is reported from the barrier's source, where only -1
    // and values from 0 up are accepted.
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
    // Objects created as arguments inside a call belong to the child process and end with it.
    for (const Case &c : cases) EXPECT_DEATH(c.call(), pbtest::abortReport(c.file, c.expression)) << c.expression;
}

// Runs the same list of targets through signalables and alertables, whose checks are in separate
// sources but name the same expressions.
TEST(SignalDeathTest, NullTargetsAbort)
{
    const std::string sigbFile = "source/pb/base/pb_signalable", albFile = "source/pb/base/pb_alertable";
    // A valid event for the cases with a null queue, so that the queue is the only argument that
    // can fail. The lambdas copy the pointer, and the single reference is released after the loop.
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
    // Both rounds use fresh targets and the same expectations, so the two wrappers are held to the
    // same behaviour.
    for (bool viaAlertable : {false, true}) {
        SCOPED_TRACE(viaAlertable ? "alertable" : "signalable");
        auto barrier = pb::adopt(pbBarrierCreate(PB_TRUE));
        auto eq = pb::adopt(pbEventQueueCreate());
        auto evt = pb::adopt(pbStringCreateFromCstr("event", -1));
        auto sig = pb::adopt(pbSignalCreate());
        auto alert = pb::adopt(pbAlertCreate());
        auto fired = pb::adopt(pbCounterCreate());
        // Static because the lambda below may not capture anything if it is to serve as a plain
        // function, and reset since both rounds share it.
        static int nullArgumentCalls;
        nullArgumentCalls = 0;
        // Adds 1 only when the argument arrives as null, so the final count of 1 shows both that
        // the function ran and that a null argument was passed on unchanged.
        auto nullArgument = [](pbObj *argument) { nullArgumentCalls += argument == nullptr; };

        if (viaAlertable) {
            pbAlertable *targets[] = {
                pbAlertableCreateWithBarrier(barrier.get()),         pbEventQueueCreateAlertable(eq.get(), pbStringObj(evt.get())),
                pbAlertableCreateWithSignal(sig.get()),              pbAlertableCreateWithAlert(alert.get()),
                pbAlertableCreateWithSignalFunc(countFire, pbCounterObj(fired.get())), pbAlertableCreateWithSignalFunc(nullArgument, nullptr),
            };
            // Fires each target directly, with no alert involved. The array holds the references
            // from the create calls, so each one is released after its firing.
            for (pbAlertable *t : targets) {
                pb___AlertableAlert(t);
                pbAlertableRelease(t);
            }
        } else {
            pbSignalable *targets[] = {
                pbSignalableCreateWithBarrier(barrier.get()),         pbEventQueueCreateSignalable(eq.get(), pbStringObj(evt.get())),
                pbSignalableCreateWithSignal(sig.get()),              pbSignalableCreateWithAlert(alert.get()),
                pbSignalableCreateWithSignalFunc(countFire, pbCounterObj(fired.get())), pbSignalableCreateWithSignalFunc(nullArgument, nullptr),
            };
            for (pbSignalable *t : targets) {
                pb___SignalableSignal(t);
                pbSignalableRelease(t);
            }
        }
        EXPECT_FALSE(pbBarrierIsBlocked(barrier.get()));
        auto read = pb::adopt(pbEventQueueReadEvent(eq.get()));
        // Compared by pointer: the queue gives back the very object that was bound to the target.
        EXPECT_EQ(read.get(), pbStringObj(evt.get()));
        EXPECT_TRUE(pbSignalAsserted(sig.get()));
        EXPECT_TRUE(pbAlertIsSet(alert.get()));
        EXPECT_EQ(pbCounterValue(fired.get()), 1);
        EXPECT_EQ(nullArgumentCalls, 1);
    }
}

// Unlike a signal, an alert can be unset and set again, but a registration still fires at most
// once and must be added anew for the next round.
TEST(AlertTest, SetFiresRegistrationsOnceThenDropsThem)
{
    auto alert = pb::adopt(pbAlertCreate());
    Probe before, between, whileSet;
    pbAlertAddAlertable(alert.get(), before.alertable.get());
    pbAlertAddAlertable(alert.get(), before.alertable.get());
    EXPECT_FALSE(pbAlertIsSet(alert.get()));
    pbAlertSet(alert.get());
    // The alert is set already, so this call fires nothing.
    pbAlertSet(alert.get());
    EXPECT_TRUE(pbAlertIsSet(alert.get()));
    EXPECT_EQ(before.count(), 1);

    pbAlertAddAlertable(alert.get(), whileSet.alertable.get());  // fires at once, is not kept
    EXPECT_EQ(whileSet.count(), 1);
    pbAlertUnset(alert.get());
    EXPECT_FALSE(pbAlertIsSet(alert.get()));
    pbAlertAddAlertable(alert.get(), between.alertable.get());
    pbAlertSet(alert.get());
    // The second round fires between alone: before was used up in the first round, and whileSet
    // fired when it was added and was never kept.
    EXPECT_EQ(before.count(), 1);
    EXPECT_EQ(whileSet.count(), 1);
    EXPECT_EQ(between.count(), 1);

    Probe removed;
    pbAlertUnset(alert.get());
    pbAlertAddAlertable(alert.get(), removed.alertable.get());
    // Removed while the alert is unset, so the set that follows finds nothing to fire.
    pbAlertDelAlertable(alert.get(), removed.alertable.get());
    pbAlertSet(alert.get());
    EXPECT_EQ(removed.count(), 0);
}

/* Whether an alert's one registration is an alertable on the barrier: the registration may sit in
   the direct slot or, once the slot was emptied, among the overflow. */
TEST(AlertTest, SoleBarrierSeesTheOneRegistrationWhereverItIs)
{
    auto barrier = pb::adopt(pbBarrierCreate(PB_TRUE));
    auto other = pb::adopt(pbBarrierCreate(PB_TRUE));
    auto onBarrier = pb::adopt(pbAlertableCreateWithBarrier(barrier.get()));
    auto onOther = pb::adopt(pbAlertableCreateWithBarrier(other.get()));
    Probe probe;
    // Registrations are added and then removed in the listed order, which decides where the last
    // one sits. With probe first and onBarrier second, probe takes the direct slot and onBarrier
    // the overflow, and removing probe leaves the slot empty with the sole registration beside it.
    struct Case {
        const char *name;
        std::vector<pbAlertable *> added, removed;
        bool sole;
    } cases[] = {
        {"none", {}, {}, false},
        {"the barrier's alone", {onBarrier.get()}, {}, true},
        {"another barrier's", {onOther.get()}, {}, false},
        {"two", {onBarrier.get(), probe.alertable.get()}, {}, false},
        {"left in the overflow", {probe.alertable.get(), onBarrier.get()}, {probe.alertable.get()}, true},
        {"all removed", {probe.alertable.get(), onBarrier.get()}, {onBarrier.get(), probe.alertable.get()}, false},
    };
    for (const Case &c : cases) {
        auto alert = pb::adopt(pbAlertCreate());
        for (pbAlertable *a : c.added) pbAlertAddAlertable(alert.get(), a);
        for (pbAlertable *a : c.removed) pbAlertDelAlertable(alert.get(), a);
        // Comparing with PB_FALSE turns the library's boolean into a bool that matches the
        // expected one.
        EXPECT_EQ(pb___AlertSoleBarrier(alert.get(), barrier.get()) != PB_FALSE, c.sole) << c.name;
        // Freed with what it still keeps: every registration is released (the leak check sees it).
    }
    // None of the alerts was set, and neither adding, removing nor freeing may fire a
    // registration.
    EXPECT_EQ(probe.count(), 0);
}

/* A signal freed before its assertion releases every registration, those beyond the direct slot
   too; removing them all first leaves nothing to fire. */
TEST(SignalTest, FreedSignalReleasesItsRegistrations)
{
    // Three are enough to fill the direct slot and use the overflow. The probes outlive the first
    // signal and are then registered on a second one, so freeing a signal must leave its
    // signalables usable.
    Probe probes[3];
    {
        auto sig = pb::adopt(pbSignalCreate());
        for (Probe &p : probes) pbSignalAddSignalable(sig.get(), p.signalable.get());
    }
    auto sig = pb::adopt(pbSignalCreate());
    for (Probe &p : probes) pbSignalAddSignalable(sig.get(), p.signalable.get());
    // Removal in the order of adding empties the direct slot first, so the other two have to be
    // found in the overflow.
    for (Probe &p : probes) pbSignalDelSignalable(sig.get(), p.signalable.get());
    EXPECT_FALSE(pbSignalHasSignalables(sig.get()));
    pbSignalAssert(sig.get());
    for (Probe &p : probes) EXPECT_EQ(p.count(), 0);
}

// An event that is still waiting is not queued a second time, and a repeated write does not move
// it: a, b, a, "a" leaves a before b.
TEST(EventQueueTest, DistinctEventsInArrivalOrder)
{
    auto eq = pb::adopt(pbEventQueueCreate());
    auto a = pb::adopt(pbStringCreateFromCstr("a", -1));
    auto b = pb::adopt(pbStringCreateFromCstr("b", -1));
    auto equalToA = pb::adopt(pbStringCreateFromCstr("a", -1));
    EXPECT_EQ(pbEventQueueReadEvent(eq.get()), nullptr);
    pbEventQueueWriteEvent(eq.get(), pbStringObj(a.get()));
    pbEventQueueWriteEvent(eq.get(), pbStringObj(b.get()));
    pbEventQueueWriteEvent(eq.get(), pbStringObj(a.get()));
    pbEventQueueWriteEvent(eq.get(), pbStringObj(equalToA.get()));  // equal by compare: queued once
    auto first = pb::adopt(pbEventQueueReadEvent(eq.get()));
    // Checks the pointer, not just the text: the object written first is the one delivered, not
    // its later equal.
    EXPECT_EQ(first.get(), pbStringObj(a.get()));
    pbEventQueueWriteEvent(eq.get(), pbStringObj(a.get()));  // read already: queued again, behind b
    auto second = pb::adopt(pbEventQueueReadEvent(eq.get()));
    auto third = pb::adopt(pbEventQueueReadEvent(eq.get()));
    EXPECT_EQ(second.get(), pbStringObj(b.get()));
    EXPECT_EQ(third.get(), pbStringObj(a.get()));
    // The fourth read finds the queue empty and returns null, so the two repeated writes left
    // nothing behind.
    EXPECT_EQ(pbEventQueueReadEvent(eq.get()), nullptr);
}

// The queue's alert follows its content: the first write sets it and the read that empties the
// queue unsets it. The three probes register while the queue is empty, filled and emptied again.
TEST(EventQueueTest, AlertIsSetWhileEventsWait)
{
    auto eq = pb::adopt(pbEventQueueCreate());
    auto evt = pb::adopt(pbStringCreateFromCstr("e", -1));
    Probe empty, filled, drained;
    pbEventQueueReadEventAddAlertable(eq.get(), empty.alertable.get());
    EXPECT_EQ(empty.count(), 0);
    pbEventQueueWriteEvent(eq.get(), pbStringObj(evt.get()));
    EXPECT_EQ(empty.count(), 1);
    pbEventQueueReadEventAddAlertable(eq.get(), filled.alertable.get());  // events wait: fires at once
    EXPECT_EQ(filled.count(), 1);
    // Reading passes a reference to the caller, which is released here as only the removal from
    // the queue matters.
    pbObjRelease(pbEventQueueReadEvent(eq.get()));
    pbEventQueueReadEventAddAlertable(eq.get(), drained.alertable.get());  // the last read unset the alert
    EXPECT_EQ(drained.count(), 0);
    // The registration is taken back before the next write, so that write sets the alert without
    // reaching drained.
    pbEventQueueReadEventDelAlertable(eq.get(), drained.alertable.get());
    pbEventQueueWriteEvent(eq.get(), pbStringObj(evt.get()));
    EXPECT_EQ(drained.count(), 0);
    pbObjRelease(pbEventQueueReadEvent(eq.get()));
}

// A target bound to a queue does not keep the queue running. After the release, a write through
// the target is ignored, while a read on the halted implementation aborts.
TEST(EventQueueTest, FreedQueueIgnoresItsTargets)
{
    auto eq = pb::adopt(pbEventQueueCreate());
    auto evt = pb::adopt(pbStringCreateFromCstr("e", -1));
    auto sig = pb::adopt(pbSignalCreate());
    // Stays registered on the signal after the queue is gone, so the assertion still reaches it.
    auto writer = pb::adopt(pbEventQueueCreateSignalable(eq.get(), pbStringObj(evt.get())));
    pbSignalAddSignalable(sig.get(), writer.get());
    eq.reset();
    pbSignalAssert(sig.get());  // writes into the halted implementation: no effect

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

}  // namespace pb_signal_test

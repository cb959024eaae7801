/* Many threads on signals, alerts, barriers, counters and event queues at once: every
   registration fires exactly once and no wake-up is lost. A lost wake-up shows as a timed wait
   that runs out (generous limits, so only a real loss fails). */
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <thread>
#include <vector>

#include "pb/base/pb_alert.h"
#include "pb/base/pb_alertable.h"
#include "pb/base/pb_barrier.h"
#include "pb/base/pb_counter.h"
#include "pb/base/pb_event_queue.h"
#include "pb/base/pb_signal.h"
#include "pb/base/pb_signalable.h"
#include "pb/runtime/pb_ref.h"

namespace {

constexpr int kThreads = 8;
constexpr PB_INT kPatience = 20000;  // milliseconds; only a lost wake-up comes near it

void countFire(pbObj *argument) { pbCounterIncrement(pbCounterFrom(argument)); }

/* Function target that asserts the signal passed as argument and notes a second firing. A
   target fires under its own lock, so two firings cannot both miss each other. */
std::atomic<int> doubleFires{0};
void fireOnce(pbObj *argument)
{
    pbSignal *sig = pbSignalFrom(argument);
    if (pbSignalAsserted(sig)) doubleFires++;
    pbSignalAssert(sig);
}

template <class Func>
void runThreads(int count, Func func)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < count; t++) threads.emplace_back(func, t);
    for (auto &thread : threads) thread.join();
}

/* Every thread registers with every signal (some before, some after it is asserted, some then
   remove theirs again), two threads assert each signal, and all wait for it. */
TEST(SyncStress, SignalsFireEachRegistrationOnce)
{
    constexpr int kSignals = 300;
    std::vector<pb::Ref<pbSignal>> signals;
    for (int i = 0; i < kSignals; i++) signals.push_back(pb::adopt(pbSignalCreate()));

    struct Registration {
        pb::Ref<pbCounter> fired;
        pb::Ref<pbSignalable> signalable;
        pb::Ref<pbSignal> chained;
        bool removed;
    };
    std::vector<Registration> registrations(kSignals * kThreads);
    std::barrier<> round(kThreads);
    std::atomic<int> lostWakeUps{0};

    runThreads(kThreads, [&](int t) {
        for (int i = 0; i < kSignals; i++) {
            round.arrive_and_wait();
            pbSignal *sig = signals[i];
            Registration &r = registrations[i * kThreads + t];
            r.fired = pb::adopt(pbCounterCreate());
            r.signalable = pb::adopt(pbSignalableCreateWithSignalFunc(countFire, pbCounterObj(r.fired)));
            r.chained = pb::adopt(pbSignalCreate());
            r.removed = (i + t) % 5 == 0;
            pbSignalAddSignalable(sig, r.signalable);
            pbSignalAddSignal(sig, r.chained);
            if (t == i % kThreads || t == (i + 1) % kThreads) pbSignalAssert(sig);
            if (r.removed) pbSignalDelSignalable(sig, r.signalable);
            if (!pbSignalWaitTimed(sig, kPatience)) lostWakeUps++;
            if (!pbSignalWaitTimed(r.chained, kPatience)) lostWakeUps++;
        }
    });

    EXPECT_EQ(lostWakeUps, 0);
    for (const Registration &r : registrations) {
        // A removal may come before or after the assertion; nothing fires twice either way.
        if (r.removed) EXPECT_LE(pbCounterValue(r.fired), 1);
        else EXPECT_EQ(pbCounterValue(r.fired), 1);
    }
    for (auto &sig : signals) EXPECT_FALSE(pbSignalHasSignalables(sig));
}

/* In every round one thread sets the alert once while the others register with it, before or
   after the set; every registration must fire exactly once from that one set, or at once when it
   comes after it. */
TEST(SyncStress, AlertsServeEveryRegistrationOnce)
{
    constexpr int kRounds = 500;
    auto alert = pb::adopt(pbAlertCreate());
    std::barrier<> round(kThreads);
    std::atomic<int> lostWakeUps{0};
    doubleFires = 0;

    runThreads(kThreads, [&](int t) {
        for (int i = 0; i < kRounds; i++) {
            round.arrive_and_wait();
            if (t == 0) {
                pbAlertSet(alert);
            } else {
                auto viaFunction = pb::adopt(pbSignalCreate());
                auto viaSignal = pb::adopt(pbSignalCreate());
                auto first = pb::adopt(pbAlertableCreateWithSignalFunc(fireOnce, pbSignalObj(viaFunction)));
                auto second = pb::adopt(pbAlertableCreateWithSignal(viaSignal));
                pbAlertAddAlertable(alert, first);
                pbAlertAddAlertable(alert, second);
                if (!pbSignalWaitTimed(viaFunction, kPatience)) lostWakeUps++;
                if (!pbSignalWaitTimed(viaSignal, kPatience)) lostWakeUps++;
            }
            round.arrive_and_wait();
            if (t == 0) pbAlertUnset(alert);
        }
    });

    EXPECT_EQ(lostWakeUps, 0);
    EXPECT_EQ(doubleFires, 0);
}

/* Rounds of work handed out through barriers and collected through a counter, while pairs of
   threads play ping-pong on two barriers each. */
TEST(SyncStress, BarriersAndCountersLoseNoWakeUp)
{
    constexpr int kRounds = 1000;
    constexpr int kWorkers = kThreads / 2;
    constexpr int kPairs = kThreads / 4;
    auto ctr = pb::adopt(pbCounterCreate());
    std::vector<pb::Ref<pbBarrier>> starts;
    for (int r = 0; r < kRounds; r++) starts.push_back(pb::adopt(pbBarrierCreate(PB_TRUE)));
    std::atomic<int> work{0};
    std::atomic<int> lostWakeUps{0};

    std::thread dealer([&] {
        for (int r = 0; r < kRounds; r++) {
            for (int w = 0; w < kWorkers; w++) pbCounterIncrement(ctr);
            pbBarrierUnblock(starts[r]);
            if (!pbCounterWaitZeroTimed(ctr, kPatience)) lostWakeUps++;
            if (work != (r + 1) * kWorkers) lostWakeUps++;
        }
    });
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; w++)
        workers.emplace_back([&] {
            for (int r = 0; r < kRounds; r++) {
                if (!pbBarrierPassTimed(starts[r], kPatience)) lostWakeUps++;
                work++;
                pbCounterDecrement(ctr);
            }
        });

    std::vector<std::thread> players;
    for (int p = 0; p < kPairs; p++) {
        auto ping = pb::adopt(pbBarrierCreate(PB_TRUE));
        auto pong = pb::adopt(pbBarrierCreate(PB_TRUE));
        players.emplace_back([&, ping, pong] {
            for (int i = 0; i < kRounds * 3; i++) {
                pbBarrierBlock(pong);
                pbBarrierUnblock(ping);
                if (!pbBarrierPassTimed(pong, kPatience)) lostWakeUps++;
            }
        });
        players.emplace_back([&, ping, pong] {
            for (int i = 0; i < kRounds * 3; i++) {
                if (!pbBarrierPassTimed(ping, kPatience)) lostWakeUps++;
                pbBarrierBlock(ping);
                pbBarrierUnblock(pong);
            }
        });
    }
    dealer.join();
    for (auto &t : workers) t.join();
    for (auto &t : players) t.join();
    EXPECT_EQ(lostWakeUps, 0);
    EXPECT_EQ(pbCounterValue(ctr), 0);
}

/* Writers put distinct events into one queue, directly and through signalables, and last one
   stop event per reader; readers take events out and sleep on the queue's alert when it is empty,
   so the alert is the only thing that wakes them. Every event is read exactly once. */
TEST(SyncStress, EventQueuesDeliverEveryEventOnce)
{
    constexpr int kReaders = 3;
    constexpr int kWriters = kThreads - kReaders;
    constexpr int kEventsPerWriter = 1000;
    constexpr int kTotal = kWriters * kEventsPerWriter;
    auto eq = pb::adopt(pbEventQueueCreate());
    std::vector<pb::Ref<pbCounter>> events;  // an event's counter counts how often it was read
    for (int i = 0; i < kTotal; i++) events.push_back(pb::adopt(pbCounterCreate()));
    std::vector<pb::Ref<pbSignal>> stops;  // distinct objects that tell a reader to end
    for (int r = 0; r < kReaders; r++) stops.push_back(pb::adopt(pbSignalCreate()));
    std::atomic<int> writersLeft{kWriters};
    std::atomic<int> readCount{0};
    std::atomic<int> lostWakeUps{0};
    std::atomic<int> stopsRead{0};

    runThreads(kThreads, [&](int t) {
        if (t < kWriters) {
            for (int i = 0; i < kEventsPerWriter; i++) {
                pbObj *evt = pbCounterObj(events[t * kEventsPerWriter + i]);
                if (i % 2) {
                    pbEventQueueWriteEvent(eq, evt);
                    pbEventQueueWriteEvent(eq, evt);  // queued again only if read in between
                } else {
                    auto sig = pb::adopt(pbSignalCreate());
                    auto writer = pb::adopt(pbEventQueueCreateSignalable(eq, evt));
                    pbSignalAddSignalable(sig, writer);
                    pbSignalAssert(sig);
                }
            }
            if (--writersLeft == 0)
                for (auto &stop : stops) pbEventQueueWriteEvent(eq, pbSignalObj(stop));
            return;
        }
        for (;;) {
            if (pbObj *evt = pbEventQueueReadEvent(eq)) {
                if (pbObjSort(evt) == pbSignalSort()) {
                    stopsRead++;
                    pbObjRelease(evt);
                    return;
                }
                pbCounterIncrement(pbCounterFrom(evt));
                pbObjRelease(evt);
                readCount++;
                continue;
            }
            auto woken = pb::adopt(pbSignalCreate());
            auto waking = pb::adopt(pbAlertableCreateWithSignal(woken));
            pbEventQueueReadEventAddAlertable(eq, waking);
            if (!pbSignalWaitTimed(woken, kPatience)) {
                lostWakeUps++;
                return;
            }
        }
    });

    EXPECT_EQ(lostWakeUps, 0);
    EXPECT_EQ(stopsRead, kReaders);
    // Odd events were written twice and may have been read between the two writes.
    PB_INT reads = 0;
    for (int i = 0; i < kTotal; i++) {
        PB_INT count = pbCounterValue(events[i]);
        EXPECT_GE(count, 1);
        EXPECT_LE(count, (i % kEventsPerWriter) % 2 ? 2 : 1);
        reads += count;
    }
    EXPECT_EQ(readCount, reads);
    EXPECT_EQ(pbEventQueueReadEvent(eq), nullptr);
}

}  // namespace

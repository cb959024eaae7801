#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "pb/base/pb_boxed_int.h"
#include "pb/base/pb_string.h"
#include "pb/exec/pb_exec_encapsulate.h"
#include "pb/exec/pb_exec_list.h"
#include "pb/exec/pb_exec_list_private.h"
#include "pb/exec/pb_exec_process_stats.h"
#include "pb/exec/pb_exec_process_stats_private.h"
#include "pb/exec/pb_process.h"
#include "pb/exec/pb_process_private.h"
#include "pb/exec/pb_process_domain.h"
#include "pb/exec/pb_process_system.h"
#include "pb/exec/pb_process_system_private.h"
#include "pb/exec/pb_thread.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_int.h"
#include "pb/sys/pb_timestamp.h"
#include "support/pb_test_support.h"

namespace pb_process_test {

namespace {

pb::Ref<pbString> text(const char *t) { return pb::adopt(pbStringCreateFromCstr(t, -1)); }

pb::Ref<pbProcessDomain> makeDomain(const char *name, PB_INT threads, bool trail)
{
    auto opt = pb::adopt(pbProcessDomainOptionsCreate());
    pbProcessDomainOptionsSetThreadCount(opt.ptr(), threads);
    pbProcessDomainOptionsSetTrailOptimization(opt.ptr(), trail);
    return pb::adopt(pbProcessDomainTryCreate(opt.get(), text(name).get()));
}

/* A gate a process function can block its domain thread on, so the test controls what queues
   up behind it. */
struct Gate {
    std::mutex mutex;
    std::condition_variable cond;
    bool open = false;
    bool entered = false;

    // Both waits have a deadline, so a failing test cannot hang a domain thread or itself.
    void pass()
    {
        std::unique_lock<std::mutex> lock(mutex);
        entered = true;
        cond.notify_all();
        cond.wait_for(lock, std::chrono::milliseconds(pbtest::waitBoundMs), [&] { return open; });
    }
    bool waitEntered()
    {
        std::unique_lock<std::mutex> lock(mutex);
        return cond.wait_for(lock, std::chrono::milliseconds(pbtest::waitBoundMs), [&] { return entered; });
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        cond.notify_all();
    }
};

Gate *gate = nullptr;
void blockOnGate(pbObj *) { gate->pass(); }

std::atomic<int> runs{0};
void countRun(pbObj *) { runs++; }

/* Blocks in pb___ProcessEndWait on a helper thread; false when it has not returned within the
   bound (the helper is then left behind rather than hanging the test). */
bool endWaitWithin(pbProcess *prc)
{
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto held = pb::retain(prc);
    std::thread waiter([done, held] {
        pb___ProcessEndWait(held.get());
        *done = true;
    });
    if (!pbtest::waitFor([&] { return done->load(); }, "pb___ProcessEndWait to return")) {
        waiter.detach();
        return false;
    }
    waiter.join();
    return true;
}

/* Halts a process and waits (with a deadline) for its final run. */
void finish(pbProcess *prc)
{
    pbProcessHalt(prc);
    EXPECT_TRUE(endWaitWithin(prc)) << "no final run";
}

TEST(ExecListTest, AppendRemoveAndAppendList)
{
    pb___ExecListItem items[4];
    for (auto &item : items) pb___ExecListItemInitialize(&item, nullptr);
    pb___ExecList a, b;
    pb___ExecListInitialize(&a);
    pb___ExecListInitialize(&b);
    EXPECT_EQ(pb___ExecListRemoveFirstItem(&a), nullptr);
    pb___ExecListAppendItem(&a, &items[0]);
    pb___ExecListAppendItem(&a, &items[1]);
    pb___ExecListAppendItem(&b, &items[2]);
    pb___ExecListAppendItem(&b, &items[3]);
    pb___ExecListAppendList(&a, &b);
    EXPECT_TRUE(pb___ExecListEmpty(&b));
    for (auto &item : items) EXPECT_EQ(pb___ExecListRemoveFirstItem(&a), &item);
    EXPECT_TRUE(pb___ExecListEmpty(&a));
    pb___ExecListAppendList(&a, &b);  // an empty source leaves both empty
    EXPECT_EQ(a.last, nullptr);
    pb___ExecListFinalize(&a);
    pb___ExecListFinalize(&b);
    for (auto &item : items) pb___ExecListItemFinalize(&item);
}

TEST(ExecListDeathTest, Misuse)
{
    EXPECT_DEATH(
        {
            pb___ExecListItem item[2];
            pb___ExecListItemInitialize(&item[0], nullptr);
            pb___ExecListItemInitialize(&item[1], nullptr);
            pb___ExecList list;
            pb___ExecListInitialize(&list);
            pb___ExecListAppendItem(&list, &item[0]);
            pb___ExecListAppendItem(&list, &item[1]);
            pb___ExecListAppendItem(&list, &item[0]);
        },
        pbtest::abortReport("source/pb/exec/pb_exec_list", "!item->next"));
    EXPECT_DEATH(
        {
            pb___ExecListItem item;
            pb___ExecListItemInitialize(&item, nullptr);
            pb___ExecList list;
            pb___ExecListInitialize(&list);
            pb___ExecListAppendItem(&list, &item);
            pb___ExecListFinalize(&list);
        },
        pbtest::abortReport("source/pb/exec/pb_exec_list", "!list->first"));
}

TEST(ExecProcessStatsTest, UpdateAccumulateSaturate)
{
    pb___ExecProcessStats a, b;
    pb___ExecProcessStatsReset(&a);
    pb___ExecProcessStatsReset(&b);
    pb___ExecProcessStatsUpdate(&a, 5, 3);
    pb___ExecProcessStatsUpdate(&a, 2, 7);
    EXPECT_EQ(a.executions, 2);
    EXPECT_EQ(a.latencyTotal, 7);
    EXPECT_EQ(a.latencyMax, 5);
    EXPECT_EQ(a.runtimeTotal, 10);
    EXPECT_EQ(a.runtimeMax, 7);
    pb___ExecProcessStatsUpdate(&b, PB_INT_MAX, 1);
    pb___ExecProcessStatsAccumulate(&b, &a);
    EXPECT_EQ(b.executions, 3);
    EXPECT_EQ(b.latencyTotal, PB_INT_MAX);
    EXPECT_EQ(b.latencyMax, PB_INT_MAX);
    EXPECT_EQ(b.runtimeTotal, 11);
    EXPECT_EQ(b.runtimeMax, 7);
    pb___ExecProcessStatsReset(&b);
    EXPECT_EQ(b.latencyTotal, 0);
    EXPECT_DEATH(pb___ExecProcessStatsUpdate(&a, -1, 0),
                 pbtest::abortReport("source/pb/exec/pb_exec_process_stats", "latency >= 0"));
}

TEST(ProcessTest, SchedulesWhileRunningGiveExactlyOneMoreRun)
{
    // Ten schedule requests from two threads while the first run blocks.
    auto dom = makeDomain("PT_COUNT", 1, false);
    struct State {
        Gate gate;
        std::atomic<int> runs{0};
    } state;
    static State *current;
    current = &state;
    auto prc = pb::adopt(pb___ProcessCreateWithDomain(
        dom.get(), [](pbObj *) { if (current->runs++ == 0) current->gate.pass(); }, nullptr, "countingFunc"));
    pbProcessSchedule(prc.get());
    ASSERT_TRUE(state.gate.waitEntered());
    std::thread a([&] { for (int i = 0; i < 5; i++) pbProcessSchedule(prc.get()); });
    std::thread b([&] { for (int i = 0; i < 5; i++) pbProcessSchedule(prc.get()); });
    a.join();
    b.join();
    state.gate.release();
    EXPECT_TRUE(pbtest::waitFor([&] { return state.runs == 2; }, "the second run"));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // time for a wrong third run to show
    finish(prc.get());
    EXPECT_EQ(state.runs, 2);
}

TEST(ProcessTest, ScheduleFromTwoThreadsWhileIdleQueuesOnce)
{
    auto dom = makeDomain("PT_TWICE", 1, false);
    Gate g;
    gate = &g;
    auto blocker = pb::adopt(pb___ProcessCreateWithDomain(dom.get(), blockOnGate, nullptr, "blockOnGate"));
    runs = 0;
    auto prc = pb::adopt(pb___ProcessCreateWithDomain(dom.get(), countRun, nullptr, "countRun"));
    for (int round = 0; round < 50; round++) {
        g.open = false;
        g.entered = false;
        pbProcessSchedule(blocker.get());
        ASSERT_TRUE(g.waitEntered());
        std::atomic<bool> go{false};
        std::thread a([&] { while (!go) {} pbProcessSchedule(prc.get()); });
        std::thread b([&] { while (!go) {} pbProcessSchedule(prc.get()); });
        go = true;
        a.join();
        b.join();
        g.release();
        ASSERT_TRUE(pbtest::waitFor([&] { return runs == round + 1; }, "the round's one run"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // time for a wrong extra run to show
    EXPECT_EQ(runs, 50);
    finish(prc.get());
    finish(blocker.get());
    gate = nullptr;
}

TEST(ProcessTest, HaltingAQueuedProcessMakesTheFinalRun)
{
    auto dom = makeDomain("PT_HALT", 1, false);
    Gate g;
    gate = &g;
    auto blocker = pb::adopt(pb___ProcessCreateWithDomain(dom.get(), blockOnGate, nullptr, "blockOnGate"));
    runs = 0;
    auto argument = pb::adopt(pbBoxedIntCreate(7));
    auto prc = pb::adopt(pb___ProcessCreateWithDomain(dom.get(), countRun, pbBoxedIntObj(argument.get()), "countRun"));
    EXPECT_EQ(PB___RETAIN_COUNT_VALUE(pbBoxedIntObj(argument.get())->retainCount), 2);
    pbProcessSchedule(blocker.get());
    ASSERT_TRUE(g.waitEntered());
    pbProcessSchedule(prc.get());
    EXPECT_FALSE(pbProcessHalted(prc.get()));
    pbProcessHalt(prc.get());
    pbProcessHalt(prc.get());  // the second halt schedules nothing (a second queueing would abort)
    EXPECT_TRUE(pbProcessHalted(prc.get()));
    EXPECT_FALSE(pbProcessEnd(prc.get()));
    g.release();
    ASSERT_TRUE(endWaitWithin(prc.get()));
    EXPECT_TRUE(pbProcessEnd(prc.get()));
    EXPECT_EQ(runs, 0);
    // The final run releases the argument just after it asserts the end signal.
    EXPECT_TRUE(
        pbtest::waitFor([&] { return PB___RETAIN_COUNT_VALUE(pbBoxedIntObj(argument.get())->retainCount) == 1; },
                        "the final run to release the argument"));
    pbProcessSchedule(prc.get());
    finish(blocker.get());
    EXPECT_EQ(runs, 0);
    gate = nullptr;
}

struct Order {
    std::mutex mutex;
    std::string text;
    void add(char c)
    {
        std::lock_guard<std::mutex> lock(mutex);
        text += c;
    }
};
Order *order = nullptr;
pbProcess *trailTarget = nullptr;

void orderB(pbObj *)
{
    order->add('B');
    pbProcessSchedule(trailTarget);
}
void orderA(pbObj *) { order->add('A'); }
void orderC(pbObj *) { order->add('C'); }
void orderD(pbObj *) { order->add('D'); }

TEST(ProcessTest, TrailOptimizationRunsBeforeTheRestOfTheBatch)
{
    struct Case {
        bool trail;
        const char *expected;
    } cases[] = {{true, "BDAC"}, {false, "BACD"}};
    for (const auto &c : cases) {
        auto dom = makeDomain("PT_TRAIL", 1, c.trail);
        Order o;
        order = &o;
        Gate g;
        gate = &g;
        auto blocker = pb::adopt(pb___ProcessCreateWithDomain(dom.get(), blockOnGate, nullptr, "blockOnGate"));
        auto a = pb::adopt(pb___ProcessCreateWithDomain(dom.get(), orderA, nullptr, "orderA"));
        auto b = pb::adopt(pb___ProcessCreateWithDomain(dom.get(), orderB, nullptr, "orderB"));
        auto cc = pb::adopt(pb___ProcessCreateWithDomain(dom.get(), orderC, nullptr, "orderC"));
        auto d = pb::adopt(pb___ProcessCreateWithDomain(dom.get(), orderD, nullptr, "orderD"));
        trailTarget = d.get();
        pbProcessSchedule(blocker.get());
        ASSERT_TRUE(g.waitEntered());
        // B, A and C arrive in one batch behind the blocker; B schedules D.
        pbProcessSchedule(b.get());
        pbProcessSchedule(a.get());
        pbProcessSchedule(cc.get());
        g.release();
        EXPECT_TRUE(pbtest::waitFor(
            [&] {
                std::lock_guard<std::mutex> lock(o.mutex);
                return o.text.size() == 4;
            },
            "four runs"));
        EXPECT_EQ(o.text, c.expected) << c.trail;
        for (pbProcess *p : {blocker.get(), a.get(), b.get(), cc.get(), d.get()}) finish(p);
        order = nullptr;
        gate = nullptr;
        trailTarget = nullptr;
    }
}

struct Frozen {
    PB_INT first = 0, second = 0, real = 0;
    bool inProcess = false;
    std::atomic<bool> done{false};
};
Frozen *frozen = nullptr;

void readTimestamps(pbObj *)
{
    frozen->first = pbTimestamp();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    frozen->second = pbTimestamp();
    frozen->real = pb___Timestamp();
    frozen->inProcess = pb___ProcessInProcess();
    frozen->done = true;
}

TEST(ProcessTest, TimestampIsFrozenForTheRun)
{
    Frozen f;
    frozen = &f;
    auto prc = pb::adopt(pb___ProcessCreate(PB_PROCESS_PRIORITY_LOW, readTimestamps, nullptr, "readTimestamps"));
    pbProcessSchedule(prc.get());
    ASSERT_TRUE(pbtest::waitFor([&] { return f.done.load(); }, "the run"));
    finish(prc.get());
    EXPECT_EQ(f.first, f.second);
    EXPECT_GE(f.real - f.first, 30);
    EXPECT_TRUE(f.inProcess);
    EXPECT_FALSE(pb___ProcessInProcess());
    frozen = nullptr;
}

TEST(ProcessTest, AccessorsAndSystemDomains)
{
    auto low = pb::adopt(pb___ProcessSystemDomainForPriority(PB_PROCESS_PRIORITY_LOW));
    auto high = pb::adopt(pb___ProcessSystemDomainForPriority(PB_PROCESS_PRIORITY_HIGH));
    EXPECT_EQ(pb___ProcessSystemMode(), PB_PROCESS_SYSTEM_MODE_TOOL);
    EXPECT_EQ(low.get(), high.get());  // tool mode: one domain "PB"
    EXPECT_EQ(pbtest::utf8(pb::adopt(pbProcessDomainName(low.get())).get()), "PB");
    EXPECT_EQ(pbProcessDomainThreadCount(low.get()), 1);
    EXPECT_EQ(pbProcessDomainThreadPriority(low.get()), PB_THREAD_PRIORITY_NORMAL);
    EXPECT_FALSE(pbProcessDomainTrailOptimization(low.get()));

    auto prc = pb::adopt(pb___ProcessCreate(PB_PROCESS_PRIORITY_HIGH, countRun, nullptr, "pb___TestProcessFunc"));
    EXPECT_EQ(pb::adopt(pbProcessGetDomain(prc.get())).get(), low.get());
    EXPECT_EQ(pbtest::utf8(pb::adopt(pbProcessName(prc.get())).get()), "pb___TestProcessFunc");
    auto id = pb::adopt(pbProcessIdentifier(prc.get()));
    EXPECT_EQ(pbtest::utf8(pb::adopt(pbIdentifierString(id.get())).get()).size(), 32u);
    finish(prc.get());
}

std::atomic<bool> endWaitDone{false};
void endWaitInProcess(pbObj *argument)
{
    pb___ProcessEndWait(pbProcessFrom(argument));
    endWaitDone = true;
}

TEST(ProcessDeathTest, EndWaitOnADomainThreadAborts)
{
    pbtest::deathTestsInAFreshProgram();
    EXPECT_DEATH(
        {
            auto other = pb::adopt(pb___ProcessCreate(PB_PROCESS_PRIORITY_LOW, countRun, nullptr, "countRun"));
            auto prc = pb::adopt(pb___ProcessCreate(PB_PROCESS_PRIORITY_LOW, endWaitInProcess,
                                                    pbProcessObj(other.get()), "endWaitInProcess"));
            pbProcessSchedule(prc.get());
            // Returns, failing the death test, only when the end wait did not abort.
            (void)pbtest::waitFor([] { return endWaitDone.load(); }, "the end wait");
        },
        pbtest::abortReport("source/pb/exec/pb_process", "pb___exec_block.processDomainToken == PB___UNIQUE_INVALID"));
}

TEST(ProcessDeathTest, CreationChecks)
{
    // Argument checks, each before a process is made: a fork of this program serves them.
    auto dom = pb::adopt(pb___ProcessSystemDomainForPriority(PB_PROCESS_PRIORITY_LOW));
    EXPECT_DEATH(pb___ProcessCreateWithDomain(nullptr, countRun, nullptr, "countRun"),
                 pbtest::abortReport("source/pb/exec/pb_process", "dom"));
    EXPECT_DEATH(pb___ProcessCreateWithDomain(dom.get(), nullptr, nullptr, "countRun"),
                 pbtest::abortReport("source/pb/exec/pb_process", "pf"));
    EXPECT_DEATH(pb___ProcessCreateWithDomain(dom.get(), countRun, nullptr, "no name"),
                 pbtest::abortReport("source/pb/exec/pb_process", "pbNameOk( name, PB_TRUE )"));
    EXPECT_DEATH(pb___ProcessCreate(2, countRun, nullptr, "countRun"),
                 pbtest::abortReport("source/pb/exec/pb_process_system", "PB_PROCESS_PRIORITY_OK( priority )"));
}

/* The stress tests run shorter under ThreadSanitizer. */
#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif
#else
constexpr bool kThreadSanitizer = false;
#endif

/* The stress test: processes scheduled at random from 8 threads and from each other's runs. */
constexpr int kStressSchedules = kThreadSanitizer ? 40000 : 1000000;

constexpr int kStressProcesses = 16;

struct StressProcess {
    std::atomic<int> running{0};
    std::atomic<bool> overlap{false};
    std::atomic<long> runs{0};
    std::atomic<long> requested{0};
    std::atomic<long> servedUpTo{0};
    std::atomic<bool> halted{false};
    std::atomic<bool> ranAfterHalt{false};
};

struct Stress {
    StressProcess state[kStressProcesses];
    pbProcess *processes[kStressProcesses] = {};
};
Stress *stress = nullptr;

void stressFunc(pbObj *argument)
{
    PB_INT index = pbBoxedIntValue(pbBoxedIntFrom(argument));
    StressProcess &s = stress->state[index];
    if (s.running.exchange(1) != 0) s.overlap = true;
    if (s.halted) s.ranAfterHalt = true;
    // Every schedule counted before this run began is served by it.
    s.servedUpTo = s.requested.load();
    long run = ++s.runs;
    // Every few runs, chain to another process (trail optimisation where the domain has it).
    if (run % 7 == 0) {
        PB_INT next = (index + run) % kStressProcesses;
        stress->state[next].requested++;
        pbProcessSchedule(stress->processes[next]);
    }
    s.running = 0;
}

TEST(ProcessStressTest, NoOverlapNoLostScheduleOneFinalRun)
{
    for (bool trail : {false, true}) {
        auto dom = makeDomain("PT_STRESS", 4, trail);
        Stress st;
        stress = &st;
        std::vector<pb::Ref<pbProcess>> refs;
        for (int i = 0; i < kStressProcesses; i++) {
            auto argument = pb::adopt(pbBoxedIntCreate(i));
            refs.push_back(pb::adopt(
                pb___ProcessCreateWithDomain(dom.get(), stressFunc, pbBoxedIntObj(argument.get()), "stressFunc")));
            st.processes[i] = refs.back().get();
        }
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; t++) {
            threads.emplace_back([t, &st] {
                std::mt19937 random(1234 + t);
                for (int i = 0; i < kStressSchedules / 8; i++) {
                    int index = (int)(random() % kStressProcesses);
                    st.state[index].requested++;
                    pbProcessSchedule(st.processes[index]);
                }
            });
        }
        for (auto &thread : threads) thread.join();
        // Runs chain to each other: wait until every request is served and nothing runs any more.
        auto settled = [&] {
            for (auto &s : st.state)
                if (s.servedUpTo.load() != s.requested.load() || s.running) return false;
            return true;
        };
        auto totalRuns = [&] {
            long sum = 0;
            for (auto &s : st.state) sum += s.runs;
            return sum;
        };
        long before = -1;
        EXPECT_TRUE(pbtest::waitFor(
            [&] {
                if (!settled()) return false;
                long now = totalRuns();
                bool stable = now == before;
                before = now;
                return stable;
            },
            "every request served"))
            << "trail " << trail;
        for (int i = 0; i < kStressProcesses; i++)
            EXPECT_EQ(st.state[i].servedUpTo.load(), st.state[i].requested.load()) << i << " trail " << trail;
        for (int i = 0; i < kStressProcesses; i++) {
            st.state[i].halted = true;
            pbProcessHalt(st.processes[i]);
        }
        for (int i = 0; i < kStressProcesses; i++) {
            EXPECT_TRUE(endWaitWithin(st.processes[i])) << i;
            EXPECT_TRUE(pbProcessEnd(st.processes[i]));
        }
        long total = 0;
        for (int i = 0; i < kStressProcesses; i++) {
            EXPECT_FALSE(st.state[i].overlap) << i;
            EXPECT_FALSE(st.state[i].ranAfterHalt) << i;
            total += st.state[i].runs;
        }
        EXPECT_GT(total, 0);
        refs.clear();
        stress = nullptr;
    }
}

/* Halts that land as runs start. Each process to halt is queued behind a gate process that holds
   the domain thread until the halter opens it; the halter then waits a while and halts the process,
   lengthening the wait when the halt came before the run began and shortening it when after, so
   that the halts keep landing on the moment the run starts. Every halted process makes its final
   run whatever its run saw: once two marker runs queued behind them have passed, all have ended
   (one domain thread: runs go in order). */
constexpr int kChaseProcesses = kThreadSanitizer ? 2000 : 5000;
// Every this many processes, one is halted before its run for certain and the next after it began.
constexpr int kChaseForced = 100;

struct Chase {
    std::atomic<int> opened{-1};   // the last gate the halter opened
    std::atomic<int> atGate{-1};   // the last gate the domain thread reached
    std::atomic<int> lastRun{-1};  // the last halted process whose run began anyway
    std::atomic<int> markerRuns{0};
};
Chase *chase = nullptr;

/* A spin until done holds, for the moments a sleep would blur; false after the wait bound. It
   yields as it spins: where the two spinning threads share one core, the other one runs at once
   instead of at the end of a time slice. */
template <class Done>
bool spinUntil(Done done)
{
    const PB_INT deadline = pb___Timestamp() + pbtest::waitBoundMs;
    while (!done()) {
        if (pb___Timestamp() > deadline) return done();
        std::this_thread::yield();
    }
    return true;
}

void chaseRun(pbObj *argument) { chase->lastRun = (int)pbBoxedIntValue(pbBoxedIntFrom(argument)); }

void chaseGate(pbObj *argument)
{
    int index = (int)pbBoxedIntValue(pbBoxedIntFrom(argument));
    chase->atGate = index;
    // Bounded in time, not in turns: a halter kept off the processor for a while must still find
    // the domain thread at this gate (a halter that stopped opens every gate before it returns).
    spinUntil([&] { return chase->opened.load() >= index; });
}

void chaseMarker(pbObj *) { chase->markerRuns++; }

TEST(ProcessStressTest, HaltAsTheRunStartsStillMakesTheFinalRun)
{
    Chase c;  // outlives the domain, whose end joins its thread
    chase = &c;
    auto dom = makeDomain("PT_CHASE", 1, false);
    auto make = [&](pbProcessFunc func, int index, const char *name) {
        return pb::adopt(pb___ProcessCreateWithDomain(dom.get(), func,
                                                      pbBoxedIntObj(pb::adopt(pbBoxedIntCreate(index)).get()), name));
    };
    std::vector<pb::Ref<pbProcess>> gates, processes;
    for (int i = 0; i < kChaseProcesses; i++) {
        gates.push_back(make(chaseGate, i, "chaseGate"));
        processes.push_back(make(chaseRun, i, "chaseRun"));
        pbProcessSchedule(gates.back().get());
        pbProcessSchedule(processes.back().get());
    }
    int delay = 0, late = 0, halted = 0;
    for (int i = 0; i < kChaseProcesses; i++, halted++) {
        // A spin, not a sleep: the gate is mostly reached within microseconds.
        if (!spinUntil([&] { return c.atGate == i; })) {
            ADD_FAILURE() << "the domain thread did not reach gate " << i;
            break;
        }
        if (i > 0) {
            bool ran = c.lastRun == i - 1;
            late += ran;
            // Doubled, not stepped: on loaded cores the domain thread may be off the processor for
            // milliseconds, which steps of one loop turn would not reach within the chase.
            if ((i - 1) % kChaseForced > 1) delay = ran ? delay / 2 : std::min(delay * 2 + 1, 1 << 18);
        }
        if (i % kChaseForced == 0) {
            // Now and then each side for certain, whatever the schedule: halted before its gate
            // opens, the process has not begun its run ...
            pbProcessHalt(processes[i].get());
            c.opened = i;
            continue;
        }
        c.opened = i;
        if (i % kChaseForced == 1) {
            // ... and halted once its run has begun, it has.
            spinUntil([&] { return c.lastRun == i; });
        } else {
            // The wait yields too: on a core shared with the domain thread, that thread runs in it.
            for (volatile int k = 0; k < delay; k = k + 1)
                if (k % 256 == 255) std::this_thread::yield();
        }
        pbProcessHalt(processes[i].get());
    }
    c.opened = kChaseProcesses;
    // The first marker run comes after every run begun so far, the second after their final runs.
    auto marker = make(chaseMarker, 0, "chaseMarker");
    for (int round = 1; round <= 2; round++) {
        pbProcessSchedule(marker.get());
        ASSERT_TRUE(pbtest::waitFor([&] { return c.markerRuns == round; }, "the marker run"));
    }
    int notEnded = 0;
    for (int i = 0; i < halted; i++) notEnded += !pbProcessEnd(processes[i].get());
    EXPECT_EQ(notEnded, 0) << "halted processes whose final run was lost";
    // The halts did land on both sides of the runs' start.
    EXPECT_GT(late, 0);
    EXPECT_LT(late, halted - 1);
    for (auto &prc : gates) pbProcessHalt(prc.get());
    finish(marker.get());
    chase = nullptr;
}

/* Records the domain thread of each run and, while closed, holds it there. */
struct Lobby {
    std::mutex mutex;
    std::condition_variable cond;
    bool open = true;
    std::vector<std::thread::id> threads;                // in the order of entry
    std::map<PB_INT, std::thread::id> threadOfProcess;  // by the process's index

    void enter(PB_INT index)
    {
        std::unique_lock<std::mutex> lock(mutex);
        threads.push_back(std::this_thread::get_id());
        threadOfProcess[index] = std::this_thread::get_id();
        cond.notify_all();
        cond.wait_for(lock, std::chrono::milliseconds(pbtest::waitBoundMs), [&] { return open; });
    }
    bool waitEntered(size_t count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return cond.wait_for(lock, std::chrono::milliseconds(pbtest::waitBoundMs),
                             [&] { return threads.size() >= count; });
    }
    void setOpen(bool value)
    {
        std::lock_guard<std::mutex> lock(mutex);
        open = value;
        cond.notify_all();
    }
    std::vector<std::thread::id> entered()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return threads;
    }
    std::thread::id threadOf(PB_INT index)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return threadOfProcess[index];
    }
};

Lobby *lobby = nullptr;
void enterLobby(pbObj *argument) { lobby->enter(pbBoxedIntValue(pbBoxedIntFrom(argument))); }

/* Processes with the indexes from first on, made in that order. */
std::vector<pb::Ref<pbProcess>> makeLobbyProcesses(pbProcessDomain *dom, int first, int count)
{
    std::vector<pb::Ref<pbProcess>> processes;
    for (int i = first; i < first + count; i++)
        processes.push_back(pb::adopt(pb___ProcessCreateWithDomain(
            dom, enterLobby, pbBoxedIntObj(pb::adopt(pbBoxedIntCreate(i)).get()), "PROCESS_PLACEMENT")));
    return processes;
}

size_t distinct(const std::vector<std::thread::id> &threads)
{
    return std::set<std::thread::id>(threads.begin(), threads.end()).size();
}

/* Blocking processes spread over the domain's threads: none idles while another holds two. The
   processes of another domain, made in between, take no place here. */
TEST(ProcessPlacementConcurrencyTest, BlockingProcessesKeepEveryThreadBusy)
{
    Lobby l;
    l.open = false;
    lobby = &l;
    auto dom = makeDomain("PPT_BLOCK", 4, false);
    auto other = makeDomain("PPT_OTHER", 1, false);
    ASSERT_TRUE(dom && other);
    std::vector<pb::Ref<pbProcess>> processes, elsewhere;
    for (int i = 0; i < 8; i++) {
        processes.push_back(std::move(makeLobbyProcesses(dom.get(), i, 1).front()));
        elsewhere.push_back(pb::adopt(pb___ProcessCreateWithDomain(other.get(), countRun, nullptr, "PROCESS_ELSEWHERE")));
    }
    for (auto &prc : processes) pbProcessSchedule(prc.get());

    const bool allBusy = l.waitEntered(4);
    const auto first = l.entered();
    l.setOpen(true);
    EXPECT_TRUE(allBusy) << "a thread idles while another holds two blocked processes";
    EXPECT_EQ(distinct(first), first.size());
    EXPECT_TRUE(l.waitEntered(8));
    std::map<std::thread::id, int> perThread;
    for (auto id : l.entered()) perThread[id]++;
    EXPECT_EQ(perThread.size(), 4u);
    for (const auto &entry : perThread) EXPECT_EQ(entry.second, 2);
    for (auto &prc : processes) finish(prc.get());
    lobby = nullptr;
}

/* An ended process and one freed without ending leave their threads to the next new ones. */
TEST(ProcessPlacementTest, EndedAndFreedProcessesLeaveTheirThreads)
{
    Lobby l;
    lobby = &l;
    auto dom = makeDomain("PPT_LEAVE", 4, false);
    ASSERT_TRUE(dom);
    auto processes = makeLobbyProcesses(dom.get(), 0, 4);
    // The third never runs, so releasing it frees it at once.
    for (int i : {0, 1, 3}) pbProcessSchedule(processes[i].get());
    ASSERT_TRUE(l.waitEntered(3));
    ASSERT_EQ(distinct(l.entered()), 3u);
    finish(processes[1].get());
    processes[2] = nullptr;

    auto later = makeLobbyProcesses(dom.get(), 4, 2);
    for (auto &prc : later) pbProcessSchedule(prc.get());
    ASSERT_TRUE(l.waitEntered(5));
    const std::vector<std::thread::id> fresh = {l.threadOf(4), l.threadOf(5)};
    EXPECT_EQ(distinct(fresh), 2u);
    for (auto id : fresh)
        for (int held : {0, 3}) EXPECT_NE(id, l.threadOf(held)) << "a new process joined a thread still held";
    for (int i : {0, 3}) finish(processes[i].get());
    for (auto &prc : later) finish(prc.get());
    lobby = nullptr;
}

}  // namespace

}  // namespace pb_process_test

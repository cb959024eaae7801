/*
 * Runs real processes on domains that keep statistics, then checks what database queries report
 * about them: live processes, totals of ended ones, resets, result shapes, timing and shutdown. A
 * test creates a process tied to a counter slot, schedules it, waits for its runs, queries and
 * compares the report with the counts it kept itself. Processes of one name form one family, so
 * the tests use names of their own, and totals of ended processes are compared with a baseline
 * read first. Tests share the global counters, so a slot must be idle before it is handed out
 * again.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "pb/base/pb_identifier.h"
#include "pb/base/pb_signal.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_string.h"
#include "pb/exec/pb_process.h"
#include "pb/exec/pb_process_domain.h"
#include "pb/exec/pb_process_statistics.h"
#include "pb/exec/pb_process_statistics_family.h"
#include "pb/exec/pb_process_statistics_flags.h"
#include "pb/exec/pb_process_statistics_query.h"
#include "pb/exec/pb_process_statistics_result.h"
#include "pb/exec/pb_thread.h"
#include "pb/runtime/pb_ref.h"
#include "pb/runtime/pb_runtime.h"
#include "pb/sys/pb_timestamp.h"
#include "support/pb_test_support.h"

namespace pb_process_statistics_db_test {

namespace {

pb::Ref<pbString> text(const char *t) { return pb::adopt(pbStringCreateFromCstr(t, -1)); }

// Each test makes its own domain with statistics switched on. The result can be empty when
// creation fails, so callers assert it before use.
pb::Ref<pbProcessDomain> statsDomain(const char *name, PB_INT threads)
{
    auto opt = pb::adopt(pbProcessDomainOptionsCreate());
    pbProcessDomainOptionsSetThreadCount(opt.ptr(), threads);
    pbProcessDomainOptionsSetMaintainStatistics(opt.ptr(), PB_TRUE);
    return pb::adopt(pbProcessDomainTryCreate(opt.get(), text(name).get()));
}

/* The argument of a counting process: its runs, and a sleep per run. */
struct Counter {
    // Atomic because a domain thread increments it while the test thread polls it.
    std::atomic<int> runs{0};
    // Zero means no sleep. The value is read at the start of a run, so it has to be set before the
    // process is scheduled.
    std::atomic<int> sleepMs{0};
};
// Sized once and never grown: atomics can't be moved, so the vector couldn't reallocate. Valid
// slots are 0 to 7.
std::vector<Counter> counters(8);

void countRun(pbObj *argument)
{
    // The slot travels as the length of the argument string: slot 3 is passed as "xxx" and picks
    // counters[3].
    Counter &c = counters[(size_t)pbStringLength(pbStringFrom(argument))];
    if (int ms = c.sleepMs.load()) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    // Counted after the sleep, so a waiter that sees the new value knows the sleep is over. The
    // process's own statistics are updated later still, once the whole run has ended.
    c.runs++;
}

/* A process of the given name whose argument picks counters[slot]. */
pb::Ref<pbProcess> counted(pbProcessDomain *dom, const char *name, int slot)
{
    // Clearing the slot here lets a test compare counters[slot] directly with the new process's
    // executions. It also means that a sleep has to be set after this call, and that no process
    // still running may use the same slot.
    counters[slot].runs = 0;
    counters[slot].sleepMs = 0;
    auto arg = pb::adopt(pbStringCreateFromCstr(std::string((size_t)slot, 'x').c_str(), -1));
    return pb::adopt(pb___ProcessCreateWithDomain(dom, countRun, pbStringObj(arg.get()), name));
}

/* Schedules once and waits (bounded) for the run. */
::testing::AssertionResult runOnce(pbProcess *prc, int slot)
{
    // Read before scheduling: a quick run could otherwise finish first, be taken into the starting
    // value, and leave the wait with nothing to see.
    const int before = counters[slot].runs;
    pbProcessSchedule(prc);
    return pbtest::waitFor([&] { return counters[slot].runs > before; }, "a run");
}

/* Halts and waits (bounded) for the final run. */
::testing::AssertionResult finish(pbProcess *prc)
{
    // Halting only requests the end. The process counts as ended, and moves to the past group,
    // after its final run, so tests wait for that before they query.
    pbProcessHalt(prc);
    return pbtest::waitFor([&] { return pbProcessEnd(prc); }, "the final run");
}

// Executes a query with the given flags. A negative value leaves the flags of a newly created
// query in place, which is the default query; 0 is different, an explicit empty set.
pb::Ref<pbProcessStatisticsResult> query(PB_INT flags)
{
    auto q = pb::adopt(pbProcessStatisticsQueryCreate());
    if (flags >= 0) pbProcessStatisticsQuerySetFlags(q.ptr(), flags);
    return pb::adopt(pbProcessStatisticsQueryExecute(q.get()));
}

// Linear search by name. Gives an empty reference when no family has the name, which tests use
// both to detect a missing family and to assert that there is none.
pb::Ref<pbProcessStatisticsFamily> familyOf(pbProcessStatisticsResult *result, const char *name)
{
    for (PB_INT i = 0; i < pbProcessStatisticsResultFamiliesLength(result); i++) {
        auto family = pb::adopt(pbProcessStatisticsResultFamilyAt(result, i));
        if (pbtest::utf8(pb::adopt(pbProcessStatisticsFamilyName(family.get())).get()) == name) return family;
    }
    return {};
}

// A missing group gives -1, so it can't pass for a group that is present but empty: an expected
// count of 0 fails if the group was never reported.
PB_INT count(pbProcessStatisticsGroup *g) { return g ? pbProcessStatisticsGroupCount(g) : -1; }
PB_INT executions(pbProcessStatisticsGroup *g) { return g ? pbProcessStatisticsGroupExecutions(g) : -1; }

// Part of every nonzero flag set the tests build; the group and process flags are added to it.
constexpr PB_INT F = PB_PROCESS_STATISTICS_FLAG_FAMILIES;

TEST(ProcessStatisticsDbTest, DefaultQueryCountsTheRunsOfLiveProcesses)
{
    // Two threads, which is why the thread hint is checked to be below 2.
    auto dom = statsDomain("STATS_LIVE", 2);
    ASSERT_TRUE(dom);
    std::vector<pb::Ref<pbProcess>> prcs;
    // One name for all three, so they must land in one family, while separate slots keep their run
    // counts apart.
    for (int i = 0; i < 3; i++) prcs.push_back(counted(dom.get(), "statsTest___Live", i));
    // Process i runs 2 * i + 1 times: 1, 3 and 5. Different counts would show up runs credited to
    // the wrong total.
    for (int i = 0; i < 3; i++)
        for (int n = 0; n <= i * 2; n++) ASSERT_TRUE(runOnce(prcs[i].get(), i));

    auto result = query(-1);
    auto family = familyOf(result.get(), "statsTest___Live");
    ASSERT_TRUE(family);
    ASSERT_EQ(pbProcessStatisticsFamilyProcessesLength(family.get()), 3);
    PB_INT sum = 0;
    for (int i = 0; i < 3; i++) {
        auto id = pb::adopt(pbProcessIdentifier(prcs[i].get()));
        // Looked up by identifier, since the test assumes nothing about the order of processes
        // within the family.
        ASSERT_TRUE(pbProcessStatisticsFamilyHasProcess(family.get(), id.get()));
        sum += counters[i].runs;
    }
    for (PB_INT i = 0; i < 3; i++) {
        auto ps = pb::adopt(pbProcessStatisticsFamilyProcessAt(family.get(), i));
        auto since = pb::adopt(pbProcessStatisticsIntervalSinceCreation(ps.get()));
        ASSERT_TRUE(since);
        EXPECT_TRUE(pbProcessStatisticsHasIntervalSinceReset(ps.get()));
        EXPECT_EQ(pbtest::utf8(pb::adopt(pbProcessStatisticsDomainName(ps.get())).get()), "STATS_LIVE");
        EXPECT_LT(pbProcessStatisticsThreadHint(ps.get()), 2);
        EXPECT_LE(pbProcessStatisticsCreationTimestamp(ps.get()), pbProcessStatisticsCaptureTimestamp(ps.get()));
        EXPECT_FALSE(pbProcessStatisticsHasExecutingSinceTimestamp(ps.get()));
    }
    // The group must add up what the single processes did: three processes and 1 + 3 + 5 = 9
    // executions.
    auto current = pb::adopt(pbProcessStatisticsFamilyGroupCurrentSinceCreation(family.get()));
    EXPECT_EQ(count(current.get()), 3);
    EXPECT_EQ(executions(current.get()), sum);
    EXPECT_EQ(sum, 1 + 3 + 5);

    // The store form of a real result survives a round trip.
    auto store = pb::adopt(pbProcessStatisticsResultStore(result.get()));
    auto back = pb::adopt(pbProcessStatisticsResultRestore(store.get()));
    EXPECT_EQ(pbProcessStatisticsResultFamiliesLength(back.get()), pbProcessStatisticsResultFamiliesLength(result.get()));
    // Comparing the stores covers every stored field at once, where the family count above would
    // miss a lost value.
    EXPECT_TRUE(pbStoreEquals(pb::adopt(pbProcessStatisticsResultStore(back.get())).get(), store.get()));

    // Ending them takes them out of the live set and frees slots 0 to 2 for later tests.
    for (auto &prc : prcs) ASSERT_TRUE(finish(prc.get()));
}

TEST(ProcessStatisticsDbTest, EndedProcessesAddUpInThePastGroup)
{
    auto dom = statsDomain("STATS_PAST", 1);
    ASSERT_TRUE(dom);
    // The database lives as long as the runtime: count from what it holds now.
    PB_INT pastBefore = 0, runsBefore = 0;
    // The family is absent if nothing of this name was registered before; both baselines then stay
    // 0.
    if (auto before = familyOf(query(F | PB_PROCESS_STATISTICS_FLAG_GROUP_PAST).get(), "statsTest___Past")) {
        auto past = pb::adopt(pbProcessStatisticsFamilyGroupPast(before.get()));
        pastBefore = count(past.get());
        runsBefore = executions(past.get());
    }
    const int n = 3;
    int runs = 0;
    for (int i = 0; i < n; i++) {
        auto prc = counted(dom.get(), "statsTest___Past", i);
        // Process i runs i + 1 times, so the three add 1 + 2 + 3 = 6 executions.
        for (int k = 0; k <= i; k++) ASSERT_TRUE(runOnce(prc.get(), i));
        // Read before the halt, because the final run that ends a process is not expected among
        // the executions.
        runs += counters[i].runs;
        ASSERT_TRUE(finish(prc.get()));
    }
    // Runs after the halted one (requests racing with the halt) count nothing more; the
    // domain's one thread runs them before the probe that follows.
    {
        // Never scheduled before its halt, so it adds one process and no executions to the past
        // group.
        auto ended = counted(dom.get(), "statsTest___Past", 4);
        ASSERT_TRUE(finish(ended.get()));
        pbProcessSchedule(ended.get());
        pbProcessSchedule(ended.get());
        // A name of its own keeps the probe out of the totals checked below.
        auto probe = counted(dom.get(), "statsTest___Probe", 5);
        ASSERT_TRUE(runOnce(probe.get(), 5));
        ASSERT_TRUE(finish(probe.get()));
    }
    // The second pass shows that querying leaves the past totals alone: both passes must find 3 +
    // 1 = 4 more processes and 6 more executions than the baseline.
    for (int twice = 0; twice < 2; twice++) {
        auto result = query(-1);
        auto family = familyOf(result.get(), "statsTest___Past");
        ASSERT_TRUE(family);
        auto past = pb::adopt(pbProcessStatisticsFamilyGroupPast(family.get()));
        EXPECT_EQ(count(past.get()) - pastBefore, n + 1);
        EXPECT_EQ(executions(past.get()) - runsBefore, runs);
        EXPECT_EQ(pbProcessStatisticsFamilyProcessesLength(family.get()), 0);
        auto current = pb::adopt(pbProcessStatisticsFamilyGroupCurrentSinceCreation(family.get()));
        // The family outlives its processes, and its current group is reported with a count of 0
        // rather than left out.
        EXPECT_EQ(count(current.get()), 0);
        // The default query resets the past-since-reset group after reporting it.
        auto sinceReset = pb::adopt(pbProcessStatisticsFamilyGroupPastSinceReset(family.get()));
        // Only a lower bound on the first pass, since processes ended before this test may still
        // be in the group. The second pass follows a reset, so there the count is exact.
        if (twice) EXPECT_EQ(count(sinceReset.get()), 0);
        else EXPECT_GE(count(sinceReset.get()), n + 1);
    }

    // The past-since-reset group restarts after a query that resets it.
    const PB_INT pastSinceReset = PB_PROCESS_STATISTICS_FLAG_GROUP_PAST_SINCE_RESET;
    const PB_INT reset = pastSinceReset | PB_PROCESS_STATISTICS_FLAG_GROUP_PAST_SINCE_RESET_RESET;
    // Ends one process that ran exactly once. The lambda returns nothing, as ASSERT_TRUE requires
    // of the function it stands in.
    auto endOne = [&] {
        auto prc = counted(dom.get(), "statsTest___Past", 0);
        ASSERT_TRUE(runOnce(prc.get(), 0));
        ASSERT_TRUE(finish(prc.get()));
    };
    endOne();
    // The default queries above emptied the group, so exactly the one process just ended is in it.
    // The same query reports that value and then resets it.
    auto first = familyOf(query(F | reset).get(), "statsTest___Past");
    ASSERT_TRUE(first);
    EXPECT_EQ(count(pb::adopt(pbProcessStatisticsFamilyGroupPastSinceReset(first.get())).get()), 1);
    // The all-time group was not asked for, so it is absent, not empty.
    EXPECT_FALSE(pbProcessStatisticsFamilyHasGroupPast(first.get()));
    // Without the reset flag a query only reads: both passes find 0.
    for (int twice = 0; twice < 2; twice++) {
        auto second = familyOf(query(F | pastSinceReset).get(), "statsTest___Past");
        EXPECT_EQ(count(pb::adopt(pbProcessStatisticsFamilyGroupPastSinceReset(second.get())).get()), 0);
    }
    endOne();
    auto third = familyOf(query(F | pastSinceReset | PB_PROCESS_STATISTICS_FLAG_GROUP_PAST).get(), "statsTest___Past");
    auto third1 = pb::adopt(pbProcessStatisticsFamilyGroupPastSinceReset(third.get()));
    EXPECT_EQ(count(third1.get()), 1);
    EXPECT_EQ(executions(third1.get()), 1);
    // The resets never touched the all-time group: 3 processes from the loop, 1 halted without a
    // run and 2 from endOne make n + 3 = 6 above the baseline.
    EXPECT_EQ(count(pb::adopt(pbProcessStatisticsFamilyGroupPast(third.get())).get()), pastBefore + n + 3);
}

TEST(ProcessStatisticsDbTest, CurrentSinceResetRestartsTheLiveCounters)
{
    auto dom = statsDomain("STATS_RESET", 1);
    ASSERT_TRUE(dom);
    auto prc = counted(dom.get(), "statsTest___Reset", 0);
    // Four runs before the first reset, so that each later figure tells which counters were
    // restarted.
    for (int k = 0; k < 4; k++) ASSERT_TRUE(runOnce(prc.get(), 0));

    const PB_INT group = F | PB_PROCESS_STATISTICS_FLAG_GROUP_CURRENT_SINCE_RESET;
    // Reports and resets in one query: this result still holds the 4 runs, and the next one starts
    // from 0.
    auto first = familyOf(query(group | PB_PROCESS_STATISTICS_FLAG_GROUP_CURRENT_SINCE_RESET_RESET).get(),
                          "statsTest___Reset");
    EXPECT_EQ(executions(pb::adopt(pbProcessStatisticsFamilyGroupCurrentSinceReset(first.get())).get()), 4);
    EXPECT_FALSE(pbProcessStatisticsFamilyHasGroupCurrentSinceCreation(first.get()));
    EXPECT_EQ(pbProcessStatisticsFamilyProcessesLength(first.get()), 0);  // without PROCESSES
    auto second = familyOf(query(group).get(), "statsTest___Reset");
    auto g = pb::adopt(pbProcessStatisticsFamilyGroupCurrentSinceReset(second.get()));
    // A reset clears the counters but not the membership: the process is still alive and still
    // counted.
    EXPECT_EQ(count(g.get()), 1);
    EXPECT_EQ(executions(g.get()), 0);

    // The per-process reset, seen through the snapshots.
    ASSERT_TRUE(runOnce(prc.get(), 0));
    const PB_INT processes = F | PB_PROCESS_STATISTICS_FLAG_PROCESSES |
                             PB_PROCESS_STATISTICS_FLAG_PROCESSES_INTERVAL_SINCE_RESET;
    auto a = familyOf(query(processes | PB_PROCESS_STATISTICS_FLAG_PROCESSES_INTERVAL_SINCE_RESET_RESET).get(),
                      "statsTest___Reset");
    ASSERT_EQ(pbProcessStatisticsFamilyProcessesLength(a.get()), 1);
    auto aps = pb::adopt(pbProcessStatisticsFamilyProcessAt(a.get(), 0));
    EXPECT_FALSE(pbProcessStatisticsHasIntervalSinceCreation(aps.get()));
    auto ai = pb::adopt(pbProcessStatisticsIntervalSinceReset(aps.get()));
    // One execution, not 5: the group's reset above also restarted the interval that the process
    // itself reports.
    EXPECT_EQ(pbProcessStatisticsIntervalExecutions(ai.get()), 1);
    auto b = familyOf(query(processes).get(), "statsTest___Reset");
    auto bi = pb::adopt(pbProcessStatisticsIntervalSinceReset(pb::adopt(pbProcessStatisticsFamilyProcessAt(b.get(), 0)).get()));
    EXPECT_EQ(pbProcessStatisticsIntervalExecutions(bi.get()), 0);
    // The new interval begins exactly where the reset one ended, so no time is lost or counted
    // twice between them.
    EXPECT_EQ(pbProcessStatisticsIntervalBeginTimestamp(bi.get()), pbProcessStatisticsIntervalEndTimestamp(ai.get()));

    // The interval since creation is untouched by the resets.
    auto c = familyOf(query(F | PB_PROCESS_STATISTICS_FLAG_GROUP_CURRENT_SINCE_CREATION).get(), "statsTest___Reset");
    // Four runs before the first reset and one after it.
    EXPECT_EQ(executions(pb::adopt(pbProcessStatisticsFamilyGroupCurrentSinceCreation(c.get())).get()), 5);
    ASSERT_TRUE(finish(prc.get()));
}

TEST(ProcessStatisticsDbTest, QueryShapes)
{
    auto dom = statsDomain("STATS_SHAPE", 1);
    ASSERT_TRUE(dom);
    // Registered in reverse order; reported in code-point order.
    auto z = counted(dom.get(), "statsTest___ShapeZ", 0);
    // Never run, only registered. It gives the ordering check a name that sorts before the one
    // created first.
    auto a = counted(dom.get(), "statsTest___ShapeA", 1);
    ASSERT_TRUE(runOnce(z.get(), 0));

    // Flags 0: every name, holding only its name.
    auto bare = query(0);
    auto bareFamily = familyOf(bare.get(), "statsTest___ShapeZ");
    ASSERT_TRUE(bareFamily);
    auto bareStore = pb::adopt(pbProcessStatisticsFamilyStore(bareFamily.get()));
    // A single entry in the store, the name. Groups and processes are left out entirely rather
    // than stored empty.
    EXPECT_EQ(pbStoreLength(bareStore.get()), 1);
    std::vector<std::string> names;
    for (PB_INT i = 0; i < pbProcessStatisticsResultFamiliesLength(bare.get()); i++)
        names.push_back(pbtest::utf8(pb::adopt(pbProcessStatisticsResultFamilyNameAt(bare.get(), i)).get()));
    // Strings compare byte by byte, and for UTF-8 that is the same as code-point order. The check
    // covers all families in the database, including those of other tests.
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));

    // PROCESSES without the creation interval: no "sinceCreation", even with the creation group.
    auto shaped = familyOf(query(F | PB_PROCESS_STATISTICS_FLAG_PROCESSES |
                                 PB_PROCESS_STATISTICS_FLAG_GROUP_CURRENT_SINCE_CREATION)
                               .get(),
                           "statsTest___ShapeZ");
    ASSERT_EQ(pbProcessStatisticsFamilyProcessesLength(shaped.get()), 1);
    auto ps = pb::adopt(pbProcessStatisticsFamilyProcessAt(shaped.get(), 0));
    auto psStore = pb::adopt(pbProcessStatisticsStore(ps.get()));
    EXPECT_FALSE(pbStoreHasAddressCstr(psStore.get(), "sinceCreation", -1));
    EXPECT_FALSE(pbStoreHasAddressCstr(psStore.get(), "sinceReset", -1));
    // The group total doesn't depend on the intervals shown per process: it holds the one run
    // although the process snapshot left its interval out.
    EXPECT_EQ(executions(pb::adopt(pbProcessStatisticsFamilyGroupCurrentSinceCreation(shaped.get())).get()), 1);
    auto noProcesses = familyOf(query(F | PB_PROCESS_STATISTICS_FLAG_GROUP_PAST).get(), "statsTest___ShapeZ");
    // Checked in the store because the length accessor gives 0 when processes were not requested,
    // which would look the same as an empty list.
    EXPECT_FALSE(pbStoreHasAddressCstr(pb::adopt(pbProcessStatisticsFamilyStore(noProcesses.get())).get(), "processes", -1));

    // A process on a domain without statistics yields none and is not registered.
    auto plainOpt = pb::adopt(pbProcessDomainOptionsCreate());
    pbProcessDomainOptionsSetThreadCount(plainOpt.ptr(), 1);
    auto plain = pb::adopt(pbProcessDomainTryCreate(plainOpt.get(), text("STATS_NONE").get()));
    // Statistics were not switched on in these options, unlike in statsDomain.
    auto p = counted(plain.get(), "statsTest___NoStats", 2);
    EXPECT_FALSE(pb::adopt(pbProcessTryGatherStatistics(p.get(), 2047)));
    EXPECT_FALSE(familyOf(query(-1).get(), "statsTest___NoStats"));
    for (pbProcess *prc : {z.get(), a.get(), p.get()}) ASSERT_TRUE(finish(prc));
}

/* Latency and run time lie within what the test measures around the run. */
TEST(ProcessStatisticsDbTest, LatencyAndRuntimeWithinMeasuredBounds)
{
    // One thread, so the timed process can't start until the blocker's run is over; that makes its
    // latency predictable.
    auto dom = statsDomain("STATS_TIME", 1);
    ASSERT_TRUE(dom);
    auto blocker = counted(dom.get(), "statsTest___Blocker", 3);
    auto timed = counted(dom.get(), "statsTest___Timed", 4);
    // Set after both processes are created, since counted() puts the sleep back to 0.
    counters[3].sleepMs = 40;  // holds the only domain thread
    counters[4].sleepMs = 15;

    const PB_INT t0 = pb___Timestamp();
    pbProcessSchedule(blocker.get());
    // Gives the domain thread time to pick up the blocker first. It is short against the 40 ms
    // sleep, so most of that sleep remains as latency for the timed process.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // This reading and the one after the call bracket the unknown moment at which the request was
    // recorded.
    const PB_INT beforeSchedule = pb___Timestamp();
    pbProcessSchedule(timed.get());
    const PB_INT afterSchedule = pb___Timestamp();

    // The counters change when the run has ended.
    pb::Ref<pbProcessStatisticsInterval> i, r;
    ASSERT_TRUE(pbtest::waitFor(
        [&] {
            // Each poll overwrites i and r, so the checks below work on the snapshot that first
            // showed the run, with both intervals taken from the same gathering.
            auto ps = pb::adopt(pbProcessTryGatherStatistics(timed.get(), 256 | 512));
            i = pb::adopt(pbProcessStatisticsIntervalSinceCreation(ps.get()));
            r = pb::adopt(pbProcessStatisticsIntervalSinceReset(ps.get()));
            return pbProcessStatisticsIntervalExecutions(i.get()) == 1;
        },
        "the run counted"));
    // Taken once the run is counted, so it lies after the end of the run and serves as the upper
    // bound.
    const PB_INT t1 = pb___Timestamp();
    const PB_INT latency = pbProcessStatisticsIntervalLatencyTotal(i.get());
    const PB_INT runtime = pbProcessStatisticsIntervalRuntimeTotal(i.get());
    // After a single run the maximum and the total must be the same number.
    EXPECT_EQ(pbProcessStatisticsIntervalLatencyMax(i.get()), latency);
    EXPECT_EQ(pbProcessStatisticsIntervalRuntimeMax(i.get()), runtime);
    EXPECT_GE(runtime, 15);
    // The run went into both counter records alike.
    EXPECT_EQ(pbProcessStatisticsIntervalExecutions(r.get()), 1);
    EXPECT_EQ(pbProcessStatisticsIntervalLatencyTotal(r.get()), latency);
    EXPECT_EQ(pbProcessStatisticsIntervalRuntimeTotal(r.get()), runtime);
    // It waited for the rest of the blocker's run, which began after t0.
    EXPECT_GE(latency, t0 + 40 - afterSchedule);
    // Waiting and running both fall between the request and t1. With beforeSchedule = 1005 and t1
    // = 1062, together they take at most 57 ms.
    EXPECT_LE(latency + runtime, t1 - beforeSchedule);
    EXPECT_LE(pbProcessStatisticsIntervalEndTimestamp(i.get()), pb___Timestamp());
    ASSERT_TRUE(finish(blocker.get()));
    ASSERT_TRUE(finish(timed.get()));
}

}  // namespace

namespace {

// Shared by all processes of the concurrent test, which needs only the total and so no slots.
std::atomic<long> concurrentRuns{0};
void concurrentRun(pbObj *) { concurrentRuns++; }

/* Processes are created, run and end on several threads while others query and reset: every
   ended process lands in its past group exactly once, and no lock order deadlocks. */
TEST(ProcessStatisticsDbConcurrencyTest, QueriesWhileProcessesComeAndGo)
{
    auto dom = statsDomain("STATS_CONC", 3);
    ASSERT_TRUE(dom);
    const char *name = "statsTest___Concurrent";
    PB_INT pastBefore = 0, runsBefore = 0;
    if (auto before = familyOf(query(F | PB_PROCESS_STATISTICS_FLAG_GROUP_PAST).get(), name)) {
        auto past = pb::adopt(pbProcessStatisticsFamilyGroupPast(before.get()));
        pastBefore = count(past.get());
        runsBefore = executions(past.get());
    }
    concurrentRuns = 0;
    constexpr int kThreads = 4, kProcesses = 40;
    std::atomic<bool> stop{false};
    // Worker threads only count timeouts; the main thread checks the number after joining them.
    std::atomic<int> failures{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; t++)
        workers.emplace_back([&] {
            for (int i = 0; i < kProcesses; i++) {
                auto prc = pb::adopt(pb___ProcessCreateWithDomain(dom.get(), concurrentRun, nullptr, name));
                // Three requests need not give three runs before the halt, so the test compares
                // with concurrentRuns and not with a fixed product.
                for (int k = 0; k < 3; k++) pbProcessSchedule(prc.get());
                pbProcessHalt(prc.get());
                // Waiting here means that once the workers are joined, every process has ended and
                // belongs to the past group.
                if (!pbtest::waitFor([&] { return pbProcessEnd(prc.get()); }, "the final run")) failures++;
            }
        });
    std::thread querier([&] {
        // Four query shapes in turn: the default, names only, live counters with a reset, and
        // per-process intervals. The resets run against live counters on purpose, and the all-time
        // totals must still come out exact.
        const PB_INT flags[] = {-1, 0, F | PB_PROCESS_STATISTICS_FLAG_GROUP_CURRENT_SINCE_RESET |
                                           PB_PROCESS_STATISTICS_FLAG_GROUP_CURRENT_SINCE_RESET_RESET,
                                F | PB_PROCESS_STATISTICS_FLAG_PROCESSES | PB_PROCESS_STATISTICS_FLAG_PROCESSES_INTERVAL_SINCE_RESET};
        for (int i = 0; !stop; i++) {
            auto result = query(flags[i % 4]);
            // Building the store makes the querier read the whole result while the processes go on
            // changing.
            auto store = pb::adopt(pbProcessStatisticsResultStore(result.get()));
            (void)store;
        }
    });
    // Workers are joined before the querier is stopped, so queries keep coming for as long as any
    // process is created or ended.
    for (auto &w : workers) w.join();
    stop = true;
    querier.join();
    EXPECT_EQ(failures, 0);
    auto family = familyOf(query(F | PB_PROCESS_STATISTICS_FLAG_GROUP_PAST | PB_PROCESS_STATISTICS_FLAG_PROCESSES).get(), name);
    ASSERT_TRUE(family);
    auto past = pb::adopt(pbProcessStatisticsFamilyGroupPast(family.get()));
    // 4 threads with 40 processes each: exactly 160 more than the baseline, so a process lost or
    // added twice would show.
    EXPECT_EQ(count(past.get()) - pastBefore, kThreads * kProcesses);
    EXPECT_EQ(executions(past.get()) - runsBefore, concurrentRuns.load());
    EXPECT_EQ(pbProcessStatisticsFamilyProcessesLength(family.get()), 0);
}

/* A runtime thread, which the shutdown stops after it closed the database, makes, ends and
   queries processes with statistics until a query finds the database closed (no family). */
std::atomic<bool> sawClosed{false};

/* The argument: a signal asserted once a query found the database open. */
void statisticsUntilClosed()
{
    auto self = pb::adopt(pbThreadThis());
    auto sawOpen = pb::adopt(pbThreadArgument(self.get()));
    auto dom = statsDomain("STATS_SHUTDOWN", 2);
    // Timestamps are in milliseconds, so the loop gives up after a minute. sawClosed then stays
    // false and the child process reports failure.
    const PB_INT deadline = pb___Timestamp() + 60000;
    while (pb___Timestamp() < deadline) {
        auto prc = pb::adopt(pb___ProcessCreateWithDomain(dom.get(), concurrentRun, nullptr, "statsTest___Shutdown"));
        pbProcessSchedule(prc.get());
        pbProcessHalt(prc.get());
        // The process just ended leaves a family behind while the database is open, so a result
        // with no families at all can only mean that it is closed.
        if (pbProcessStatisticsResultFamiliesLength(query(-1).get()) == 0) {
            sawClosed = true;
            return;
        }
        // Reached only after a query that found families. Asserted on every round, though the
        // waiting thread needs just the first.
        pbSignalAssert(pbSignalFrom(sawOpen.get()));
    }
}

TEST(ProcessStatisticsDbConcurrencyTest, ShutdownClosesTheDatabaseUnderItsLock)
{
    // Runs in a child process, because shutting down the runtime here would take it away from the
    // other tests. The exit code tells the outcome: 0 the thread saw the database closed, 1 it did
    // not, 2 the thread could not be spawned, 3 no query found the database open in time. _exit
    // leaves at once, without running exit handlers or static destructors.
    EXPECT_EXIT(
        {
            pbSignal *sawOpen = pbSignalCreate();
            pbThread *thread = pbThreadTrySpawnCstr("TEST_STATISTICS", PB_THREAD_PRIORITY_NORMAL, statisticsUntilClosed,
                                                    pbSignalObj(sawOpen));
            if (!thread) _exit(2);
            pbThreadRelease(thread);
            // The shutdown comes while the thread is at work.
            if (!pbSignalWaitTimed(sawOpen, 60000)) _exit(3);
            pbSignalRelease(sawOpen);
            pbRuntimeShutdown();
            _exit(sawClosed ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace

}  // namespace pb_process_statistics_db_test

/* Conditions reconfigured while the values they read flip, conditions halted while they evaluate,
   and counters from many threads (also run under ThreadSanitizer). Sized to take about a second
   under the sanitizers; raise kRounds to run longer. */
#include <pthread.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "cs/condition/cs_condition_private.h"
#include "cs/condition/cs_condition_ruleset_eval_private.h"
#include "cs/condition/cs_condition_ruleset_operator.h"
#include "cs/config/cs_config.h"
#include "cs/counter/cs_counter.h"
#include "cs/counter/cs_counter_limits.h"
#include "cs/counter/cs_counter_token.h"
#include "cs/cs_module.h"
#include "cs/object/cs_object_record.h"
#include "cs/object/cs_object_table_private.h"
#include "cs_condition_test_support.h"
#include "pb/runtime/pb_runtime_flags.h"
#include "support/pb_test_support.h"

namespace cs_condition_stress_test {

using cstest::str;

namespace {

constexpr int kConditions = 50, kReconfigurations = 1000, kSets = 40, kThreads = 8, kRounds = 2000, kHalts = 300;

std::string nameOf(int i) { return "cond" + std::to_string(i); }

/* Condition i reads the source, itself and two others, under a random operator. */
pb::Ref<pbStore> randomConfig(std::mt19937 &rng, int i)
{
    std::vector<pb::Ref<csConditionRule>> rules = {
        cstest::itemIsTrue("src", "on"),
        cstest::itemIsTrue(nameOf(i).c_str(), "csConditionValue"),
        cstest::itemIsTrue(nameOf((i + 1) % kConditions).c_str(), "csConditionValue"),
        cstest::itemIsTrue(nameOf((int)(rng() % kConditions)).c_str(), "csConditionValue"),
    };
    auto rs = cstest::rulesetOf((PB_INT)(rng() % 5), rules);
    auto options = pb::adopt(csConditionOptionsCreate());
    csConditionOptionsSetRuleset(options.ptr(), rs.get());
    csConditionOptionsSetOnHoldTime(options.ptr(), rng() % 3);
    csConditionOptionsSetOffHoldTime(options.ptr(), rng() % 3);
    return pb::adopt(csConditionOptionsStore(options.get(), PB_FALSE));
}

/* Fifty conditions naming each other and themselves, created by sort and entered in the table
   inside table updates, reconfigured through their sort backend (as the system configuration does
   for each object) while the source flips: nothing hangs, and
   afterwards every condition takes new options. */
TEST(ConditionStress, ReconfiguredWhileValuesFlip)
{
    cstest::StatusObjects objects;
    pbObj *src = objects.add("src");
    std::vector<pb::Ref<pbObj>> conditions;
    std::mt19937 seed(41);
    cs___ObjectTableUpdateBegin();
    for (int i = 0; i < kConditions; i++) {
        conditions.push_back(pb::adopt(csObjectTryCreateBySort(csConditionSort(), randomConfig(seed, i).get(), nullptr)));
        objects.set(nameOf(i).c_str(), conditions.back().get());
    }
    cs___ObjectTableUpdateEnd();

    std::atomic<bool> done{false};
    std::thread flipper([&] {
        for (bool on = true; !done; on = !on) {
            objects.setBool(src, "on", on);
            std::this_thread::yield();
        }
    });
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; t++) {
        writers.emplace_back([&, t] {
            std::mt19937 rng(t);
            for (int k = 0; k < kReconfigurations / 4; k++) {
                int i = (int)(rng() % kConditions);
                auto config = randomConfig(rng, i);
                if (k % 10) {
                    csObjectSetConfig(conditions[i].get(), config.get());
                    continue;
                }
                // Now and then a new condition under that name in a table update, as a new
                // configuration would bring it.
                auto fresh = pb::adopt(csObjectTryCreateBySort(csConditionSort(), config.get(), nullptr));
                cs___ObjectTableUpdateBegin();
                csObjectTableSet(pb::adopt(csObjectRecordCreate(str(nameOf(i).c_str()).get(), fresh.get())).get());
                cs___ObjectTableUpdateEnd();
            }
        });
    }
    for (std::thread &t : writers) t.join();
    done = true;
    flipper.join();

    // The first conditions back under their names, all reading nothing: each turns true and then
    // holds, so no process runs on when the test ends.
    cs___ObjectTableUpdateBegin();
    for (int i = 0; i < kConditions; i++) objects.set(nameOf(i).c_str(), conditions[i].get());
    cs___ObjectTableUpdateEnd();
    for (int i = 0; i < kConditions; i++) {
        auto options = pb::adopt(csConditionOptionsCreate());
        csConditionOptionsSetOnHoldTime(options.ptr(), INT64_MAX);
        csConditionSetOptions(csConditionFrom(conditions[i].get()), options.get());
    }
    for (int i = 0; i < kConditions; i++)
        EXPECT_TRUE(cstest::waitValue(csConditionFrom(conditions[i].get()), true)) << i;
}

/* The same fifty conditions as whole configurations handed to the system configuration: 40 sets
   from four threads (2000 reconfigurations; a set of fifty takes about 35 ms under the
   sanitizers, raise kSets to run longer) while the source flips. A set creates, reconfigures or
   replaces each condition inside one table update while the conditions' processes read one
   another. Nothing hangs (the ctest time-out) and nothing inverts a lock order (ThreadSanitizer). */
TEST(ConditionStress, SetThroughTheSystemConfiguration)
{
    cstest::StatusObjects objects;
    pbObj *src = objects.add("src");
    {
        // Protected: the sets below list only the conditions and must leave the source alone.
        auto rec = pb::adopt(csObjectRecordCreate(str("src").get(), src));
        csObjectRecordSetProtected(rec.ptr(), PB_TRUE);
        csObjectTableSet(rec.get());
    }
    auto moduleOptions = pb::adopt(csModuleOptions());
    auto configOf = [](std::mt19937 &rng) {
        auto objectsStore = pb::adopt(pbStoreCreate());
        for (int i = 0; i < kConditions; i++) {
            auto entry = pb::adopt(pbStoreCreate());
            pbStoreSetValueCstr(entry.ptr(), "sort", -1, str("CS_CONDITION").get());
            // Now and then another sort under the name: the set replaces the condition.
            if (rng() % 20 == 0) pbStoreSetValueCstr(entry.ptr(), "sort", -1, str("CS_STUB").get());
            pbStoreSetStoreCstr(entry.ptr(), "config", -1, randomConfig(rng, i).get());
            pbStoreSetStoreCstr(objectsStore.ptr(), nameOf(i).c_str(), -1, entry.get());
        }
        auto config = pb::adopt(pbStoreCreate());
        pbStoreSetStoreCstr(config.ptr(), "objects", -1, objectsStore.get());
        return config;
    };

    std::atomic<bool> done{false};
    std::thread flipper([&] {
        for (bool on = true; !done; on = !on) {
            objects.setBool(src, "on", on);
            std::this_thread::yield();
        }
    });
    std::vector<std::thread> writers;
    std::vector<std::vector<PB_INT>> versions(4);
    for (int t = 0; t < 4; t++) {
        writers.emplace_back([&, t] {
            std::mt19937 rng(100 + t);
            for (int k = 0; k < kSets / 4; k++) versions[t].push_back(csConfigSetConfig(configOf(rng).get()));
        });
    }
    for (std::thread &t : writers) t.join();
    done = true;
    flipper.join();

    // Every set made a version of its own.
    std::set<PB_INT> distinct;
    for (const auto &v : versions) distinct.insert(v.begin(), v.end());
    EXPECT_EQ(distinct.size(), (size_t)kSets);

    // Every condition is live in the table and follows a last set that holds each one true.
    std::mt19937 rng(7);
    auto last = configOf(rng);
    auto lastObjects = pb::adopt(pbStoreStoreCstr(last.get(), "objects", -1));
    for (int i = 0; i < kConditions; i++) {
        auto options = pb::adopt(csConditionOptionsCreate());
        csConditionOptionsSetOnHoldTime(options.ptr(), INT64_MAX);
        auto entry = pb::adopt(pbStoreCreate());
        pbStoreSetValueCstr(entry.ptr(), "sort", -1, str("CS_CONDITION").get());
        pbStoreSetStoreCstr(entry.ptr(), "config", -1, pb::adopt(csConditionOptionsStore(options.get(), PB_FALSE)).get());
        pbStoreSetStoreCstr(lastObjects.ptr(), nameOf(i).c_str(), -1, entry.get());
    }
    pbStoreSetStoreCstr(last.ptr(), "objects", -1, lastObjects.get());
    csConfigSetConfig(last.get());
    for (int i = 0; i < kConditions; i++) {
        auto object = pb::adopt(csObjectTableLookupObjectByName(str(nameOf(i).c_str()).get()));
        ASSERT_TRUE(object) << i;
        ASSERT_EQ(pbObjSort(object.get()), csConditionSort()) << i;
        EXPECT_TRUE(cstest::waitValue(csConditionFrom(object.get()), true)) << i;
    }

    // Nothing configured: the conditions go, the protected source stays.
    auto empty = pb::adopt(pbStoreCreate());
    csConfigSetConfig(empty.get());
    for (int i = 0; i < kConditions; i++)
        EXPECT_FALSE(pb::adopt(csObjectTableLookupObjectByName(str(nameOf(i).c_str()).get()))) << i;
    EXPECT_TRUE(pb::adopt(csObjectTableLookupObjectByName(str("src").get())));
    csModuleSetOptions(moduleOptions.get());
    csConfigGather();
}

/* The status one round's condition reads, through the IN_STACK backend of the halt test. It goes
   with the round, so a read after the halt counts, or touches freed memory. */
struct Watched {
    pb::Ref<csStatusReporter> reporter = pb::adopt(csStatusReporterCreate(nullptr));
    std::atomic<bool> halted{false};
    std::atomic<int> lateReads{0};
};
Watched *watched = nullptr;

csStatus *watchedStatus(pbObj *, pbObj *)
{
    Watched *w = watched;
    if (w->halted) w->lateReads++;
    return csStatusReporterStatus(w->reporter.get());
}

/* The last handle of a condition goes while its process evaluates (its first run, or one of the
   runs the status flips bring): once the halt has returned, no run reads the status any more, and
   once the halted runs are over nothing of the conditions is left (a halt racing with the start of
   a run once kept the implementation for good). */
TEST(ConditionStress, HaltWaitsForTheRunInProgress)
{
    auto backend = pb::adopt(
        csSortBackendCreate(cstest::stackSort(), nullptr, nullptr, nullptr, nullptr, watchedStatus, nullptr, nullptr));
    auto object = cstest::thing(cstest::stackSort());
    csObjectTableSet(pb::adopt(csObjectRecordCreate(str("watched").get(), object.get())).get());
    auto options = pb::adopt(csConditionOptionsCreate());
    csConditionOptionsSetRuleset(
        options.ptr(),
        cstest::rulesetOf(CS_CONDITION_RULESET_OPERATOR_AND, {cstest::itemIsTrue("watched", "on")}).get());
    for (int round = 0; round < kHalts; round++) {
        auto *w = new Watched;
        watched = w;
        auto cond = pb::adopt(csConditionCreate(options.get(), nullptr));
        for (int k = 0; k < round % 4; k++) csStatusReporterSetItemCstrBool(w->reporter.get(), "on", -1, k % 2 == 0);
        cond.reset();
        w->halted = true;
        EXPECT_EQ(w->lateReads.load(), 0) << round;
        watched = nullptr;
        delete w;
    }
    csObjectTableDelByName(str("watched").get());
    // The final runs come after the halts. No condition is left from earlier tests either.
    struct Live {
        pbSort *sort;
        const char *name;
    } lives[] = {{&cs___sort_CS___CONDITION_IMP, "implementations"},
                 {&cs___sort_CS___CONDITION_RULESET_EVAL, "evaluators"}};
    for (const Live &l : lives)
        EXPECT_TRUE(cstest::waitUntil([](pbSignalable *) {}, [&] { return pbSortObjects(l.sort) == 0; }))
            << l.name << " left: " << pbSortObjects(l.sort);
}

/* Two conditions whose runs drop each other's last handle at once, as evaluators letting go of the
   objects they read do. Condition k reads the status of the object "circle<k>", which the backend
   below serves; while handed[k] holds the other condition's last handle, the read rendezvouses
   with the other run, drops it, and waits for the other to have dropped its own. A halt that waited
   there would close a circle of runs waiting in each other's halts. */
constexpr int kCandidates = 8, kCircles = 20;
constexpr PB_INT kWaitMs = 60000;

struct Circle {
    pb::Ref<csStatusReporter> reporters[kCandidates];
    std::atomic<pthread_t> threads[kCandidates] = {};
    int picked[2] = {-1, -1};
    std::atomic<pbObj *> handed[2] = {};
    pb::Ref<pbSignal> arrived[2], dropped[2];
    std::atomic<int> failures{0};
};
Circle *circle = nullptr;

void circleFailed(const char *what)
{
    fprintf(stderr, "%s\n", what);
    circle->failures++;
}

csStatus *circleStatus(pbObj *, pbObj *object)
{
    Circle *c = circle;
    const int k = cstest::thingId(object);
    c->threads[k] = pthread_self();
    const int slot = k == c->picked[0] ? 0 : k == c->picked[1] ? 1 : -1;
    if (slot >= 0)
        if (pbObj *other = c->handed[slot].exchange(nullptr)) {
            pbSignalAssert(c->arrived[slot].get());
            if (!pbSignalWaitTimed(c->arrived[1 - slot].get(), kWaitMs)) circleFailed("the other run never came");
            pbObjRelease(other);
            pbSignalAssert(c->dropped[slot].get());
            if (!pbSignalWaitTimed(c->dropped[1 - slot].get(), kWaitMs))
                circleFailed("the other run never returned from dropping this one's condition: it waited in its halt");
        }
    return csStatusReporterStatus(c->reporters[k].get());
}

/* Whether pred() holds within a minute, looked at every 20 ms. */
template <class Pred>
bool within(Pred pred)
{
    const PB_INT deadline = pb___Timestamp() + kWaitMs;
    auto never = pb::adopt(pbSignalCreate());
    while (!pred())
        if (pb___Timestamp() >= deadline || pbSignalWaitTimed(never.get(), 20)) return pred();
    return true;
}

/* One circle: of conditions on distinct threads of the server's domain, two drop each other. */
bool runCircle()
{
    Circle c;
    circle = &c;
    auto ruleFor = [](int k) {
        auto options = pb::adopt(csConditionOptionsCreate());
        csConditionOptionsSetRuleset(
            options.ptr(),
            cstest::rulesetOf(CS_CONDITION_RULESET_OPERATOR_AND, {cstest::itemIsTrue(("circle" + std::to_string(k)).c_str(), "on")}).get());
        return options;
    };
    std::vector<pb::Ref<csCondition>> conditions;
    for (int k = 0; k < kCandidates; k++) {
        c.reporters[k] = pb::adopt(csStatusReporterCreate(nullptr));
        auto object = cstest::thing(cstest::stackSort(), k);
        csObjectTableSet(pb::adopt(csObjectRecordCreate(str(("circle" + std::to_string(k)).c_str()).get(), object.get())).get());
        conditions.push_back(pb::adopt(csConditionCreate(ruleFor(k).get(), nullptr)));
    }
    bool ok = true;
    if (!within([&] {
            for (auto &t : c.threads)
                if (!t.load()) return false;
            return true;
        })) {
        fprintf(stderr, "the first runs never came\n");
        ok = false;
    }
    for (int a = 0; ok && a < kCandidates && c.picked[0] < 0; a++)
        for (int b = a + 1; b < kCandidates; b++)
            if (!pthread_equal(c.threads[a], c.threads[b])) {
                c.picked[0] = a;
                c.picked[1] = b;
                break;
            }
    if (ok && c.picked[0] < 0) {
        fprintf(stderr, "all conditions run on one thread\n");
        ok = false;
    }
    const PB_INT before = pbSortObjects(&cs___sort_CS___CONDITION_IMP);
    if (ok) {
        for (int s = 0; s < 2; s++) {
            c.arrived[s] = pb::adopt(pbSignalCreate());
            c.dropped[s] = pb::adopt(pbSignalCreate());
        }
        c.handed[0] = csConditionObj(conditions[c.picked[1]].release());
        c.handed[1] = csConditionObj(conditions[c.picked[0]].release());
        for (int s = 0; s < 2; s++) csStatusReporterSetItemCstrBool(c.reporters[c.picked[s]].get(), "on", -1, true);
        if (!within([&] { return pbSortObjects(&cs___sort_CS___CONDITION_IMP) == before - 2; })) {
            fprintf(stderr, "the two conditions never went\n");
            ok = false;
        }
    }
    conditions.clear();
    for (int k = 0; k < kCandidates; k++) csObjectTableDelByName(str(("circle" + std::to_string(k)).c_str()).get());
    for (auto &handed : c.handed)
        if (pbObj *left = handed.exchange(nullptr)) pbObjRelease(left);
    if (!within([] { return pbSortObjects(&cs___sort_CS___CONDITION_IMP) == 0; })) {
        fprintf(stderr, "conditions left: %lld\n", (long long)pbSortObjects(&cs___sort_CS___CONDITION_IMP));
        ok = false;
    }
    circle = nullptr;
    return ok && c.failures == 0;
}

/* In a fresh program whose runtime runs in server mode, whose domain runs conditions on several
   threads (the module cannot start twice in one process). */
int circlesInServerMode()
{
    if (!(pbRuntimeFlags() & PB_RUNTIME_FLAG_SERVER)) return 2;
    auto backend = pb::adopt(
        csSortBackendCreate(cstest::stackSort(), nullptr, nullptr, nullptr, nullptr, circleStatus, nullptr, nullptr));
    for (int round = 0; round < kCircles; round++)
        if (!runCircle()) return 1;
    return 0;
}

TEST(ConditionStress, RunsDroppingEachOtherNeverWaitInAHalt)
{
    pbtest::deathTestsInAFreshProgram();
    setenv("ZN_TEST_RUNTIME_FLAGS", std::to_string(PB_RUNTIME_FLAG_SERVER).c_str(), 1);
    EXPECT_EXIT(_exit(circlesInServerMode()), ::testing::ExitedWithCode(0), "");
    unsetenv("ZN_TEST_RUNTIME_FLAGS");
}

/* Eight threads take and drop tokens while a watcher re-registers and reads; back to 0. */
TEST(CounterConcurrency, TokensFromEightThreads)
{
    auto rep = pb::adopt(csStatusReporterCreate(nullptr));
    auto counter = pb::adopt(csCounterCreateCstr(rep.get(), "inUse", -1));
    std::atomic<bool> done{false};
    std::thread watcher([&] {
        cstest::Counter fired;
        while (!done) {
            csCounterUpdateAddSignalable(counter.get(), fired.signalable());
            PB_INT v = csCounterValue(counter.get());
            EXPECT_TRUE(v >= 0 && v <= kThreads * 3);
        }
        csCounterUpdateDelSignalable(counter.get(), fired.signalable());
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        threads.emplace_back([&, t] {
            for (int k = 0; k < kRounds; k++) {
                auto a = pb::adopt(csCounterTokenCreate(counter.get()));
                auto b = pb::adopt(csCounterTokenCreateWithDelta(counter.get(), 2));
                if ((k + t) % 2) a.reset();
            }
        });
    }
    for (std::thread &t : threads) t.join();
    done = true;
    watcher.join();
    EXPECT_EQ(csCounterValue(counter.get()), 0);
    auto item = pb::adopt(csStatusReporterItemCstr(rep.get(), "inUse", -1));
    EXPECT_EQ(csStatusItemIntValue(item.get()), 0);
}

/* A value that is never in range never passes, however it changes between the bounds' checks. */
TEST(CounterConcurrency, LimitsReadTheValueOnce)
{
    auto rep = pb::adopt(csStatusReporterCreate(nullptr));
    auto counter = pb::adopt(csCounterCreateCstr(rep.get(), "n", -1));
    csCounterModifyValue(counter.get(), -5);
    auto limits = pb::adopt(csCounterLimitsCreate());
    csCounterLimitsSetMinValue(limits.ptr(), 0);
    csCounterLimitsSetMaxValue(limits.ptr(), 5);
    std::atomic<bool> started{false}, done{false};
    std::thread flipper([&] {
        // -5 and 10 only: both out of range.
        started = true;
        PB_INT delta = 15;
        for (int k = 0; k < kRounds * 20; k++, delta = -delta) csCounterModifyValue(counter.get(), delta);
        done = true;
    });
    while (!started) std::this_thread::yield();
    int passed = 0;
    while (!done) passed += csCounterLimitsCheck(limits.get(), counter.get());
    flipper.join();
    EXPECT_EQ(passed, 0);
}

}  // namespace

}  // namespace cs_condition_stress_test

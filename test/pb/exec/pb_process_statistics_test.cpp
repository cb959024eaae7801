/*
 * Checks the process statistics types from the bottom up: flag masks, intervals, groups,
 * snapshots, families, queries and whole results. A typical test builds a valid object, writes it
 * to a store, restores it and compares, then applies small edits to that store and checks how the
 * restore reacts. Interval, group, snapshot and family restores return null on bad input, while
 * query and result restores still return an object. The edits rely on copy on write: a retained
 * reference changed through ptr() separates from the original, so one valid store serves a whole
 * table of cases.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "pb/base/pb_identifier.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_vector.h"
#include "pb/exec/pb_process_statistics.h"
#include "pb/exec/pb_process_statistics_private.h"
#include "pb/exec/pb_process_statistics_family.h"
#include "pb/exec/pb_process_statistics_flags.h"
#include "pb/exec/pb_process_statistics_group.h"
#include "pb/exec/pb_process_statistics_group_private.h"
#include "pb/exec/pb_process_statistics_interval.h"
#include "pb/exec/pb_process_statistics_interval_private.h"
#include "pb/exec/pb_process_statistics_query.h"
#include "pb/exec/pb_process_statistics_result.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_int.h"
#include "support/pb_test_support.h"

namespace pb_process_statistics_test {

namespace {

// Adopts the created string, so the Ref owns its only reference. Callers use text(...).get()
// inside a call, which is valid because the temporary lives until the end of the full expression;
// storing that raw pointer would leave it dangling.
pb::Ref<pbString> text(const char *t) { return pb::adopt(pbStringCreateFromCstr(t, -1)); }

// Goes through the checked constructor, so arguments must already be valid: a begin that is not
// negative, and each maximum between 0 and its total. Otherwise the process aborts, as the death
// test at the end shows.
pb::Ref<pbProcessStatisticsInterval> interval(PB_INT begin, PB_INT end, PB_INT executions, PB_INT latencyTotal,
                                              PB_INT latencyMax, PB_INT runtimeTotal, PB_INT runtimeMax)
{
    return pb::adopt(pb___ProcessStatisticsIntervalCreate(begin, end, executions, latencyTotal, latencyMax,
                                                          runtimeTotal, runtimeMax));
}

// Builds a snapshot with fixed values that the round trip test reads back: domain PB_LOW, thread
// hint 3, captured at 1000, created at 400. Pass -1 for a timestamp or nullptr for an interval to
// leave that optional part out.
pb::Ref<pbProcessStatistics> snapshot(const char *identifier, PB_INT scheduledSince, PB_INT executingSince,
                                      pbProcessStatisticsInterval *sinceCreation,
                                      pbProcessStatisticsInterval *sinceReset)
{
    auto id = pb::adopt(pbIdentifierTryCreateFromString(text(identifier).get()));
    // An ASSERT macro cannot be used here because it returns without a value, and this function
    // returns a Ref. A malformed identifier is therefore reported, but the code still goes on to
    // the create call.
    EXPECT_TRUE(id);
    return pb::adopt(pb___ProcessStatisticsCreate(id.get(), text("PB_LOW").get(), 3, 1000, 400, scheduledSince,
                                                  executingSince, sinceCreation, sinceReset));
}

// The order of the two matters: kId1 sorts before kId2, and the family tests expect index 0 to be
// kId1. The letter in kId2 is upper case; the broken table for snapshots shows the same identifier
// in lower case being rejected.
const char *kId1 = "00000000000000000000000000000001";
const char *kId2 = "A0000000000000000000000000000002";

/* A store holding one more edit of a valid one. */
using Edit = std::function<void(pbStore **)>;

// Returns a deferred edit, so a table can list many of them before a store is at hand. The closure
// copies the pointers, not the characters, so key and value must outlive it; string literals do.
Edit setValue(const char *key, const char *value)
{
    // The edit takes a pbStore ** because the setter may put a new object in place of a shared
    // one. Callers pass ptr() of a retained Ref, and the original store keeps its old content.
    return [=](pbStore **store) { pbStoreSetValueCstr(store, key, -1, text(value).get()); };
}
Edit setInt(const char *key, PB_INT value)
{
    return [=](pbStore **store) { pbStoreSetValueIntCstr(store, key, -1, value); };
}
Edit del(const char *key)
{
    return [=](pbStore **store) { pbStoreDelCstr(store, key, -1); };
}
// Puts a store without members where a plain value or a filled store belongs, which tests the kind
// of a member as well as its content.
Edit setEmptyStore(const char *key)
{
    return [=](pbStore **store) {
        auto sub = pb::adopt(pbStoreCreate());
        pbStoreSetStoreCstr(store, key, -1, sub.get());
    };
}
/* Applies an edit to the sub-store under key. */
Edit inSub(const char *key, Edit edit)
{
    // The sub-store is fetched, edited and then set again under the same key. The last step is
    // needed because the edit works on a separate reference: without it the parent would keep the
    // undamaged sub-store and the case would test nothing.
    return [=](pbStore **store) {
        auto sub = pb::adopt(pbStoreStoreCstr(*store, key, -1));
        // A fatal failure here returns from this lambda only. The calling test continues with an
        // unedited store, and its check for a failed restore then reports a second failure.
        ASSERT_TRUE(sub);
        edit(sub.ptr());
        pbStoreSetStoreCstr(store, key, -1, sub.get());
    };
}

// Normalising removes a bit whose prerequisite is missing. The rows show that 2 needs 1, 8 needs
// 4, 64 needs 32, 256 and 512 need 128, and 1024 needs 512. So 1 + 128 + 1024 loses 1024 although
// 128 is set, and 1 + 128 + 512 + 1024 stays whole. Bits from 2048 up are cut, which turns 4095
// into 2047.
TEST(ProcessStatisticsFlagsTest, NormalizeAndText)
{
    const struct {
        PB_INT in, out;
    } cases[] = {
        {2, 0}, {1 + 8, 1}, {1 + 128 + 1024, 1 + 128}, {4095, 2047}, {0, 0}, {1 + 64, 1},
        {1 + 32 + 64, 1 + 32 + 64}, {1 + 256 + 512, 1}, {1 + 128 + 256, 1 + 128 + 256},
        {1 + 128 + 512 + 1024, 1 + 128 + 512 + 1024}, {1 + 4 + 8 + 4096, 1 + 4 + 8},
    };
    for (const auto &c : cases) EXPECT_EQ(pbProcessStatisticsFlagsNormalize(c.in), c.out) << c.in;

    auto t = pb::adopt(pbProcessStatisticsFlagsToString(1 + 2));
    EXPECT_EQ(pbtest::utf8(t.get()), "PB_PROCESS_STATISTICS_FLAG_FAMILIES|PB_PROCESS_STATISTICS_FLAG_GROUP_PAST");
    EXPECT_EQ(pbtest::utf8(pb::adopt(pbProcessStatisticsFlagsToString(2)).get()), "");
    EXPECT_EQ(pbProcessStatisticsFlagsFromString(t.get()), 3);
    // Parsing normalises: a reset flag without the flag it resets is dropped.
    EXPECT_EQ(pbProcessStatisticsFlagsFromString(
                  text("PB_PROCESS_STATISTICS_FLAG_FAMILIES|PB_PROCESS_STATISTICS_FLAG_GROUP_PAST_SINCE_RESET_RESET")
                      .get()),
              1);
    // 2047 has all eleven low bits set, so this round trip fails if a single flag lacks a name or
    // is written under a name that the parser does not know.
    auto all = pb::adopt(pbProcessStatisticsFlagsToString(2047));
    EXPECT_EQ(pbProcessStatisticsFlagsFromString(all.get()), 2047);
}

TEST(ProcessStatisticsIntervalTest, DerivedValues)
{
    // The rate scales by 1000 before dividing, since timestamps count thousandths of a second: 10
    // * 1000 / 2500 = 4. Cutting the duration to 2 whole seconds first would give 5.
    EXPECT_EQ(pbProcessStatisticsIntervalExecutionsPerSecond(interval(1000, 3500, 10, 0, 0, 0, 0).get()), 4);
    // A span just below one second, 999, must not become a division by zero; the result stays at
    // 10.
    EXPECT_EQ(pbProcessStatisticsIntervalExecutionsPerSecond(interval(1000, 1999, 10, 0, 0, 0, 0).get()), 10);
    // With the end before the begin there is no usable duration, so the plain number of
    // executions, 7, comes back instead of a negative rate.
    EXPECT_EQ(pbProcessStatisticsIntervalExecutionsPerSecond(interval(5000, 1000, 7, 0, 0, 0, 0).get()), 7);
    // The expected value is a thousandth of the true rate because the multiplication by 1000
    // saturates at PB_INT_MAX before the division by 1000. A wrapping product would give an
    // arbitrary, possibly negative rate.
    EXPECT_EQ(pbProcessStatisticsIntervalExecutionsPerSecond(interval(0, 1000, PB_INT_MAX, 0, 0, 0, 0).get()),
              PB_INT_MAX / 1000);
    // Averages use integer division and round down: latency 10 / 3 = 3 and runtime 7 / 3 = 2. An
    // interval without executions yields 0 rather than dividing by zero.
    auto i = interval(0, 10, 3, 10, 5, 7, 7);
    EXPECT_EQ(pbProcessStatisticsIntervalLatencyAverage(i.get()), 3);
    EXPECT_EQ(pbProcessStatisticsIntervalRuntimeAverage(i.get()), 2);
    EXPECT_EQ(pbProcessStatisticsIntervalLatencyAverage(interval(0, 10, 0, 0, 0, 0, 0).get()), 0);
    EXPECT_EQ(pbProcessStatisticsIntervalRuntimeAverage(interval(0, 10, 0, 0, 0, 0, 0).get()), 0);
}

TEST(ProcessStatisticsIntervalTest, StoreRoundTripAndBrokenKeys)
{
    auto i = interval(100, 50, 3, 10, 5, 7, 6);  // an end before the begin is allowed
    auto store = pb::adopt(pbProcessStatisticsIntervalStore(i.get()));
    // One key per constructor argument. Averages and rates are derived on demand and take no key
    // of their own.
    EXPECT_EQ(pbStoreLength(store.get()), 7);
    auto back = pb::adopt(pbProcessStatisticsIntervalTryRestore(store.get()));
    ASSERT_TRUE(back);
    EXPECT_EQ(pbProcessStatisticsIntervalBeginTimestamp(back.get()), 100);
    EXPECT_EQ(pbProcessStatisticsIntervalEndTimestamp(back.get()), 50);
    EXPECT_EQ(pbProcessStatisticsIntervalExecutions(back.get()), 3);
    EXPECT_EQ(pbProcessStatisticsIntervalLatencyTotal(back.get()), 10);
    EXPECT_EQ(pbProcessStatisticsIntervalLatencyMax(back.get()), 5);
    EXPECT_EQ(pbProcessStatisticsIntervalRuntimeTotal(back.get()), 7);
    EXPECT_EQ(pbProcessStatisticsIntervalRuntimeMax(back.get()), 6);

    const char *keys[] = {"beginTimestamp", "endTimestamp", "executions", "latencyTotal",
                          "latencyMax",     "runtimeTotal", "runtimeMax"};
    // Each case pairs a label with an edit, so a failure names the key and the kind of damage.
    // Seven keys with six kinds of damage each, plus the two cases of a maximum above its total,
    // make 44 cases.
    std::vector<std::pair<std::string, Edit>> broken;
    for (const char *key : keys) {
        broken.push_back({std::string(key) + " missing", del(key)});
        broken.push_back({std::string(key) + " negative", setInt(key, -1)});
        broken.push_back({std::string(key) + " text", setValue(key, "x")});
        // Numbers must be whole and fit PB_INT: 1.5 is not truncated to 1, and the twenty digit
        // value in the next case is not clamped to the largest integer.
        broken.push_back({std::string(key) + " real", setValue(key, "1.5")});
        broken.push_back({std::string(key) + " huge", setValue(key, "99999999999999999999")});
        broken.push_back({std::string(key) + " store", setEmptyStore(key)});
    }
    // Both values are the smallest that break the rule: the stored latency total is 10 and the
    // runtime total is 7, so 11 and 8 lie one above. The keys are sound one by one; only the
    // comparison between them fails.
    broken.push_back({"latencyMax above total", setInt("latencyMax", 11)});
    broken.push_back({"runtimeMax above total", setInt("runtimeMax", 8)});
    for (const auto &[what, edit] : broken) {
        // Starts again from the intact store for each case. Changing s separates it from store, so
        // damage from one case cannot hide or cause a failure in the next.
        auto s = pb::retain(store.get());
        edit(s.ptr());
        EXPECT_FALSE(pb::adopt(pbProcessStatisticsIntervalTryRestore(s.get()))) << what;
    }
}

TEST(ProcessStatisticsGroupTest, AccumulateAveragesAndStore)
{
    auto g = pb::adopt(pbProcessStatisticsGroupCreate());
    EXPECT_EQ(pbProcessStatisticsGroupLatencyAverage(g.get()), 0);
    EXPECT_EQ(pbProcessStatisticsGroupRuntimeAverage(g.get()), 0);
    auto shared = pb::retain(g.get());
    // Accumulating adds one to the count, sums executions and totals, and takes the larger
    // maximum. The two intervals give 2 + 1 = 3 executions, latency 6 + 4 = 10 with maximum 4, and
    // runtime 3 + 9 = 12 with maximum 9. The averages divide by executions, not by the count: 10 /
    // 3 = 3 and 12 / 3 = 4.
    pbProcessStatisticsGroupAccumulate(g.ptr(), interval(0, 1, 2, 6, 4, 3, 2).get());
    pbProcessStatisticsGroupAccumulate(g.ptr(), interval(0, 1, 1, 4, 4, 9, 9).get());
    EXPECT_EQ(pbProcessStatisticsGroupCount(shared.get()), 0);  // copy on write
    EXPECT_EQ(pbProcessStatisticsGroupCount(g.get()), 2);
    EXPECT_EQ(pbProcessStatisticsGroupExecutions(g.get()), 3);
    EXPECT_EQ(pbProcessStatisticsGroupLatencyTotal(g.get()), 10);
    EXPECT_EQ(pbProcessStatisticsGroupLatencyMax(g.get()), 4);
    EXPECT_EQ(pbProcessStatisticsGroupRuntimeTotal(g.get()), 12);
    EXPECT_EQ(pbProcessStatisticsGroupRuntimeMax(g.get()), 9);
    EXPECT_EQ(pbProcessStatisticsGroupLatencyAverage(g.get()), 3);
    EXPECT_EQ(pbProcessStatisticsGroupRuntimeAverage(g.get()), 4);

    // Sums saturate and never fall below the maxima.
    auto full = pb::adopt(pb___ProcessStatisticsGroupCreate(1, PB_INT_MAX, PB_INT_MAX, 5, 1, 1));
    // Adds 5 executions and a latency of PB_INT_MAX to sums that are already full. A wrapped
    // latency total would fall below the new maximum of PB_INT_MAX and break the rule that a
    // maximum does not exceed its total, which restore also enforces.
    pbProcessStatisticsGroupAccumulate(full.ptr(), interval(0, 1, 5, PB_INT_MAX, PB_INT_MAX, 0, 0).get());
    EXPECT_EQ(pbProcessStatisticsGroupExecutions(full.get()), PB_INT_MAX);
    EXPECT_EQ(pbProcessStatisticsGroupLatencyTotal(full.get()), PB_INT_MAX);
    EXPECT_EQ(pbProcessStatisticsGroupLatencyMax(full.get()), PB_INT_MAX);

    auto store = pb::adopt(pbProcessStatisticsGroupStore(g.get()));
    EXPECT_EQ(pbStoreLength(store.get()), 6);
    auto back = pb::adopt(pbProcessStatisticsGroupTryRestore(store.get()));
    ASSERT_TRUE(back);
    EXPECT_EQ(pbProcessStatisticsGroupCount(back.get()), 2);
    EXPECT_EQ(pbProcessStatisticsGroupRuntimeMax(back.get()), 9);
    auto copy = pb::adopt(pbProcessStatisticsGroupCreateFrom(back.get()));
    EXPECT_EQ(pbProcessStatisticsGroupLatencyTotal(copy.get()), 10);

    const char *keys[] = {"count", "executions", "latencyTotal", "latencyMax", "runtimeTotal", "runtimeMax"};
    // The braced list holds copies of the four edits for the length of the inner loop, so the
    // closures built from key stay valid while they run.
    for (const char *key : keys)
        for (const Edit &edit : {del(key), setInt(key, -1), setValue(key, "ten"), setEmptyStore(key)}) {
            auto s = pb::retain(store.get());
            edit(s.ptr());
            EXPECT_FALSE(pb::adopt(pbProcessStatisticsGroupTryRestore(s.get()))) << key;
        }
    // One above the accumulated totals of 10 and 12, so these stores fail on the relation between
    // keys and not on a single value.
    for (const Edit &edit : {setInt("latencyMax", 11), setInt("runtimeMax", 13)}) {
        auto s = pb::retain(store.get());
        edit(s.ptr());
        EXPECT_FALSE(pb::adopt(pbProcessStatisticsGroupTryRestore(s.get())));
    }
}

TEST(ProcessStatisticsTest, SnapshotStoreRoundTripAndBrokenKeys)
{
    auto creation = interval(400, 1000, 9, 20, 8, 30, 12);
    auto reset = interval(900, 1000, 2, 1, 1, 5, 4);
    auto s = snapshot(kId1, 950, 990, creation.get(), reset.get());
    auto store = pb::adopt(pbProcessStatisticsStore(s.get()));
    // Five required keys and four optional ones: two timestamps and two intervals. The bare
    // snapshot further down writes only the five.
    EXPECT_EQ(pbStoreLength(store.get()), 9);
    auto back = pb::adopt(pbProcessStatisticsTryRestore(store.get()));
    ASSERT_TRUE(back);
    EXPECT_EQ(pbtest::utf8(pb::adopt(pbIdentifierString(pb::adopt(pbProcessStatisticsIdentifier(back.get())).get())).get()),
              kId1);
    EXPECT_EQ(pbtest::utf8(pb::adopt(pbProcessStatisticsDomainName(back.get())).get()), "PB_LOW");
    EXPECT_EQ(pbProcessStatisticsThreadHint(back.get()), 3);
    EXPECT_EQ(pbProcessStatisticsCaptureTimestamp(back.get()), 1000);
    EXPECT_EQ(pbProcessStatisticsCreationTimestamp(back.get()), 400);
    EXPECT_EQ(pbProcessStatisticsScheduledSinceTimestamp(back.get()), 950);
    EXPECT_EQ(pbProcessStatisticsExecutingSinceTimestamp(back.get()), 990);
    auto backReset = pb::adopt(pbProcessStatisticsIntervalSinceReset(back.get()));
    ASSERT_TRUE(backReset);
    EXPECT_EQ(pbProcessStatisticsIntervalRuntimeMax(backReset.get()), 4);
    // Storing the restored snapshot and comparing whole stores also covers what is not read back
    // one by one, such as the interval since creation.
    auto again = pb::adopt(pbProcessStatisticsStore(back.get()));
    EXPECT_TRUE(pbStoreEquals(again.get(), store.get()));

    // Without the optional keys: absent timestamps are -1 and are not written again.
    auto bare = snapshot(kId2, -1, -1, nullptr, nullptr);
    auto bareStore = pb::adopt(pbProcessStatisticsStore(bare.get()));
    EXPECT_EQ(pbStoreLength(bareStore.get()), 5);
    auto bareBack = pb::adopt(pbProcessStatisticsTryRestore(bareStore.get()));
    ASSERT_TRUE(bareBack);
    EXPECT_FALSE(pbProcessStatisticsHasScheduledSinceTimestamp(bareBack.get()));
    EXPECT_FALSE(pbProcessStatisticsHasExecutingSinceTimestamp(bareBack.get()));
    EXPECT_FALSE(pbProcessStatisticsHasIntervalSinceCreation(bareBack.get()));
    EXPECT_FALSE(pbProcessStatisticsHasIntervalSinceReset(bareBack.get()));
    EXPECT_EQ(pbProcessStatisticsScheduledSinceTimestamp(bareBack.get()), -1);
    EXPECT_FALSE(pb::adopt(pbProcessStatisticsIntervalSinceCreation(bareBack.get())));
    EXPECT_FALSE(pbStoreHasAddressCstr(pb::adopt(pbProcessStatisticsStore(bareBack.get())).get(),
                                       "scheduledSinceTimestamp", -1));

    // Optional keys may be absent, but one that is present must be valid. A stored
    // scheduledSinceTimestamp of -1 is therefore refused even though -1 is what the getter reports
    // for a missing one. A flaw inside a nested interval fails the whole snapshot: sinceReset has
    // a latency total of 1, so a maximum of 2 is too large.
    const std::vector<std::pair<std::string, Edit>> broken = {
        {"identifier missing", del("identifier")},
        {"identifier short", setValue("identifier", "0000")},
        {"identifier lower case", setValue("identifier", "a0000000000000000000000000000002")},
        {"identifier store", setEmptyStore("identifier")},
        {"domainName missing", del("domainName")},
        {"domainName lower case", setValue("domainName", "pb_low")},
        {"domainName empty", setValue("domainName", "")},
        {"threadHint missing", del("threadHint")},
        {"threadHint negative", setInt("threadHint", -1)},
        {"captureTimestamp missing", del("captureTimestamp")},
        {"captureTimestamp text", setValue("captureTimestamp", "now")},
        {"creationTimestamp negative", setInt("creationTimestamp", -5)},
        {"creationTimestamp missing", del("creationTimestamp")},
        {"scheduledSince -1", setInt("scheduledSinceTimestamp", -1)},
        {"scheduledSince text", setValue("scheduledSinceTimestamp", "")},
        {"executingSince store", setEmptyStore("executingSinceTimestamp")},
        {"sinceCreation a value", setValue("sinceCreation", "1")},
        {"sinceCreation empty", setEmptyStore("sinceCreation")},
        {"sinceReset lacks runtimeMax", inSub("sinceReset", del("runtimeMax"))},
        {"sinceReset latencyMax above total", inSub("sinceReset", setInt("latencyMax", 2))},
    };
    for (const auto &[what, edit] : broken) {
        auto st = pb::retain(store.get());
        edit(st.ptr());
        EXPECT_FALSE(pb::adopt(pbProcessStatisticsTryRestore(st.get()))) << what;
    }
}

TEST(ProcessStatisticsTest, DelExtraInformationCopiesAShared)
{
    auto s = snapshot(kId1, -1, -1, interval(0, 1, 0, 0, 0, 0, 0).get(), interval(0, 1, 0, 0, 0, 0, 0).get());
    auto shared = pb::retain(s.get());
    // The mask names what to keep, not what to remove. With only the since-reset flag set, the
    // interval since creation goes and the one since reset stays; the later call with 0 drops that
    // one too. The change lands in a new object, so shared keeps both intervals.
    pb___ProcessStatisticsDelExtraInformation(s.ptr(), PB_PROCESS_STATISTICS_FLAG_PROCESSES_INTERVAL_SINCE_RESET);
    EXPECT_NE(s.get(), shared.get());
    EXPECT_FALSE(pbProcessStatisticsHasIntervalSinceCreation(s.get()));
    EXPECT_TRUE(pbProcessStatisticsHasIntervalSinceReset(s.get()));
    EXPECT_TRUE(pbProcessStatisticsHasIntervalSinceCreation(shared.get()));
    pb___ProcessStatisticsDelExtraInformation(s.ptr(), 0);
    EXPECT_FALSE(pbProcessStatisticsHasIntervalSinceReset(s.get()));
    // Nothing to drop: the same object stays.
    pbProcessStatistics *before = shared.get();
    pb___ProcessStatisticsDelExtraInformation(shared.ptr(), PB_PROCESS_STATISTICS_FLAGS_ALL);
    EXPECT_EQ(shared.get(), before);
}

// Common fixture for the family and result tests. It sets two of the four groups and leaves
// pastSinceReset and currentSinceCreation out, so tests can check presence and absence on one
// object. Changing its contents affects the expected key counts, lengths and broken-store tables
// below.
pb::Ref<pbProcessStatisticsFamily> sampleFamily()
{
    auto family = pb::adopt(pbProcessStatisticsFamilyCreate(text("tst___FamilyProcessFunc").get()));
    // Arguments run count, executions, latency total and maximum, then runtime total and maximum;
    // 4 of 7 and 2 of 3 keep both maxima within their totals.
    auto g = pb::adopt(pb___ProcessStatisticsGroupCreate(2, 5, 7, 4, 3, 2));
    pbProcessStatisticsFamilySetGroupPast(family.ptr(), g.get());
    pbProcessStatisticsFamilySetGroupCurrentSinceReset(family.ptr(), g.get());
    // Set out of identifier order; reported in identifier order.
    pbProcessStatisticsFamilySetProcess(family.ptr(), snapshot(kId2, 5, -1, nullptr, nullptr).get());
    pbProcessStatisticsFamilySetProcess(family.ptr(),
                                        snapshot(kId1, -1, 7, interval(1, 2, 1, 1, 1, 1, 1).get(), nullptr).get());
    return family;
}

TEST(ProcessStatisticsFamilyTest, GroupsProcessesAndCopyOnWrite)
{
    auto family = sampleFamily();
    auto shared = pb::retain(family.get());
    EXPECT_TRUE(pbProcessStatisticsFamilyHasGroupPast(family.get()));
    EXPECT_FALSE(pbProcessStatisticsFamilyHasGroupPastSinceReset(family.get()));
    EXPECT_FALSE(pbProcessStatisticsFamilyHasGroupCurrentSinceCreation(family.get()));
    EXPECT_TRUE(pbProcessStatisticsFamilyHasGroupCurrentSinceReset(family.get()));
    EXPECT_FALSE(pb::adopt(pbProcessStatisticsFamilyGroupPastSinceReset(family.get())));
    ASSERT_EQ(pbProcessStatisticsFamilyProcessesLength(family.get()), 2);
    // Index 0 must be kId1 although sampleFamily sets kId2 first. The Ref holds its own reference,
    // so the identifier can still be used for lookups after its process is deleted below.
    auto first = pb::adopt(pbProcessStatisticsFamilyProcessIdentifierAt(family.get(), 0));
    EXPECT_EQ(pbtest::utf8(pb::adopt(pbIdentifierString(first.get())).get()), kId1);
    auto second = pb::adopt(pbProcessStatisticsFamilyProcessAt(family.get(), 1));
    EXPECT_EQ(pbProcessStatisticsScheduledSinceTimestamp(second.get()), 5);
    EXPECT_TRUE(pbProcessStatisticsFamilyHasProcess(family.get(), first.get()));

    // These three changes hit a process, a group and the name in turn, so the checks on shared
    // show that each part of the family is protected by copy on write.
    pbProcessStatisticsFamilyDelProcess(family.ptr(), first.get());
    pbProcessStatisticsFamilyDelGroupPast(family.ptr());
    pbProcessStatisticsFamilySetName(family.ptr(), text("other").get());
    EXPECT_EQ(pbProcessStatisticsFamilyProcessesLength(family.get()), 1);
    EXPECT_FALSE(pbProcessStatisticsFamilyHasProcess(family.get(), first.get()));
    EXPECT_EQ(pbProcessStatisticsFamilyProcessesLength(shared.get()), 2);  // copy on write
    EXPECT_TRUE(pbProcessStatisticsFamilyHasGroupPast(shared.get()));
    EXPECT_EQ(pbtest::utf8(pb::adopt(pbProcessStatisticsFamilyName(shared.get())).get()), "tst___FamilyProcessFunc");

    auto vec = pb::adopt(pbProcessStatisticsFamilyProcessesVector(shared.get()));
    EXPECT_EQ(pbVectorLength(vec.get()), 2);
    // Setting the vector brings back the deleted kId1. The kId2 already present is not doubled, so
    // the length is 2 and not 3.
    pbProcessStatisticsFamilySetProcessesVector(family.ptr(), vec.get());
    EXPECT_EQ(pbProcessStatisticsFamilyProcessesLength(family.get()), 2);
    pbProcessStatisticsFamilyClearProcesses(family.ptr());
    EXPECT_EQ(pbProcessStatisticsFamilyProcessesLength(family.get()), 0);
    auto copy = pb::adopt(pbProcessStatisticsFamilyCreateFrom(shared.get()));
    EXPECT_EQ(pbProcessStatisticsFamilyProcessesLength(copy.get()), 2);
}

TEST(ProcessStatisticsFamilyTest, StoreRoundTripAndBrokenKeys)
{
    auto family = sampleFamily();
    auto store = pb::adopt(pbProcessStatisticsFamilyStore(family.get()));
    EXPECT_EQ(pbStoreLength(store.get()), 4);  // name, past, currentSinceReset, processes
    auto back = pb::adopt(pbProcessStatisticsFamilyTryRestore(store.get()));
    ASSERT_TRUE(back);
    EXPECT_TRUE(pbStoreEquals(pb::adopt(pbProcessStatisticsFamilyStore(back.get())).get(), store.get()));
    EXPECT_EQ(pbProcessStatisticsFamilyProcessesLength(back.get()), 2);

    // No processes: no key; an empty array restores to no processes.
    auto empty = pb::adopt(pbProcessStatisticsFamilyCreate(text("lonely").get()));
    auto emptyStore = pb::adopt(pbProcessStatisticsFamilyStore(empty.get()));
    EXPECT_FALSE(pbStoreHasAddressCstr(emptyStore.get(), "processes", -1));
    auto array = pb::adopt(pbStoreCreateArray());
    pbStoreSetStoreCstr(emptyStore.ptr(), "processes", -1, array.get());
    auto emptyBack = pb::adopt(pbProcessStatisticsFamilyTryRestore(emptyStore.get()));
    ASSERT_TRUE(emptyBack);
    EXPECT_EQ(pbProcessStatisticsFamilyProcessesLength(emptyBack.get()), 0);

    // A later item with the same identifier replaces the earlier one.
    {
        // Appends a copy of item 0 with thread hint 9, which makes three items but only two
        // identifiers. The restored family has length 2, and index 0 shows 9 instead of the
        // original 3. The copies must be written back from the inside out, item into items and
        // items into s, or the change is lost.
        auto s = pb::retain(store.get());
        auto items = pb::adopt(pbStoreStoreCstr(s.get(), "processes", -1));
        auto item = pb::adopt(pbStoreStoreAt(items.get(), 0));
        pbStoreSetValueIntCstr(item.ptr(), "threadHint", -1, 9);
        pbStoreAppendStore(items.ptr(), item.get());
        pbStoreSetStoreCstr(s.ptr(), "processes", -1, items.get());
        auto f = pb::adopt(pbProcessStatisticsFamilyTryRestore(s.get()));
        ASSERT_TRUE(f);
        EXPECT_EQ(pbProcessStatisticsFamilyProcessesLength(f.get()), 2);
        EXPECT_EQ(pbProcessStatisticsThreadHint(pb::adopt(pbProcessStatisticsFamilyProcessAt(f.get(), 0)).get()), 9);
    }

    // Adds a plain number after two valid snapshots, so the restore has to refuse an item that is
    // no store at all.
    auto appendValue = [](pbStore **s) {
        auto items = pb::adopt(pbStoreStoreCstr(*s, "processes", -1));
        pbStoreAppendValueInt(items.ptr(), 1);
        pbStoreSetStoreCstr(s, "processes", -1, items.get());
    };
    // Damages the second item and leaves the first intact: one bad snapshot rejects the whole
    // family instead of being skipped.
    auto breakItem = [](pbStore **s) {
        auto items = pb::adopt(pbStoreStoreCstr(*s, "processes", -1));
        auto item = pb::adopt(pbStoreStoreAt(items.get(), 1));
        pbStoreDelCstr(item.ptr(), "identifier", -1);
        pbStoreSetStoreAt(items.ptr(), 1, item.get());
        pbStoreSetStoreCstr(s, "processes", -1, items.get());
    };
    // The two groups that the sample lacks are added here as empty stores. This shows that a group
    // key counts once it exists: absent is fine, present but incomplete fails the restore.
    const std::vector<std::pair<std::string, Edit>> broken = {
        {"name missing", del("name")},
        {"name invalid", setValue("name", "not a name")},
        {"name empty", setValue("name", "")},
        {"past a value", setValue("past", "1")},
        {"past lacks count", inSub("past", del("count"))},
        {"pastSinceReset empty", setEmptyStore("pastSinceReset")},
        {"currentSinceCreation empty", setEmptyStore("currentSinceCreation")},
        {"currentSinceReset negative", inSub("currentSinceReset", setInt("executions", -1))},
        {"processes a value", setValue("processes", "x")},
        {"processes holds a plain value", appendValue},
        {"processes holds a broken snapshot", breakItem},
    };
    for (const auto &[what, edit] : broken) {
        auto s = pb::retain(store.get());
        edit(s.ptr());
        EXPECT_FALSE(pb::adopt(pbProcessStatisticsFamilyTryRestore(s.get()))) << what;
    }
}

TEST(ProcessStatisticsQueryTest, FlagsAndStore)
{
    auto q = pb::adopt(pbProcessStatisticsQueryCreate());
    EXPECT_TRUE(pbProcessStatisticsQueryFlagsDefault(q.get()));
    EXPECT_EQ(pbProcessStatisticsQueryFlags(q.get()), 2047);
    // With PB_FALSE a default setting is left out of the store; PB_TRUE writes it in full. A
    // reader can thus tell a default from flags that were set explicitly.
    EXPECT_EQ(pbStoreLength(pb::adopt(pbProcessStatisticsQueryStore(q.get(), PB_FALSE)).get()), 0);
    auto full = pb::adopt(pbProcessStatisticsQueryStore(q.get(), PB_TRUE));
    auto flagsText = pb::adopt(pbStoreValueCstr(full.get(), "flags", -1));
    ASSERT_TRUE(flagsText);
    EXPECT_EQ(pbtest::utf8(flagsText.get()), pbtest::utf8(pb::adopt(pbProcessStatisticsFlagsToString(2047)).get()));
    EXPECT_EQ(pbProcessStatisticsFlagsFromString(flagsText.get()), 2047);

    auto shared = pb::retain(q.get());
    // Setting normalises the mask: 8 needs 4, which is missing, so 1 + 2 + 8 becomes 3.
    pbProcessStatisticsQuerySetFlags(q.ptr(), 1 + 2 + 8);
    EXPECT_EQ(pbProcessStatisticsQueryFlags(q.get()), 3);
    EXPECT_FALSE(pbProcessStatisticsQueryFlagsDefault(q.get()));
    EXPECT_TRUE(pbProcessStatisticsQueryFlagsDefault(shared.get()));
    auto stored = pb::adopt(pbProcessStatisticsQueryStore(q.get(), PB_FALSE));
    // The restored query is no longer at its default, because the flags key was present in the
    // store. Only a missing or unusable key leaves the default in force.
    auto restored = pb::adopt(pbProcessStatisticsQueryRestore(stored.get()));
    EXPECT_EQ(pbProcessStatisticsQueryFlags(restored.get()), 3);
    EXPECT_FALSE(pbProcessStatisticsQueryFlagsDefault(restored.get()));
    pbProcessStatisticsQuerySetFlagsDefault(q.ptr());
    EXPECT_EQ(pbProcessStatisticsQueryFlags(q.get()), 2047);
    EXPECT_TRUE(pbProcessStatisticsQueryFlagsDefault(q.get()));

    // Restoring never fails: no key keeps the default, unknown names add nothing.
    auto none = pb::adopt(pbProcessStatisticsQueryRestore(pb::adopt(pbStoreCreate()).get()));
    EXPECT_TRUE(pbProcessStatisticsQueryFlagsDefault(none.get()));
    EXPECT_EQ(pbProcessStatisticsQueryFlags(none.get()), 2047);
    auto junk = pb::adopt(pbStoreCreate());
    pbStoreSetValueCstr(junk.ptr(), "flags", -1, text("NOPE|PB_PROCESS_STATISTICS_FLAG_FAMILIES").get());
    EXPECT_EQ(pbProcessStatisticsQueryFlags(pb::adopt(pbProcessStatisticsQueryRestore(junk.get())).get()), 1);
    auto sub = pb::adopt(pbStoreCreate());
    // Replaces the text under flags with a store. There is then no value to parse, so the query
    // falls back to the default 2047 instead of ending up with no flags.
    pbStoreSetStoreCstr(junk.ptr(), "flags", -1, sub.get());
    EXPECT_EQ(pbProcessStatisticsQueryFlags(pb::adopt(pbProcessStatisticsQueryRestore(junk.get())).get()), 2047);
}

TEST(ProcessStatisticsResultTest, FamiliesStoreAndRestore)
{
    auto result = pb::adopt(pbProcessStatisticsResultCreate());
    EXPECT_FALSE(pbStoreHasAddressCstr(pb::adopt(pbProcessStatisticsResultStore(result.get())).get(), "families", -1));
    // Code-point order of the names, whatever the order they were set in.
    for (const char *name : {"zeta", "alpha", "beta"})
        pbProcessStatisticsResultSetFamily(result.ptr(),
                                           pb::adopt(pbProcessStatisticsFamilyCreate(text(name).get())).get());
    pbProcessStatisticsResultSetFamily(result.ptr(), sampleFamily().get());
    // Fatal on purpose: the loop below reads indexes 0 to 3 and needs four families to be there.
    ASSERT_EQ(pbProcessStatisticsResultFamiliesLength(result.get()), 4);
    std::vector<std::string> names;
    for (PB_INT i = 0; i < 4; i++)
        names.push_back(pbtest::utf8(pb::adopt(pbProcessStatisticsResultFamilyNameAt(result.get(), i)).get()));
    EXPECT_EQ(names, (std::vector<std::string>{"alpha", "beta", "tst___FamilyProcessFunc", "zeta"}));
    EXPECT_TRUE(pbProcessStatisticsResultHasFamily(result.get(), text("beta").get()));

    auto store = pb::adopt(pbProcessStatisticsResultStore(result.get()));
    auto back = pb::adopt(pbProcessStatisticsResultRestore(store.get()));
    EXPECT_TRUE(pbStoreEquals(pb::adopt(pbProcessStatisticsResultStore(back.get())).get(), store.get()));
    // Index 2 is the sample family in name order, the only one of the four with processes. Its
    // length of 2 shows that nested content survives the round trip.
    auto family = pb::adopt(pbProcessStatisticsResultFamilyAt(back.get(), 2));
    EXPECT_EQ(pbProcessStatisticsFamilyProcessesLength(family.get()), 2);

    // Items that are no family are skipped.
    {
        // Appends a family with an invalid name and a plain number to the four valid items. Of the
        // six, four restore. The result is lenient about its items, whereas a family fails as a
        // whole when one of its snapshots is broken.
        auto s = pb::retain(store.get());
        auto items = pb::adopt(pbStoreStoreCstr(s.get(), "families", -1));
        auto bad = pb::adopt(pbStoreCreate());
        pbStoreSetValueCstr(bad.ptr(), "name", -1, text("no good").get());
        pbStoreAppendStore(items.ptr(), bad.get());
        pbStoreAppendValueInt(items.ptr(), 5);
        pbStoreSetStoreCstr(s.ptr(), "families", -1, items.get());
        EXPECT_EQ(pbProcessStatisticsResultFamiliesLength(pb::adopt(pbProcessStatisticsResultRestore(s.get())).get()), 4);
    }

    auto shared = pb::retain(result.get());
    pbProcessStatisticsResultDelFamily(result.ptr(), text("beta").get());
    EXPECT_EQ(pbProcessStatisticsResultFamiliesLength(result.get()), 3);
    EXPECT_EQ(pbProcessStatisticsResultFamiliesLength(shared.get()), 4);
    // The vector comes from shared, which still holds beta, so setting it on the reduced result
    // takes the length from 3 back to 4.
    auto vec = pb::adopt(pbProcessStatisticsResultFamiliesVector(shared.get()));
    pbProcessStatisticsResultSetFamiliesVector(result.ptr(), vec.get());
    EXPECT_EQ(pbProcessStatisticsResultFamiliesLength(result.get()), 4);
    pbProcessStatisticsResultClearFamilies(result.ptr());
    EXPECT_EQ(pbProcessStatisticsResultFamiliesLength(result.get()), 0);
    auto copy = pb::adopt(pbProcessStatisticsResultCreateFrom(shared.get()));
    EXPECT_EQ(pbProcessStatisticsResultFamiliesLength(copy.get()), 4);
}

/* Stores arrive over IPC: random damage to a valid result store never aborts a restore. */
TEST(ProcessStatisticsResultTest, HostileStoresNeverAbort)
{
    auto result = pb::adopt(pbProcessStatisticsResultCreate());
    pbProcessStatisticsResultSetFamily(result.ptr(), sampleFamily().get());
    auto pristine = pb::adopt(pbProcessStatisticsResultStore(result.get()));
    const char *junk[] = {"", "-1", "x", "1e3", "99999999999999999999", "-9223372036854775808",
                          "9223372036854775807", "00000000000000000000000000000001", "PB_LOW", " 1"};
    // The fixed seed repeats the same sequence of damage on each run, so a failing round can be
    // reproduced. Adding or removing an rng() call shifts everything after it.
    std::mt19937 rng(21);
    // Walks down to a random store inside s and changes one member there.
    std::function<void(pbStore **, int)> damage = [&](pbStore **s, int depth) {
        const PB_INT length = pbStoreLength(*s);
        // An empty store has no member to change, and the modulo below would divide by zero. This
        // can happen because an earlier pass in the same round may have emptied a store or put an
        // empty one in place.
        if (length == 0) return;
        const PB_INT at = (PB_INT)(rng() % length);
        // Goes down into a nested store three times out of four, so that damage reaches deep
        // values too; otherwise the nested store itself is replaced or deleted. The depth limit of
        // 6 bounds the recursion.
        if (pbStoreHasStoreAt(*s, at) && depth < 6 && rng() % 4 != 0) {
            auto sub = pb::adopt(pbStoreStoreAt(*s, at));
            damage(sub.ptr(), depth + 1);
            // Writes the damaged copy back at each level on the way up. The index is still valid
            // because this level has not been changed since it was chosen.
            pbStoreSetStoreAt(s, at, sub.get());
            return;
        }
        switch (rng() % 3) {
            case 0: pbStoreSetValueAt(s, at, text(junk[rng() % std::size(junk)]).get()); break;
            case 1: pbStoreDelAt(s, at); break;
            default: pbStoreSetStoreAt(s, at, pb::adopt(pbStoreCreate()).get()); break;
        }
    };
    for (int round = 0; round < 2000; round++) {
        // Each round applies one to three changes to a fresh reference to the pristine store, so
        // damage does not build up over the 2000 rounds.
        auto s = pb::retain(pristine.get());
        for (int n = 1 + (int)(rng() % 3); n > 0; n--) damage(s.ptr(), 0);
        auto restored = pb::adopt(pbProcessStatisticsResultRestore(s.get()));
        ASSERT_TRUE(restored);
        // The pristine result holds a single family, and damage replaces or removes members but
        // does not append any. The restore may lose that family but must not gain one.
        EXPECT_LE(pbProcessStatisticsResultFamiliesLength(restored.get()), 1);
        // Whatever restores stores and restores again to the same.
        auto again = pb::adopt(pbProcessStatisticsResultStore(restored.get()));
        // Compares the second and third generation and not the damaged store itself, since the
        // restore may have dropped parts of that. What it did accept must be stable from then on.
        auto twice = pb::adopt(pbProcessStatisticsResultStore(pb::adopt(pbProcessStatisticsResultRestore(again.get())).get()));
        EXPECT_TRUE(pbStoreEquals(again.get(), twice.get()));
    }
}

// The suite name ends in DeathTest, which makes GoogleTest run it before the other suites. Each
// statement runs in a child process, so the expected abort does not end the test program.
TEST(ProcessStatisticsDeathTest, CreateChecks)
{
    // Checks of plain values, no process or thread at work: a fork of this program serves them.
    const auto interval = [](const char *expr) {
        // The local lambda hides the interval helper from the top of the file: in this test
        // interval(...) gives the expected abort report, not an object.
        return pbtest::abortReport("source/pb/exec/pb_process_statistics_interval", expr);
    };
    // Only the begin of -1 is out of range, so the report must name exactly this check. The other
    // cases follow the same pattern, with a single bad argument each, such as a latency maximum of
    // 2 over a total of 1.
    EXPECT_DEATH(pb___ProcessStatisticsIntervalCreate(-1, 0, 0, 0, 0, 0, 0), interval("beginTimestamp >= 0"));
    EXPECT_DEATH(pb___ProcessStatisticsIntervalCreate(0, 0, 0, 1, 2, 0, 0),
                 interval("latencyMax >= 0 && latencyMax <= latencyTotal"));
    EXPECT_DEATH(pb___ProcessStatisticsGroupCreate(-1, 0, 0, 0, 0, 0),
                 pbtest::abortReport("source/pb/exec/pb_process_statistics_group", "count >= 0"));
    EXPECT_DEATH(pbProcessStatisticsFamilyCreate(text("not a name").get()),
                 pbtest::abortReport("source/pb/exec/pb_process_statistics_family", "pbNameOk( name, PB_TRUE )"));
    // The family name f is valid, so the abort has to come from the setter, which refuses a vector
    // holding an integer. Keep commas in such a block inside parentheses, as the macro would take
    // a bare one as the start of its next argument.
    EXPECT_DEATH(
        {
            auto f = pb::adopt(pbProcessStatisticsFamilyCreate(text("f").get()));
            auto v = pb::adopt(pbVectorCreate());
            pbVectorAppendInt(v.ptr(), 1);
            pbProcessStatisticsFamilySetProcessesVector(f.ptr(), v.get());
        },
        pbtest::abortReport("source/pb/exec/pb_process_statistics_family",
                            "pbVectorContainsOnly( vec, pbProcessStatisticsSort() )"));
    EXPECT_DEATH(
        {
            auto id = pb::adopt(pbIdentifierCreate());
            pb___ProcessStatisticsCreate(id.get(), text("pb").get(), 0, 0, 0, -1, -1, nullptr, nullptr);
        },
        pbtest::abortReport("source/pb/exec/pb_process_statistics", "pbNameUpperCaseOk( domainName, PB_TRUE )"));
}

}  // namespace

}  // namespace pb_process_statistics_test

/* Condition objects and condition observers over test objects whose status items the test sets:
   options and their store forms, the value with hold times (driven by the clock hook) and
   hysteresis, the sort backend, and what observers mirror and signal. */
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "cs/condition/cs_condition_observer.h"
#include "cs/sort/cs_sort_table.h"
#include "cs_condition_test_support.h"
#include "pb/base/pb_string.h"
#include "pb/sys/pb_timestamp_internal.h"
#include "support/pb_test_support.h"
#include "tr/support/tr_recording_backend.h"
#include "tr/tr_anchor.h"
#include "tr/tr_stream.h"

namespace cs_condition_test {

using cstest::str;

namespace {

using Options = pb::Ref<struct csConditionOptions>;

Options options(csConditionRuleset *rs, PB_INT onHold = -1, PB_INT offHold = -1)
{
    auto o = pb::adopt(csConditionOptionsCreate());
    if (rs) csConditionOptionsSetRuleset(o.ptr(), rs);
    if (onHold >= 0) csConditionOptionsSetOnHoldTime(o.ptr(), onHold);
    if (offHold >= 0) csConditionOptionsSetOffHoldTime(o.ptr(), offHold);
    return o;
}

/* True when the value is still `expected` and no update fired for a short while (a hold that
   ended wrongly would have switched by then). */
bool stays(csCondition *cond, bool expected)
{
    auto signal = pb::adopt(pbSignalCreate());
    auto sigb = pb::adopt(pbSignalableCreateWithSignal(signal.get()));
    csConditionUpdateAddSignalable(cond, sigb.get());
    bool fired = pbSignalWaitTimed(signal.get(), 50);
    csConditionUpdateDelSignalable(cond, sigb.get());
    return !fired && (bool)csConditionValue(cond) == expected;
}

bool itemValue(csCondition *cond)
{
    auto status = pb::adopt(csConditionStatus(cond));
    auto items = pb::adopt(csStatusItems(status.get()));
    auto item = pb::adopt(csStatusItemsItemCstr(items.get(), "csConditionValue", -1));
    return item && csStatusItemBoolValue(item.get());
}

/* One test object "src" with the item "on", and a condition "cond" that follows it. */
class ConditionTest : public ::testing::Test {
protected:
    pb::Ref<csCondition> follow(PB_INT onHold, PB_INT offHold, csConditionRuleset *hysteresis = nullptr)
    {
        auto rs = cstest::rulesetOf(CS_CONDITION_RULESET_OPERATOR_AND, {cstest::itemIsTrue("src", "on")});
        auto o = options(rs.get(), onHold, offHold);
        if (hysteresis) csConditionOptionsSetHysteresisRuleset(o.ptr(), hysteresis);
        auto cond = pb::adopt(csConditionCreate(o.get(), nullptr));
        objects.set("cond", csConditionObj(cond.get()));
        return cond;
    }
    void on(bool value) { objects.setBool(src, "on", value); }

    cstest::StatusObjects objects;
    pbObj *src = objects.add("src");
};

TEST_F(ConditionTest, OptionsStoreAndRestore)
{
    auto defaults = pb::adopt(csConditionOptionsCreate());
    EXPECT_TRUE(csConditionOptionsOnHoldTimeDefault(defaults.get()));
    auto plain = pb::adopt(csConditionOptionsStore(defaults.get(), PB_FALSE));
    EXPECT_EQ(pbStoreLength(plain.get()), 1);
    EXPECT_TRUE(pbStoreHasStoreCstr(plain.get(), "ruleset", -1));
    auto full = pb::adopt(csConditionOptionsStore(defaults.get(), PB_TRUE));
    PB_INT on = 0, off = 0;
    EXPECT_TRUE(pbStoreValueIntCstr(full.get(), &on, "onHoldTime", -1));
    EXPECT_TRUE(pbStoreValueIntCstr(full.get(), &off, "offHoldTime", -1));
    EXPECT_EQ(on, 100);
    EXPECT_EQ(off, 100);

    auto hyst = cstest::rulesetOf(CS_CONDITION_RULESET_OPERATOR_OR, {});
    auto o = options(nullptr, 0, INT64_MAX);
    csConditionOptionsSetHysteresisRuleset(o.ptr(), hyst.get());
    auto stored = pb::adopt(csConditionOptionsStore(o.get(), PB_FALSE));
    auto back = pb::adopt(csConditionOptionsRestore(stored.get()));
    EXPECT_EQ(csConditionOptionsOnHoldTime(back.get()), 0);
    EXPECT_FALSE(csConditionOptionsOnHoldTimeDefault(back.get()));
    EXPECT_EQ(csConditionOptionsOffHoldTime(back.get()), INT64_MAX);
    ASSERT_TRUE(csConditionOptionsHasHysteresisRuleset(back.get()));
    EXPECT_EQ(csConditionRulesetOperator(pb::adopt(csConditionOptionsHysteresisRuleset(back.get())).get()),
              CS_CONDITION_RULESET_OPERATOR_OR);
    EXPECT_TRUE(pbStoreEquals(pb::adopt(csConditionOptionsStore(back.get(), PB_FALSE)).get(), stored.get()));

    // Hold times that are negative or no integer keep the default and are not written.
    struct Case {
        const char *text;
    } bad[] = {{"-5"}, {"x"}, {"1.5"}, {"9223372036854775808"}};
    for (const Case &c : bad) {
        auto s = pb::adopt(pbStoreCreate());
        pbStoreSetValueCstr(s.ptr(), "onHoldTime", -1, str(c.text).get());
        pbStoreSetValueCstr(s.ptr(), "ruleset", -1, str("not a store").get());
        auto r = pb::adopt(csConditionOptionsRestore(s.get()));
        EXPECT_EQ(csConditionOptionsOnHoldTime(r.get()), 100) << c.text;
        EXPECT_TRUE(csConditionOptionsOnHoldTimeDefault(r.get())) << c.text;
        EXPECT_FALSE(pbStoreHasValueCstr(pb::adopt(csConditionOptionsStore(r.get(), PB_FALSE)).get(), "onHoldTime", -1));
    }
    csConditionOptionsSetOffHoldTimeDefault(o.ptr());
    csConditionOptionsDelHysteresisRuleset(o.ptr());
    EXPECT_TRUE(csConditionOptionsOffHoldTimeDefault(o.get()));
    EXPECT_EQ(csConditionOptionsOffHoldTime(o.get()), 100);
    EXPECT_FALSE(csConditionOptionsHasHysteresisRuleset(o.get()));
}

/* Without configuration the empty AND ruleset holds: true at the first run, published, and the
   anchor given at creation is completed. */
TEST_F(ConditionTest, WithoutConfigurationTurnsTrue)
{
    auto owner = pb::adopt(trStreamCreateCstr("OWNER", -1));
    auto anchor = pb::adopt(trAnchorCreate(owner.get(), TR_ANCHOR_FLAG_OUTGOING | TR_LINK_FLAG_FORWARD));
    auto object = pb::adopt(csObjectTryCreateBySort(csConditionSort(), nullptr, anchor.get()));
    ASSERT_TRUE(object);
    csCondition *cond = csConditionFrom(object.get());
    EXPECT_TRUE(cstest::waitValue(cond, true));
    EXPECT_TRUE(cstest::waitUntil([&](pbSignalable *s) { csStatusUpdateAddSignalable(pb::adopt(csConditionStatus(cond)).get(), s); },
                                  [&] { return itemValue(cond); }));
    auto status = pb::adopt(csObjectStatus(object.get()));
    EXPECT_EQ(status.get(), pb::adopt(csConditionStatus(cond)).get());
}

TEST_F(ConditionTest, FollowsItsRulesetWithoutHold)
{
    auto cond = follow(0, 0);
    EXPECT_FALSE(csConditionValue(cond.get()));
    EXPECT_FALSE(itemValue(cond.get()));
    for (bool value : {true, false, true}) {
        on(value);
        EXPECT_TRUE(cstest::waitValue(cond.get(), value)) << value;
    }
}

/* A new value is kept at least its hold time, whatever the ruleset says meanwhile; then a fresh
   evaluation switches it back at once. */
TEST_F(ConditionTest, ValueIsHeldForItsHoldTime)
{
    constexpr PB_INT kHold = 100000;
    auto cond = follow(kHold, kHold);
    on(true);
    ASSERT_TRUE(cstest::waitValue(cond.get(), true));
    on(false);
    pb___TimestampDbgAdvance(kHold * 9 / 10);
    EXPECT_TRUE(stays(cond.get(), true));
    pb___TimestampDbgAdvance(kHold / 5);
    EXPECT_TRUE(cstest::waitValue(cond.get(), false));
    on(true);
    pb___TimestampDbgAdvance(kHold * 9 / 10);
    EXPECT_TRUE(stays(cond.get(), false));
    pb___TimestampDbgAdvance(kHold / 5);
    EXPECT_TRUE(cstest::waitValue(cond.get(), true));
}

/* A true value stays while the hysteresis ruleset holds, even when the ruleset no longer does. */
TEST_F(ConditionTest, HysteresisKeepsATrueValue)
{
    pbObj *keep = objects.add("keep");
    objects.setBool(keep, "on", true);
    auto hysteresis = cstest::rulesetOf(CS_CONDITION_RULESET_OPERATOR_AND, {cstest::itemIsTrue("keep", "on")});
    auto cond = follow(0, 0, hysteresis.get());
    on(true);
    ASSERT_TRUE(cstest::waitValue(cond.get(), true));
    on(false);
    EXPECT_TRUE(stays(cond.get(), true));
    objects.setBool(keep, "on", false);
    EXPECT_TRUE(cstest::waitValue(cond.get(), false));
    // While false, the ruleset decides again.
    objects.setBool(keep, "on", true);
    EXPECT_TRUE(stays(cond.get(), false));
}

/* New options end a running hold: the value stays until the new evaluation decides. A hold that
   would end beyond the clock's range lasts until then. */
TEST_F(ConditionTest, NewOptionsEndAHold)
{
    auto cond = follow(INT64_MAX, 0);
    on(true);
    ASSERT_TRUE(cstest::waitValue(cond.get(), true));
    on(false);
    pb___TimestampDbgAdvance(1000000);
    EXPECT_TRUE(stays(cond.get(), true));
    // Equal content in a new object counts as new options.
    auto same = pb::adopt(csConditionOptions(cond.get()));
    auto copy = pb::adopt(csConditionOptionsCreateFrom(same.get()));
    csConditionSetOptions(cond.get(), copy.get());
    EXPECT_TRUE(cstest::waitValue(cond.get(), false));
    EXPECT_EQ(pb::adopt(csConditionOptions(cond.get())).get(), copy.get());
}

/* The configured form of the largest hold time, through the sort backend as the system
   configuration applies it. The configuration follows another item than the first options: the
   value can only turn true once it is in use, so that the hold starts with it. (An evaluation
   under the first options that is still running when it arrives may turn the value true without a
   hold, which new options do not start.) */
TEST_F(ConditionTest, LargestConfiguredHoldTimeDoesNotAbort)
{
    auto cond = follow(0, 0);
    auto follows = cstest::rulesetOf(CS_CONDITION_RULESET_OPERATOR_AND, {cstest::itemIsTrue("src", "configured")});
    auto config = pb::adopt(csConditionOptionsStore(options(follows.get()).get(), PB_FALSE));
    pbStoreSetValueIntCstr(config.ptr(), "onHoldTime", -1, INT64_MAX);
    csObjectSetConfig(csConditionObj(cond.get()), config.get());
    objects.setBool(src, "configured", true);
    ASSERT_TRUE(cstest::waitValue(cond.get(), true));
    objects.setBool(src, "configured", false);
    EXPECT_TRUE(stays(cond.get(), true));
    pbStoreSetValueIntCstr(config.ptr(), "onHoldTime", -1, 0);
    csObjectSetConfig(csConditionObj(cond.get()), config.get());
    EXPECT_TRUE(cstest::waitValue(cond.get(), false));
}

TEST_F(ConditionTest, SortBackend)
{
    auto o = options(nullptr, 5, -1);
    auto config = pb::adopt(csConditionOptionsStore(o.get(), PB_FALSE));
    auto object = pb::adopt(csObjectTryCreateBySort(csConditionSort(), config.get(), nullptr));
    ASSERT_TRUE(object && pbObjSort(object.get()) == csConditionSort());
    auto back = pb::adopt(csObjectConfig(object.get(), PB_FALSE, PB_TRUE));
    EXPECT_TRUE(pbStoreEquals(back.get(), config.get()));
    auto full = pb::adopt(csObjectConfig(object.get(), PB_TRUE, PB_FALSE));
    EXPECT_TRUE(pbStoreHasValueCstr(full.get(), "offHoldTime", -1));
    auto normalized = pb::adopt(csSortNormalizeConfig(csConditionSort(), pb::adopt(pbStoreCreate()).get(), PB_FALSE, PB_FALSE));
    EXPECT_TRUE(pbStoreEquals(normalized.get(),
                              pb::adopt(csConditionOptionsStore(pb::adopt(csConditionOptionsCreate()).get(), PB_FALSE)).get()));
}

/* Conditions reading their own value and each other's, set in the table as the configuration does:
   the table completes their anchors and they read each other's status under their own monitors. */
TEST_F(ConditionTest, ConditionsNameEachOtherAndThemselves)
{
    // "self" holds while src is on or while it holds itself; "other" follows "self".
    auto selfRs = cstest::rulesetOf(CS_CONDITION_RULESET_OPERATOR_OR,
                                    {cstest::itemIsTrue("src", "on"), cstest::itemIsTrue("self", "csConditionValue")});
    auto otherRs = cstest::rulesetOf(CS_CONDITION_RULESET_OPERATOR_AND, {cstest::itemIsTrue("self", "csConditionValue")});
    auto self = pb::adopt(csConditionCreate(options(selfRs.get(), 0, 0).get(), nullptr));
    auto other = pb::adopt(csConditionCreate(options(otherRs.get(), 0, 0).get(), nullptr));
    objects.set("self", csConditionObj(self.get()));
    objects.set("other", csConditionObj(other.get()));
    on(true);
    EXPECT_TRUE(cstest::waitValue(other.get(), true));
    on(false);
    EXPECT_TRUE(stays(self.get(), true));  // it keeps itself true
    EXPECT_TRUE(csConditionValue(other.get()));
}

/* The fixture as a death suite: its death tests fork. */
using ConditionDeathTest = ConditionTest;

TEST_F(ConditionDeathTest, MisuseAborts)
{
    struct Case {
        const char *file, *expression;
        std::function<void()> call;
    } cases[] = {
        {"cs_condition", "opt", [] { csConditionCreate(nullptr, nullptr); }},
        {"cs_condition", "cond", [] { csConditionValue(nullptr); }},
        {"cs_condition_options", "msec >= 0",
         [] { auto o = pb::adopt(csConditionOptionsCreate()); csConditionOptionsSetOnHoldTime(o.ptr(), -1); }},
        {"cs_condition_options", "rs",
         [] { auto o = pb::adopt(csConditionOptionsCreate()); csConditionOptionsSetRuleset(o.ptr(), nullptr); }},
        {"cs_condition_observer", "obs", [] { csConditionObserverConditionValue(nullptr); }},
        {"cs_condition_observer", "cond",
         [] { auto o = pb::adopt(csConditionObserverCreate(nullptr)); csConditionObserverSetFixedCondition(o.get(), nullptr); }},
    };
    for (const Case &c : cases)
        EXPECT_DEATH(c.call(), pbtest::abortReport(std::string("source/cs/condition/") + c.file, c.expression))
            << c.expression;
    // A bad name is the object observer's check.
    EXPECT_DEATH(
        {
            auto o = pb::adopt(csConditionObserverCreate(nullptr));
            csConditionObserverSetObservedName(o.get(), str("a/b").get());
        },
        pbtest::abortReport("source/cs/object/cs_object_observer", "csObjectRecordNameOk( name )"));
}

/* An observer with a counter on its update signal, registered again at every look. */
class ConditionObserverTest : public ConditionTest {
protected:
    void SetUp() override { watch(); }
    void watch() { csConditionObserverUpdateAddSignalable(observer.get(), counter.signalable()); }
    /* Waits until the observer has fired `n` times since the last call (and no more for a while). */
    bool fires(int n)
    {
        bool reached = cstest::waitUntil([&](pbSignalable *s) { csConditionObserverUpdateAddSignalable(observer.get(), s); },
                                         [&] { return counter.count() - seen >= n; });
        if (reached) {
            auto signal = pb::adopt(pbSignalCreate());
            auto sigb = pb::adopt(pbSignalableCreateWithSignal(signal.get()));
            watch();
            csConditionObserverUpdateAddSignalable(observer.get(), sigb.get());
            pbSignalWaitTimed(signal.get(), 50);
        }
        int got = counter.count() - seen;
        seen = counter.count();
        watch();
        return reached && got == n;
    }
    bool fallback() { return csConditionObserverConditionValueWithFallback(observer.get(), PB_TRUE, PB_FALSE); }

    cstest::Counter counter;
    int seen = 0;
    pb::Ref<csConditionObserver> observer = pb::adopt(csConditionObserverCreate(nullptr));
};

TEST_F(ConditionObserverTest, FallbacksAndFollowingByName)
{
    EXPECT_FALSE(csConditionObserverHasCondition(observer.get()));
    EXPECT_FALSE(csConditionObserverConditionValue(observer.get()));
    EXPECT_TRUE(fallback());
    EXPECT_FALSE(csConditionObserverConfigured(observer.get()));

    csConditionObserverSetObservedName(observer.get(), str("cond").get());
    EXPECT_TRUE(csConditionObserverConfigured(observer.get()));
    EXPECT_FALSE(fallback());
    EXPECT_TRUE(fires(0));

    // A condition of that name arrives, and its value turns true.
    auto cond = follow(0, 0);
    EXPECT_TRUE(fires(1));
    EXPECT_EQ(pb::adopt(csConditionObserverCondition(observer.get())).get(), cond.get());
    EXPECT_FALSE(fallback());
    on(true);
    ASSERT_TRUE(cstest::waitValue(cond.get(), true));
    EXPECT_TRUE(fires(1));
    EXPECT_TRUE(csConditionObserverConditionValue(observer.get()));
    EXPECT_TRUE(fallback());

    // Setting the same record again wakes the observer without a change.
    objects.set("cond", csConditionObj(cond.get()));
    EXPECT_TRUE(fires(0));

    // Replaced by another condition with the same value: one firing.
    auto twin = pb::adopt(csConditionCreate(pb::adopt(csConditionOptionsCreate()).get(), nullptr));
    ASSERT_TRUE(cstest::waitValue(twin.get(), true));
    objects.set("cond", csConditionObj(twin.get()));
    EXPECT_TRUE(fires(1));
    EXPECT_EQ(pb::adopt(csConditionObserverCondition(observer.get())).get(), twin.get());
    EXPECT_TRUE(csConditionObserverConditionValue(observer.get()));

    // An object of another sort under the name counts as absent: the mirrored value falls.
    objects.set("cond", src);
    EXPECT_TRUE(fires(1));
    EXPECT_FALSE(csConditionObserverHasCondition(observer.get()));
    EXPECT_FALSE(csConditionObserverConditionValue(observer.get()));
    EXPECT_FALSE(fallback());
}

TEST_F(ConditionObserverTest, FixedConditionWinsAndConfigureClears)
{
    auto fixed = pb::adopt(csConditionCreate(pb::adopt(csConditionOptionsCreate()).get(), nullptr));
    ASSERT_TRUE(cstest::waitValue(fixed.get(), true));
    csConditionObserverConfigure(observer.get(), str("cond").get(), fixed.get());
    EXPECT_TRUE(fires(1));
    EXPECT_TRUE(csConditionObserverHasFixedCondition(observer.get()));
    EXPECT_EQ(pb::adopt(csConditionObserverFixedCondition(observer.get())).get(), fixed.get());
    EXPECT_TRUE(csConditionObserverConditionValue(observer.get()));
    EXPECT_TRUE(csConditionObserverHasObservedName(observer.get()));
    csConditionObserverDelFixedCondition(observer.get());
    EXPECT_TRUE(fires(1));
    EXPECT_FALSE(csConditionObserverHasCondition(observer.get()));
    csConditionObserverConfigure(observer.get(), nullptr, nullptr);
    EXPECT_FALSE(csConditionObserverConfigured(observer.get()));
    EXPECT_TRUE(fallback());
}

using trtest::matching;

/* The condition's stream shows its options in use and its halt, links to its status reporter
   (flags 9), and an observer links to the condition it takes (flags 12, "csCondition"). */
TEST_F(ConditionObserverTest, Traces)
{
    trtest::RecordingBackend rec(0);
    rec.take();
    auto cond = pb::adopt(csConditionCreate(pb::adopt(csConditionOptionsCreate()).get(), nullptr));
    ASSERT_TRUE(cstest::waitValue(cond.get(), true));
    csConditionObserverSetFixedCondition(observer.get(), cond.get());
    EXPECT_TRUE(fires(1));
    cond.reset();
    csConditionObserverDelFixedCondition(observer.get());
    EXPECT_TRUE(fires(1));
    auto lines = rec.take();
    auto starts = matching(lines, "streamStart");
    ASSERT_EQ(starts.size(), 2u) << ::testing::PrintToString(lines);
    auto index = [](const std::string &start) { return start.substr(12, start.rfind(' ') - 12); };
    const std::string condIdx = index(starts[0]), rep = index(starts[1]);
    EXPECT_NE(starts[0].find("CS_CONDITION"), std::string::npos);
    EXPECT_NE(starts[1].find("CS_STATUS_REPORTER"), std::string::npos);
    // Link kinds: forward to the reporter, bidirectional from the observer.
    EXPECT_EQ(matching(lines, "setLink " + condIdx + " - " + rep + " - 1").size(), 1u) << ::testing::PrintToString(lines);
    EXPECT_EQ(matching(lines, " csCondition " + condIdx + " - 4").size(), 1u) << ::testing::PrintToString(lines);
    EXPECT_EQ(matching(lines, "setProperty " + condIdx + " trConfiguration=").size(), 1u);
    EXPECT_EQ(matching(lines, "[cs___ConditionImpHalt()]").size(), 1u) << ::testing::PrintToString(lines);
}

}  // namespace

}  // namespace cs_condition_test

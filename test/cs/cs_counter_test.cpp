/* Counters, counter limits and counter tokens. */
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "cs/counter/cs_counter.h"
#include "cs/counter/cs_counter_limits.h"
#include "cs/counter/cs_counter_token.h"
#include "cs/status/cs_status_reporter.h"
#include "cs_test_support.h"
#include "pb/base/pb_store.h"
#include "support/pb_test_support.h"

namespace cs_counter_test {

using cstest::str;

namespace {

/* The reporter's item of that name as an integer, or -1 when it is not there. */
PB_INT item(csStatusReporter *rep, const char *name)
{
    auto i = pb::adopt(csStatusReporterItemCstr(rep, name, -1));
    // A counter at -1 would look like a missing item, so this helper suits only counters that are
    // not negative at that moment.
    return i ? csStatusItemIntValue(i.get()) : -1;
}

TEST(CounterTest, TokensModifyAndSignal)
{
    auto rep = pb::adopt(csStatusReporterCreate(nullptr));
    auto counter = pb::adopt(csCounterCreateCstr(rep.get(), "inUse", -1));
    EXPECT_EQ(csCounterValue(counter.get()), 0);
    EXPECT_EQ(item(rep.get(), "inUse"), 0);
    EXPECT_EQ(pbtest::textOf(csCounterName(counter.get())), "inUse");

    cstest::Counter fired;
    // A registration is good for one firing, so watch() is called again before each change that is
    // to be counted.
    auto watch = [&] { csCounterUpdateAddSignalable(counter.get(), fired.signalable()); };
    watch();
    csCounterModifyValue(counter.get(), 0);
    // Adding 0 is no change: nothing fires, and the registration stays in place for the first
    // token below.
    EXPECT_EQ(fired.count(), 0);
    {
        auto a = pb::adopt(csCounterTokenCreate(counter.get()));
        EXPECT_EQ(fired.count(), 1);
        watch();
        auto b = pb::adopt(csCounterTokenCreate(counter.get()));
        EXPECT_EQ(fired.count(), 2);
        EXPECT_EQ(csCounterValue(counter.get()), 2);
        EXPECT_EQ(item(rep.get(), "inUse"), 2);
        EXPECT_EQ(csCounterTokenDelta(b.get()), 1);
        EXPECT_EQ(pb::adopt(csCounterTokenCounter(b.get())).get(), counter.get());
        watch();
        // Freeing a token takes its delta back, 2 - 1 = 1 here, and that is a change that fires
        // like any other.
        a.reset();
        EXPECT_EQ(fired.count(), 3);
        watch();
    }
    EXPECT_EQ(fired.count(), 4);
    EXPECT_EQ(csCounterValue(counter.get()), 0);
    {
        auto big = pb::adopt(csCounterTokenCreateWithDelta(counter.get(), INT64_MAX));
        EXPECT_EQ(item(rep.get(), "inUse"), INT64_MAX);
        // The counter goes 0, INT64_MAX, 0. At the end of the block down is freed first, which
        // adds INT64_MAX again, and then big takes it off, so no step overflows.
        auto down = pb::adopt(csCounterTokenCreateWithDelta(counter.get(), -INT64_MAX));
        EXPECT_EQ(csCounterValue(counter.get()), 0);
    }
    // A wide name; freeing the last reference deletes the item.
    const PB_CHAR wide[] = {'o', 't', 'h', 'e', 'r'};
    auto other = pb::adopt(csCounterCreateWcstr(rep.get(), wide, 5));
    EXPECT_EQ(item(rep.get(), "other"), 0);
    other.reset();
    EXPECT_EQ(item(rep.get(), "other"), -1);
    csCounterUpdateDelSignalable(counter.get(), fired.signalable());
}

TEST(CounterTest, LimitsCheckAndStore)
{
    auto rep = pb::adopt(csStatusReporterCreate(nullptr));
    auto counter = pb::adopt(csCounterCreate(rep.get(), str("n").get()));
    auto limits = pb::adopt(csCounterLimitsCreate());
    // A second reference to the same object, so the setters below must copy before they write.
    // none keeps the empty limits and serves as the case without bounds.
    auto none = pb::retain(limits.get());
    csCounterLimitsSetMinValue(limits.ptr(), 1);
    csCounterLimitsSetMaxValue(limits.ptr(), 3);
    EXPECT_FALSE(csCounterLimitsHasMinValue(none.get()));  // copied on write
    const struct {
        PB_INT value;
        bool inRange;
    } cases[] = {{INT64_MIN, false}, {0, false}, {1, true}, {2, true}, {3, true}, {4, false}, {INT64_MAX, false}};
    for (const auto &c : cases) {
        // INT64_MIN cannot be a token's delta, because freeing the token needs the negated value.
        // The case is reached in two steps instead: a token of -INT64_MAX, then -1 on the counter.
        auto token = pb::adopt(csCounterTokenCreateWithDelta(counter.get(), c.value == INT64_MIN ? -INT64_MAX : c.value));
        if (c.value == INT64_MIN) csCounterModifyValue(counter.get(), -1);
        EXPECT_EQ((bool)csCounterLimitsCheck(limits.get(), counter.get()), c.inRange) << c.value;
        EXPECT_EQ((bool)csCounterLimitsCheckWithToken(limits.get(), token.get()), c.inRange) << c.value;
        EXPECT_TRUE(csCounterLimitsCheck(none.get(), counter.get())) << c.value;
        // Undone before the token is freed at the end of the pass. Otherwise the counter would be
        // left at -1 and the later values would be one too low.
        if (c.value == INT64_MIN) csCounterModifyValue(counter.get(), 1);
    }

    auto onlyMax = pb::adopt(csCounterLimitsCreateFrom(limits.get()));
    csCounterLimitsDelMinValue(onlyMax.ptr());
    auto stored = pb::adopt(csCounterLimitsStore(onlyMax.get()));
    // Only a limit that is set gets an entry, so the store holds maxValue alone.
    EXPECT_EQ(pbStoreLength(stored.get()), 1);
    PB_INT max = 0;
    EXPECT_TRUE(pbStoreValueIntCstr(stored.get(), &max, "maxValue", -1));
    EXPECT_EQ(max, 3);
    auto back = pb::adopt(csCounterLimitsRestore(stored.get()));
    EXPECT_FALSE(csCounterLimitsHasMinValue(back.get()));
    EXPECT_EQ(csCounterLimitsMaxValue(back.get()), 3);
    auto junk = pb::adopt(pbStoreCreate());
    pbStoreSetValueCstr(junk.ptr(), "minValue", -1, str("low").get());
    pbStoreSetValueIntCstr(junk.ptr(), "maxValue", -1, -7);
    back = pb::adopt(csCounterLimitsRestore(junk.get()));
    // A minValue that is no integer is ignored and leaves the limit unset, while maxValue beside
    // it is still read, negative or not.
    EXPECT_FALSE(csCounterLimitsHasMinValue(back.get()));
    EXPECT_EQ(csCounterLimitsMaxValue(back.get()), -7);
    csCounterLimitsDelMaxValue(back.ptr());
    EXPECT_EQ(pbStoreLength(pb::adopt(csCounterLimitsStore(back.get())).get()), 0);
}

TEST(CounterDeathTest, MisuseAborts)
{
    auto rep = pb::adopt(csStatusReporterCreate(nullptr));
    auto counter = pb::adopt(csCounterCreateCstr(rep.get(), "n", -1));
    struct Case {
        const char *file, *expression;
        std::function<void()> call;
    } cases[] = {
        {"cs_counter", "rep", [] { csCounterCreateCstr(nullptr, "n", -1); }},
        {"cs_counter", "pbNameCamelCaseOk( name, PB_TRUE )", [&] { csCounterCreateCstr(rep.get(), "N", -1); }},
        {"cs_counter", "PB_INT_ADD_OK( imp->extValue, delta )",
         [&] { csCounterModifyValue(counter.get(), INT64_MAX); csCounterModifyValue(counter.get(), 1); }},
        {"cs_counter_token", "pbIntMulOk( delta, -1 )", [&] { csCounterTokenCreateWithDelta(counter.get(), INT64_MIN); }},
        {"cs_counter_token", "counter", [] { csCounterTokenCreate(nullptr); }},
        {"cs_counter_limits", "store", [] { csCounterLimitsRestore(nullptr); }},
    };
    // The overflow case needs two calls: the first brings the counter from 0 to INT64_MAX, the
    // second fails the check. Both run in the death-test child, so the counter here stays 0.
    for (const Case &c : cases)
        EXPECT_DEATH(c.call(), pbtest::abortReport(std::string("source/cs/counter/") + c.file, c.expression))
            << c.expression;
}

}  // namespace

}  // namespace cs_counter_test

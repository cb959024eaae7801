/* Rates, rate limits and rate tokens: the edge cases driven by the clock hook, a model of the rings
   written from the rules (a token's amount counted once per tick in both rings) checked after
   seeded random steps, limits as values and in store form, and misuse. */
#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "cs/rate/cs_rate.h"
#include "cs/rate/cs_rate_private.h"
#include "cs/rate/cs_rate_limits.h"
#include "cs/rate/cs_rate_token.h"
#include "cs/status/cs_status_reporter.h"
#include "cs_rate_test_support.h"
#include "cs_test_support.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_string.h"
#include "support/pb_test_support.h"

namespace cs_rate_test {

using cstest::advanceRate;
using cstest::alignRate;
using cstest::str;

namespace {

/* The six limits in check order: min and max of second, minute and hour. */
struct Limits {
    // The index is shared with kLimitAccess and with RateModel::values(): span s (0 second, 1
    // minute, 2 hour) has its minimum at 2 * s and its maximum at 2 * s + 1. A value counts only
    // where present is true, so a limit of 0 differs from no limit.
    bool present[6] = {};
    PB_INT value[6] = {};
};

/* The rate as the rules describe it, with plain shifting arrays. */
struct RateModel {
    // The ext fields hold what the last tick published, base the sum of the tokens' amounts, and
    // secondCount the ticks since the minute ring last moved, 0 to 59.
    PB_INT extSecond = 0, extMinute = 0, extHour = 0, base = 0, secondCount = 0;
    // Slot 0 of each ring is the running second or minute; slot 59 is the oldest and drops out at
    // the next shift.
    std::array<PB_INT, 60> second{}, minute{};

    // With from 1 the running slot is left out, so that values() can put its own figure in that
    // place.
    static PB_INT sum(const std::array<PB_INT, 60> &ring, int from)
    {
        PB_INT total = 0;
        for (int i = from; i < 60; i++) total += ring[i];
        return total;
    }
    // Copying starts at the old end: going upwards from slot 0 would overwrite each slot before it
    // was read and spread one value over the ring.
    static void shift(std::array<PB_INT, 60> &ring, PB_INT fresh)
    {
        for (int i = 59; i > 0; i--) ring[i] = ring[i - 1];
        ring[0] = fresh;
    }
    // Publishes first and shifts afterwards, so the second that just ended is part of the
    // published amounts. Shifting first would publish the new second, which holds nothing but
    // base.
    void tick()
    {
        extSecond = second[0];
        extMinute = sum(second, 0);
        extHour = sum(minute, 0);
        shift(second, base);
        // Each tick puts base into the minute ring once: 59 ticks add it to the running slot and
        // the 60th opens a new slot with it. A steady base of 3 therefore fills a minute slot with
        // 60 * 3 = 180.
        if (++secondCount == 60) {
            secondCount = 0;
            shift(minute, base);
        } else {
            minute[0] += base;
        }
    }
    void contribute(PB_INT amount)
    {
        second[0] += amount;
        minute[0] += amount;
    }
    // The last tick already put the old base into the running second and minute, so the difference
    // goes in at once. Raising base from 3 to 5 turns a running second of 3 into 5; a token
    // lowered or released gives a negative delta.
    void modifyBase(PB_INT delta)
    {
        base += delta;
        contribute(delta);
    }
    // The order is published then current for second, minute and hour, as rateValues() fills it.
    // Only the current values include amount. The current hour takes the last sixty seconds in
    // place of the running minute slot, plus the 59 older minute slots.
    std::array<PB_INT, 6> values(PB_INT amount = 0) const
    {
        const PB_INT s = second[0] + amount, m = sum(second, 1) + s;
        return {extSecond, s, extMinute, m, extHour, sum(minute, 1) + m};
    }
    // A minimum is compared with the published amount alone, which the new amount cannot raise. A
    // maximum is compared with the larger of the published amount and the current one with the new
    // amount added. The first limit broken refuses, and nothing is contributed then.
    bool tryContribute(const Limits &limits, PB_INT amount)
    {
        const auto v = values(amount);
        for (int span = 0; span < 3; span++) {
            const PB_INT delayed = v[2 * span], current = v[2 * span + 1];
            if (limits.present[2 * span] && delayed < limits.value[2 * span]) return false;
            if (limits.present[2 * span + 1] && std::max(delayed, current) > limits.value[2 * span + 1]) return false;
        }
        contribute(amount);
        return true;
    }
};

using Setter = void (*)(csRateLimits **, PB_INT);
using Getter = PB_INT (*)(csRateLimits *);
using Has = PB_BOOL (*)(csRateLimits *);
using Deleter = void (*)(csRateLimits **);

// One row ties a limit's key in the store form to its four accessors, so that the tests can loop
// over all six limits.
struct LimitAccess {
    const char *key;
    Getter get;
    Has has;
    Setter set;
    Deleter del;
};

// Rows must stay in the index order of Limits, because limitsOf() sets row i from value[i].
const LimitAccess kLimitAccess[6] = {
    {"minSecond", csRateLimitsMinSecond, csRateLimitsHasMinSecond, csRateLimitsSetMinSecond, csRateLimitsDelMinSecond},
    {"maxSecond", csRateLimitsMaxSecond, csRateLimitsHasMaxSecond, csRateLimitsSetMaxSecond, csRateLimitsDelMaxSecond},
    {"minMinute", csRateLimitsMinMinute, csRateLimitsHasMinMinute, csRateLimitsSetMinMinute, csRateLimitsDelMinMinute},
    {"maxMinute", csRateLimitsMaxMinute, csRateLimitsHasMaxMinute, csRateLimitsSetMaxMinute, csRateLimitsDelMaxMinute},
    {"minHour", csRateLimitsMinHour, csRateLimitsHasMinHour, csRateLimitsSetMinHour, csRateLimitsDelMinHour},
    {"maxHour", csRateLimitsMaxHour, csRateLimitsHasMaxHour, csRateLimitsSetMaxHour, csRateLimitsDelMaxHour},
};

// Callers pass the result's get() straight into a call: the temporary reference lives until the
// end of that full expression, which covers the call.
pb::Ref<csRateLimits> limitsOf(const Limits &limits)
{
    auto out = pb::adopt(csRateLimitsCreate());
    for (int i = 0; i < 6; i++)
        if (limits.present[i]) kLimitAccess[i].set(out.ptr(), limits.value[i]);
    return out;
}

// The array has the same order as RateModel::values(), so the two compare with a plain ==.
std::array<PB_INT, 6> rateValues(csRate *rate)
{
    std::array<PB_INT, 6> v;
    cs___RateValues(rate, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
    return v;
}

class RateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Created just after a tick of the real clock would still leave most of a second.
        rate = pb::adopt(csRateCreateCstr(reporter.get(), "test", -1));
        // A fatal failure in SetUp keeps the test body from running, so no test starts on a rate
        // that still has ticks due.
        ASSERT_TRUE(cstest::rateSettled(rate.get()));
    }
    // A missing item gives -1, which tells it from an item that is there with the value 0.
    PB_INT item(const char *name)
    {
        auto it = pb::adopt(csStatusReporterItemCstr(reporter.get(), name, -1));
        return it ? csStatusItemIntValue(it.get()) : -1;
    }
    std::array<PB_INT, 3> items() { return {item("testSecond"), item("testMinute"), item("testHour")}; }
    std::array<PB_INT, 3> published()
    {
        return {csRateSecond(rate.get()), csRateMinute(rate.get()), csRateHour(rate.get())};
    }
    /* The rate's values, published amounts and items as one tick left them: the next tick read
       before and after is the same, and a tick changes all of them under the rate's monitor. */
    struct Snapshot {
        PB_INT next;
        std::array<PB_INT, 6> values;
        std::array<PB_INT, 3> published, items;
    };
    // The values come from several separate calls, and a tick between two of them would mix two
    // states. The next tick is read first and again at the end; if it moved, everything is read
    // anew.
    Snapshot snapshot()
    {
        for (;;) {
            Snapshot s;
            s.next = cs___RateDbgNextTick(rate.get());
            s.values = rateValues(rate.get());
            s.published = published();
            s.items = items();
            if (cs___RateDbgNextTick(rate.get()) == s.next) return s;
        }
    }
    // Compares silently, because the random test tries several candidates and a mismatch with one
    // of them is no failure yet. The accessors and the status items must both show the model's
    // published amounts.
    static bool agrees(const RateModel &model, const Snapshot &s)
    {
        const std::array<PB_INT, 3> ext{model.extSecond, model.extMinute, model.extHour};
        return s.values == model.values() && s.published == ext && s.items == ext;
    }
    // The checks are non-fatal, so one failing step shows the rings, the published amounts and the
    // items together.
    static void expectAgrees(const RateModel &model, const Snapshot &s, const std::string &step)
    {
        EXPECT_EQ(s.values, model.values()) << step;
        const std::array<PB_INT, 3> ext{model.extSecond, model.extMinute, model.extHour};
        EXPECT_EQ(s.published, ext) << step;
        EXPECT_EQ(s.items, ext) << step;
    }

    // Declared before rate: members are destroyed in reverse order, so the fixture lets go of its
    // rate before its reporter.
    pb::Ref<csStatusReporter> reporter = pb::adopt(csStatusReporterCreate(nullptr));
    pb::Ref<csRate> rate;
};

TEST_F(RateTest, CreateLeavesThreeItemsAtZeroAndFreeingRemovesThem)
{
    EXPECT_EQ(items(), (std::array<PB_INT, 3>{0, 0, 0}));
    EXPECT_EQ(pbtest::textOf(csRateBaseName(rate.get())), "test");
    const PB_CHAR wide[] = {'w', 'i', 'd', 'e', 0};
    auto other = pb::adopt(csRateCreateWcstr(reporter.get(), wide, -1));
    EXPECT_EQ(item("wideHour"), 0);
    auto token = pb::adopt(csRateTokenCreate(other.get()));
    other.reset();
    // The token holds the rate.
    EXPECT_EQ(item("wideHour"), 0);
    token.reset();
    // The last reference went from this thread, but the implementation goes with the process's
    // final run, which removes the hour item last.
    EXPECT_TRUE(pbtest::waitFor([&] { return !pb::adopt(csStatusReporterItemCstr(reporter.get(), "wideHour", -1)); },
                                "the hour item removed"));
    // With the hour item gone the other two must be gone as well, so they are checked without
    // another wait.
    for (const char *name : {"wideSecond", "wideMinute", "wideHour"}) EXPECT_EQ(item(name), -1) << name;
    EXPECT_EQ(item("testSecond"), 0);
}

TEST_F(RateTest, ContributionShowsAfterTheTickAndLeavesTheMinuteAfterSixtySeconds)
{
    // At least 500 ms of the second are left after this, so the contribution and the reads that
    // follow normally fall within one second.
    alignRate(rate.get());
    const PB_INT before = csRateSecond(rate.get());
    csRateContribute(rate.get(), 5);
    EXPECT_EQ(csRateSecond(rate.get()), before);
    EXPECT_EQ(rateValues(rate.get())[1], 5);
    const PB_INT next = cs___RateDbgNextTick(rate.get());
    // Moves exactly to the next tick, so one tick publishes the 5 in all three spans.
    ASSERT_TRUE(advanceRate(rate.get(), next - pb___Timestamp()));
    EXPECT_EQ(published(), (std::array<PB_INT, 3>{5, 5, 5}));
    // Published at tick 0, in the minute through tick 59.
    ASSERT_TRUE(advanceRate(rate.get(), 59000));
    EXPECT_EQ(csRateMinute(rate.get()), 5);
    ASSERT_TRUE(advanceRate(rate.get(), 1000));
    EXPECT_EQ(csRateMinute(rate.get()), 0);
    EXPECT_EQ(csRateHour(rate.get()), 5);
}

TEST_F(RateTest, TokenCountsSixtyTimesPerMinuteInEveryWindow)
{
    alignRate(rate.get());
    auto token = pb::adopt(csRateTokenCreate(rate.get()));
    csRateTokenSetDeltaPerSecond(token.get(), 3);
    EXPECT_EQ(csRateTokenDeltaPerSecond(token.get()), 3);
    auto back = pb::adopt(csRateTokenRate(token.get()));
    EXPECT_EQ(back.get(), rate.get());
    const PB_INT next = cs___RateDbgNextTick(rate.get());
    // Ticks fall due at next, next + 1000 and so on to next + 59000, sixty in all. Setting the
    // token put 3 into the running second and each tick opens a second with 3 more, so the
    // sixtieth publishes 60 * 3 = 180.
    ASSERT_TRUE(advanceRate(rate.get(), next - pb___Timestamp() + 59000));
    EXPECT_EQ(csRateMinute(rate.get()), 180);
    // The hour grows by 180 a minute, up to the full hour.
    for (PB_INT minutes = 2; minutes <= 4; minutes++) {
        ASSERT_TRUE(advanceRate(rate.get(), 60000));
        EXPECT_EQ(csRateHour(rate.get()), 180 * minutes) << minutes;
    }
    // One jump makes 7200 ticks due, enough to replace every slot of the minute ring whatever its
    // position.
    ASSERT_TRUE(advanceRate(rate.get(), 2 * 3600000));
    // The published hour is the running minute and 59 full ones; the current hour is the last
    // 60 seconds and those 59 minutes.
    EXPECT_EQ(csRateSecond(rate.get()), 3);
    EXPECT_EQ(csRateMinute(rate.get()), 180);
    // The bounds follow from where the running minute stands: it has counted the token between
    // once and sixty times, which gives 10620 + 3 up to 10620 + 180.
    EXPECT_GE(csRateHour(rate.get()), 59 * 180 + 3);
    EXPECT_LE(csRateHour(rate.get()), 60 * 180);
    // The current hour does not depend on that position: sixty seconds of 3 are 180, and 59 full
    // minutes of 180 are 10620, together 10800.
    EXPECT_EQ(rateValues(rate.get())[5], 10800);
    // A maximum per hour holds at its value: one more is refused.
    Limits hourly;
    hourly.present[5] = true;
    hourly.value[5] = 10800;
    alignRate(rate.get());
    EXPECT_FALSE(csRateTryContributeWithLimits(rate.get(), limitsOf(hourly).get(), 1));
    hourly.value[5] = 10801;
    EXPECT_TRUE(csRateLimitsCheckWithToken(limitsOf(hourly).get(), token.get()));
    // Releasing the last reference to the token takes its 3 out of the rate's base. The two hours
    // that follow then push every older amount out of both rings.
    token.reset();
    ASSERT_TRUE(advanceRate(rate.get(), 2 * 3600000));
    EXPECT_EQ(published(), (std::array<PB_INT, 3>{0, 0, 0}));
}

TEST_F(RateTest, LimitsOnTheSecond)
{
    alignRate(rate.get());
    csRateContribute(rate.get(), 10);
    const PB_INT next = cs___RateDbgNextTick(rate.get());
    ASSERT_TRUE(advanceRate(rate.get(), next - pb___Timestamp()));
    ASSERT_EQ(csRateSecond(rate.get()), 10);
    // From here the published second is 10 and the running one 8. Against a maximum of 10, adding
    // 3 makes 11 and is refused, adding 2 makes exactly 10 and passes, and then even 1 more makes
    // 11.
    csRateContribute(rate.get(), 8);
    Limits max;
    max.present[1] = true;
    max.value[1] = 10;
    EXPECT_FALSE(csRateTryContributeWithLimits(rate.get(), limitsOf(max).get(), 3));
    EXPECT_TRUE(csRateTryContributeWithLimits(rate.get(), limitsOf(max).get(), 2));
    EXPECT_FALSE(csRateTryContributeWithLimits(rate.get(), limitsOf(max).get(), 1));
    EXPECT_TRUE(csRateLimitsCheck(limitsOf(max).get(), rate.get()));
    // A minimum looks at the published amount only: 0 refuses every contribution.
    ASSERT_TRUE(advanceRate(rate.get(), 2000));
    ASSERT_EQ(csRateSecond(rate.get()), 0);
    Limits min;
    min.present[0] = true;
    min.value[0] = 1;
    for (PB_INT amount : {0, 1, 100}) EXPECT_FALSE(csRateTryContributeWithLimits(rate.get(), limitsOf(min).get(), amount));
    // The refused amounts, 100 among them, left no trace in the running second.
    EXPECT_EQ(rateValues(rate.get())[1], 0);
}

TEST_F(RateTest, LateRunMakesOneTickPerSecond)
{
    alignRate(rate.get());
    auto token = pb::adopt(csRateTokenCreate(rate.get()));
    csRateTokenSetDeltaPerSecond(token.get(), 4);
    csRateContribute(rate.get(), 100);
    const PB_INT next = cs___RateDbgNextTick(rate.get());
    // The clock lands 5500 ms past the next tick, so six ticks are due, at next to next + 5000,
    // and the following one is at next + 6000.
    ASSERT_TRUE(advanceRate(rate.get(), next - pb___Timestamp() + 5500));
    EXPECT_EQ(cs___RateDbgNextTick(rate.get()), next + 6000);
    // The first tick publishes 100 + 4 and the five after it 4 each. The last second is therefore
    // 4, and the minute and hour are 100 + 6 * 4 = 124.
    EXPECT_EQ(published(), (std::array<PB_INT, 3>{4, 124, 124}));
}

TEST_F(RateTest, AgreesWithTheModelAfterRandomSteps)
{
    // 400 steps; raise the count to search longer.
    std::mt19937_64 random(20261213);
    RateModel model;
    PB_INT modelNext = cs___RateDbgNextTick(rate.get());
    // It changes no amount but sets secondCount to 1, so that the model's minute ring turns at the
    // same tick as the rate's.
    model.tick();  // the tick Create ran
    std::vector<pb::Ref<csRateToken>> tokens;
    // A few seconds, a minute and two hours. The last clears both rings and is kept rare: it can
    // be drawn in one of eight jump steps, and then with one chance in three, so in 1 of 24.
    const PB_INT jumps[] = {5500, 60000, 7200000};
    for (int step = 0; step < 400; step++) {
        alignRate(rate.get());
        const std::string name = "step " + std::to_string(step);
        Snapshot s = snapshot();
        ASSERT_EQ((s.next - modelNext) % 1000, 0) << name;
        // Catches up with ticks made since the last step, by alignRate() or by the real clock. No
        // change lies between them, so their order is not in question.
        for (; modelNext < s.next; modelNext += 1000) model.tick();
        // The step's change as the model makes it, with what the rate's call answered.
        std::function<bool(RateModel *)> change;
        bool answered = true;
        switch (random() % 6) {
        case 0: {
            const PB_INT amount = random() % 50;
            csRateContribute(rate.get(), amount);
            change = [amount](RateModel *m) { return m->contribute(amount), true; };
            break;
        }
        case 1: {
            Limits limits;
            for (int i = 0; i < 6; i++) {
                limits.present[i] = random() % 3 == 0;
                // The ranges grow with the span, below 100, 2000 and 50000, because a minute and
                // an hour gather more than a second does.
                if (limits.present[i]) limits.value[i] = random() % (i < 2 ? 100 : i < 4 ? 2000 : 50000);
            }
            const PB_INT amount = random() % 60;
            answered = csRateTryContributeWithLimits(rate.get(), limitsOf(limits).get(), amount);
            change = [limits, amount](RateModel *m) { return m->tryContribute(limits, amount); };
            break;
        }
        case 2: {
            if (tokens.empty() || random() % 3 == 0) tokens.push_back(pb::adopt(csRateTokenCreate(rate.get())));
            csRateToken *token = tokens[random() % tokens.size()].get();
            // The token takes an absolute value while the model takes a difference, so the old
            // value is read before it is replaced: going from 7 to 12 gives 5.
            const PB_INT value = random() % 20, delta = value - csRateTokenDeltaPerSecond(token);
            csRateTokenSetDeltaPerSecond(token, value);
            change = [delta](RateModel *m) { return m->modifyBase(delta), true; };
            break;
        }
        case 3:
            if (!tokens.empty()) {
                const size_t at = random() % tokens.size();
                // Read before the erase, which gives up the test's reference to the token and with
                // it the amount.
                const PB_INT delta = -csRateTokenDeltaPerSecond(tokens[at].get());
                tokens.erase(tokens.begin() + at);
                change = [delta](RateModel *m) { return m->modifyBase(delta), true; };
            }
            break;
        case 4:
            ASSERT_TRUE(advanceRate(rate.get(), random() % 3000));
            break;
        case 5:
            ASSERT_TRUE(advanceRate(rate.get(), jumps[random() % (random() % 8 == 0 ? 3 : 2)]));
            break;
        }
        // A change step makes no tick of its own, but a step slower than the margin (a loaded
        // machine) lets the real clock tick before or after the change: try each place.
        const RateModel before = model;
        const PB_INT from = modelNext;
        s = snapshot();
        ASSERT_EQ((s.next - from) % 1000, 0) << name;
        const PB_INT ticks = (s.next - from) / 1000;
        // Builds the model's state with the change placed after ticksBefore of the ticks. With one
        // tick in the step there are two candidates: change then tick, and tick then change. Each
        // starts from the copy taken before the step, so a failed attempt leaves nothing behind.
        const auto candidate = [&](PB_INT ticksBefore, bool *expected) {
            RateModel m = before;
            for (PB_INT i = 0; i < ticksBefore; i++) m.tick();
            *expected = change ? change(&m) : true;
            for (PB_INT i = ticksBefore; i < ticks; i++) m.tick();
            return m;
        };
        bool found = false;
        for (PB_INT ticksBefore = 0; ticksBefore <= (change ? ticks : 0) && !found; ticksBefore++) {
            bool expected;
            RateModel m = candidate(ticksBefore, &expected);
            // The answer has to match as well as the state, since a limit may accept before a tick
            // and refuse after it.
            if (expected == answered && agrees(m, s)) {
                model = m;
                found = true;
            }
        }
        if (!found) {
            // The change before every tick, as an unloaded machine makes it, shows the difference.
            bool expected;
            const RateModel m = candidate(0, &expected);
            EXPECT_EQ(answered, expected) << name;
            expectAgrees(m, s, name);
        }
        modelNext = s.next;
        // Once model and rate differ every later step would fail too, so only the first difference
        // is reported.
        if (HasFailure()) break;
    }
}

TEST(RateLimitsTest, AccessorsAndCopyOnWrite)
{
    auto limits = pb::adopt(csRateLimitsCreate());
    for (int i = 0; i < 6; i++) {
        const LimitAccess &a = kLimitAccess[i];
        // A second reference to the same object: the setter must replace limits with a changed
        // copy and leave this one as it was.
        auto shared = limits;
        a.set(limits.ptr(), 10 + i);
        EXPECT_NE(limits.get(), shared.get()) << a.key;
        EXPECT_FALSE(a.has(shared.get())) << a.key;
        EXPECT_TRUE(a.has(limits.get())) << a.key;
        EXPECT_EQ(a.get(limits.get()), 10 + i) << a.key;
        // The limits are set in table order, so those after i must still be absent; a setter that
        // wrote the wrong field would show here.
        for (int j = i + 1; j < 6; j++)
            EXPECT_FALSE(kLimitAccess[j].has(limits.get())) << a.key << " " << kLimitAccess[j].key;
    }
    auto copy = pb::adopt(csRateLimitsCreateFrom(limits.get()));
    for (int i = 0; i < 6; i++) {
        kLimitAccess[i].del(copy.ptr());
        EXPECT_FALSE(kLimitAccess[i].has(copy.get()));
        // An absent limit reads as 0, so only the has function tells it from a limit of 0.
        EXPECT_EQ(kLimitAccess[i].get(copy.get()), 0);
        EXPECT_EQ(kLimitAccess[i].get(limits.get()), 10 + i);
    }
}

TEST(RateLimitsTest, StoreAndRestore)
{
    auto limits = pb::adopt(csRateLimitsCreate());
    // A maximum of 0 is a real limit and has to be stored, which the length of 2 below confirms.
    csRateLimitsSetMaxSecond(limits.ptr(), 0);
    csRateLimitsSetMinHour(limits.ptr(), 123456789012);
    auto store = pb::adopt(csRateLimitsStore(limits.get()));
    EXPECT_EQ(pbStoreLength(store.get()), 2);
    PB_INT value = -1;
    EXPECT_TRUE(pbStoreValueIntCstr(store.get(), &value, "minHour", -1));
    EXPECT_EQ(value, 123456789012);
    auto back = pb::adopt(csRateLimitsRestore(store.get()));
    for (const LimitAccess &a : kLimitAccess) {
        EXPECT_EQ(a.has(back.get()), a.has(limits.get())) << a.key;
        EXPECT_EQ(a.get(back.get()), a.get(limits.get())) << a.key;
    }
    // A negative number, a text that is no number and a sub-store set nothing.
    auto odd = pb::adopt(pbStoreCreate());
    pbStoreSetValueIntCstr(odd.ptr(), "maxMinute", -1, -5);
    pbStoreSetValueCstr(odd.ptr(), "minHour", -1, str("many").get());
    pbStoreSetStoreCstr(odd.ptr(), "maxHour", -1, pb::adopt(pbStoreCreate()).get());
    // A number given as text is accepted, unlike the three entries before it.
    pbStoreSetValueCstr(odd.ptr(), "minMinute", -1, str("7").get());
    auto restored = pb::adopt(csRateLimitsRestore(odd.get()));
    EXPECT_FALSE(csRateLimitsHasMaxMinute(restored.get()));
    EXPECT_FALSE(csRateLimitsHasMinHour(restored.get()));
    EXPECT_FALSE(csRateLimitsHasMaxHour(restored.get()));
    EXPECT_TRUE(csRateLimitsHasMinMinute(restored.get()));
    EXPECT_EQ(csRateLimitsMinMinute(restored.get()), 7);
}

TEST(RateDeathTest, MisuseAborts)
{
    // Rates arm timers: a child forked while the timer thread holds its lock would wait for ever
    // (twice in full runs on a loaded machine), so each case runs in a fresh program.
    pbtest::deathTestsInAFreshProgram();
    auto reporter = pb::adopt(csStatusReporterCreate(nullptr));
    auto limits = pb::adopt(csRateLimitsCreate());
    const std::string rateFile = "source/cs/rate/cs_rate", imp = "source/cs/rate/cs_rate_imp",
                      limitsFile = "source/cs/rate/cs_rate_limits", tokenFile = "source/cs/rate/cs_rate_token";
    struct Case {
        std::string file, expression;
        std::function<void()> call;
    } cases[] = {
        {rateFile, "reporter", [] { csRateCreateCstr(nullptr, "x", -1); }},
        {imp, "pbNameCamelCaseOk( baseName, PB_TRUE )", [&] { csRateCreateCstr(reporter.get(), "Upper", -1); }},
        {rateFile, "rate", [] { csRateSecond(nullptr); }},
        {imp, "amount >= 0",
         [&] { csRateContribute(pb::adopt(csRateCreateCstr(reporter.get(), "x", -1)).get(), -1); }},
        {imp, "limits",
         [&] { csRateTryContributeWithLimits(pb::adopt(csRateCreateCstr(reporter.get(), "x", -1)).get(), nullptr, 1); }},
        {imp, "PB_INT_ADD_OK( a, b )",
         [&] {
             // The first contribution fits exactly; adding 1 to a running amount of PB_INT_MAX
             // overflows and must abort instead of wrapping.
             auto rate = pb::adopt(csRateCreateCstr(reporter.get(), "x", -1));
             csRateContribute(rate.get(), PB_INT_MAX);
             csRateContribute(rate.get(), 1);
         }},
        {limitsFile, "value >= 0", [&] { csRateLimitsSetMaxHour(limits.ptr(), -1); }},
        {limitsFile, "store", [] { csRateLimitsRestore(nullptr); }},
        {limitsFile, "token", [&] { csRateLimitsCheckWithToken(limits.get(), nullptr); }},
        {tokenFile, "rate", [] { csRateTokenCreate(nullptr); }},
        {tokenFile, "amount >= 0",
         [&] {
             auto rate = pb::adopt(csRateCreateCstr(reporter.get(), "x", -1));
             csRateTokenSetDeltaPerSecond(pb::adopt(csRateTokenCreate(rate.get())).get(), -2);
         }},
    };
    // EXPECT_DEATH runs the call in a child process and matches its error output, so the objects
    // captured here stay unchanged for the next case.
    for (const Case &c : cases) EXPECT_DEATH(c.call(), pbtest::abortReport(c.file, c.expression)) << c.expression;
}

}  // namespace

}  // namespace cs_rate_test

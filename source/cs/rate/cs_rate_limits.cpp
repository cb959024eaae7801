/* Rate limits: one table of six limits in check order; every accessor is a short function over
   the limit's index. */
#include "cs/rate/cs_rate_limits.h"
#include "cs/rate/cs_rate_limits_private.h"

#include "pb/base/pb_store.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "cs/rate/cs_rate.h"
#include "cs/rate/cs_rate_private.h"
#include "cs/rate/cs_rate_token.h"

namespace {

// Keeps six optional limits and tests a rate's amounts against them. The order of this enum
// carries meaning: each span has its minimum at an even index and its maximum right after it,
// which cs___RateLimitsCheck computes from the span number, and kLimitKeys follows the same order.
// Setters and deleters go through editable first, so other holders of a shared object don't see
// the change. Checks against a rate or a token fetch the amounts and end in cs___RateLimitsCheck.
enum Limit { MIN_SECOND, MAX_SECOND, MIN_MINUTE, MAX_MINUTE, MIN_HOUR, MAX_HOUR, LIMIT_COUNT };

// Restore looks up the same strings that Store writes, so renaming a key makes stores written
// under the former one lose that limit.
constexpr const char *kLimitKeys[LIMIT_COUNT] = {"minSecond", "maxSecond", "minMinute",
                                                 "maxMinute", "minHour",   "maxHour"};

}  // namespace

struct csRateLimits {
    pbObj obj;
    struct {
        // Kept apart from the value because 0 is a valid limit: a maximum of 0 that is present
        // lets only 0 through.
        int32_t present;
        PB_INT value;
    } limits[LIMIT_COUNT];
};

// No free function is given, since the limits are plain numbers and hold no references.
PB_TYPE_DEFINE(cs, CS_RATE_LIMITS, csRateLimits, csRateLimits, nullptr, nullptr, nullptr);

namespace {

PB_INT limitValue(csRateLimits *limits, Limit which)
{
    PB_ASSERT(limits);
    // An absent limit reads as 0 without a look at present, because limitDel clears the value too.
    // Only the matching Has function tells it from a limit set to 0.
    return limits->limits[which].value;
}

PB_BOOL limitPresent(csRateLimits *limits, Limit which)
{
    PB_ASSERT(limits);
    return limits->limits[which].present;
}

csRateLimits *editable(csRateLimits **limits)
{
    PB_ASSERT(limits);
    PB_ASSERT(*limits);
    // This may put a copy in the caller's pointer, so changes are written only through the pointer
    // returned here.
    return pb::makePrivate(limits, csRateLimitsCreateFrom);
}

void limitSet(csRateLimits **limits, Limit which, PB_INT value)
{
    PB_ASSERT(value >= 0);
    csRateLimits *own = editable(limits);
    own->limits[which].present = 1;
    own->limits[which].value = value;
}

void limitDel(csRateLimits **limits, Limit which)
{
    csRateLimits *own = editable(limits);
    own->limits[which].present = 0;
    own->limits[which].value = 0;
}

}  // namespace

extern "C" {

// Nothing is filled in here: the limits being absent relies on a new object starting out zeroed.
csRateLimits *csRateLimitsCreate(void) { return csRateLimitsCreateObj(); }

csRateLimits *csRateLimitsCreateFrom(csRateLimits *source)
{
    PB_ASSERT(source);
    csRateLimits *limits = csRateLimitsCreateObj();
    for (int i = 0; i < LIMIT_COUNT; i++) limits->limits[i] = source->limits[i];
    return limits;
}

PB_INT csRateLimitsMinSecond(csRateLimits *limits) { return limitValue(limits, MIN_SECOND); }
PB_BOOL csRateLimitsHasMinSecond(csRateLimits *limits) { return limitPresent(limits, MIN_SECOND); }
void csRateLimitsSetMinSecond(csRateLimits **limits, PB_INT value) { limitSet(limits, MIN_SECOND, value); }
void csRateLimitsDelMinSecond(csRateLimits **limits) { limitDel(limits, MIN_SECOND); }

PB_INT csRateLimitsMaxSecond(csRateLimits *limits) { return limitValue(limits, MAX_SECOND); }
PB_BOOL csRateLimitsHasMaxSecond(csRateLimits *limits) { return limitPresent(limits, MAX_SECOND); }
void csRateLimitsSetMaxSecond(csRateLimits **limits, PB_INT value) { limitSet(limits, MAX_SECOND, value); }
void csRateLimitsDelMaxSecond(csRateLimits **limits) { limitDel(limits, MAX_SECOND); }

PB_INT csRateLimitsMinMinute(csRateLimits *limits) { return limitValue(limits, MIN_MINUTE); }
PB_BOOL csRateLimitsHasMinMinute(csRateLimits *limits) { return limitPresent(limits, MIN_MINUTE); }
void csRateLimitsSetMinMinute(csRateLimits **limits, PB_INT value) { limitSet(limits, MIN_MINUTE, value); }
void csRateLimitsDelMinMinute(csRateLimits **limits) { limitDel(limits, MIN_MINUTE); }

PB_INT csRateLimitsMaxMinute(csRateLimits *limits) { return limitValue(limits, MAX_MINUTE); }
PB_BOOL csRateLimitsHasMaxMinute(csRateLimits *limits) { return limitPresent(limits, MAX_MINUTE); }
void csRateLimitsSetMaxMinute(csRateLimits **limits, PB_INT value) { limitSet(limits, MAX_MINUTE, value); }
void csRateLimitsDelMaxMinute(csRateLimits **limits) { limitDel(limits, MAX_MINUTE); }

PB_INT csRateLimitsMinHour(csRateLimits *limits) { return limitValue(limits, MIN_HOUR); }
PB_BOOL csRateLimitsHasMinHour(csRateLimits *limits) { return limitPresent(limits, MIN_HOUR); }
void csRateLimitsSetMinHour(csRateLimits **limits, PB_INT value) { limitSet(limits, MIN_HOUR, value); }
void csRateLimitsDelMinHour(csRateLimits **limits) { limitDel(limits, MIN_HOUR); }

PB_INT csRateLimitsMaxHour(csRateLimits *limits) { return limitValue(limits, MAX_HOUR); }
PB_BOOL csRateLimitsHasMaxHour(csRateLimits *limits) { return limitPresent(limits, MAX_HOUR); }
void csRateLimitsSetMaxHour(csRateLimits **limits, PB_INT value) { limitSet(limits, MAX_HOUR, value); }
void csRateLimitsDelMaxHour(csRateLimits **limits) { limitDel(limits, MAX_HOUR); }

pbStore *csRateLimitsStore(csRateLimits *limits)
{
    PB_ASSERT(limits);
    pbStore *store = pbStoreCreate();
    // Absent limits are left out rather than written as 0, which would come back as a real limit.
    for (int i = 0; i < LIMIT_COUNT; i++)
        if (limits->limits[i].present) pbStoreSetValueIntCstr(&store, kLimitKeys[i], -1, limits->limits[i].value);
    return store;
}

csRateLimits *csRateLimitsRestore(pbStore *store)
{
    PB_ASSERT(store);
    csRateLimits *limits = csRateLimitsCreate();
    for (int i = 0; i < LIMIT_COUNT; i++) {
        PB_INT value;
        // The value is looked at only after a successful read, and the sign test keeps the same
        // rule as limitSet. The object is new and has no other holder, so it is written directly
        // without editable.
        if (pbStoreValueIntCstr(store, &value, kLimitKeys[i], -1) && value >= 0) {
            limits->limits[i].present = 1;
            limits->limits[i].value = value;
        }
    }
    return limits;
}

PB_BOOL cs___RateLimitsCheck(csRateLimits *limits, PB_INT secondDelayed, PB_INT secondCurrent,
                             PB_INT minuteDelayed, PB_INT minuteCurrent, PB_INT hourDelayed, PB_INT hourCurrent)
{
    PB_ASSERT(limits);
    const PB_INT delayed[3] = {secondDelayed, minuteDelayed, hourDelayed};
    const PB_INT current[3] = {secondCurrent, minuteCurrent, hourCurrent};
    for (int span = 0; span < 3; span++) {
        PB_ASSERT(delayed[span] >= 0 && current[span] >= 0);
        // Span 1, the minute, gives indexes 2 and 3, which are MIN_MINUTE and MAX_MINUTE.
        const auto &min = limits->limits[2 * span];
        const auto &max = limits->limits[2 * span + 1];
        // The current amount plays no part here, because its second is still filling and could
        // look too low.
        if (min.present && delayed[span] < min.value) return PB_FALSE;
        // With a maximum of 100, a delayed 90 with a current 101 fails, while 100 and 100 pass. A
        // delayed amount above the maximum fails however small the current one is.
        if (max.present && (delayed[span] > max.value || current[span] > max.value)) return PB_FALSE;
    }
    return PB_TRUE;
}

PB_BOOL csRateLimitsCheck(csRateLimits *limits, csRate *rate)
{
    PB_ASSERT(limits);
    PB_INT v[6];
    // The six amounts come from one locked read, but the monitor is free again before they are
    // compared, so the answer can be out of date at once. To check and add in one step, use
    // csRateTryContributeWithLimits.
    cs___RateValues(rate, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
    return cs___RateLimitsCheck(limits, v[0], v[1], v[2], v[3], v[4], v[5]);
}

PB_BOOL csRateLimitsCheckWithToken(csRateLimits *limits, csRateToken *token)
{
    PB_ASSERT(token);
    // csRateTokenRate returns a retained reference, which the holder drops when this function
    // returns.
    auto rate = pb::adopt(csRateTokenRate(token));
    return csRateLimitsCheck(limits, rate.get());
}

}  // extern "C"

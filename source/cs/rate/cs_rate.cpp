/* The public rate: forwards to its implementation and halts it when the last reference goes. */
#include "cs/rate/cs_rate.h"

#include "pb/base/pb_string.h"
#include "pb/sys/pb_abort.h"
#include "cs/cs_private.h"
#include "cs/rate/cs_rate_private.h"
#include "cs/rate/cs_rate_limits.h"

// Holds one reference to a cs___RateImp, which keeps the counts, the monitor and the timer; this
// object has no counters or lock of its own. Calls on an existing rate pass through rateImp, which
// aborts on a null rate, and end in one implementation call. Creation from a C or wide string
// first builds a pbString and then joins the common path through csRateCreate.
struct csRate {
    pbObj obj;
    cs___RateImp *imp;
};

namespace {

void rateFree(pbObj *obj)
{
    csRate *rate = csRateFrom(obj);
    if (!rate->imp) return;
    // Releasing drops only this object's reference, so the ticks are stopped explicitly, and
    // first, while the pointer is sure to be valid.
    cs___RateImpHalt(rate->imp);
    cs___RateImpRelease(rate->imp);
}

cs___RateImp *rateImp(csRate *rate)
{
    PB_ASSERT(rate);
    return rate->imp;
}

}  // namespace

PB_TYPE_DEFINE(cs, CS_RATE, csRate, csRate, rateFree, nullptr, nullptr);

extern "C" {

csRate *csRateCreate(csStatusReporter *reporter, pbString *baseName)
{
    PB_ASSERT(reporter);
    csRate *rate = csRateCreateObj();
    rate->imp = cs___RateImpCreate(reporter, baseName);
    return rate;
}

csRate *csRateCreateCstr(csStatusReporter *reporter, const char *baseName, PB_INT baseNameLength)
{
    // The temporary that owns the name lives until the end of the full expression, so the borrowed
    // pointer stays valid throughout csRateCreate; the implementation retains the string for
    // itself.
    return csRateCreate(reporter, cs::nameFromCstr(baseName, baseNameLength).get());
}

csRate *csRateCreateWcstr(csStatusReporter *reporter, const PB_CHAR *baseName, PB_INT baseNameLength)
{
    return csRateCreate(reporter, cs::nameFromWcstr(baseName, baseNameLength).get());
}

pbString *csRateBaseName(csRate *rate) { return cs___RateImpBaseName(rateImp(rate)); }

PB_INT csRateSecond(csRate *rate)
{
    PB_INT second;
    // Each getter takes the monitor on its own, so separate calls may fall on both sides of a
    // tick; cs___RateValues reads all six amounts under one lock.
    cs___RateImpPublished(rateImp(rate), &second, nullptr, nullptr);
    return second;
}

PB_INT csRateMinute(csRate *rate)
{
    PB_INT minute;
    cs___RateImpPublished(rateImp(rate), nullptr, &minute, nullptr);
    return minute;
}

PB_INT csRateHour(csRate *rate)
{
    PB_INT hour;
    cs___RateImpPublished(rateImp(rate), nullptr, nullptr, &hour);
    return hour;
}

void csRateContribute(csRate *rate, PB_INT amount) { cs___RateImpContribute(rateImp(rate), amount); }

PB_BOOL csRateTryContributeWithLimits(csRate *rate, csRateLimits *limits, PB_INT amount)
{
    return cs___RateImpTryContributeWithLimits(rateImp(rate), limits, amount);
}

void cs___RateModifyBaseValue(csRate *rate, PB_INT delta) { cs___RateImpModifyBaseValue(rateImp(rate), delta); }

void cs___RateValues(csRate *rate, PB_INT *secondDelayed, PB_INT *secondCurrent, PB_INT *minuteDelayed,
                     PB_INT *minuteCurrent, PB_INT *hourDelayed, PB_INT *hourCurrent)
{
    PB_INT values[6];
    cs___RateImpValues(rateImp(rate), values);
    // This order has to match the one in which valuesWith fills the array.
    PB_INT *outs[6] = {secondDelayed, secondCurrent, minuteDelayed, minuteCurrent, hourDelayed, hourCurrent};
    for (int i = 0; i < 6; i++)
        if (outs[i]) *outs[i] = values[i];
}

PB_INT cs___RateDbgNextTick(csRate *rate) { return cs___RateImpNextTick(rateImp(rate)); }

}  // extern "C"

/* Counter limits. */
#include "cs/counter/cs_counter_limits.h"

#include "pb/base/pb_store.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "cs/counter/cs_counter.h"
#include "cs/counter/cs_counter_token.h"

// Holds two optional bounds and tests a counter's value against them. Each bound is a flag with a
// number, so a bound of 0 differs from no bound, and the number is kept at 0 while the flag is
// false. Setters and deleters go through editable, which gives the caller an object of its own to
// change; the store form carries only the bounds that are set, and restoring reads them back.
struct csCounterLimits {
    pbObj obj;
    PB_BOOL hasMinValue;
    PB_INT minValue;
    PB_BOOL hasMaxValue;
    PB_INT maxValue;
};

namespace {

// Takes the address of the caller's pointer because a shared object is copied with
// csCounterLimitsCreateFrom and the pointer then moved to the copy; other holders keep the old
// bounds.
csCounterLimits *editable(csCounterLimits **limits)
{
    PB_ASSERT(limits);
    PB_ASSERT(*limits);
    return pb::makePrivate(limits, csCounterLimitsCreateFrom);
}

}  // namespace

PB_TYPE_DEFINE(cs, CS_COUNTER_LIMITS, csCounterLimits, csCounterLimits, nullptr, nullptr, nullptr);

extern "C" {

// Starts with no bound set, so every counter passes; this relies on a new object starting zeroed.
csCounterLimits *csCounterLimitsCreate(void) { return csCounterLimitsCreateObj(); }

csCounterLimits *csCounterLimitsCreateFrom(csCounterLimits *source)
{
    PB_ASSERT(source);
    csCounterLimits *limits = csCounterLimitsCreateObj();
    limits->hasMinValue = source->hasMinValue;
    limits->minValue = source->minValue;
    limits->hasMaxValue = source->hasMaxValue;
    limits->maxValue = source->maxValue;
    return limits;
}

pbStore *csCounterLimitsStore(csCounterLimits *limits)
{
    PB_ASSERT(limits);
    pbStore *store = pbStoreCreate();
    if (limits->hasMinValue) pbStoreSetValueIntCstr(&store, "minValue", -1, limits->minValue);
    if (limits->hasMaxValue) pbStoreSetValueIntCstr(&store, "maxValue", -1, limits->maxValue);
    return store;
}

csCounterLimits *csCounterLimitsRestore(pbStore *store)
{
    PB_ASSERT(store);
    csCounterLimits *limits = csCounterLimitsCreate();
    limits->hasMinValue = pbStoreValueIntCstr(store, &limits->minValue, "minValue", -1);
    limits->hasMaxValue = pbStoreValueIntCstr(store, &limits->maxValue, "maxValue", -1);
    // Puts the number back to 0 whatever the failed read left there, so the getter of an unset
    // bound returns 0.
    if (!limits->hasMinValue) limits->minValue = 0;
    if (!limits->hasMaxValue) limits->maxValue = 0;
    return limits;
}

PB_INT csCounterLimitsMinValue(csCounterLimits *limits)
{
    PB_ASSERT(limits);
    // Returns 0 both for an unset bound and for a bound of 0; csCounterLimitsHasMinValue tells
    // them apart.
    return limits->minValue;
}

PB_BOOL csCounterLimitsHasMinValue(csCounterLimits *limits)
{
    PB_ASSERT(limits);
    return limits->hasMinValue;
}

void csCounterLimitsSetMinValue(csCounterLimits **limits, PB_INT value)
{
    csCounterLimits *l = editable(limits);
    l->hasMinValue = PB_TRUE;
    l->minValue = value;
}

void csCounterLimitsDelMinValue(csCounterLimits **limits)
{
    csCounterLimits *l = editable(limits);
    l->hasMinValue = PB_FALSE;
    l->minValue = 0;
}

PB_INT csCounterLimitsMaxValue(csCounterLimits *limits)
{
    PB_ASSERT(limits);
    return limits->maxValue;
}

PB_BOOL csCounterLimitsHasMaxValue(csCounterLimits *limits)
{
    PB_ASSERT(limits);
    return limits->hasMaxValue;
}

void csCounterLimitsSetMaxValue(csCounterLimits **limits, PB_INT value)
{
    csCounterLimits *l = editable(limits);
    l->hasMaxValue = PB_TRUE;
    l->maxValue = value;
}

void csCounterLimitsDelMaxValue(csCounterLimits **limits)
{
    csCounterLimits *l = editable(limits);
    l->hasMaxValue = PB_FALSE;
    l->maxValue = 0;
}

PB_BOOL csCounterLimitsCheck(csCounterLimits *limits, csCounter *counter)
{
    PB_ASSERT(limits);
    PB_ASSERT(counter);
    // One reading for both bounds: a value changing between two readings could pass both.
    PB_INT value = csCounterValue(counter);
    // With bounds 2 and 5, the values 2 and 5 pass while 1 and 6 fail. A minimum above the maximum
    // is accepted by the setters and lets no value pass.
    if (limits->hasMinValue && value < limits->minValue) return PB_FALSE;
    if (limits->hasMaxValue && value > limits->maxValue) return PB_FALSE;
    return PB_TRUE;
}

PB_BOOL csCounterLimitsCheckWithToken(csCounterLimits *limits, csCounterToken *token)
{
    PB_ASSERT(limits);
    PB_ASSERT(token);
    auto counter = pb::adopt(csCounterTokenCounter(token));
    // The counter already includes the token's own delta: with a maximum of 10 and a counter at
    // 10, a new token of delta 1 makes it 11 and the check fails until a token is freed.
    return csCounterLimitsCheck(limits, counter.get());
}

}  // extern "C"

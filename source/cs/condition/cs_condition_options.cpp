/* Options of conditions: two rulesets, and two hold times with default markers driven by one table
   (pb_options_table.h). */
#include "cs/condition/cs_condition_options.h"

#include "pb/base/pb_options_table.h"
#include "pb/base/pb_store.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

namespace {

// Holds the settings of a condition as a shared value that is copied before it is changed. Every
// setter passes through one helper that gives the caller a private object and may redirect the
// caller's pointer to it. The hold times are handled by index: the same number picks the row in
// the settings table and the slot in the object, so creating, copying, storing and restoring work
// on the whole array. Restoring starts from a complete default object and overwrites what the
// store contains.
enum : size_t { kOnHoldTime, kOffHoldTime, kCount };

// Rows must stand in the order of the enum: kOffHoldTime is 1 and so picks both the second row and
// holdTimes[1]. A new hold time needs an enum entry before kCount and a row at the same position.
constexpr pb::options::Setting kHoldTimes[kCount] = {
    pb::options::integer("onHoldTime", CS_CONDITION_OPTIONS_HOLD_TIME_DEFAULT, 0),
    pb::options::integer("offHoldTime", CS_CONDITION_OPTIONS_HOLD_TIME_DEFAULT, 0),
};

}  // namespace

struct csConditionOptions {
    pbObj obj;
    // Owned; set at creation, and its setter refuses null, since copying and storing use it
    // without a test.
    csConditionRuleset *ruleset;
    // Owned, or null for none; the condition then uses the main ruleset in both directions.
    csConditionRuleset *hysteresisRuleset;
    // Each slot carries a value and a default flag. An explicit 100 is therefore not the same as
    // the default 100: it is stored even without full.
    pb::options::Slot holdTimes[kCount];
};

namespace {

void conditionOptionsFree(pbObj *obj)
{
    csConditionOptions *options = csConditionOptionsFrom(obj);
    if (options->ruleset) csConditionRulesetRelease(options->ruleset);
    if (options->hysteresisRuleset) csConditionRulesetRelease(options->hysteresisRuleset);
}

// After this the caller's pointer may name a different object, so a plain copy of the pointer
// taken earlier does not see the edit.
csConditionOptions *editable(csConditionOptions **options)
{
    PB_ASSERT(options);
    PB_ASSERT(*options);
    return pb::makePrivate(options, csConditionOptionsCreateFrom);
}

// The index is not checked and must be below kCount. The reference points into the options, so the
// getters copy the member out at once.
const pb::options::Slot &holdTime(csConditionOptions *options, size_t idx)
{
    PB_ASSERT(options);
    return options->holdTimes[idx];
}

// Does no range check; the public setters test the value before they come here, and so before a
// copy is made.
void setHoldTime(csConditionOptions **options, size_t idx, PB_INT msec)
{
    pb::options::setValue(editable(options)->holdTimes[idx], msec);
}

// Brings back the table's value as well as the flag: after an explicit 250 the time is 100 again.
void setHoldTimeDefault(csConditionOptions **options, size_t idx)
{
    pb::options::setDefault(editable(options)->holdTimes[idx], kHoldTimes[idx]);
}

// A missing key leaves the slot as it was: the empty ruleset from creation for the main one, null
// for the hysteresis one.
void restoreRuleset(pbStore *store, const char *key, csConditionRuleset **slot)
{
    auto sub = pb::adopt(pbStoreStoreCstr(store, key, -1));
    if (sub) pb::replace(slot, csConditionRulesetRestore(sub.get()));
}

}  // namespace

PB_TYPE_DEFINE(cs, CS_CONDITION_OPTIONS, csConditionOptions, csConditionOptions, conditionOptionsFree, nullptr,
               nullptr);

extern "C" {

csConditionOptions *csConditionOptionsCreate(void)
{
    csConditionOptions *options = csConditionOptionsCreateObj();
    options->ruleset = csConditionRulesetCreate();
    pb::options::reset(options->holdTimes, kHoldTimes);
    return options;
}

// Rulesets are shared by reference, not duplicated. The setters here swap the pointer and leave
// the ruleset behind it alone, so a change to the copy does not show in the source.
csConditionOptions *csConditionOptionsCreateFrom(csConditionOptions *source)
{
    PB_ASSERT(source);
    csConditionOptions *options = csConditionOptionsCreateObj();
    options->ruleset = csConditionRulesetRetain(source->ruleset);
    if (source->hysteresisRuleset) options->hysteresisRuleset = csConditionRulesetRetain(source->hysteresisRuleset);
    pb::options::copy(options->holdTimes, source->holdTimes);
    return options;
}

// The main ruleset is written whatever full says. The hysteresis key appears only when one is set,
// and its absence is what restores as none.
pbStore *csConditionOptionsStore(csConditionOptions *options, PB_BOOL full)
{
    PB_ASSERT(options);
    pbStore *store = pbStoreCreate();
    auto ruleset = pb::adopt(csConditionRulesetStore(options->ruleset));
    pbStoreSetStoreCstr(&store, "ruleset", -1, ruleset.get());
    if (options->hysteresisRuleset) {
        auto hysteresis = pb::adopt(csConditionRulesetStore(options->hysteresisRuleset));
        pbStoreSetStoreCstr(&store, "hysteresisRuleset", -1, hysteresis.get());
    }
    pb::options::store(&store, options->holdTimes, kHoldTimes, full);
    return store;
}

csConditionOptions *csConditionOptionsRestore(pbStore *store)
{
    PB_ASSERT(store);
    csConditionOptions *options = csConditionOptionsCreate();
    restoreRuleset(store, "ruleset", &options->ruleset);
    restoreRuleset(store, "hysteresisRuleset", &options->hysteresisRuleset);
    pb::options::restore(store, options->holdTimes, kHoldTimes);
    return options;
}

// Returns a reference of its own, which the caller releases.
csConditionRuleset *csConditionOptionsRuleset(csConditionOptions *options)
{
    PB_ASSERT(options);
    return csConditionRulesetRetain(options->ruleset);
}

// The new reference is taken before the old one is dropped, so passing the ruleset already set is
// fine.
void csConditionOptionsSetRuleset(csConditionOptions **options, csConditionRuleset *rs)
{
    PB_ASSERT(rs);
    pb::replace(&editable(options)->ruleset, csConditionRulesetRetain(rs));
}

// The condition asks for this one while its value is true, and falls back to the main ruleset on
// null.
csConditionRuleset *csConditionOptionsHysteresisRuleset(csConditionOptions *options)
{
    PB_ASSERT(options);
    return options->hysteresisRuleset ? csConditionRulesetRetain(options->hysteresisRuleset) : nullptr;
}

PB_BOOL csConditionOptionsHasHysteresisRuleset(csConditionOptions *options)
{
    PB_ASSERT(options);
    return options->hysteresisRuleset != nullptr;
}

// Null is refused; csConditionOptionsDelHysteresisRuleset removes the ruleset.
void csConditionOptionsSetHysteresisRuleset(csConditionOptions **options, csConditionRuleset *rs)
{
    PB_ASSERT(rs);
    pb::replace(&editable(options)->hysteresisRuleset, csConditionRulesetRetain(rs));
}

void csConditionOptionsDelHysteresisRuleset(csConditionOptions **options)
{
    pb::replace(&editable(options)->hysteresisRuleset, nullptr);
}

// The time a condition keeps true after turning true: with 100, a ruleset that fails 20 ms later
// is not looked at until the 100 ms are over.
PB_INT csConditionOptionsOnHoldTime(csConditionOptions *options) { return holdTime(options, kOnHoldTime).value; }
// A negative time aborts; 0 is accepted.
void csConditionOptionsSetOnHoldTime(csConditionOptions **options, PB_INT msec)
{
    PB_ASSERT(msec >= 0);
    setHoldTime(options, kOnHoldTime, msec);
}
PB_BOOL csConditionOptionsOnHoldTimeDefault(csConditionOptions *options)
{
    return PB_BOOL_FROM(holdTime(options, kOnHoldTime).isDefault);
}
void csConditionOptionsSetOnHoldTimeDefault(csConditionOptions **options) { setHoldTimeDefault(options, kOnHoldTime); }

// The counterpart for a value that has just turned false.
PB_INT csConditionOptionsOffHoldTime(csConditionOptions *options) { return holdTime(options, kOffHoldTime).value; }
void csConditionOptionsSetOffHoldTime(csConditionOptions **options, PB_INT msec)
{
    PB_ASSERT(msec >= 0);
    setHoldTime(options, kOffHoldTime, msec);
}
PB_BOOL csConditionOptionsOffHoldTimeDefault(csConditionOptions *options)
{
    return PB_BOOL_FROM(holdTime(options, kOffHoldTime).isDefault);
}
void csConditionOptionsSetOffHoldTimeDefault(csConditionOptions **options) { setHoldTimeDefault(options, kOffHoldTime); }

}  // extern "C"

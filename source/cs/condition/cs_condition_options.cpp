/* Options of conditions. */
#include "cs/condition/cs_condition_options.h"

#include "pb/base/pb_store.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

struct csConditionOptions {
    pbObj obj;
    csConditionRuleset *ruleset;
    csConditionRuleset *hysteresisRuleset;
    PB_INT onHoldTime;
    PB_BOOL onHoldTimeDefault;
    PB_INT offHoldTime;
    PB_BOOL offHoldTimeDefault;
};

namespace {

void conditionOptionsFree(pbObj *obj)
{
    csConditionOptions *options = csConditionOptionsFrom(obj);
    if (options->ruleset) csConditionRulesetRelease(options->ruleset);
    if (options->hysteresisRuleset) csConditionRulesetRelease(options->hysteresisRuleset);
}

csConditionOptions *editable(csConditionOptions **options)
{
    PB_ASSERT(options);
    PB_ASSERT(*options);
    return pb::makePrivate(options, csConditionOptionsCreateFrom);
}

void storeHoldTime(pbStore **store, const char *key, PB_INT msec, PB_BOOL isDefault, PB_BOOL full)
{
    if (!isDefault || full) pbStoreSetValueIntCstr(store, key, -1, msec);
}

/* A hold time member when it is an integer >= 0; else the default stays. */
void restoreHoldTime(pbStore *store, const char *key, PB_INT *msec, PB_BOOL *isDefault)
{
    PB_INT value = 0;
    if (!pbStoreValueIntCstr(store, &value, key, -1) || value < 0) return;
    *msec = value;
    *isDefault = PB_FALSE;
}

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
    options->onHoldTime = CS_CONDITION_OPTIONS_HOLD_TIME_DEFAULT;
    options->onHoldTimeDefault = PB_TRUE;
    options->offHoldTime = CS_CONDITION_OPTIONS_HOLD_TIME_DEFAULT;
    options->offHoldTimeDefault = PB_TRUE;
    return options;
}

csConditionOptions *csConditionOptionsCreateFrom(csConditionOptions *source)
{
    PB_ASSERT(source);
    csConditionOptions *options = csConditionOptionsCreateObj();
    options->ruleset = csConditionRulesetRetain(source->ruleset);
    if (source->hysteresisRuleset) options->hysteresisRuleset = csConditionRulesetRetain(source->hysteresisRuleset);
    options->onHoldTime = source->onHoldTime;
    options->onHoldTimeDefault = source->onHoldTimeDefault;
    options->offHoldTime = source->offHoldTime;
    options->offHoldTimeDefault = source->offHoldTimeDefault;
    return options;
}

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
    storeHoldTime(&store, "onHoldTime", options->onHoldTime, options->onHoldTimeDefault, full);
    storeHoldTime(&store, "offHoldTime", options->offHoldTime, options->offHoldTimeDefault, full);
    return store;
}

csConditionOptions *csConditionOptionsRestore(pbStore *store)
{
    PB_ASSERT(store);
    csConditionOptions *options = csConditionOptionsCreate();
    restoreRuleset(store, "ruleset", &options->ruleset);
    restoreRuleset(store, "hysteresisRuleset", &options->hysteresisRuleset);
    restoreHoldTime(store, "onHoldTime", &options->onHoldTime, &options->onHoldTimeDefault);
    restoreHoldTime(store, "offHoldTime", &options->offHoldTime, &options->offHoldTimeDefault);
    return options;
}

csConditionRuleset *csConditionOptionsRuleset(csConditionOptions *options)
{
    PB_ASSERT(options);
    return csConditionRulesetRetain(options->ruleset);
}

void csConditionOptionsSetRuleset(csConditionOptions **options, csConditionRuleset *rs)
{
    PB_ASSERT(rs);
    pb::replace(&editable(options)->ruleset, csConditionRulesetRetain(rs));
}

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

void csConditionOptionsSetHysteresisRuleset(csConditionOptions **options, csConditionRuleset *rs)
{
    PB_ASSERT(rs);
    pb::replace(&editable(options)->hysteresisRuleset, csConditionRulesetRetain(rs));
}

void csConditionOptionsDelHysteresisRuleset(csConditionOptions **options)
{
    pb::replace(&editable(options)->hysteresisRuleset, nullptr);
}

PB_INT csConditionOptionsOnHoldTime(csConditionOptions *options)
{
    PB_ASSERT(options);
    return options->onHoldTime;
}

void csConditionOptionsSetOnHoldTime(csConditionOptions **options, PB_INT msec)
{
    PB_ASSERT(msec >= 0);
    csConditionOptions *o = editable(options);
    o->onHoldTime = msec;
    o->onHoldTimeDefault = PB_FALSE;
}

PB_BOOL csConditionOptionsOnHoldTimeDefault(csConditionOptions *options)
{
    PB_ASSERT(options);
    return options->onHoldTimeDefault;
}

void csConditionOptionsSetOnHoldTimeDefault(csConditionOptions **options)
{
    csConditionOptions *o = editable(options);
    o->onHoldTime = CS_CONDITION_OPTIONS_HOLD_TIME_DEFAULT;
    o->onHoldTimeDefault = PB_TRUE;
}

PB_INT csConditionOptionsOffHoldTime(csConditionOptions *options)
{
    PB_ASSERT(options);
    return options->offHoldTime;
}

void csConditionOptionsSetOffHoldTime(csConditionOptions **options, PB_INT msec)
{
    PB_ASSERT(msec >= 0);
    csConditionOptions *o = editable(options);
    o->offHoldTime = msec;
    o->offHoldTimeDefault = PB_FALSE;
}

PB_BOOL csConditionOptionsOffHoldTimeDefault(csConditionOptions *options)
{
    PB_ASSERT(options);
    return options->offHoldTimeDefault;
}

void csConditionOptionsSetOffHoldTimeDefault(csConditionOptions **options)
{
    csConditionOptions *o = editable(options);
    o->offHoldTime = CS_CONDITION_OPTIONS_HOLD_TIME_DEFAULT;
    o->offHoldTimeDefault = PB_TRUE;
}

}  // extern "C"

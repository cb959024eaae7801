/* Options of conditions: the ruleset, an optional hysteresis ruleset that decides when a true value
   turns false, and the hold times of each direction with their default flags. A copy-on-write
   value. */
#pragma once

#include "cs/condition/cs_condition_ruleset.h"

PB_EXTERN_C_BEGIN

/* No typedef: the condition's function csConditionOptions() has the same name. */
struct csConditionOptions;

#define CS_CONDITION_OPTIONS_HOLD_TIME_DEFAULT ((PB_INT)100)

/* An empty AND ruleset, no hysteresis ruleset, both hold times 100 ms marked as default. */
struct csConditionOptions *csConditionOptionsCreate(void);
struct csConditionOptions *csConditionOptionsCreateFrom(struct csConditionOptions *source);
/* A hold time is written when it is not the default or full is set. */
pbStore *csConditionOptionsStore(struct csConditionOptions *options, PB_BOOL full);
/* Never fails on content: each member falls back to its default. */
struct csConditionOptions *csConditionOptionsRestore(pbStore *store);

csConditionRuleset *csConditionOptionsRuleset(struct csConditionOptions *options);
void csConditionOptionsSetRuleset(struct csConditionOptions **options, csConditionRuleset *rs);
csConditionRuleset *csConditionOptionsHysteresisRuleset(struct csConditionOptions *options);
PB_BOOL csConditionOptionsHasHysteresisRuleset(struct csConditionOptions *options);
void csConditionOptionsSetHysteresisRuleset(struct csConditionOptions **options, csConditionRuleset *rs);
void csConditionOptionsDelHysteresisRuleset(struct csConditionOptions **options);

/* Milliseconds, at least 0; the explicit setters clear the default flag. */
PB_INT csConditionOptionsOnHoldTime(struct csConditionOptions *options);
void csConditionOptionsSetOnHoldTime(struct csConditionOptions **options, PB_INT msec);
PB_BOOL csConditionOptionsOnHoldTimeDefault(struct csConditionOptions *options);
void csConditionOptionsSetOnHoldTimeDefault(struct csConditionOptions **options);
PB_INT csConditionOptionsOffHoldTime(struct csConditionOptions *options);
void csConditionOptionsSetOffHoldTime(struct csConditionOptions **options, PB_INT msec);
PB_BOOL csConditionOptionsOffHoldTimeDefault(struct csConditionOptions *options);
void csConditionOptionsSetOffHoldTimeDefault(struct csConditionOptions **options);

PB_EXTERN_C_END

PB_TYPE_DECLARE(cs, CS_CONDITION_OPTIONS, csConditionOptions, csConditionOptions);

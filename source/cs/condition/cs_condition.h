/* Conditions: configured objects (sort CS_CONDITION) with one boolean value that follows a ruleset
   over status items. A changed value is held for the hold time of its direction before the
   condition looks again. The value is published as the status item "csConditionValue"; the
   update signal is one-shot, replaced at every change. After this header the options type is
   written "struct csConditionOptions". */
#pragma once

#include "cs/condition/cs_condition_options.h"

PB_EXTERN_C_BEGIN

typedef struct pbSignalable pbSignalable;
typedef struct trAnchor trAnchor;
typedef struct csStatus csStatus;
typedef struct csCondition csCondition;

/* Aborts on null options; an anchor given is completed with the condition's trace stream. */
csCondition *csConditionCreate(struct csConditionOptions *opt, trAnchor *optionalAnchor);
struct csConditionOptions *csConditionOptions(csCondition *cond);
/* Takes effect in the condition's process: a running hold time ends and the value is evaluated
   anew. */
void csConditionSetOptions(csCondition *cond, struct csConditionOptions *opt);
PB_BOOL csConditionValue(csCondition *cond);
void csConditionUpdateAddSignalable(csCondition *cond, pbSignalable *sigb);
void csConditionUpdateDelSignalable(csCondition *cond, pbSignalable *sigb);
/* Both take no lock: the status and the trace stream are fixed at creation, and the object table
   calls the second with its own monitor held. */
csStatus *csConditionStatus(csCondition *cond);
void csConditionTraceCompleteAnchor(csCondition *cond, trAnchor *anchor);

PB_EXTERN_C_END

PB_TYPE_DECLARE(cs, CS_CONDITION, csCondition, csCondition);

/* The implementation a condition handle owns: its process, evaluator, hold timer and status. */
#pragma once

#include "cs/condition/cs_condition.h"

PB_EXTERN_C_BEGIN

typedef struct cs___ConditionImp cs___ConditionImp;

cs___ConditionImp *cs___ConditionImpCreate(struct csConditionOptions *opt, trAnchor *optionalAnchor);
/* Returns once a run in progress has ended; inside a condition's run, done when that run has
   ended. Aborts when already halted. */
void cs___ConditionImpHalt(cs___ConditionImp *imp);
struct csConditionOptions *cs___ConditionImpOptions(cs___ConditionImp *imp);
void cs___ConditionImpSetOptions(cs___ConditionImp *imp, struct csConditionOptions *opt);
PB_BOOL cs___ConditionImpValue(cs___ConditionImp *imp);
void cs___ConditionImpUpdateAddSignalable(cs___ConditionImp *imp, pbSignalable *sigb);
void cs___ConditionImpUpdateDelSignalable(cs___ConditionImp *imp, pbSignalable *sigb);
csStatus *cs___ConditionImpStatus(cs___ConditionImp *imp);
void cs___ConditionImpTraceCompleteAnchor(cs___ConditionImp *imp, trAnchor *anchor);

PB_EXTERN_C_END

PB_TYPE_DECLARE(cs, CS___CONDITION_IMP, cs___ConditionImp, cs___ConditionImp);

/* Condition observers: follow the condition chosen by name or given directly, mirror its value and
   fire a one-shot update signal whenever the condition or its value changes. For when no condition
   is there, the value with fallbacks tells an observer told nothing from one whose condition is
   missing. */
#pragma once

#include "cs/condition/cs_condition.h"

PB_EXTERN_C_BEGIN

typedef struct pbString pbString;
typedef struct csConditionObserver csConditionObserver;

/* Evaluated once before it returns; an anchor given is completed with the observer's stream. */
csConditionObserver *csConditionObserverCreate(trAnchor *optionalAnchor);
void csConditionObserverTraceCompleteAnchor(csConditionObserver *obs, trAnchor *anchor);
void csConditionObserverUpdateAddSignalable(csConditionObserver *obs, pbSignalable *sigb);
void csConditionObserverUpdateDelSignalable(csConditionObserver *obs, pbSignalable *sigb);

/* The name must pass csObjectRecordNameOk: callers with outside input check first. */
pbString *csConditionObserverObservedName(csConditionObserver *obs);
PB_BOOL csConditionObserverHasObservedName(csConditionObserver *obs);
void csConditionObserverSetObservedName(csConditionObserver *obs, pbString *name);
void csConditionObserverDelObservedName(csConditionObserver *obs);
csCondition *csConditionObserverFixedCondition(csConditionObserver *obs);
PB_BOOL csConditionObserverHasFixedCondition(csConditionObserver *obs);
void csConditionObserverSetFixedCondition(csConditionObserver *obs, csCondition *cond);
void csConditionObserverDelFixedCondition(csConditionObserver *obs);
/* Sets both at once; null clears that part. */
void csConditionObserverConfigure(csConditionObserver *obs, pbString *optionalName, csCondition *optionalCondition);
PB_BOOL csConditionObserverConfigured(csConditionObserver *obs);

csCondition *csConditionObserverCondition(csConditionObserver *obs);
PB_BOOL csConditionObserverHasCondition(csConditionObserver *obs);
/* False without a condition. */
PB_BOOL csConditionObserverConditionValue(csConditionObserver *obs);
/* Without a condition: notConfigured when nothing is configured, missing when the configured
   condition does not exist. */
PB_BOOL csConditionObserverConditionValueWithFallback(csConditionObserver *obs, PB_BOOL notConfigured,
                                                      PB_BOOL missing);

PB_EXTERN_C_END

PB_TYPE_DECLARE(cs, CS_CONDITION_OBSERVER, csConditionObserver, csConditionObserver);

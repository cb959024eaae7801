/* Counters: a named signed 64-bit value published as an integer status item of a status reporter,
   with a one-shot update signal replaced at every change. */
#pragma once

#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct pbSignalable pbSignalable;
typedef struct pbString pbString;
typedef struct csStatusReporter csStatusReporter;
typedef struct csCounter csCounter;

/* The name must pass pbNameCamelCaseOk(name, true); it is also the status item's name, set to 0. */
csCounter *csCounterCreate(csStatusReporter *rep, pbString *name);
csCounter *csCounterCreateCstr(csStatusReporter *rep, const char *name, PB_INT length);
csCounter *csCounterCreateWcstr(csStatusReporter *rep, const PB_CHAR *name, PB_INT length);
pbString *csCounterName(csCounter *counter);
PB_INT csCounterValue(csCounter *counter);
/* A delta of 0 changes and fires nothing; a sum beyond 64 bits aborts (deltas come from code). */
void csCounterModifyValue(csCounter *counter, PB_INT delta);
void csCounterUpdateAddSignalable(csCounter *counter, pbSignalable *sigb);
void csCounterUpdateDelSignalable(csCounter *counter, pbSignalable *sigb);

PB_EXTERN_C_END

PB_TYPE_DECLARE(cs, CS_COUNTER, csCounter, csCounter);

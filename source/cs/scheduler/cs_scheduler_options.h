/* Options of a scheduler: how many events per interval. A copy-on-write value. */
#pragma once

#include "pb/runtime/pb_sort.h"
#include "cs/scheduler/cs_scheduler_interval.h"

PB_EXTERN_C_BEGIN

typedef struct pbStore pbStore;
/* No typedef: the scheduler's function csSchedulerOptions() has the same name; after it the type
   is written "struct csSchedulerOptions". */
struct csSchedulerOptions;

/* Events 1, CS_SCHEDULER_INTERVAL_EVENTS_PER_MILLISECOND. */
csSchedulerOptions *csSchedulerOptionsCreate(void);
csSchedulerOptions *csSchedulerOptionsCreateFrom(csSchedulerOptions *source);

PB_INT csSchedulerOptionsEvents(csSchedulerOptions *options);
/* Aborts below 1. */
void csSchedulerOptionsSetEvents(csSchedulerOptions **options, PB_INT events);
csSchedulerInterval csSchedulerOptionsInterval(csSchedulerOptions *options);
void csSchedulerOptionsSetInterval(csSchedulerOptions **options, csSchedulerInterval interval);

/* "events" (integer) and "interval" (its name), both always. Restore keeps the default of a field
   whose value is missing or invalid. */
pbStore *csSchedulerOptionsStore(csSchedulerOptions *options);
csSchedulerOptions *csSchedulerOptionsRestore(pbStore *store);

PB_EXTERN_C_END

PB_TYPE_DECLARE(cs, CS_SCHEDULER_OPTIONS, csSchedulerOptions, csSchedulerOptions);

/* The scheduler's intervals: one table of names and the slot length of each. */
#include "cs/scheduler/cs_scheduler_interval.h"
#include "cs/scheduler/cs_scheduler_interval_private.h"

#include <math.h>

#include "pb/base/pb_enum.h"
#include "pb/base/pb_named_value.h"
#include "pb/sys/pb_abort.h"
#include "pb/sys/pb_int.h"
#include "pb/sys/pb_real.h"
#include "cs/cs_private.h"

namespace {

// Names the intervals and converts an interval with its event count into a slot length in
// milliseconds. Events per unit divide the unit, units per event multiply it. A new interval needs
// an entry here, a case in the switch and a higher bound in CS_SCHEDULER_INTERVAL_OK.
constexpr pb::NamedValue kSchedulerIntervals[] = {
    PB_NAMED(CS_SCHEDULER_INTERVAL_EVENTS_PER_MILLISECOND), PB_NAMED(CS_SCHEDULER_INTERVAL_EVENTS_PER_SECOND),
    PB_NAMED(CS_SCHEDULER_INTERVAL_EVENTS_PER_MINUTE),      PB_NAMED(CS_SCHEDULER_INTERVAL_EVENTS_PER_HOUR),
    PB_NAMED(CS_SCHEDULER_INTERVAL_MILLISECONDS_PER_EVENT), PB_NAMED(CS_SCHEDULER_INTERVAL_SECONDS_PER_EVENT),
    PB_NAMED(CS_SCHEDULER_INTERVAL_MINUTES_PER_EVENT),      PB_NAMED(CS_SCHEDULER_INTERVAL_HOURS_PER_EVENT),
};

constexpr PB_INT kDay = 86400000;

// Rounding up keeps the slots from exceeding the rate: 3 events per second give 334 ms, not 333.
// More events than milliseconds still give 1, as 1000 / 5000 becomes 1. Events must not be 0.
PB_INT ceilQuotient(PB_INT dividend, PB_INT events)
{
    return pbRealToInt(ceil((double)dividend / (double)events));
}

}  // namespace

PB_ENUM_DEFINE(csSchedulerInterval, cs___SchedulerInterval, kSchedulerIntervals, CS_SCHEDULER_INTERVAL_OK, interval);

extern "C" {

PB_INT cs___SchedulerIntervalSlotLength(csSchedulerInterval interval, PB_INT events)
{
    PB_ASSERT(CS_SCHEDULER_INTERVAL_OK( interval ));
    PB_ASSERT(events >= 1);
    PB_INT length = 1;
    switch (interval) {
    // A slot cannot be shorter than 1 ms, so the number of events has no effect here.
    case CS_SCHEDULER_INTERVAL_EVENTS_PER_MILLISECOND: length = 1; break;
    case CS_SCHEDULER_INTERVAL_EVENTS_PER_SECOND: length = ceilQuotient(1000, events); break;
    case CS_SCHEDULER_INTERVAL_EVENTS_PER_MINUTE: length = ceilQuotient(60000, events); break;
    case CS_SCHEDULER_INTERVAL_EVENTS_PER_HOUR: length = ceilQuotient(kDay, events); break;
    case CS_SCHEDULER_INTERVAL_MILLISECONDS_PER_EVENT: length = events; break;
    // Saturates because events has no upper limit; 5 gives 5000.
    case CS_SCHEDULER_INTERVAL_SECONDS_PER_EVENT: length = pbIntMulSaturating(events, 1000); break;
    case CS_SCHEDULER_INTERVAL_MINUTES_PER_EVENT: length = pbIntMulSaturating(events, 60000); break;
    case CS_SCHEDULER_INTERVAL_HOURS_PER_EVENT: length = pbIntMulSaturating(events, kDay); break;
    }
    // The slot table divides by this length and asserts that it is at least 1.
    return length < 1 ? 1 : length;
}

}  // extern "C"

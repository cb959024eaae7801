/* Options of a scheduler. */
#include "cs/scheduler/cs_scheduler_interval_private.h"
#include "cs/scheduler/cs_scheduler_options.h"
#include "cs/scheduler/cs_scheduler_options_private.h"

#include "pb/base/pb_store.h"
#include "pb/base/pb_string.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

struct csSchedulerOptions {
    pbObj obj;
    PB_INT events;
    csSchedulerInterval interval;
};

namespace {

csSchedulerOptions *editable(csSchedulerOptions **options)
{
    PB_ASSERT(options);
    PB_ASSERT(*options);
    return pb::makePrivate(options, csSchedulerOptionsCreateFrom);
}

}  // namespace

PB_TYPE_DEFINE(cs, CS_SCHEDULER_OPTIONS, csSchedulerOptions, csSchedulerOptions, nullptr, nullptr, nullptr)

extern "C" {

csSchedulerOptions *csSchedulerOptionsCreate(void)
{
    csSchedulerOptions *options = csSchedulerOptionsCreateObj();
    options->events = 1;
    options->interval = CS_SCHEDULER_INTERVAL_EVENTS_PER_MILLISECOND;
    return options;
}

csSchedulerOptions *csSchedulerOptionsCreateFrom(csSchedulerOptions *source)
{
    PB_ASSERT(source);
    csSchedulerOptions *options = csSchedulerOptionsCreateObj();
    options->events = source->events;
    options->interval = source->interval;
    return options;
}

PB_INT csSchedulerOptionsEvents(csSchedulerOptions *options)
{
    PB_ASSERT(options);
    return options->events;
}

void csSchedulerOptionsSetEvents(csSchedulerOptions **options, PB_INT events)
{
    PB_ASSERT(events >= 1);
    editable(options)->events = events;
}

csSchedulerInterval csSchedulerOptionsInterval(csSchedulerOptions *options)
{
    PB_ASSERT(options);
    return options->interval;
}

void csSchedulerOptionsSetInterval(csSchedulerOptions **options, csSchedulerInterval interval)
{
    PB_ASSERT(CS_SCHEDULER_INTERVAL_OK( interval ));
    editable(options)->interval = interval;
}

pbStore *csSchedulerOptionsStore(csSchedulerOptions *options)
{
    PB_ASSERT(options);
    pbStore *store = pbStoreCreate();
    pbStoreSetValueIntCstr(&store, "events", -1, options->events);
    auto interval = pb::adopt(csSchedulerIntervalToString(options->interval));
    pbStoreSetValueCstr(&store, "interval", -1, interval.get());
    return store;
}

csSchedulerOptions *csSchedulerOptionsRestore(pbStore *store)
{
    PB_ASSERT(store);
    csSchedulerOptions *options = csSchedulerOptionsCreate();
    PB_INT events;
    if (pbStoreValueIntCstr(store, &events, "events", -1) && events >= 1) options->events = events;
    auto text = pb::adopt(pbStoreValueCstr(store, "interval", -1));
    const csSchedulerInterval interval = text ? csSchedulerIntervalFromString(text.get()) : -1;
    if (CS_SCHEDULER_INTERVAL_OK(interval)) options->interval = interval;
    return options;
}

PB_INT cs___SchedulerOptionsSlotLength(csSchedulerOptions *options)
{
    PB_ASSERT(options);
    return cs___SchedulerIntervalSlotLength(options->interval, options->events);
}

}  // extern "C"

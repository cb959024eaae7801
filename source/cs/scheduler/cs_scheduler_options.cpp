/* Options of a scheduler: two settings driven by one table (pb_options_table.h), always stored. */
#include "cs/scheduler/cs_scheduler_options.h"
#include "cs/scheduler/cs_scheduler_options_private.h"

#include "cs/scheduler/cs_scheduler_interval_private.h"
#include "pb/base/pb_options_table.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_string.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

namespace {

// Keeps the event count and the interval as two slots that one settings table describes, and
// derives the slot length from them. The enum indexes both arrays, so its order has to match the
// table's. Creating, storing and restoring walk the table, while the setters check their value and
// then write through one copy-on-write helper.
enum : size_t { kEvents, kInterval, kCount };

// The strings are the keys in the store. Under a changed key, an existing store would no longer
// supply the value, and restoring would leave the default.
constexpr pb::options::Setting kSchedulerSettings[kCount] = {
    pb::options::integer("events", 1, 1).unmarked(),
    pb::options::enumeration("interval", CS_SCHEDULER_INTERVAL_EVENTS_PER_MILLISECOND, csSchedulerIntervalToString,
                             csSchedulerIntervalFromString)
        .unmarked(),
};

}  // namespace

struct csSchedulerOptions {
    pbObj obj;
    pb::options::Slot slots[kCount];
};

namespace {

// Writes to a private copy when the object is shared, so *options may point to another object
// afterwards. The scheduler relies on this: it holds a reference to its options, so a caller's
// change yields a new object, which its pointer comparison notices.
void setSchedulerSetting(csSchedulerOptions **options, size_t idx, PB_INT value)
{
    PB_ASSERT(options);
    PB_ASSERT(*options);
    pb::options::setValue(pb::makePrivate(options, csSchedulerOptionsCreateFrom)->slots[idx], value);
}

}  // namespace

PB_TYPE_DEFINE(cs, CS_SCHEDULER_OPTIONS, csSchedulerOptions, csSchedulerOptions, nullptr, nullptr, nullptr);

extern "C" {

csSchedulerOptions *csSchedulerOptionsCreate(void)
{
    csSchedulerOptions *options = csSchedulerOptionsCreateObj();
    pb::options::reset(options->slots, kSchedulerSettings);
    return options;
}

// Also serves setSchedulerSetting() as the function that makes the private copy.
csSchedulerOptions *csSchedulerOptionsCreateFrom(csSchedulerOptions *source)
{
    PB_ASSERT(source);
    csSchedulerOptions *options = csSchedulerOptionsCreateObj();
    pb::options::copy(options->slots, source->slots);
    return options;
}

PB_INT csSchedulerOptionsEvents(csSchedulerOptions *options)
{
    PB_ASSERT(options);
    return options->slots[kEvents].value;
}

void csSchedulerOptionsSetEvents(csSchedulerOptions **options, PB_INT events)
{
    // The slot length calculation divides by this number for some intervals.
    PB_ASSERT(events >= 1);
    setSchedulerSetting(options, kEvents, events);
}

csSchedulerInterval csSchedulerOptionsInterval(csSchedulerOptions *options)
{
    PB_ASSERT(options);
    return options->slots[kInterval].value;
}

void csSchedulerOptionsSetInterval(csSchedulerOptions **options, csSchedulerInterval interval)
{
    PB_ASSERT(CS_SCHEDULER_INTERVAL_OK( interval ));
    setSchedulerSetting(options, kInterval, interval);
}

pbStore *csSchedulerOptionsStore(csSchedulerOptions *options)
{
    PB_ASSERT(options);
    pbStore *store = pbStoreCreate();
    // The call gets the address of the pointer and may replace it, so store is returned only
    // afterwards.
    pb::options::store(&store, options->slots, kSchedulerSettings, PB_TRUE);
    return store;
}

csSchedulerOptions *csSchedulerOptionsRestore(pbStore *store)
{
    PB_ASSERT(store);
    // Starting from the defaults gives a field that the store cannot supply a valid value.
    csSchedulerOptions *options = csSchedulerOptionsCreate();
    pb::options::restore(store, options->slots, kSchedulerSettings);
    return options;
}

// The scheduler's process calls this when it applies options. 4 events with the per-second
// interval give 250 ms; the defaults give 1 ms.
PB_INT cs___SchedulerOptionsSlotLength(csSchedulerOptions *options)
{
    PB_ASSERT(options);
    return cs___SchedulerIntervalSlotLength(options->slots[kInterval].value, options->slots[kEvents].value);
}

}  // extern "C"

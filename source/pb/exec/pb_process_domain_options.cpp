/* Process domain options: four settings, each set or not, driven by one table (pb_options_table.h)
   whose default markers say "not set". */
#include "pb/exec/pb_process_domain_options.h"

#include "pb/base/pb_options_table.h"
#include "pb/base/pb_string.h"
#include "pb/exec/pb_thread_priority.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

namespace {

// Keeps the four settings of a process domain in an array of slots that runs parallel to a table
// of setting descriptions, so one constant from this enum picks both a slot and its description.
// Getters read through domainSlot. Setters and deleters go through domainSlotToChange, which first
// makes the caller's object private and so may replace the pointer the caller passed in. Storing
// and restoring hand the whole array and table to the shared option helpers.
enum : size_t { kThreadCount, kThreadPriority, kTrailOptimization, kMaintainStatistics, kCount };

// The rows must stand in the order of the enum, since both are indexed by the same constants:
// kThreadPriority is 1 and must find the priority in row 1.
constexpr pb::options::Setting kDomainSettings[kCount] = {
    pb::options::integer("threadCount", -1, 1),
    pb::options::enumeration("threadPriority", -1, pbThreadPriorityToString, pbThreadPriorityFromString),
    pb::options::boolean("trailOptimization", false),
    pb::options::boolean("maintainStatistics", false),
};

}  // namespace

struct pbProcessDomainOptions {
    pbObj obj;
    // Indexed by the enum. Each slot carries its value and an isDefault flag; the flag is what
    // tells an absent boolean from one set to false.
    pb::options::Slot slots[kCount];
};

PB_TYPE_DEFINE(pb, PB_PROCESS_DOMAIN_OPTIONS, pbProcessDomainOptions, pbProcessDomainOptions, nullptr, nullptr,
               nullptr);

namespace {

const pb::options::Slot &domainSlot(pbProcessDomainOptions *opt, size_t idx)
{
    PB_ASSERT(opt);
    return opt->slots[idx];
}

// Every single-setting change goes through here. The reference points into the object that *opt
// names after the call, which can be a fresh copy, so a pointer read from *opt before the call may
// no longer be the changed object.
pb::options::Slot &domainSlotToChange(pbProcessDomainOptions **opt, size_t idx)
{
    PB_ASSERT(opt);
    PB_ASSERT(*opt);
    return pb::makePrivate(opt, pbProcessDomainOptionsCreateFrom)->slots[idx];
}

PB_BOOL isSet(pbProcessDomainOptions *opt, size_t idx) { return !domainSlot(opt, idx).isDefault; }
void set(pbProcessDomainOptions **opt, size_t idx, PB_INT value)
{
    pb::options::setValue(domainSlotToChange(opt, idx), value);
}
// Puts the default from the table back into the slot, so a deleted thread count reads as -1 again.
void unset(pbProcessDomainOptions **opt, size_t idx)
{
    pb::options::setDefault(domainSlotToChange(opt, idx), kDomainSettings[idx]);
}

}  // namespace

extern "C" {

pbProcessDomainOptions *pbProcessDomainOptionsCreate(void)
{
    pbProcessDomainOptions *opt = pbProcessDomainOptionsCreateObj();
    pb::options::reset(opt->slots, kDomainSettings);
    return opt;
}

pbProcessDomainOptions *pbProcessDomainOptionsCreateFrom(pbProcessDomainOptions *source)
{
    PB_ASSERT(source);
    pbProcessDomainOptions *opt = pbProcessDomainOptionsCreateObj();
    pb::options::copy(opt->slots, source->slots);
    return opt;
}

PB_INT pbProcessDomainOptionsThreadCount(pbProcessDomainOptions *opt) { return domainSlot(opt, kThreadCount).value; }
PB_BOOL pbProcessDomainOptionsHasThreadCount(pbProcessDomainOptions *opt) { return isSet(opt, kThreadCount); }
void pbProcessDomainOptionsSetThreadCount(pbProcessDomainOptions **opt, PB_INT count)
{
    // Keeps the -1 that marks an absent count from ever being stored as a set value.
    PB_ASSERT(count >= 1);
    set(opt, kThreadCount, count);
}
void pbProcessDomainOptionsDelThreadCount(pbProcessDomainOptions **opt) { unset(opt, kThreadCount); }

PB_INT pbProcessDomainOptionsThreadPriority(pbProcessDomainOptions *opt)
{
    return domainSlot(opt, kThreadPriority).value;
}
PB_BOOL pbProcessDomainOptionsHasThreadPriority(pbProcessDomainOptions *opt) { return isSet(opt, kThreadPriority); }
void pbProcessDomainOptionsSetThreadPriority(pbProcessDomainOptions **opt, PB_INT priority)
{
    PB_ASSERT(PB_THREAD_PRIORITY_OK( priority ));
    set(opt, kThreadPriority, priority);
}
void pbProcessDomainOptionsDelThreadPriority(pbProcessDomainOptions **opt) { unset(opt, kThreadPriority); }

PB_BOOL pbProcessDomainOptionsTrailOptimization(pbProcessDomainOptions *opt)
{
    // An absent setting also reads as false here; only the Has function tells the two apart.
    return PB_BOOL_FROM(domainSlot(opt, kTrailOptimization).value);
}
PB_BOOL pbProcessDomainOptionsHasTrailOptimization(pbProcessDomainOptions *opt)
{
    return isSet(opt, kTrailOptimization);
}
// Any nonzero argument is stored as 1. Passing false is still a setting, unlike the Del function,
// which goes back to the default.
void pbProcessDomainOptionsSetTrailOptimization(pbProcessDomainOptions **opt, PB_BOOL trailOptimization)
{
    set(opt, kTrailOptimization, trailOptimization ? 1 : 0);
}
void pbProcessDomainOptionsDelTrailOptimization(pbProcessDomainOptions **opt) { unset(opt, kTrailOptimization); }

PB_BOOL pbProcessDomainOptionsMaintainStatistics(pbProcessDomainOptions *opt)
{
    return PB_BOOL_FROM(domainSlot(opt, kMaintainStatistics).value);
}
PB_BOOL pbProcessDomainOptionsHasMaintainStatistics(pbProcessDomainOptions *opt)
{
    return isSet(opt, kMaintainStatistics);
}
void pbProcessDomainOptionsSetMaintainStatistics(pbProcessDomainOptions **opt, PB_BOOL maintainStatistics)
{
    set(opt, kMaintainStatistics, maintainStatistics ? 1 : 0);
}
void pbProcessDomainOptionsDelMaintainStatistics(pbProcessDomainOptions **opt) { unset(opt, kMaintainStatistics); }

/* Only the settings that are set: the store has no full form. */
pbStore *pbProcessDomainOptionsStore(pbProcessDomainOptions *opt)
{
    PB_ASSERT(opt);
    auto store = pb::adopt(pbStoreCreate());
    pb::options::store(store.ptr(), opt->slots, kDomainSettings, PB_FALSE);
    return store.release();
}

pbProcessDomainOptions *pbProcessDomainOptionsRestore(pbStore *store)
{
    PB_ASSERT(store);
    // Starts with all four settings at their defaults, so whatever the store does not supply stays
    // unset.
    auto opt = pb::adopt(pbProcessDomainOptionsCreate());
    pb::options::restore(store, opt->slots, kDomainSettings);
    return opt.release();
}

}  // extern "C"

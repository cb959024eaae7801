/* TCP options: an optional port range and five settings with default markers, driven by one table
   (pb_options_table.h). */
#include "in/tcp/in_tcp_options.h"

#include "in/in_private.h"
#include "pb/base/pb_options_table.h"

namespace {

// Keeps five settings as an array of slots indexed by this enum, beside one optional port range,
// so that access, copying, comparison and the store form share a few helpers. Getters read through
// slot() and change nothing. Setters check their argument, then go through edit(), which may put a
// private copy into the caller's variable before the write. The table of names and defaults is
// used by index for creation, by setDefault() and by both directions of the store form.
enum : size_t { kBlacklistEnabled, kBlacklistTimeout, kBlacklistGranularity, kKeepAliveEnabled, kKeepAliveTime, kCount };

// Entries must stand in the enum's order, because slots[idx] is paired with kTcpSettings[idx]:
// index 1 joins the blacklistTimeout slot to the default 120000. Reordering one side alone would
// give a slot another setting's name and default.
constexpr pb::options::Setting kTcpSettings[kCount] = {
    pb::options::boolean("blacklistEnabled", false),     pb::options::integer("blacklistTimeout", 120000, 1),
    pb::options::integer("blacklistGranularity", 15000, 1), pb::options::boolean("keepAliveEnabled", false),
    pb::options::integer("keepAliveTime", 30000, 1),
};

}  // namespace

struct inTcpOptions {
    pbObj obj;
    // A counted reference owned by the options, or null when no range is set.
    inTcpPortRange *portRange;
    // Each slot carries its value and an isDefault marker, so the marker can be asked for apart
    // from the value.
    pb::options::Slot slots[kCount];
};

namespace {

// The range is the one reference held; the slots live inside the object and need no release.
void tcpOptionsFree(pbObj *obj) { pb::replace(&((inTcpOptions *)obj)->portRange, nullptr); }

// Orders by port range first and by the slots only when the ranges tie. Options without a range
// sort before options with one.
PB_INT tcpOptionsCompare(pbObj *objA, pbObj *objB)
{
    auto *a = (inTcpOptions *)objA, *b = (inTcpOptions *)objB;
    if (!a->portRange || !b->portRange) {
        // Two null ranges are equal pointers and fall through to the slots; with a null and b set
        // the result is -1.
        if (a->portRange != b->portRange) return a->portRange ? 1 : -1;
    } else if (PB_INT c = inTcpPortRangeCompare(a->portRange, b->portRange)) {
        return c;
    }
    return pb::options::compare(a->slots, b->slots);
}

// The getters' common null check. The reference points into the object, so it is valid only while
// the object lives.
const pb::options::Slot &slot(inTcpOptions *options, size_t idx)
{
    PB_ASSERT(options);
    return options->slots[idx];
}

// Gives the object to write to, copied through inTcpOptionsCreateFrom when it is shared, so other
// holders keep their values. Pointers into the old object must not be used for the write.
inTcpOptions *edit(inTcpOptions **options) { return in::editable(options, inTcpOptionsCreateFrom); }
// Does no range check of its own; the exported setters assert theirs before calling.
void set(inTcpOptions **options, size_t idx, PB_INT value) { pb::options::setValue(edit(options)->slots[idx], value); }
// Takes the value from the table, so a changed default needs an edit in one place only.
void setDefault(inTcpOptions **options, size_t idx) { pb::options::setDefault(edit(options)->slots[idx], kTcpSettings[idx]); }

}  // namespace

PB_TYPE_DEFINE(in, IN_TCP_OPTIONS, inTcpOptions, inTcpOptions, tcpOptionsFree, tcpOptionsCompare, nullptr);

extern "C" {

inTcpOptions *inTcpOptionsCreate(void)
{
    inTcpOptions *options = inTcpOptionsCreateObj();
    // Gives a new object the table's values, such as 30000 for keepAliveTime; the range stays
    // null.
    pb::options::reset(options->slots, kTcpSettings);
    return options;
}

// Also the copier behind edit(), so a field added to the struct has to be copied here or it is
// lost on the first write to a shared object.
inTcpOptions *inTcpOptionsCreateFrom(inTcpOptions *source)
{
    PB_ASSERT(source);
    inTcpOptions *options = inTcpOptionsCreateObj();
    // The range is shared, not duplicated: the setter replaces this pointer and leaves the range
    // itself untouched.
    if (source->portRange) options->portRange = inTcpPortRangeRetain(source->portRange);
    pb::options::copy(options->slots, source->slots);
    return options;
}

pbStore *inTcpOptionsStore(inTcpOptions *options, PB_BOOL full)
{
    PB_ASSERT(options);
    auto store = pb::adopt(pbStoreCreate());
    if (options->portRange)
        pbStoreSetStoreCstr(store.ptr(), "portRange", -1, pb::adopt(inTcpPortRangeStore(options->portRange)).get());
    pb::options::store(store.ptr(), options->slots, kTcpSettings, full);
    return store.release();
}

// Starts from a fully defaulted object, so whatever the store does not supply has a defined value.
inTcpOptions *inTcpOptionsRestore(pbStore *store)
{
    PB_ASSERT(store);
    auto options = pb::adopt(inTcpOptionsCreate());
    // A "portRange" that cannot be restored leaves the options without a range, and the other
    // settings are still read.
    if (auto sub = pb::adopt(pbStoreStoreCstr(store, "portRange", -1)))
        options->portRange = inTcpPortRangeTryRestore(sub.get());
    pb::options::restore(store, options->slots, kTcpSettings);
    return options.release();
}

// The caller gets a reference of its own to release, or null when no range is set.
inTcpPortRange *inTcpOptionsPortRange(inTcpOptions *options)
{
    PB_ASSERT(options);
    return options->portRange ? inTcpPortRangeRetain(options->portRange) : nullptr;
}

PB_BOOL inTcpOptionsHasPortRange(inTcpOptions *options)
{
    PB_ASSERT(options);
    return PB_BOOL_FROM(options->portRange);
}

// Null is refused here; removing the range is the job of inTcpOptionsDelPortRange.
void inTcpOptionsSetPortRange(inTcpOptions **options, inTcpPortRange *range)
{
    PB_ASSERT(range);
    pb::replace(&edit(options)->portRange, inTcpPortRangeRetain(range));
}

void inTcpOptionsDelPortRange(inTcpOptions **options) { pb::replace(&edit(options)->portRange, nullptr); }

PB_BOOL inTcpOptionsBlacklistEnabled(inTcpOptions *options)
{
    return PB_BOOL_FROM(slot(options, kBlacklistEnabled).value);
}
// Turns any nonzero argument into 1, so that two enabled options do not differ in comparison.
void inTcpOptionsSetBlacklistEnabled(inTcpOptions **options, PB_BOOL enabled)
{
    set(options, kBlacklistEnabled, enabled ? 1 : 0);
}
PB_BOOL inTcpOptionsBlacklistEnabledDefault(inTcpOptions *options)
{
    return PB_BOOL_FROM(slot(options, kBlacklistEnabled).isDefault);
}
void inTcpOptionsSetBlacklistEnabledDefault(inTcpOptions **options) { setDefault(options, kBlacklistEnabled); }

PB_INT inTcpOptionsBlacklistTimeout(inTcpOptions *options) { return slot(options, kBlacklistTimeout).value; }
void inTcpOptionsSetBlacklistTimeout(inTcpOptions **options, PB_INT timeout)
{
    // Checked before set(), so a zero or negative value never reaches edit().
    PB_ASSERT(timeout > 0);
    set(options, kBlacklistTimeout, timeout);
}
PB_BOOL inTcpOptionsBlacklistTimeoutDefault(inTcpOptions *options)
{
    return PB_BOOL_FROM(slot(options, kBlacklistTimeout).isDefault);
}
void inTcpOptionsSetBlacklistTimeoutDefault(inTcpOptions **options) { setDefault(options, kBlacklistTimeout); }

PB_INT inTcpOptionsBlacklistGranularity(inTcpOptions *options) { return slot(options, kBlacklistGranularity).value; }
void inTcpOptionsSetBlacklistGranularity(inTcpOptions **options, PB_INT granularity)
{
    PB_ASSERT(granularity > 0);
    set(options, kBlacklistGranularity, granularity);
}
PB_BOOL inTcpOptionsBlacklistGranularityDefault(inTcpOptions *options)
{
    return PB_BOOL_FROM(slot(options, kBlacklistGranularity).isDefault);
}
void inTcpOptionsSetBlacklistGranularityDefault(inTcpOptions **options)
{
    setDefault(options, kBlacklistGranularity);
}

PB_BOOL inTcpOptionsKeepAliveEnabled(inTcpOptions *options)
{
    return PB_BOOL_FROM(slot(options, kKeepAliveEnabled).value);
}
void inTcpOptionsSetKeepAliveEnabled(inTcpOptions **options, PB_BOOL enabled)
{
    set(options, kKeepAliveEnabled, enabled ? 1 : 0);
}
PB_BOOL inTcpOptionsKeepAliveEnabledDefault(inTcpOptions *options)
{
    return PB_BOOL_FROM(slot(options, kKeepAliveEnabled).isDefault);
}
void inTcpOptionsSetKeepAliveEnabledDefault(inTcpOptions **options) { setDefault(options, kKeepAliveEnabled); }

PB_INT inTcpOptionsKeepAliveTime(inTcpOptions *options) { return slot(options, kKeepAliveTime).value; }
void inTcpOptionsSetKeepAliveTime(inTcpOptions **options, PB_INT milliseconds)
{
    PB_ASSERT(milliseconds > 0);
    set(options, kKeepAliveTime, milliseconds);
}
PB_BOOL inTcpOptionsKeepAliveTimeDefault(inTcpOptions *options)
{
    return PB_BOOL_FROM(slot(options, kKeepAliveTime).isDefault);
}
void inTcpOptionsSetKeepAliveTimeDefault(inTcpOptions **options) { setDefault(options, kKeepAliveTime); }

}  // extern "C"

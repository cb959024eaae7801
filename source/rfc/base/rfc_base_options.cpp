/* Base options: three settings with default markers, driven by one table (pb_options_table.h). */
#include "rfc/base/rfc_base_options.h"

#include "pb/base/pb_options_table.h"
#include "pb/runtime/pb_ref.h"
#include "rfc/rfc_private.h"

namespace {

// Keeps the three settings in one array of slots, each pairing a value with a default marker.
// These indices select both a slot and its row in the settings table, so getters, setters, reset,
// store and restore share one layout. Setters take the address of the caller's pointer and go
// through slotToChange, which gives the caller a private object before anything is written;
// getters read the slot in place.
enum : size_t { kFlags, kOutputNlf, kOutputLineLength, kCount };

// Rows must stand in the order of the indices above, since setDefault pairs slot idx with row idx.
// The line length accepts 1 and up, with -1 serving both as its default and as its mark for none.
constexpr pb::options::Setting kSettings[kCount] = {
    pb::options::flags("flags", 0, rfcBaseFlagsToString, rfcBaseFlagsFromString, rfcBaseFlagsNormalize),
    pb::options::flags("outputNlf", PB_NLF_FLAG_CRLF, pbNlfFlagsToString, pbNlfFlagsFromString, rfc___NlfSingle),
    pb::options::integer("outputLineLength", -1, 1).orNone(-1),
};

}  // namespace

struct rfcBaseOptions {
    pbObj obj;
    pb::options::Slot slots[kCount];
};

namespace {

/* Marker before value, setting by setting. */
PB_INT compareOptions(pbObj *objA, pbObj *objB)
{
    return pb::options::compare(rfcBaseOptionsFrom(objA)->slots, rfcBaseOptionsFrom(objB)->slots);
}

const pb::options::Slot &slot(rfcBaseOptions *options, size_t idx)
{
    PB_ASSERT(options);
    return options->slots[idx];
}

// makePrivate may put another object into *options, so a pointer the caller copied out earlier may
// not show the change.
pb::options::Slot &slotToChange(rfcBaseOptions **options, size_t idx)
{
    PB_ASSERT(options);
    PB_ASSERT(*options);
    return pb::makePrivate(options, rfcBaseOptionsCreateFrom)->slots[idx];
}

void set(rfcBaseOptions **options, size_t idx, PB_INT value) { pb::options::setValue(slotToChange(options, idx), value); }

void setDefault(rfcBaseOptions **options, size_t idx)
{
    pb::options::setDefault(slotToChange(options, idx), kSettings[idx]);
}

}  // namespace

PB_TYPE_DEFINE(rfc, RFC_BASE_OPTIONS, rfcBaseOptions, rfcBaseOptions, nullptr, compareOptions, nullptr);

extern "C" {

rfcBaseOptions *rfcBaseOptionsCreate(void)
{
    auto *options = rfcBaseOptionsCreateObj();
    pb::options::reset(options->slots, kSettings);
    return options;
}

rfcBaseOptions *rfcBaseOptionsCreateFrom(rfcBaseOptions *source)
{
    PB_ASSERT(source);
    auto *options = rfcBaseOptionsCreateObj();
    // Markers travel with the values, so a copy made for a write still knows which settings are at
    // their defaults.
    pb::options::copy(options->slots, source->slots);
    return options;
}

rfcBaseFlags rfcBaseOptionsFlags(rfcBaseOptions *options) { return slot(options, kFlags).value; }
PB_BOOL rfcBaseOptionsFlagsDefault(rfcBaseOptions *options) { return PB_BOOL_FROM(slot(options, kFlags).isDefault); }
void rfcBaseOptionsSetFlags(rfcBaseOptions **options, rfcBaseFlags flags)
{
    set(options, kFlags, rfcBaseFlagsNormalize(flags));
}
void rfcBaseOptionsSetFlagsDefault(rfcBaseOptions **options) { setDefault(options, kFlags); }

PB_INT rfcBaseOptionsOutputNlf(rfcBaseOptions *options) { return slot(options, kOutputNlf).value; }
PB_BOOL rfcBaseOptionsOutputNlfDefault(rfcBaseOptions *options)
{
    return PB_BOOL_FROM(slot(options, kOutputNlf).isDefault);
}
void rfcBaseOptionsSetOutputNlf(rfcBaseOptions **options, PB_INT nlfFlags)
{
    set(options, kOutputNlf, rfc___NlfSingle(nlfFlags));
}
void rfcBaseOptionsSetOutputNlfDefault(rfcBaseOptions **options) { setDefault(options, kOutputNlf); }

PB_INT rfcBaseOptionsOutputLineLength(rfcBaseOptions *options) { return slot(options, kOutputLineLength).value; }
PB_BOOL rfcBaseOptionsHasOutputLineLength(rfcBaseOptions *options)
{
    return slot(options, kOutputLineLength).value != -1;
}
PB_BOOL rfcBaseOptionsOutputLineLengthDefault(rfcBaseOptions *options)
{
    return PB_BOOL_FROM(slot(options, kOutputLineLength).isDefault);
}
void rfcBaseOptionsSetOutputLineLength(rfcBaseOptions **options, PB_INT lineLength)
{
    // Without this check -1 would pass as a length and silently mean none.
    PB_ASSERT(lineLength >= 1);
    set(options, kOutputLineLength, lineLength);
}
// Writes the none value through setValue, whereas setDefault takes it from the table; both leave
// -1, so rfcBaseOptionsHasOutputLineLength is false after either.
void rfcBaseOptionsDelOutputLineLength(rfcBaseOptions **options) { set(options, kOutputLineLength, -1); }
void rfcBaseOptionsSetOutputLineLengthDefault(rfcBaseOptions **options) { setDefault(options, kOutputLineLength); }

pbStore *rfcBaseOptionsStore(rfcBaseOptions *options, PB_BOOL full)
{
    PB_ASSERT(options);
    auto store = pb::adopt(pbStoreCreate());
    pb::options::store(store.ptr(), options->slots, kSettings, full);
    return store.release();
}

rfcBaseOptions *rfcBaseOptionsRestore(pbStore *store)
{
    PB_ASSERT(store);
    auto options = pb::adopt(rfcBaseOptionsCreate());
    // The object was created just above and nobody else holds it, so its slots are written
    // directly, without slotToChange.
    pb::options::restore(store, options->slots, kSettings);
    return options.release();
}

}  // extern "C"

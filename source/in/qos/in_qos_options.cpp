/* QoS options: a preset and three values, each with a mark saying it follows the preset. The two
   enumerated values are stored through a table (pb_options_table.h); the preset and the type of
   service, stored as hex text, by hand. */
#include "in/qos/in_qos_options.h"

#include <span>

#include "in/in_private.h"
#include "pb/base/pb_format.h"
#include "pb/base/pb_options_table.h"
#include "pb/base/pb_string_format.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

namespace {

// A value is kept as a number with a mark; while the mark is set, the number is a copy from the
// kDerived row of the current preset. Setters go through edit, which may put a private copy into
// the caller's pointer, and then store an explicit number or the derived one. Changing the preset
// rewrites just the marked slots. Restoring starts from a fresh object, applies the preset and
// lays the stored values over it. The order of these indices ties together the columns of
// kDerived, the slots and, from kPcp on, the entries of kNamedValues.
enum : size_t { kTos, kPcp, kTrafficType, kValues };

using Value = pb::options::Slot;

/* The values each preset derives, in preset order. */
constexpr PB_INT kDerived[][kValues] = {
    {0, IN_QOS_LAYER2_PCP_BEST_EFFORT, IN_QOS_WINDOWS_TRAFFIC_TYPE_BEST_EFFORT},
    {160, IN_QOS_LAYER2_PCP_EXCELLENT_EFFORT, IN_QOS_WINDOWS_TRAFFIC_TYPE_EXCELLENT_EFFORT},
    {184, IN_QOS_LAYER2_PCP_VOICE, IN_QOS_WINDOWS_TRAFFIC_TYPE_VOICE},
    {160, IN_QOS_LAYER2_PCP_EXCELLENT_EFFORT, IN_QOS_WINDOWS_TRAFFIC_TYPE_EXCELLENT_EFFORT},
};

}  // namespace

struct inQosOptions {
    pbObj obj;
    // Picks the row of kDerived, so it must stay within the table; the setter asserts the range
    // before storing it.
    PB_INT defaults;
    Value values[kValues];
};

namespace {

// Compares instead of subtracting, since a difference of two large values could overflow and turn
// the order around.
PB_INT compareInts(PB_INT a, PB_INT b) { return a < b ? -1 : a > b ? 1 : 0; }

/* Field by field in declaration order, the marks included. */
PB_INT qosOptionsCompare(pbObj *objA, pbObj *objB)
{
    // Because the marks count, an explicit 184 and a derived 184 are different options, although
    // both give the same type of service.
    auto *a = (inQosOptions *)objA, *b = (inQosOptions *)objB;
    if (PB_INT c = compareInts(a->defaults, b->defaults)) return c;
    return pb::options::compare(a->values, b->values);
}

// May replace *options with a copy, so a pointer read from *options before this call must not be
// used for writing afterwards.
inQosOptions *edit(inQosOptions **options) { return in::editable(options, inQosOptionsCreateFrom); }

const Value &valueOf(inQosOptions *options, size_t idx)
{
    PB_ASSERT(options);
    return options->values[idx];
}

void setValue(inQosOptions **options, size_t idx, PB_INT value) { pb::options::setValue(edit(options)->values[idx], value); }

// Reads the preset after edit, from the object being changed. With preset 2 and kTos the slot
// becomes 184 with its mark set. The whole slot is overwritten with a null text, which fits here
// because the three slots hold numbers only.
void setDerived(inQosOptions **options, size_t idx)
{
    inQosOptions *o = edit(options);
    o->values[idx] = {PB_TRUE, kDerived[o->defaults][idx], nullptr};
}

/* The two enumerated values from kPcp on; their defaults follow the preset (kDerived). */
constexpr pb::options::Setting kNamedValues[] = {
    pb::options::enumeration("layer2Pcp", kDerived[IN_QOS_DEFAULTS_NONE][kPcp], inQosLayer2PcpToString,
                             inQosLayer2PcpFromString),
    pb::options::enumeration("windowsTrafficType", kDerived[IN_QOS_DEFAULTS_NONE][kTrafficType],
                             inQosWindowsTrafficTypeToString, inQosWindowsTrafficTypeFromString),
};

// Skips the type of service, so element 0 is the kPcp slot and lines up with entry 0 of
// kNamedValues.
std::span<Value> namedValues(inQosOptions *options) { return std::span(options->values).subspan(kPcp); }

/* A whole integer text, decimal or with a base prefix. */
bool parseInt(pbString *text, PB_INT *value)
{
    // The length check rejects trailing characters: "12x" would decode two of three characters and
    // fail. Base 0 lets the prefix choose, so "0x10" gives 16.
    PB_INT consumed = 0;
    return pbFormatTryDecodeInt(text, 0, pbStringLength(text), -1, value, &consumed) &&
           consumed == pbStringLength(text);
}

}  // namespace

PB_TYPE_DEFINE(in, IN_QOS_OPTIONS, inQosOptions, inQosOptions, nullptr, qosOptionsCompare, nullptr);

extern "C" {

inQosOptions *inQosOptionsCreate(void)
{
    inQosOptions *options = inQosOptionsCreateObj();
    options->defaults = IN_QOS_DEFAULTS_NONE;
    for (size_t i = 0; i < kValues; i++) options->values[i] = {PB_TRUE, kDerived[IN_QOS_DEFAULTS_NONE][i], nullptr};
    return options;
}

inQosOptions *inQosOptionsCreateFrom(inQosOptions *source)
{
    PB_ASSERT(source);
    inQosOptions *options = inQosOptionsCreateObj();
    options->defaults = source->defaults;
    pb::options::copy(options->values, source->values);
    return options;
}

pbStore *inQosOptionsStore(inQosOptions *options, PB_BOOL full)
{
    PB_ASSERT(options);
    auto store = pb::adopt(pbStoreCreate());
    // Written even when full is false, because a reader needs the preset to derive the values left
    // out below.
    pbStoreSetValueCstr(store.ptr(), "defaults", -1, pb::adopt(inQosDefaultsToString(options->defaults)).get());
    // A marked value is left out of the short form and follows the preset again after a restore. A
    // value of 16 is written as 0x10, which parseInt reads back.
    if (full || !options->values[kTos].isDefault)
        pbStoreSetValueCstr(store.ptr(), "layer3Tos", -1,
                            pb::adopt(pbStringCreateFromFormatCstr("0x%02!16i", -1, options->values[kTos].value)).get());
    pb::options::store(store.ptr(), namedValues(options), kNamedValues, full);
    return store.release();
}

inQosOptions *inQosOptionsRestore(pbStore *store)
{
    PB_ASSERT(store);
    auto options = pb::adopt(inQosOptionsCreate());
    if (auto text = pb::adopt(pbStoreValueCstr(store, "defaults", -1))) {
        // An unknown name gives a negative number and leaves the preset from inQosOptionsCreate in
        // place, keeping the setter's assertion from firing.
        PB_INT defaults = inQosDefaultsFromString(text.get());
        if (defaults >= 0) inQosOptionsSetDefaults(options.ptr(), defaults);
    }
    // The range is checked before the cast, which would otherwise turn 256 into 0.
    PB_INT tos = 0;
    if (auto text = pb::adopt(pbStoreValueCstr(store, "layer3Tos", -1)))
        if (parseInt(text.get(), &tos) && tos >= 0 && tos <= 255) inQosOptionsSetLayer3Tos(options.ptr(), (uint8_t)tos);
    // Writes the slots directly, without edit, as the object is still held only here. The pointer
    // is taken after the setters above, which may have replaced it.
    pb::options::restore(store, namedValues(options.get()), kNamedValues);
    return options.release();
}

PB_INT inQosOptionsDefaults(inQosOptions *options)
{
    PB_ASSERT(options);
    return options->defaults;
}

// Explicit values survive a change of preset. Going to preset 2 with an explicit type of service
// of 32 keeps the 32, while a marked priority becomes the voice value.
void inQosOptionsSetDefaults(inQosOptions **options, PB_INT defaults)
{
    PB_ASSERT(IN_QOS_DEFAULTS_OK(defaults));
    edit(options)->defaults = defaults;
    for (size_t i = 0; i < kValues; i++)
        if ((*options)->values[i].isDefault) setDerived(options, i);
}

PB_INT inQosOptionsLayer3Tos(inQosOptions *options) { return valueOf(options, kTos).value; }
void inQosOptionsSetLayer3Tos(inQosOptions **options, uint8_t tos) { setValue(options, kTos, tos); }
PB_BOOL inQosOptionsLayer3TosDefault(inQosOptions *options) { return PB_BOOL_FROM(valueOf(options, kTos).isDefault); }
// Goes back to the value of the current preset, not to the one the object was created with.
void inQosOptionsSetLayer3TosDefault(inQosOptions **options) { setDerived(options, kTos); }

PB_INT inQosOptionsLayer2Pcp(inQosOptions *options) { return valueOf(options, kPcp).value; }
void inQosOptionsSetLayer2Pcp(inQosOptions **options, PB_INT pcp)
{
    PB_ASSERT(IN_QOS_LAYER2_PCP_OK(pcp));
    setValue(options, kPcp, pcp);
}
PB_BOOL inQosOptionsLayer2PcpDefault(inQosOptions *options) { return PB_BOOL_FROM(valueOf(options, kPcp).isDefault); }
void inQosOptionsSetLayer2PcpDefault(inQosOptions **options) { setDerived(options, kPcp); }

PB_INT inQosOptionsWindowsTrafficType(inQosOptions *options) { return valueOf(options, kTrafficType).value; }
void inQosOptionsSetWindowsTrafficType(inQosOptions **options, PB_INT trafficType)
{
    PB_ASSERT(IN_QOS_WINDOWS_TRAFFIC_TYPE_OK(trafficType));
    setValue(options, kTrafficType, trafficType);
}
PB_BOOL inQosOptionsWindowsTrafficTypeDefault(inQosOptions *options)
{
    return PB_BOOL_FROM(valueOf(options, kTrafficType).isDefault);
}
void inQosOptionsSetWindowsTrafficTypeDefault(inQosOptions **options) { setDerived(options, kTrafficType); }

}  // extern "C"

/* QoS options: a preset and three values, each with a mark saying it follows the preset. */
#include "in/qos/in_qos_options.h"

#include "in/in_private.h"
#include "pb/base/pb_format.h"
#include "pb/base/pb_string_format.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

namespace {

enum : size_t { kTos, kPcp, kTrafficType, kValues };

struct Value {
    PB_BOOL isDefault;
    PB_INT value;
};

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
    PB_INT defaults;
    Value values[kValues];
};

namespace {

PB_INT compareInts(PB_INT a, PB_INT b) { return a < b ? -1 : a > b ? 1 : 0; }

/* Field by field in declaration order, the marks included. */
PB_INT qosOptionsCompare(pbObj *objA, pbObj *objB)
{
    auto *a = (inQosOptions *)objA, *b = (inQosOptions *)objB;
    if (PB_INT c = compareInts(a->defaults, b->defaults)) return c;
    for (size_t i = 0; i < kValues; i++) {
        if (PB_INT c = compareInts(a->values[i].isDefault, b->values[i].isDefault)) return c;
        if (PB_INT c = compareInts(a->values[i].value, b->values[i].value)) return c;
    }
    return 0;
}

inQosOptions *edit(inQosOptions **options) { return in::editable(options, inQosOptionsCreateFrom); }

const Value &valueOf(inQosOptions *options, size_t idx)
{
    PB_ASSERT(options);
    return options->values[idx];
}

void setValue(inQosOptions **options, size_t idx, PB_INT value) { edit(options)->values[idx] = {PB_FALSE, value}; }

void setDerived(inQosOptions **options, size_t idx)
{
    inQosOptions *o = edit(options);
    o->values[idx] = {PB_TRUE, kDerived[o->defaults][idx]};
}

/* The names of the two enumerated values, for store and restore. */
struct Named {
    const char *key;
    pbString *(*toString)(PB_INT);
    PB_INT (*fromString)(pbString *);
};
const Named kNamed[] = {{"layer2Pcp", inQosLayer2PcpToString, inQosLayer2PcpFromString},
                        {"windowsTrafficType", inQosWindowsTrafficTypeToString, inQosWindowsTrafficTypeFromString}};

/* A whole integer text, decimal or with a base prefix. */
bool parseInt(pbString *text, PB_INT *value)
{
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
    for (size_t i = 0; i < kValues; i++) options->values[i] = {PB_TRUE, kDerived[IN_QOS_DEFAULTS_NONE][i]};
    return options;
}

inQosOptions *inQosOptionsCreateFrom(inQosOptions *source)
{
    PB_ASSERT(source);
    inQosOptions *options = inQosOptionsCreateObj();
    options->defaults = source->defaults;
    for (size_t i = 0; i < kValues; i++) options->values[i] = source->values[i];
    return options;
}

pbStore *inQosOptionsStore(inQosOptions *options, PB_BOOL full)
{
    PB_ASSERT(options);
    auto store = pb::adopt(pbStoreCreate());
    pbStoreSetValueCstr(store.ptr(), "defaults", -1, pb::adopt(inQosDefaultsToString(options->defaults)).get());
    if (full || !options->values[kTos].isDefault)
        pbStoreSetValueCstr(store.ptr(), "layer3Tos", -1,
                            pb::adopt(pbStringCreateFromFormatCstr("0x%02!16i", -1, options->values[kTos].value)).get());
    for (size_t i = 0; i < 2; i++) {
        const Value &v = options->values[kPcp + i];
        if (full || !v.isDefault)
            pbStoreSetValueCstr(store.ptr(), kNamed[i].key, -1, pb::adopt(kNamed[i].toString(v.value)).get());
    }
    return store.release();
}

inQosOptions *inQosOptionsRestore(pbStore *store)
{
    PB_ASSERT(store);
    auto options = pb::adopt(inQosOptionsCreate());
    if (auto text = pb::adopt(pbStoreValueCstr(store, "defaults", -1))) {
        PB_INT defaults = inQosDefaultsFromString(text.get());
        if (defaults >= 0) inQosOptionsSetDefaults(options.ptr(), defaults);
    }
    PB_INT tos = 0;
    if (auto text = pb::adopt(pbStoreValueCstr(store, "layer3Tos", -1)))
        if (parseInt(text.get(), &tos) && tos >= 0 && tos <= 255) inQosOptionsSetLayer3Tos(options.ptr(), (uint8_t)tos);
    for (size_t i = 0; i < 2; i++) {
        auto text = pb::adopt(pbStoreValueCstr(store, kNamed[i].key, -1));
        if (!text) continue;
        PB_INT value = kNamed[i].fromString(text.get());
        if (value >= 0) setValue(options.ptr(), kPcp + i, value);
    }
    return options.release();
}

PB_INT inQosOptionsDefaults(inQosOptions *options)
{
    PB_ASSERT(options);
    return options->defaults;
}

void inQosOptionsSetDefaults(inQosOptions **options, PB_INT defaults)
{
    PB_ASSERT(IN_QOS_DEFAULTS_OK(defaults));
    edit(options)->defaults = defaults;
    for (size_t i = 0; i < kValues; i++)
        if ((*options)->values[i].isDefault) setDerived(options, i);
}

PB_INT inQosOptionsLayer3Tos(inQosOptions *options) { return valueOf(options, kTos).value; }
void inQosOptionsSetLayer3Tos(inQosOptions **options, uint8_t tos) { setValue(options, kTos, tos); }
PB_BOOL inQosOptionsLayer3TosDefault(inQosOptions *options) { return valueOf(options, kTos).isDefault; }
void inQosOptionsSetLayer3TosDefault(inQosOptions **options) { setDerived(options, kTos); }

PB_INT inQosOptionsLayer2Pcp(inQosOptions *options) { return valueOf(options, kPcp).value; }
void inQosOptionsSetLayer2Pcp(inQosOptions **options, PB_INT pcp)
{
    PB_ASSERT(IN_QOS_LAYER2_PCP_OK(pcp));
    setValue(options, kPcp, pcp);
}
PB_BOOL inQosOptionsLayer2PcpDefault(inQosOptions *options) { return valueOf(options, kPcp).isDefault; }
void inQosOptionsSetLayer2PcpDefault(inQosOptions **options) { setDerived(options, kPcp); }

PB_INT inQosOptionsWindowsTrafficType(inQosOptions *options) { return valueOf(options, kTrafficType).value; }
void inQosOptionsSetWindowsTrafficType(inQosOptions **options, PB_INT trafficType)
{
    PB_ASSERT(IN_QOS_WINDOWS_TRAFFIC_TYPE_OK(trafficType));
    setValue(options, kTrafficType, trafficType);
}
PB_BOOL inQosOptionsWindowsTrafficTypeDefault(inQosOptions *options)
{
    return valueOf(options, kTrafficType).isDefault;
}
void inQosOptionsSetWindowsTrafficTypeDefault(inQosOptions **options) { setDerived(options, kTrafficType); }

}  // extern "C"

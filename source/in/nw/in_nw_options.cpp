/* NW stack options: field access, compare in field order, and the store form. */
#include "in/nw/in_nw_options.h"

#include "cs/object/cs_object_record.h"
#include "in/in_private.h"

struct inNwOptions {
    pbObj obj;
    pbString *interfaceIdentifier;
    csCondition *condition;
    pbString *conditionName;
    PB_INT status;
    inAddress *address;
    inNetwork *network;
};

PB_TYPE_CREATE_DECLARE(inNwOptions, inNwOptions);

namespace {

using in::compareInt;
using in::compareObj;
using in::retained;

void optionsFree(pbObj *obj)
{
    auto *o = (inNwOptions *)obj;
    pb::replace(&o->interfaceIdentifier, nullptr);
    pb::replace(&o->condition, nullptr);
    pb::replace(&o->conditionName, nullptr);
    pb::replace(&o->address, nullptr);
    pb::replace(&o->network, nullptr);
}

PB_INT optionsCompare(pbObj *objA, pbObj *objB)
{
    auto *a = (inNwOptions *)objA, *b = (inNwOptions *)objB;
    if (PB_INT c = compareObj(a->interfaceIdentifier, b->interfaceIdentifier)) return c;
    if (PB_INT c = compareObj(a->condition, b->condition)) return c;
    if (PB_INT c = compareObj(a->conditionName, b->conditionName)) return c;
    if (PB_INT c = compareInt(a->status, b->status)) return c;
    if (PB_INT c = compareObj(a->address, b->address)) return c;
    return compareObj(a->network, b->network);
}

inNwOptions *read(inNwOptions *opt)
{
    PB_ASSERT(opt);
    return opt;
}

inNwOptions *edit(inNwOptions **opt)
{
    PB_ASSERT(opt);
    PB_ASSERT(*opt);
    return pb::makePrivate(opt, inNwOptionsCreateFrom);
}

}  // namespace

PB_TYPE_DEFINE(in, IN_NW_OPTIONS, inNwOptions, inNwOptions, optionsFree, optionsCompare, nullptr);

extern "C" {

inNwOptions *inNwOptionsCreate(void) { return inNwOptionsCreateObj(); }

inNwOptions *inNwOptionsCreateFrom(inNwOptions *source)
{
    read(source);
    inNwOptions *opt = inNwOptionsCreateObj();
    opt->interfaceIdentifier = retained(source->interfaceIdentifier);
    opt->condition = retained(source->condition);
    opt->conditionName = retained(source->conditionName);
    opt->status = source->status;
    opt->address = retained(source->address);
    opt->network = retained(source->network);
    return opt;
}

pbStore *inNwOptionsStore(inNwOptions *opt)
{
    read(opt);
    auto store = pb::adopt(pbStoreCreate());
    if (opt->interfaceIdentifier) pbStoreSetValueCstr(store.ptr(), "interfaceIdentifier", -1, opt->interfaceIdentifier);
    if (opt->conditionName) pbStoreSetValueCstr(store.ptr(), "csConditionName", -1, opt->conditionName);
    pbStoreSetValueBoolCstr(store.ptr(), "status", -1, PB_BOOL_FROM(opt->status));
    if (opt->address)
        pbStoreSetValueCstr(store.ptr(), "layer3UnicastAddress", -1, pb::adopt(inAddressToString(opt->address)).get());
    if (opt->network)
        pbStoreSetValueCstr(store.ptr(), "layer3Network", -1, pb::adopt(inNetworkToString(opt->network)).get());
    return store.release();
}

inNwOptions *inNwOptionsRestore(pbStore *store)
{
    PB_ASSERT(store);
    auto opt = pb::adopt(inNwOptionsCreate());
    if (auto text = pb::adopt(pbStoreValueCstr(store, "interfaceIdentifier", -1)))
        inNwOptionsSetInterfaceIdentifier(opt.ptr(), text.get());
    if (auto text = pb::adopt(pbStoreValueCstr(store, "csConditionName", -1)))
        if (csObjectRecordNameOk(text.get())) inNwOptionsSetCsConditionName(opt.ptr(), text.get());
    PB_BOOL status = PB_FALSE;
    if (pbStoreValueBoolCstr(store, &status, "status", -1)) inNwOptionsSetStatus(opt.ptr(), status);
    if (auto text = pb::adopt(pbStoreValueCstr(store, "layer3UnicastAddress", -1)))
        if (auto address = pb::adopt(inAddressTryCreateFromString(text.get())))
            if (inAddressIsUnicast(address.get())) inNwOptionsSetLayer3UnicastAddress(opt.ptr(), address.get());
    if (auto text = pb::adopt(pbStoreValueCstr(store, "layer3Network", -1)))
        if (auto network = pb::adopt(inNetworkTryCreateFromString(text.get())))
            inNwOptionsSetLayer3Network(opt.ptr(), network.get());
    return opt.release();
}

pbString *inNwOptionsInterfaceIdentifier(inNwOptions *opt) { return retained(read(opt)->interfaceIdentifier); }
PB_BOOL inNwOptionsHasInterfaceIdentifier(inNwOptions *opt) { return PB_BOOL_FROM(read(opt)->interfaceIdentifier); }
void inNwOptionsSetInterfaceIdentifier(inNwOptions **opt, pbString *interfaceIdentifer)
{
    PB_ASSERT(interfaceIdentifer);
    pb::replace(&edit(opt)->interfaceIdentifier, pbStringRetain(interfaceIdentifer));
}
void inNwOptionsDelInterfaceIdentifier(inNwOptions **opt) { pb::replace(&edit(opt)->interfaceIdentifier, nullptr); }

csCondition *inNwOptionsCsCondition(inNwOptions *opt) { return retained(read(opt)->condition); }
PB_BOOL inNwOptionsHasCsCondition(inNwOptions *opt) { return PB_BOOL_FROM(read(opt)->condition); }
void inNwOptionsSetCsCondition(inNwOptions **opt, csCondition *condition)
{
    PB_ASSERT(condition);
    pb::replace(&edit(opt)->condition, csConditionRetain(condition));
}
void inNwOptionsDelCsCondition(inNwOptions **opt) { pb::replace(&edit(opt)->condition, nullptr); }

pbString *inNwOptionsCsConditionName(inNwOptions *opt) { return retained(read(opt)->conditionName); }
PB_BOOL inNwOptionsHasCsConditionName(inNwOptions *opt) { return PB_BOOL_FROM(read(opt)->conditionName); }
void inNwOptionsSetCsConditionName(inNwOptions **opt, pbString *conditionName)
{
    PB_ASSERT(csObjectRecordNameOk( conditionName ));
    pb::replace(&edit(opt)->conditionName, pbStringRetain(conditionName));
}
void inNwOptionsDelCsConditionName(inNwOptions **opt) { pb::replace(&edit(opt)->conditionName, nullptr); }

PB_BOOL inNwOptionsStatus(inNwOptions *opt) { return PB_BOOL_FROM(read(opt)->status); }
void inNwOptionsSetStatus(inNwOptions **opt, PB_BOOL status) { edit(opt)->status = status ? 1 : 0; }

inAddress *inNwOptionsLayer3UnicastAddress(inNwOptions *opt) { return retained(read(opt)->address); }
PB_BOOL inNwOptionsHasLayer3UnicastAddress(inNwOptions *opt) { return PB_BOOL_FROM(read(opt)->address); }
void inNwOptionsSetLayer3UnicastAddress(inNwOptions **opt, inAddress *address)
{
    PB_ASSERT(address);
    pb::replace(&edit(opt)->address, inAddressRetain(address));
}
void inNwOptionsDelLayer3UnicastAddress(inNwOptions **opt) { pb::replace(&edit(opt)->address, nullptr); }

inNetwork *inNwOptionsLayer3Network(inNwOptions *opt) { return retained(read(opt)->network); }
PB_BOOL inNwOptionsHasLayer3Network(inNwOptions *opt) { return PB_BOOL_FROM(read(opt)->network); }
void inNwOptionsSetLayer3Network(inNwOptions **opt, inNetwork *network)
{
    PB_ASSERT(network);
    pb::replace(&edit(opt)->network, inNetworkRetain(network));
}
void inNwOptionsDelLayer3Network(inNwOptions **opt) { pb::replace(&edit(opt)->network, nullptr); }

}  // extern "C"

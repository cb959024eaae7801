/* NW stack options: field access, compare in field order, and the store form; the two names and
   the status are driven by one table (pb_options_table.h). */
#include "in/nw/in_nw_options.h"

#include <span>

#include "cs/object/cs_object_record.h"
#include "in/in_private.h"
#include "pb/base/pb_options_table.h"

namespace {

// These values index both kNwSettings and the slots of inNwOptions, so a new entry needs its table
// row at the same position. kInterfaceIdentifier must stay first, because optionsCompare splits
// the slots after the first one.
enum : size_t { kInterfaceIdentifier, kConditionName, kStatus, kCount };

// The csConditionName row carries the same name check that inNwOptionsSetCsConditionName asserts,
// so the table and the setter must change together.
constexpr pb::options::Setting kNwSettings[kCount] = {
    pb::options::text("interfaceIdentifier").unmarked(),
    pb::options::text("csConditionName", nullptr, csObjectRecordNameOk).unmarked(),
    pb::options::boolean("status", false).unmarked(),
};

}  // namespace

// Each non-null object field holds a reference of its own. A new field also has to be handled in
// optionsFree, optionsCompare and inNwOptionsCreateFrom; one left out of the last would be lost
// whenever shared options are edited.
struct inNwOptions {
    pbObj obj;
    pb::options::Slot slots[kCount];
    // Lives in memory only: the store form carries the condition's name from the slots, not this
    // object, so restored options have no condition set here.
    csCondition *condition;
    inAddress *address;
    inNetwork *network;
};

PB_TYPE_CREATE_DECLARE(inNwOptions, inNwOptions);

namespace {

using in::compareObj;
using in::retained;

void optionsFree(pbObj *obj)
{
    auto *o = (inNwOptions *)obj;
    pb::options::release(o->slots);
    pb::replace(&o->condition, nullptr);
    pb::replace(&o->address, nullptr);
    pb::replace(&o->network, nullptr);
}

// The first difference decides, in the order identifier, condition, condition name, status,
// address, network. Two options that differ in both condition and status are therefore ordered by
// the condition alone.
PB_INT optionsCompare(pbObj *objA, pbObj *objB)
{
    auto *a = (inNwOptions *)objA, *b = (inNwOptions *)objB;
    const std::span<const pb::options::Slot> slotsA(a->slots), slotsB(b->slots);
    // The condition is not a slot but sorts between them, hence the two spans: first(1) is the
    // identifier, subspan(1) the condition name and the status.
    if (PB_INT c = pb::options::compare(slotsA.first(1), slotsB.first(1))) return c;
    if (PB_INT c = compareObj(a->condition, b->condition)) return c;
    if (PB_INT c = pb::options::compare(slotsA.subspan(1), slotsB.subspan(1))) return c;
    if (PB_INT c = compareObj(a->address, b->address)) return c;
    return compareObj(a->network, b->network);
}

// Checks the pointer and hands it back, so that a getter can check and read in one expression.
inNwOptions *read(inNwOptions *opt)
{
    PB_ASSERT(opt);
    return opt;
}

// Setters must write through the returned pointer: makePrivate may have put a copy made by
// inNwOptionsCreateFrom into *opt, and a pointer taken from *opt earlier may still be the shared
// original.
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

// The copy shares the condition, address and network objects with the source and takes a reference
// to each; only the options object itself is new.
inNwOptions *inNwOptionsCreateFrom(inNwOptions *source)
{
    read(source);
    inNwOptions *opt = inNwOptionsCreateObj();
    pb::options::copy(opt->slots, source->slots);
    opt->condition = retained(source->condition);
    opt->address = retained(source->address);
    opt->network = retained(source->network);
    return opt;
}

// The caller owns the returned store. The address and the network are written as text, and an
// unset one leaves its key out, which inNwOptionsRestore reads as unset.
pbStore *inNwOptionsStore(inNwOptions *opt)
{
    read(opt);
    auto store = pb::adopt(pbStoreCreate());
    pb::options::store(store.ptr(), opt->slots, kNwSettings, PB_TRUE);
    if (opt->address)
        pbStoreSetValueCstr(store.ptr(), "layer3UnicastAddress", -1, pb::adopt(inAddressToString(opt->address)).get());
    if (opt->network)
        pbStoreSetValueCstr(store.ptr(), "layer3Network", -1, pb::adopt(inNetworkToString(opt->network)).get());
    return store.release();
}

// Starts from empty options and sets only what can be read, so a missing or unparsable address or
// network leaves that field unset instead of failing the whole restore.
inNwOptions *inNwOptionsRestore(pbStore *store)
{
    PB_ASSERT(store);
    auto opt = pb::adopt(inNwOptionsCreate());
    pb::options::restore(store, opt->slots, kNwSettings);
    if (auto text = pb::adopt(pbStoreValueCstr(store, "layer3UnicastAddress", -1)))
        if (auto address = pb::adopt(inAddressTryCreateFromString(text.get())))
            if (inAddressIsUnicast(address.get())) inNwOptionsSetLayer3UnicastAddress(opt.ptr(), address.get());
    if (auto text = pb::adopt(pbStoreValueCstr(store, "layer3Network", -1)))
        if (auto network = pb::adopt(inNetworkTryCreateFromString(text.get())))
            inNwOptionsSetLayer3Network(opt.ptr(), network.get());
    return opt.release();
}

// The caller owns the returned reference; the result is null when no identifier is set. The other
// object getters here work the same way.
pbString *inNwOptionsInterfaceIdentifier(inNwOptions *opt)
{
    return retained(read(opt)->slots[kInterfaceIdentifier].text);
}
PB_BOOL inNwOptionsHasInterfaceIdentifier(inNwOptions *opt)
{
    return PB_BOOL_FROM(read(opt)->slots[kInterfaceIdentifier].text);
}
// Null is refused by assertion; unsetting goes through inNwOptionsDelInterfaceIdentifier.
void inNwOptionsSetInterfaceIdentifier(inNwOptions **opt, pbString *interfaceIdentifer)
{
    PB_ASSERT(interfaceIdentifer);
    pb::options::setText(edit(opt)->slots[kInterfaceIdentifier], interfaceIdentifer);
}
void inNwOptionsDelInterfaceIdentifier(inNwOptions **opt)
{
    pb::options::setText(edit(opt)->slots[kInterfaceIdentifier], nullptr);
}

csCondition *inNwOptionsCsCondition(inNwOptions *opt) { return retained(read(opt)->condition); }
PB_BOOL inNwOptionsHasCsCondition(inNwOptions *opt) { return PB_BOOL_FROM(read(opt)->condition); }
void inNwOptionsSetCsCondition(inNwOptions **opt, csCondition *condition)
{
    PB_ASSERT(condition);
    // The new reference is taken before replace drops the old one, so passing the condition
    // already held is fine.
    pb::replace(&edit(opt)->condition, csConditionRetain(condition));
}
void inNwOptionsDelCsCondition(inNwOptions **opt) { pb::replace(&edit(opt)->condition, nullptr); }

pbString *inNwOptionsCsConditionName(inNwOptions *opt) { return retained(read(opt)->slots[kConditionName].text); }
PB_BOOL inNwOptionsHasCsConditionName(inNwOptions *opt)
{
    return PB_BOOL_FROM(read(opt)->slots[kConditionName].text);
}
void inNwOptionsSetCsConditionName(inNwOptions **opt, pbString *conditionName)
{
    PB_ASSERT(csObjectRecordNameOk( conditionName ));
    pb::options::setText(edit(opt)->slots[kConditionName], conditionName);
}
void inNwOptionsDelCsConditionName(inNwOptions **opt)
{
    pb::options::setText(edit(opt)->slots[kConditionName], nullptr);
}

PB_BOOL inNwOptionsStatus(inNwOptions *opt) { return PB_BOOL_FROM(read(opt)->slots[kStatus].value); }
void inNwOptionsSetStatus(inNwOptions **opt, PB_BOOL status)
{
    // Any true value is stored as 1, so the slot holds the same number however the caller spells
    // true.
    pb::options::setValue(edit(opt)->slots[kStatus], status ? 1 : 0);
}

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
// A network that does not contain the address is accepted here, since the two may be set in either
// order; in___NwStackImpTryApply refuses such a pair when it is applied.
void inNwOptionsSetLayer3Network(inNwOptions **opt, inNetwork *network)
{
    PB_ASSERT(network);
    pb::replace(&edit(opt)->network, inNetworkRetain(network));
}
void inNwOptionsDelLayer3Network(inNwOptions **opt) { pb::replace(&edit(opt)->network, nullptr); }

}  // extern "C"

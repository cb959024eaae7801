/* Interface states: field by field access, the three value-ordered sets, compare, and the store
   form with its step-by-step restore. The sets are dictionaries whose keys and values are the same
   member objects, so iterating one walks its members in their own order. */
#include "in/nw/in_nw_interface_state.h"

#include <string.h>

#include "pb/base/pb_dict.h"
#include "pb/runtime/pb_ref.h"

// obj must stay the first field, because stateFree and stateCompare cast a pbObj pointer straight
// to this struct. A null displayName means no name, and -1 means absent in status and the three
// layer 2 numbers. The three sets hold a dictionary from creation on, so the code reads them
// without a null check. A new field that owns a reference needs a matching retain in
// inNwInterfaceStateCreateFrom and a release in stateFree.
struct inNwInterfaceState {
    pbObj obj;
    PB_BOOL end;
    pbString *displayName;
    PB_INT status;
    PB_INT flags;
    pbDict *layer2Addresses;
    PB_INT layer2Mtu;
    PB_INT layer2SpeedReceive;
    PB_INT layer2SpeedTransmit;
    pbDict *layer3UnicastAddresses;
    pbDict *layer3Networks;
};

PB_TYPE_CREATE_DECLARE(inNwInterfaceState, inNwInterfaceState);

namespace {

using State = inNwInterfaceState;
using Number = PB_INT State::*;
using Set = pbDict *State::*;

// Creating, copying and freeing a state all loop over this list. A set missing from it would start
// out null, be copied without its own reference and not be released.
constexpr Set kSets[] = {&State::layer2Addresses, &State::layer3UnicastAddresses, &State::layer3Networks};

/* The three optional numbers of layer 2 and their store keys. */
struct NumberKey {
    const char *key;
    Number n;
};
// The order counts: stateCompare ranks two states by MTU first, then receive speed, then transmit
// speed. The same keys serve storing and restoring, so changing one makes stores written earlier
// lose that number on restore.
constexpr NumberKey kNumbers[] = {
    {"layer2Mtu", &State::layer2Mtu},
    {"layer2SpeedReceive", &State::layer2SpeedReceive},
    {"layer2SpeedTransmit", &State::layer2SpeedTransmit},
};

// Replacing a pointer with null gives up the reference this state holds; a name or dictionary
// shared with a copy lives on through the copy's own reference.
void stateFree(pbObj *obj)
{
    auto *s = (State *)obj;
    pb::replace(&s->displayName, nullptr);
    for (Set set : kSets) pb::replace(&(s->*set), nullptr);
}

// Compares instead of subtracting, since a difference of two large values of opposite sign could
// overflow.
PB_INT compareInt(PB_INT a, PB_INT b) { return a < b ? -1 : a > b ? 1 : 0; }

// The first field that differs decides, so the order of the checks is the sort order of states.
// Each field has to take part, or two different states would compare as equal and a change in that
// field would go unseen by code that compares states.
PB_INT stateCompare(pbObj *objA, pbObj *objB)
{
    auto *a = (State *)objA, *b = (State *)objB;
    if (PB_INT c = compareInt(a->end, b->end)) return c;
    // A state without a name sorts before one with a name: null against "eth0" gives compareInt(0,
    // 1), which is -1. When both are null the result is 0 and the comparison moves on to status,
    // so pbStringCompare only gets two real strings.
    if (!a->displayName || !b->displayName) {
        if (PB_INT c = compareInt(a->displayName != nullptr, b->displayName != nullptr)) return c;
    } else if (PB_INT c = pbStringCompare(a->displayName, b->displayName)) {
        return c;
    }
    if (PB_INT c = compareInt(a->status, b->status)) return c;
    if (PB_INT c = compareInt(a->flags, b->flags)) return c;
    if (PB_INT c = pbDictCompare(a->layer2Addresses, b->layer2Addresses)) return c;
    for (const NumberKey &number : kNumbers)
        if (PB_INT c = compareInt(a->*number.n, b->*number.n)) return c;
    if (PB_INT c = pbDictCompare(a->layer3UnicastAddresses, b->layer3UnicastAddresses)) return c;
    return pbDictCompare(a->layer3Networks, b->layer3Networks);
}

State *read(State *nwis)
{
    PB_ASSERT(nwis);
    return nwis;
}

// Setters reach the fields through here, so that a state shared with other holders is not changed
// under them. *nwis may point to a different object afterwards; write through the returned pointer
// and don't keep an older copy of *nwis.
State *edit(State **nwis)
{
    PB_ASSERT(nwis);
    PB_ASSERT(*nwis);
    return pb::makePrivate(nwis, inNwInterfaceStateCreateFrom);
}

/* The three optional numbers: -1 when absent. */
PB_BOOL hasNumber(State *nwis, Number n) { return PB_BOOL_FROM(read(nwis)->*n != -1); }

/* The sets. */
pbVector *setVector(State *nwis, Set set) { return pbDictValuesVector(read(nwis)->*set); }
PB_INT setLength(State *nwis, Set set) { return pbDictLength(read(nwis)->*set); }
pbObj *setAt(State *nwis, Set set, PB_INT idx) { return pbDictValueAt(read(nwis)->*set, idx); }
PB_BOOL setHas(State *nwis, Set set, pbObj *member) { return pbDictHasObjKey(read(nwis)->*set, member); }
// The member is its own key, so adding one equal to a member already present does not make the set
// longer. edit() runs first, which means the address passed on is that of the field in the private
// state.
void setSet(State **nwis, Set set, pbObj *member) { pbDictSetObjKey(&(edit(nwis)->*set), member, member); }
// edit() runs before the dictionary is searched, so a shared state is made private even when the
// member turns out not to be in the set.
void setDel(State **nwis, Set set, pbObj *member) { pbDictDelObjKey(&(edit(nwis)->*set), member); }

/* An array store of the members of a set, each written by put(&array, member). */
template <class Put>
pbStore *storeSet(pbDict *dict, Put put)
{
    // array is handed over by address because an append may put another object in its place.
    // pbDictValueAt returns a new reference, which the temporary holds until put() has returned.
    auto array = pb::adopt(pbStoreCreateArray());
    for (PB_INT i = 0; i < pbDictLength(dict); i++) put(array.ptr(), pb::adopt(pbDictValueAt(dict, i)).get());
    return array.release();
}

/* The members an array store holds: each element that convert(array, index) turns into an object
   (a new reference, or null to skip it) is added to the set. */
template <class Convert>
void restoreSet(State **nwis, Set set, pbStore *store, const char *key, Convert convert)
{
    // A missing key leaves the set as it was, which is empty during a restore. A bad element costs
    // only itself: of three elements with an unreadable second one, the first and third are still
    // added.
    auto array = pb::adopt(pbStoreStoreCstr(store, key, -1));
    if (!array) return;
    for (PB_INT i = 0; i < pbStoreLength(array.get()); i++)
        if (auto member = pb::adopt(convert(array.get(), i))) setSet(nwis, set, member.get());
}

pbObj *restoreLayer2Address(pbStore *array, PB_INT idx)
{
    auto element = pb::adopt(pbStoreStoreAt(array, idx));
    return element ? inNwAddressObj(inNwAddressTryRestore(element.get())) : nullptr;
}

pbObj *restoreUnicastAddress(pbStore *array, PB_INT idx)
{
    auto text = pb::adopt(pbStoreValueAt(array, idx));
    auto ina = text ? pb::adopt(inAddressTryCreateFromString(text.get())) : pb::Ref<inAddress>();
    return ina && inAddressIsUnicast(ina.get()) ? inAddressObj(ina.release()) : nullptr;
}

pbObj *restoreNetwork(pbStore *array, PB_INT idx)
{
    auto text = pb::adopt(pbStoreValueAt(array, idx));
    return text ? inNetworkObj(inNetworkTryCreateFromString(text.get())) : nullptr;
}

// Writes the text form that restoreUnicastAddress and restoreNetwork parse again, so both sides
// have to change together.
void putText(pbStore **array, pbObj *member) { pbStoreAppendValue(array, pb::adopt(pbObjToString(member)).get()); }

// Layer 2 addresses are written as nested stores, not as text, which is why restoreLayer2Address
// reads its elements with pbStoreStoreAt.
void putNwAddress(pbStore **array, pbObj *member)
{
    pbStoreAppendStore(array, pb::adopt(inNwAddressStore(inNwAddressFrom(member))).get());
}

}  // namespace

PB_TYPE_DEFINE(in, IN_NW_INTERFACE_STATE, inNwInterfaceState, inNwInterfaceState, stateFree, stateCompare, nullptr);

extern "C" {

// end, displayName and flags are not assigned here; the code relies on inNwInterfaceStateCreateObj
// delivering them as zero. The numbers need an explicit -1, since 0 would count as a present
// value.
inNwInterfaceState *inNwInterfaceStateCreate(void)
{
    State *nwis = inNwInterfaceStateCreateObj();
    nwis->status = -1;
    nwis->layer2Mtu = nwis->layer2SpeedReceive = nwis->layer2SpeedTransmit = -1;
    for (Set set : kSets) nwis->*set = pbDictCreate();
    return nwis;
}

// The copy is shallow: name and dictionaries are shared and only gain a reference. Later set
// changes rely on the pbDict calls, which get the address of the pointer, to leave a dictionary
// shared with the source untouched.
inNwInterfaceState *inNwInterfaceStateCreateFrom(inNwInterfaceState *source)
{
    PB_ASSERT(source);
    State *nwis = inNwInterfaceStateCreateObj();
    // Copying starts behind the pbObj header, so the new object keeps its own header instead of
    // taking over the one of the source. At this point the pointers are not yet backed by
    // references; the retains below supply them.
    memcpy((char *)nwis + sizeof(pbObj), (const char *)source + sizeof(pbObj), sizeof(State) - sizeof(pbObj));
    if (nwis->displayName) pbStringRetain(nwis->displayName);
    for (Set set : kSets) pbDictRetain(nwis->*set);
    return nwis;
}

// Absent values are left out, so a reader can tell them from zero. end, flags and the three arrays
// are written in every case, the arrays even when empty.
pbStore *inNwInterfaceStateStore(inNwInterfaceState *nwis)
{
    read(nwis);
    auto store = pb::adopt(pbStoreCreate());
    pbStoreSetValueBoolCstr(store.ptr(), "end", -1, nwis->end);
    if (nwis->displayName) pbStoreSetValueCstr(store.ptr(), "displayName", -1, nwis->displayName);
    if (nwis->status != -1)
        pbStoreSetValueCstr(store.ptr(), "status", -1, pb::adopt(inNwInterfaceStatusToString(nwis->status)).get());
    pbStoreSetValueCstr(store.ptr(), "flags", -1, pb::adopt(inNwInterfaceFlagsToString(nwis->flags)).get());
    pbStoreSetStoreCstr(store.ptr(), "layer2Addresses", -1,
                        pb::adopt(storeSet(nwis->layer2Addresses, putNwAddress)).get());
    for (const NumberKey &number : kNumbers)
        if (nwis->*number.n != -1) pbStoreSetValueIntCstr(store.ptr(), number.key, -1, nwis->*number.n);
    pbStoreSetStoreCstr(store.ptr(), "layer3UnicastAddresses", -1,
                        pb::adopt(storeSet(nwis->layer3UnicastAddresses, putText)).get());
    pbStoreSetStoreCstr(store.ptr(), "layer3Networks", -1, pb::adopt(storeSet(nwis->layer3Networks, putText)).get());
    return store.release();
}

// Starts from an empty state and takes over what it can read; a missing or unusable entry keeps
// its default, so the caller gets a state even from an empty store.
inNwInterfaceState *inNwInterfaceStateRestore(pbStore *store)
{
    PB_ASSERT(store);
    auto nwis = pb::adopt(inNwInterfaceStateCreate());
    PB_BOOL end;
    if (pbStoreValueBoolCstr(store, &end, "end", -1)) inNwInterfaceStateSetEnd(nwis.ptr(), end);
    if (auto name = pb::adopt(pbStoreValueCstr(store, "displayName", -1)))
        inNwInterfaceStateSetDisplayName(nwis.ptr(), name.get());
    if (auto text = pb::adopt(pbStoreValueCstr(store, "status", -1))) {
        const PB_INT status = inNwInterfaceStatusFromString(text.get());
        // Checked first because inNwInterfaceStateSetStatus asserts the same condition, and stored
        // text must not trigger an assertion.
        if (IN_NW_INTERFACE_STATUS_OK( status )) inNwInterfaceStateSetStatus(nwis.ptr(), status);
    }
    if (auto text = pb::adopt(pbStoreValueCstr(store, "flags", -1)))
        inNwInterfaceStateSetFlags(nwis.ptr(), inNwInterfaceFlagsFromString(text.get()));
    restoreSet(nwis.ptr(), &State::layer2Addresses, store, "layer2Addresses", restoreLayer2Address);
    for (const NumberKey &number : kNumbers) {
        PB_INT value;
        // value is only set when the call succeeds, so the order of the two conditions matters. A
        // stored -5 is dropped and the number stays -1, which keeps negative values other than the
        // absent mark out of the state.
        if (pbStoreValueIntCstr(store, &value, number.key, -1) && value >= 0) edit(nwis.ptr())->*number.n = value;
    }
    restoreSet(nwis.ptr(), &State::layer3UnicastAddresses, store, "layer3UnicastAddresses", restoreUnicastAddress);
    restoreSet(nwis.ptr(), &State::layer3Networks, store, "layer3Networks", restoreNetwork);
    return nwis.release();
}

PB_BOOL inNwInterfaceStateEnd(inNwInterfaceState *nwis) { return read(nwis)->end; }

// The flag is brought to a plain boolean because stateCompare compares it as a number, where two
// different non-zero values would count as a difference.
void inNwInterfaceStateSetEnd(inNwInterfaceState **nwis, PB_BOOL end) { edit(nwis)->end = PB_BOOL_FROM(end); }

// A name comes back with a reference of its own, which the caller must release; null means the
// state has none.
pbString *inNwInterfaceStateDisplayName(inNwInterfaceState *nwis)
{
    pbString *name = read(nwis)->displayName;
    return name ? pbStringRetain(name) : nullptr;
}

PB_BOOL inNwInterfaceStateHasDisplayName(inNwInterfaceState *nwis) { return PB_BOOL_FROM(read(nwis)->displayName); }

void inNwInterfaceStateSetDisplayName(inNwInterfaceState **nwis, pbString *displayName)
{
    PB_ASSERT(displayName);
    // The new reference is taken before the old one is dropped, so passing the very string the
    // state already holds is fine.
    pb::replace(&edit(nwis)->displayName, pbStringRetain(displayName));
}

void inNwInterfaceStateDelDisplayName(inNwInterfaceState **nwis) { pb::replace(&edit(nwis)->displayName, nullptr); }

PB_INT inNwInterfaceStateStatus(inNwInterfaceState *nwis) { return read(nwis)->status; }

PB_BOOL inNwInterfaceStateHasStatus(inNwInterfaceState *nwis) { return hasNumber(nwis, &State::status); }

void inNwInterfaceStateSetStatus(inNwInterfaceState **nwis, PB_INT status)
{
    PB_ASSERT(IN_NW_INTERFACE_STATUS_OK( status ));
    edit(nwis)->status = status;
}

void inNwInterfaceStateDelStatus(inNwInterfaceState **nwis) { edit(nwis)->status = -1; }

PB_INT inNwInterfaceStateFlags(inNwInterfaceState *nwis) { return read(nwis)->flags; }

// Only normalized flags are stored, so inputs that normalize to the same value leave states that
// compare as equal.
void inNwInterfaceStateSetFlags(inNwInterfaceState **nwis, PB_INT flags)
{
    edit(nwis)->flags = inNwInterfaceFlagsNormalize(flags);
}

PB_INT inNwInterfaceStateLayer2Mtu(inNwInterfaceState *nwis) { return read(nwis)->layer2Mtu; }

PB_BOOL inNwInterfaceStateLayer2HasMtu(inNwInterfaceState *nwis) { return hasNumber(nwis, &State::layer2Mtu); }

// An MTU of 0 is accepted and counts as present; only inNwInterfaceStateLayer2DelMtu makes it
// absent again.
void inNwInterfaceStateLayer2SetMtu(inNwInterfaceState **nwis, PB_INT mtu)
{
    PB_ASSERT(mtu >= 0);
    edit(nwis)->layer2Mtu = mtu;
}

void inNwInterfaceStateLayer2DelMtu(inNwInterfaceState **nwis) { edit(nwis)->layer2Mtu = -1; }

PB_INT inNwInterfaceStateLayer2SpeedReceive(inNwInterfaceState *nwis) { return read(nwis)->layer2SpeedReceive; }

PB_BOOL inNwInterfaceStateLayer2HasSpeedReceive(inNwInterfaceState *nwis)
{
    return hasNumber(nwis, &State::layer2SpeedReceive);
}

void inNwInterfaceStateLayer2SetSpeedReceive(inNwInterfaceState **nwis, PB_INT bitsPerSecond)
{
    PB_ASSERT(bitsPerSecond >= 0);
    edit(nwis)->layer2SpeedReceive = bitsPerSecond;
}

void inNwInterfaceStateLayer2DelSpeedReceive(inNwInterfaceState **nwis) { edit(nwis)->layer2SpeedReceive = -1; }

PB_INT inNwInterfaceStateLayer2SpeedTransmit(inNwInterfaceState *nwis) { return read(nwis)->layer2SpeedTransmit; }

PB_BOOL inNwInterfaceStateLayer2HasSpeedTransmit(inNwInterfaceState *nwis)
{
    return hasNumber(nwis, &State::layer2SpeedTransmit);
}

void inNwInterfaceStateLayer2SetSpeedTransmit(inNwInterfaceState **nwis, PB_INT bitsPerSecond)
{
    PB_ASSERT(bitsPerSecond >= 0);
    edit(nwis)->layer2SpeedTransmit = bitsPerSecond;
}

void inNwInterfaceStateLayer2DelSpeedTransmit(inNwInterfaceState **nwis) { edit(nwis)->layer2SpeedTransmit = -1; }

pbVector *inNwInterfaceStateLayer2AddressesVector(inNwInterfaceState *nwis)
{
    return setVector(nwis, &State::layer2Addresses);
}

PB_INT inNwInterfaceStateLayer2AddressesLength(inNwInterfaceState *nwis)
{
    return setLength(nwis, &State::layer2Addresses);
}

// idx runs from 0 to the length less one in the sorted order of the set, so adding or deleting a
// member can shift the positions of others. The caller owns the returned reference.
inNwAddress *inNwInterfaceStateLayer2AddressAt(inNwInterfaceState *nwis, PB_INT idx)
{
    return inNwAddressFrom(setAt(nwis, &State::layer2Addresses, idx));
}

PB_BOOL inNwInterfaceStateLayer2HasAddress(inNwInterfaceState *nwis, inNwAddress *nwa)
{
    PB_ASSERT(nwa);
    return setHas(nwis, &State::layer2Addresses, inNwAddressObj(nwa));
}

void inNwInterfaceStateLayer2SetAddress(inNwInterfaceState **nwis, inNwAddress *nwa)
{
    PB_ASSERT(nwa);
    setSet(nwis, &State::layer2Addresses, inNwAddressObj(nwa));
}

void inNwInterfaceStateLayer2DelAddress(inNwInterfaceState **nwis, inNwAddress *nwa)
{
    PB_ASSERT(nwa);
    setDel(nwis, &State::layer2Addresses, inNwAddressObj(nwa));
}

pbVector *inNwInterfaceStateLayer3UnicastAddressesVector(inNwInterfaceState *nwis)
{
    return setVector(nwis, &State::layer3UnicastAddresses);
}

PB_INT inNwInterfaceStateLayer3UnicastAddressesLength(inNwInterfaceState *nwis)
{
    return setLength(nwis, &State::layer3UnicastAddresses);
}

inAddress *inNwInterfaceStateLayer3UnicastAddressAt(inNwInterfaceState *nwis, PB_INT idx)
{
    return inAddressFrom(setAt(nwis, &State::layer3UnicastAddresses, idx));
}

PB_BOOL inNwInterfaceStateLayer3HasUnicastAddress(inNwInterfaceState *nwis, inAddress *ina)
{
    PB_ASSERT(ina);
    return setHas(nwis, &State::layer3UnicastAddresses, inAddressObj(ina));
}

// Only this set changes; the network the address lies in has to be added separately with
// inNwInterfaceStateLayer3SetNetwork.
void inNwInterfaceStateLayer3SetUnicastAddress(inNwInterfaceState **nwis, inAddress *ina)
{
    PB_ASSERT(ina);
    PB_ASSERT(inAddressIsUnicast( ina ));
    setSet(nwis, &State::layer3UnicastAddresses, inAddressObj(ina));
}

void inNwInterfaceStateLayer3DelUnicastAddress(inNwInterfaceState **nwis, inAddress *ina)
{
    PB_ASSERT(ina);
    setDel(nwis, &State::layer3UnicastAddresses, inAddressObj(ina));
}

pbVector *inNwInterfaceStateLayer3NetworksVector(inNwInterfaceState *nwis)
{
    return setVector(nwis, &State::layer3Networks);
}

PB_INT inNwInterfaceStateLayer3NetworksLength(inNwInterfaceState *nwis)
{
    return setLength(nwis, &State::layer3Networks);
}

// The network at idx does not belong to the unicast address at the same idx, because each set is
// sorted on its own and their lengths may differ.
inNetwork *inNwInterfaceStateLayer3NetworkAt(inNwInterfaceState *nwis, PB_INT idx)
{
    return inNetworkFrom(setAt(nwis, &State::layer3Networks, idx));
}

PB_BOOL inNwInterfaceStateLayer3HasNetwork(inNwInterfaceState *nwis, inNetwork *inn)
{
    PB_ASSERT(inn);
    return setHas(nwis, &State::layer3Networks, inNetworkObj(inn));
}

void inNwInterfaceStateLayer3SetNetwork(inNwInterfaceState **nwis, inNetwork *inn)
{
    PB_ASSERT(inn);
    setSet(nwis, &State::layer3Networks, inNetworkObj(inn));
}

void inNwInterfaceStateLayer3DelNetwork(inNwInterfaceState **nwis, inNetwork *inn)
{
    PB_ASSERT(inn);
    setDel(nwis, &State::layer3Networks, inNetworkObj(inn));
}

}  // extern "C"

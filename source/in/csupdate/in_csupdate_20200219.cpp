/* Migration of 2020-02-19 (to "in" 13.0): a stack's "address" and "addressMatchingBits" become
   its "network", and the interfaces of the stored module information take the state form of the
   interface state type. */
#include "in/base/in_network.h"
#include "in/csupdate/in_csupdate_private.h"
#include "in/in_private.h"
#include "in/stack/in_stack.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_string_format.h"
#include "pb/base/pb_vector.h"
#include "pb/runtime/pb_ref.h"

namespace {

// Brings stacks and the stored interface information into the form of version 13.0. A stack's
// address and bit count are joined into one network text, and an interface entry has its flat keys
// gathered into a nested "state" store. The move helpers read the old entry and fill the new
// state; rewriteInterface then deletes the old keys and puts the state in, and rewriteInfo carries
// the changed entries back up to the root of the document. Both parts skip what already has the
// new form.
void rewriteStack20200219(pbStore **config)
{
    if (pbStoreHasValueCstr(*config, "network", -1)) return;
    auto address = pb::adopt(pbStoreValueCstr(*config, "address", -1));
    auto bits = pb::adopt(pbStoreValueCstr(*config, "addressMatchingBits", -1));
    if (!address || !bits) return;
    auto text = pb::adopt(pbStringCreateFromFormatCstr("%s/%s", -1, address.get(), bits.get()));
    auto network = pb::adopt(inNetworkTryCreateFromString(text.get()));
    // A pair that does not parse stays under its old keys, because the deletions come after this
    // point.
    if (!network) return;
    pbStoreSetValueCstr(config, "network", -1, pb::adopt(inNetworkToString(network.get())).get());
    pbStoreDelCstr(config, "address", -1);
    pbStoreDelCstr(config, "addressMatchingBits", -1);
}

/* Old keys whose value moves unchanged (text and hint) into the state under a new key. */
constexpr struct {
    const char *oldKey, *newKey;
} kMovedKeys[] = {{"displayName", "displayName"},
                  {"mtu", "layer2Mtu"},
                  {"linkSpeedReceive", "layer2SpeedReceive"},
                  {"linkSpeedTransmit", "layer2SpeedTransmit"}};

// The keys removed from an entry once its state has been built. A key that one of the move steps
// reads belongs in this list too, or its old value would stay beside the new state.
constexpr const char *kOldKeys[] = {"displayName",       "state",           "eui48Address", "mtu", "linkSpeedReceive",
                                    "linkSpeedTransmit", "unicastAddresses"};

void moveStatus(pbStore *entry, pbStore **state)
{
    auto old = pb::adopt(pbStoreValueCstr(entry, "state", -1));
    if (!old) return;
    const char *status =
        pbStringEqualsCstr(old.get(), "IN_SYSTEM_INTERFACE_STATE_DOWN", -1) ? "IN_NW_INTERFACE_STATUS_DOWN"
        : pbStringEqualsCstr(old.get(), "IN_SYSTEM_INTERFACE_STATE_UP", -1) ? "IN_NW_INTERFACE_STATUS_UP"
                                                                            : nullptr;
    // A text other than the two known ones gives no "status", and the old text still goes when
    // rewriteInterface deletes the old keys.
    if (status) pbStoreSetValueCstr(state, "status", -1, pb::adopt(pbStringCreateFromCstr(status, -1)).get());
}

// Wraps the single MAC text in a store with its type and puts that store into an array of one, the
// form "layer2Addresses" takes. Without a MAC the key is left out.
void moveMac(pbStore *entry, pbStore **state)
{
    auto mac = pb::adopt(pbStoreValueCstr(entry, "eui48Address", -1));
    if (!mac) return;
    auto address = pb::adopt(pbStoreCreate());
    pbStoreSetValueCstr(address.ptr(), "mac", -1, mac.get());
    pbStoreSetValueCstr(address.ptr(), "type", -1,
                        pb::adopt(pbStringCreateFromCstr("IN_NW_ADDRESS_TYPE_MAC", -1)).get());
    auto addresses = pb::adopt(pbStoreCreateArray());
    pbStoreAppendStore(addresses.ptr(), address.get());
    pbStoreSetStoreCstr(state, "layer2Addresses", -1, addresses.get());
}

/* One unicast text: the address to "layer3UnicastAddresses" and, with a prefix, the network to
   "layer3Networks"; texts that do not parse contribute nothing. */
void addUnicast(pbString *text, pbStore **addresses, pbStore **networks)
{
    auto network = pb::adopt(inNetworkTryCreateFromString(text));
    if (!network) return;
    auto address = pb::adopt(inNetworkAddress(network.get()));
    if (inNetworkHasPrefixLength(network.get())) {
        auto parts = pb::adopt(pbStringSplitChar(text, '/', 2));
        auto beforeSlash = pb::adopt(pbStringFrom(pbVectorObjAt(parts.get(), 0)));
        address = pb::adopt(inAddressTryCreateFromString(beforeSlash.get()));
        // Returning before either append keeps the two lists in step: a text whose address part
        // fails adds no network.
        if (!address) return;
        pbStoreAppendValue(networks, pb::adopt(inNetworkToString(network.get())).get());
    }
    pbStoreAppendValue(addresses, pb::adopt(inAddressToString(address.get())).get());
}

void moveUnicast(pbStore *entry, pbStore **state)
{
    auto unicast = pb::adopt(pbStoreStoreCstr(entry, "unicastAddresses", -1));
    if (!unicast) return;
    auto addresses = pb::adopt(pbStoreCreateArray());
    auto networks = pb::adopt(pbStoreCreateArray());
    for (PB_INT i = 0; i < pbStoreLength(unicast.get()); i++)
        if (auto text = pb::adopt(pbStoreValueAt(unicast.get(), i)))
            addUnicast(text.get(), addresses.ptr(), networks.ptr());
    // An empty list is left out of the state and not stored as an empty array.
    if (pbStoreLength(addresses.get())) pbStoreSetStoreCstr(state, "layer3UnicastAddresses", -1, addresses.get());
    if (pbStoreLength(networks.get())) pbStoreSetStoreCstr(state, "layer3Networks", -1, networks.get());
}

// Builds the whole state beside the entry before touching the entry itself, since the move steps
// still read the old keys from it.
void rewriteInterface(pbStore **entry)
{
    auto state = pb::adopt(pbStoreCreate());
    for (const auto &key : kMovedKeys) {
        auto value = pb::adopt(pb___StoreValue(*entry, pb::adopt(pbStringCreateFromCstr(key.oldKey, -1)).get()));
        if (value)
            pb___StoreSetValue(state.ptr(), pb::adopt(pbStringCreateFromCstr(key.newKey, -1)).get(), value.get());
    }
    moveStatus(*entry, state.ptr());
    moveMac(*entry, state.ptr());
    moveUnicast(*entry, state.ptr());
    // The old text and the new store share the name "state", so the deletion has to come before
    // the store is set; the other way round it would remove the new state.
    for (const char *key : kOldKeys) pbStoreDelCstr(entry, key, -1);
    pbStoreSetStoreCstr(entry, "state", -1, state.get());
}

/* "modules"."in"."info"."interfaces", each entry without a "state" store in the new form. */
void rewriteInfo(csUpdate **update)
{
    auto current = pb::adopt(csUpdateCurrent(*update));
    auto modules = pb::adopt(pbStoreStoreCstr(current.get(), "modules", -1));
    // Each level is looked up only when the one above it exists. A gap anywhere leaves interfaces
    // null, and the document is not changed.
    auto in = modules ? pb::adopt(pbStoreStoreCstr(modules.get(), "in", -1)) : pb::Ref<pbStore>();
    auto info = in ? pb::adopt(pbStoreStoreCstr(in.get(), "info", -1)) : pb::Ref<pbStore>();
    auto interfaces = info ? pb::adopt(pbStoreStoreCstr(info.get(), "interfaces", -1)) : pb::Ref<pbStore>();
    if (!interfaces) return;
    for (PB_INT i = 0; i < pbStoreLength(interfaces.get()); i++) {
        auto entry = pb::adopt(pbStoreStoreAt(interfaces.get(), i));
        if (!entry || pbStoreHasStoreCstr(entry.get(), "state", -1)) continue;
        rewriteInterface(entry.ptr());
        pbStoreSetStoreAt(interfaces.ptr(), i, entry.get());
    }
    // The stores are written back from the inside out, so each parent receives a child that
    // already holds the change. Skipping a level would leave the old interfaces in the document.
    pbStoreSetStoreCstr(info.ptr(), "interfaces", -1, interfaces.get());
    pbStoreSetStoreCstr(in.ptr(), "info", -1, info.get());
    pbStoreSetStoreCstr(modules.ptr(), "in", -1, in.get());
    pbStoreSetStoreCstr(current.ptr(), "modules", -1, modules.get());
    csUpdateSetCurrent(update, current.get());
}

void rewrite20200219(csUpdate **update)
{
    auto stacks = pb::adopt(csUpdateObjectsBySort(*update, inStackSort()));
    in::csupdate::rewriteEach(update, stacks.get(), rewriteStack20200219);
    rewriteInfo(update);
}

// Stored major versions up to 12 are migrated.
in::csupdate::Migration migration20200219 = {"2020-02-19", "13.0", 12, in___Csupdate20200219Func, nullptr, nullptr};

}  // namespace

extern "C" {

void in___Csupdate20200219Func(pbObj *, csUpdate **update)
{
    in::csupdate::run(update, migration20200219, rewrite20200219);
}

void in___Csupdate20200219Startup(void) { in::csupdate::start(migration20200219); }

void in___Csupdate20200219Shutdown(void) { in::csupdate::stop(migration20200219); }

}  // extern "C"

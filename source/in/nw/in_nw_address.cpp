/* Typed link-layer addresses: order and store form. */
#include "in/nw/in_nw_address.h"

#include "pb/runtime/pb_ref.h"

struct inNwAddress {
    pbObj obj;
    PB_INT type;
    inNwMacAddress *mac;  // optional in the model; every MAC address has one
};

namespace {

void nwAddressFree(pbObj *obj)
{
    auto *nwa = (inNwAddress *)obj;
    if (nwa->mac) inNwMacAddressRelease(nwa->mac);
    nwa->mac = nullptr;
}

PB_INT nwAddressCompare(pbObj *objA, pbObj *objB)
{
    auto *a = (inNwAddress *)objA, *b = (inNwAddress *)objB;
    if (a->type != b->type) return a->type < b->type ? -1 : 1;
    if (!a->mac || !b->mac) return (a->mac ? 1 : 0) - (b->mac ? 1 : 0);
    return inNwMacAddressCompare(a->mac, b->mac);
}

}  // namespace

PB_TYPE_DEFINE(in, IN_NW_ADDRESS, inNwAddress, inNwAddress, nwAddressFree, nwAddressCompare, nullptr);

extern "C" {

inNwAddress *inNwAddressCreateMac(inNwMacAddress *ma)
{
    PB_ASSERT(ma);
    inNwAddress *nwa = inNwAddressCreateObj();
    nwa->type = IN_NW_ADDRESS_TYPE_MAC;
    nwa->mac = inNwMacAddressRetain(ma);
    return nwa;
}

PB_INT inNwAddressType(inNwAddress *nwa)
{
    PB_ASSERT(nwa);
    return nwa->type;
}

inNwMacAddress *inNwAddressMac(inNwAddress *nwa)
{
    PB_ASSERT(nwa);
    return nwa->mac ? inNwMacAddressRetain(nwa->mac) : nullptr;
}

PB_BOOL inNwAddressHasMac(inNwAddress *nwa)
{
    PB_ASSERT(nwa);
    return PB_BOOL_FROM(nwa->mac);
}

pbStore *inNwAddressStore(inNwAddress *nwa)
{
    PB_ASSERT(nwa);
    auto store = pb::adopt(pbStoreCreate());
    pbStoreSetValueCstr(store.ptr(), "type", -1, pb::adopt(inNwAddressTypeToString(nwa->type)).get());
    if (nwa->mac) pbStoreSetValueCstr(store.ptr(), "mac", -1, pb::adopt(inNwMacAddressToString(nwa->mac)).get());
    return store.release();
}

inNwAddress *inNwAddressTryRestore(pbStore *store)
{
    PB_ASSERT(store);
    auto type = pb::adopt(pbStoreValueCstr(store, "type", -1));
    if (!type || inNwAddressTypeFromString(type.get()) != IN_NW_ADDRESS_TYPE_MAC) return nullptr;
    auto text = pb::adopt(pbStoreValueCstr(store, "mac", -1));
    if (!text) return nullptr;
    auto mac = pb::adopt(inNwMacAddressTryCreateFromString(text.get()));
    return mac ? inNwAddressCreateMac(mac.get()) : nullptr;
}

}  // extern "C"

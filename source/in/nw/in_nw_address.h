/* inNwAddress: a typed link-layer address (the only type is MAC), as an interface state keeps and
   stores its layer-2 addresses; a value. */
#pragma once

#include "in/nw/in_nw_address_type.h"
#include "in/nw/in_nw_mac_address.h"
#include "pb/base/pb_store.h"

PB_EXTERN_C_BEGIN

typedef struct inNwAddress inNwAddress;

inNwAddress *inNwAddressCreateMac(inNwMacAddress *ma);

PB_INT inNwAddressType(inNwAddress *nwa);
/* The MAC, or null. */
inNwMacAddress *inNwAddressMac(inNwAddress *nwa);
PB_BOOL inNwAddressHasMac(inNwAddress *nwa);

/* {"type": type name, "mac": MAC text}; null from a store that holds no valid MAC address. */
pbStore *inNwAddressStore(inNwAddress *nwa);
inNwAddress *inNwAddressTryRestore(pbStore *store);

PB_EXTERN_C_END

PB_TYPE_DECLARE(in, IN_NW_ADDRESS, inNwAddress, inNwAddress);

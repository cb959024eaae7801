/* inNetwork: an IP address with an optional prefix length, its host bits cleared; a copy-on-write
   value that tells whether it contains an address or another network. */
#pragma once

#include "in/base/in_address.h"

PB_EXTERN_C_BEGIN

typedef struct inNetwork inNetwork;

/* optionalPrefixLength: -1 for none, else 0 to the address's bit length. */
inNetwork *inNetworkCreate(inAddress *ina, PB_INT optionalPrefixLength);
inNetwork *inNetworkCreateFrom(inNetwork *source);
void inNetworkSetAddressAndPrefixLength(inNetwork **net, inAddress *ina, PB_INT optionalPrefixLength);
/* "address" or "address/prefix length"; null when the text is no network. */
inNetwork *inNetworkTryCreateFromString(pbString *pbs);

inAddress *inNetworkAddress(inNetwork *net);
PB_BOOL inNetworkHasPrefixLength(inNetwork *net);
PB_INT inNetworkPrefixLength(inNetwork *net);

PB_BOOL inNetworkContainsAddress(inNetwork *net, inAddress *ina);
PB_BOOL inNetworkContainsNetwork(inNetwork *net, inNetwork *other);

PB_EXTERN_C_END

PB_TYPE_DECLARE(in, IN_NETWORK, inNetwork, inNetwork);

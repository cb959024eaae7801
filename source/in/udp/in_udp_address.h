/* inUdpAddress: an IP address and a UDP port 1..65535, a copy-on-write value. The ends
   of UDP channels and the sender or destination of a datagram. */
#pragma once

#include "in/base/in_address.h"
#include "pb/base/pb_store.h"

PB_EXTERN_C_BEGIN

typedef struct inUdpAddress inUdpAddress;

#define IN_UDP_PORT_OK(port) ((port) >= 1 && (port) <= 65535)

/* No port given, in the arguments of channel operations only (never inside an address). */
#define IN_UDP_PORT_INVALID ((PB_INT)-1)

inUdpAddress *inUdpAddressCreate(inAddress *ina, PB_INT port);
inUdpAddress *inUdpAddressCreateFrom(inUdpAddress *source);

inAddress *inUdpAddressAddress(inUdpAddress *udpa);
PB_INT inUdpAddressPort(inUdpAddress *udpa);
void inUdpAddressSetAddress(inUdpAddress **udpa, inAddress *ina);
void inUdpAddressSetPort(inUdpAddress **udpa, PB_INT port);

/* {"address": compressed text, "port": integer}; null from a store without both valid. */
pbStore *inUdpAddressStore(inUdpAddress *udpa);
inUdpAddress *inUdpAddressTryRestore(pbStore *store);

PB_EXTERN_C_END

PB_TYPE_DECLARE(in, IN_UDP_ADDRESS, inUdpAddress, inUdpAddress);

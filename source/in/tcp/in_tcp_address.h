/* inTcpAddress: an IP address and a TCP port 1..65535, a copy-on-write value. The local
   and remote ends of TCP channels, listeners and proposals. */
#pragma once

#include "in/base/in_address.h"
#include "pb/base/pb_store.h"

PB_EXTERN_C_BEGIN

typedef struct inTcpAddress inTcpAddress;

#define IN_TCP_PORT_OK(port) ((port) >= 1 && (port) <= 65535)
/* No port, where an argument may ask for one. */
#define IN_TCP_PORT_INVALID ((PB_INT)-1)

inTcpAddress *inTcpAddressCreate(inAddress *ina, PB_INT port);
inTcpAddress *inTcpAddressCreateFrom(inTcpAddress *source);

inAddress *inTcpAddressAddress(inTcpAddress *tcpa);
PB_INT inTcpAddressPort(inTcpAddress *tcpa);
void inTcpAddressSetAddress(inTcpAddress **tcpa, inAddress *ina);
void inTcpAddressSetPort(inTcpAddress **tcpa, PB_INT port);

/* {"address": compressed text, "port": integer}; null from a store without both valid. */
pbStore *inTcpAddressStore(inTcpAddress *tcpa);
inTcpAddress *inTcpAddressTryRestore(pbStore *store);

PB_EXTERN_C_END

PB_TYPE_DECLARE(in, IN_TCP_ADDRESS, inTcpAddress, inTcpAddress);

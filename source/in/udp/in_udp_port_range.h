/* inUdpPortRange: count ports from a first port on, the ports a UDP socket may bind; a
   copy-on-write value with a store form. */
#pragma once

#include "in/udp/in_udp_address.h"
#include "pb/base/pb_store.h"

PB_EXTERN_C_BEGIN

typedef struct inUdpPortRange inUdpPortRange;

/* firstPort 1..65535, count 0..65535; the end is not bounded here. */
inUdpPortRange *inUdpPortRangeCreate(PB_INT firstPort, PB_INT count);
inUdpPortRange *inUdpPortRangeCreateFrom(inUdpPortRange *source);

pbStore *inUdpPortRangeStore(inUdpPortRange *range);
/* Null unless "firstPort" and "count" are integers in range. */
inUdpPortRange *inUdpPortRangeTryRestore(pbStore *store);

PB_INT inUdpPortRangeFirstPort(inUdpPortRange *range);
PB_INT inUdpPortRangeCount(inUdpPortRange *range);
void inUdpPortRangeSetFirstPort(inUdpPortRange **range, PB_INT firstPort);
void inUdpPortRangeSetCount(inUdpPortRange **range, PB_INT count);

PB_EXTERN_C_END

PB_TYPE_DECLARE(in, IN_UDP_PORT_RANGE, inUdpPortRange, inUdpPortRange);

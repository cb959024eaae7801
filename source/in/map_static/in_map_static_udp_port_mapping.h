/* inMapStaticUdpPortMapping: a UDP port range and the offset that shifts its ports. A value:
   copy on write, compared as distinct objects. */
#pragma once

#include "in/udp/in_udp_port_range.h"
#include "pb/base/pb_store.h"

PB_EXTERN_C_BEGIN

typedef struct inMapStaticUdpPortMapping inMapStaticUdpPortMapping;

/* Offset 0. */
inMapStaticUdpPortMapping *inMapStaticUdpPortMappingCreate(inUdpPortRange *portRange);
inMapStaticUdpPortMapping *inMapStaticUdpPortMappingCreateFrom(inMapStaticUdpPortMapping *source);

inUdpPortRange *inMapStaticUdpPortMappingPortRange(inMapStaticUdpPortMapping *mapping);
void inMapStaticUdpPortMappingSetPortRange(inMapStaticUdpPortMapping **mapping, inUdpPortRange *portRange);
PB_INT inMapStaticUdpPortMappingOffset(inMapStaticUdpPortMapping *mapping);
/* 0, or a value whose absolute value is a port (1 to 65535). */
void inMapStaticUdpPortMappingSetOffset(inMapStaticUdpPortMapping **mapping, PB_INT offset);

pbStore *inMapStaticUdpPortMappingStore(inMapStaticUdpPortMapping *mapping);
/* Null without a valid "portRange"; an invalid "offset" leaves 0. */
inMapStaticUdpPortMapping *inMapStaticUdpPortMappingTryRestore(pbStore *store);

PB_EXTERN_C_END

PB_TYPE_DECLARE(in, IN_MAP_STATIC_UDP_PORT_MAPPING, inMapStaticUdpPortMapping, inMapStaticUdpPortMapping);

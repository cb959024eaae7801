/* inMapStaticTcpPortMapping: a TCP port range and the offset that shifts its ports. A value:
   copy on write, compared as distinct objects. */
#pragma once

#include "in/tcp/in_tcp_port_range.h"
#include "pb/base/pb_store.h"

PB_EXTERN_C_BEGIN

typedef struct inMapStaticTcpPortMapping inMapStaticTcpPortMapping;

/* Offset 0. */
inMapStaticTcpPortMapping *inMapStaticTcpPortMappingCreate(inTcpPortRange *portRange);
inMapStaticTcpPortMapping *inMapStaticTcpPortMappingCreateFrom(inMapStaticTcpPortMapping *source);

inTcpPortRange *inMapStaticTcpPortMappingPortRange(inMapStaticTcpPortMapping *mapping);
void inMapStaticTcpPortMappingSetPortRange(inMapStaticTcpPortMapping **mapping, inTcpPortRange *portRange);
PB_INT inMapStaticTcpPortMappingOffset(inMapStaticTcpPortMapping *mapping);
/* 0, or a value whose absolute value is a port (1 to 65535). */
void inMapStaticTcpPortMappingSetOffset(inMapStaticTcpPortMapping **mapping, PB_INT offset);

pbStore *inMapStaticTcpPortMappingStore(inMapStaticTcpPortMapping *mapping);
/* Null without a valid "portRange"; an invalid "offset" leaves 0. */
inMapStaticTcpPortMapping *inMapStaticTcpPortMappingTryRestore(pbStore *store);

PB_EXTERN_C_END

PB_TYPE_DECLARE(in, IN_MAP_STATIC_TCP_PORT_MAPPING, inMapStaticTcpPortMapping, inMapStaticTcpPortMapping);

/* inTcpPortRange: count ports from a first port on, the ports a TCP socket may bind; a
   copy-on-write value with a store form. */
#pragma once

#include "in/tcp/in_tcp_address.h"
#include "pb/base/pb_store.h"

PB_EXTERN_C_BEGIN

typedef struct inTcpPortRange inTcpPortRange;

/* firstPort 1..65535, count 0..65535; the end is not bounded here. */
inTcpPortRange *inTcpPortRangeCreate(PB_INT firstPort, PB_INT count);
inTcpPortRange *inTcpPortRangeCreateFrom(inTcpPortRange *source);

pbStore *inTcpPortRangeStore(inTcpPortRange *range);
/* Null unless "firstPort" and "count" are integers in range. */
inTcpPortRange *inTcpPortRangeTryRestore(pbStore *store);

PB_INT inTcpPortRangeFirstPort(inTcpPortRange *range);
PB_INT inTcpPortRangeCount(inTcpPortRange *range);
void inTcpPortRangeSetFirstPort(inTcpPortRange **range, PB_INT firstPort);
void inTcpPortRangeSetCount(inTcpPortRange **range, PB_INT count);

PB_EXTERN_C_END

PB_TYPE_DECLARE(in, IN_TCP_PORT_RANGE, inTcpPortRange, inTcpPortRange);

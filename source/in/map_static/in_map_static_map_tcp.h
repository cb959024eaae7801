/* inMapStaticMapTcp: computes once the mapped local address of one TCP channel: the host's address
   of the local address's IP version in place of its own, the port moved by the TCP port mappings.
   A handle over the shared implementation; freeing it halts the resolution. */
#pragma once

#include "in/map_static/in_map_static_map_result.h"
#include "in/map_static/in_map_static_stack.h"
#include "in/stack/in_stack.h"
#include "in/tcp/in_tcp_address.h"
#include "pb/base/pb_signalable.h"

PB_EXTERN_C_BEGIN

typedef struct inMapStaticMapTcp inMapStaticMapTcp;

/* Takes a snapshot of the stack's options and runs as far as it can without waiting: a map whose
   host is an address literal has ended on return. */
inMapStaticMapTcp *inMapStaticMapTcpCreate(inMapStaticStack *stack, inStack *ipStack, inTcpAddress *localAddress,
                                           trAnchor *optionalAnchor);
void inMapStaticMapTcpTraceCompleteAnchor(inMapStaticMapTcp *map, trAnchor *anchor);

inMapStaticStack *inMapStaticMapTcpStack(inMapStaticMapTcp *map);
inStack *inMapStaticMapTcpInStack(inMapStaticMapTcp *map);
inTcpAddress *inMapStaticMapTcpLocalAddress(inMapStaticMapTcp *map);

PB_BOOL inMapStaticMapTcpEnd(inMapStaticMapTcp *map);
void inMapStaticMapTcpEndAddSignalable(inMapStaticMapTcp *map, pbSignalable *signalable);
void inMapStaticMapTcpEndDelSignalable(inMapStaticMapTcp *map, pbSignalable *signalable);

/* An IN_MAP_STATIC_MAP_RESULT value once ended, -1 before. */
PB_INT inMapStaticMapTcpResult(inMapStaticMapTcp *map);
PB_BOOL inMapStaticMapTcpHasResult(inMapStaticMapTcp *map);
/* Set exactly when the result is IN_MAP_STATIC_MAP_RESULT_MAPPED. */
inTcpAddress *inMapStaticMapTcpMappedLocalAddress(inMapStaticMapTcp *map);
PB_BOOL inMapStaticMapTcpHasMappedLocalAddress(inMapStaticMapTcp *map);

PB_EXTERN_C_END

PB_TYPE_DECLARE(in, IN_MAP_STATIC_MAP_TCP, inMapStaticMapTcp, inMapStaticMapTcp);

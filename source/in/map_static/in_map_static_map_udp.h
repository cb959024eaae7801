/* inMapStaticMapUdp: computes once the mapped local address of one UDP channel: the host's address
   of the local address's IP version in place of its own, the port moved by the UDP port mappings.
   A handle over the shared implementation; freeing it halts the resolution. */
#pragma once

#include "in/map_static/in_map_static_map_result.h"
#include "in/map_static/in_map_static_stack.h"
#include "in/stack/in_stack.h"
#include "in/udp/in_udp_address.h"
#include "pb/base/pb_signalable.h"

PB_EXTERN_C_BEGIN

typedef struct inMapStaticMapUdp inMapStaticMapUdp;

/* Takes a snapshot of the stack's options and runs as far as it can without waiting: a map whose
   host is an address literal has ended on return. */
inMapStaticMapUdp *inMapStaticMapUdpCreate(inMapStaticStack *stack, inStack *ipStack, inUdpAddress *localAddress,
                                           trAnchor *optionalAnchor);
void inMapStaticMapUdpTraceCompleteAnchor(inMapStaticMapUdp *map, trAnchor *anchor);

inMapStaticStack *inMapStaticMapUdpStack(inMapStaticMapUdp *map);
inStack *inMapStaticMapUdpInStack(inMapStaticMapUdp *map);
inUdpAddress *inMapStaticMapUdpLocalAddress(inMapStaticMapUdp *map);

PB_BOOL inMapStaticMapUdpEnd(inMapStaticMapUdp *map);
void inMapStaticMapUdpEndAddSignalable(inMapStaticMapUdp *map, pbSignalable *signalable);
void inMapStaticMapUdpEndDelSignalable(inMapStaticMapUdp *map, pbSignalable *signalable);

/* An IN_MAP_STATIC_MAP_RESULT value once ended, -1 before. */
PB_INT inMapStaticMapUdpResult(inMapStaticMapUdp *map);
PB_BOOL inMapStaticMapUdpHasResult(inMapStaticMapUdp *map);
/* Set exactly when the result is IN_MAP_STATIC_MAP_RESULT_MAPPED. */
inUdpAddress *inMapStaticMapUdpMappedLocalAddress(inMapStaticMapUdp *map);
PB_BOOL inMapStaticMapUdpHasMappedLocalAddress(inMapStaticMapUdp *map);

PB_EXTERN_C_END

PB_TYPE_DECLARE(in, IN_MAP_STATIC_MAP_UDP, inMapStaticMapUdp, inMapStaticMapUdp);

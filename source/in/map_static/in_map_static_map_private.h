/* in___MapStaticMapImp: the one resolution behind a TCP or a UDP static map: a state machine on a
   low-priority process that ends once with a result and, when mapped, the mapped local address. */
#pragma once

#include "in/map_static/in_map_static_stack.h"
#include "in/stack/in_stack.h"
#include "in/tcp/in_tcp_address.h"
#include "in/udp/in_udp_address.h"
#include "pb/base/pb_signalable.h"

PB_EXTERN_C_BEGIN

typedef struct in___MapStaticMapImp in___MapStaticMapImp;

/* Exactly one of the local addresses is given; the first step runs inside the call. */
in___MapStaticMapImp *in___MapStaticMapImpCreate(inMapStaticStack *stack, inStack *ipStack,
                                                 inTcpAddress *optionalLocalTcpAddress,
                                                 inUdpAddress *optionalLocalUdpAddress, trAnchor *optionalAnchor);
/* Once, by the owner. */
void in___MapStaticMapImpHalt(in___MapStaticMapImp *imp);
void in___MapStaticMapImpTraceCompleteAnchor(in___MapStaticMapImp *imp, trAnchor *anchor);

inMapStaticStack *in___MapStaticMapImpStack(in___MapStaticMapImp *imp);
inStack *in___MapStaticMapImpInStack(in___MapStaticMapImp *imp);
inTcpAddress *in___MapStaticMapImpLocalTcpAddress(in___MapStaticMapImp *imp);
inUdpAddress *in___MapStaticMapImpLocalUdpAddress(in___MapStaticMapImp *imp);

PB_BOOL in___MapStaticMapImpEnd(in___MapStaticMapImp *imp);
void in___MapStaticMapImpEndAddSignalable(in___MapStaticMapImp *imp, pbSignalable *signalable);
void in___MapStaticMapImpEndDelSignalable(in___MapStaticMapImp *imp, pbSignalable *signalable);
/* -1 before the end. */
PB_INT in___MapStaticMapImpResult(in___MapStaticMapImp *imp);
inTcpAddress *in___MapStaticMapImpMappedLocalTcpAddress(in___MapStaticMapImp *imp);
inUdpAddress *in___MapStaticMapImpMappedLocalUdpAddress(in___MapStaticMapImp *imp);

PB_EXTERN_C_END

PB_TYPE_DECLARE(in, IN___MAP_STATIC_MAP_IMP, in___MapStaticMapImp, in___MapStaticMapImp);

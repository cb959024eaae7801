/* The socket channel peer's constructor that other libraries' benchmarks bind: a channel over a
   descriptor they made themselves. */
#pragma once

#include "in/qos/in_qos_stack.h"
#include "in/tcp/in_tcp_channel_peer.h"

PB_EXTERN_C_BEGIN

/* Outgoing: optionalRemoteAddress set, sock -1, optionalLocalPort -1 or a port. Accepted:
   optionalRemoteAddress null, sock a descriptor, optionalLocalPort -1. A given descriptor is always
   taken over: owned by the channel on success, closed on failure. Null after a notable trace. */
struct inTcpChannelPeer *in___TcpChannelUnixTryCreate(inStack *stack, inQosStack *optionalQosStack,
                                                      PB_INT optionalLocalPort,
                                                      inTcpAddress *optionalRemoteAddress, int sock, PB_INT flags,
                                                      trAnchor *optionalAnchor);

PB_EXTERN_C_END

/* TCP channels on Unix sockets: the socket implementation of the TCP channel peer, for outgoing
   connections (bound to the stack's local address, port from the asked port or the stack's range,
   non-blocking connect) and for a descriptor a listener accepted, which it takes over. */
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

/* Accepted, with the socket's own address and its peer's as read already. */
struct inTcpChannelPeer *in___TcpChannelUnixTryCreateAccepted(inStack *stack, inQosStack *optionalQosStack, int sock,
                                                              inTcpAddress *localAddress, inTcpAddress *remoteAddress,
                                                              PB_INT flags, trAnchor *optionalAnchor);

/* For tests: whether the registry of local addresses in use holds the address. */
PB_BOOL in___TcpChannelUnixRegistryHas(inTcpAddress *localAddress);

PB_EXTERN_C_END

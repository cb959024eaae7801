/* TCP channels on Unix sockets: the socket implementation of the TCP channel peer, for outgoing
   connections (bound to the stack's local address, port from the asked port or the stack's range,
   non-blocking connect) and for a descriptor a listener accepted, which it takes over. */
#pragma once

#include "in/qos/in_qos_stack.h"
#include "in/tcp/in_tcp_channel_peer.h"
#include "in/tcp/in_tcp_channel_unix_internal.h"

PB_EXTERN_C_BEGIN

/* Accepted, with the socket's own address and its peer's as read already. */
struct inTcpChannelPeer *in___TcpChannelUnixTryCreateAccepted(inStack *stack, inQosStack *optionalQosStack, int sock,
                                                              inTcpAddress *localAddress, inTcpAddress *remoteAddress,
                                                              PB_INT flags, trAnchor *optionalAnchor);

/* For tests: whether the registry of local addresses in use holds the address. */
PB_BOOL in___TcpChannelUnixRegistryHas(inTcpAddress *localAddress);

PB_EXTERN_C_END

/* The Unix socket behind a UDP multicast receiver: bound to the group, joined on the stack's
   primary interface, watched by a process that sets the error for good when the socket fails or
   the interface ends or goes down. */
#pragma once

#include "in/udp/in_udp_mcast_peer.h"

PB_EXTERN_C_BEGIN

/* address: a multicast group and port; flags without IN_UDP_FLAG_NO_RECEIVE. */
struct inUdpMcastPeer *in___UdpMcastUnixTryCreate(inStack *stack, inUdpAddress *address, PB_INT flags,
                                                  trAnchor *optionalAnchor);

PB_EXTERN_C_END

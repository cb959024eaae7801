/* The socket behind a UDP channel on Unix: a non-blocking datagram socket bound to the stack's
   local address, polled through a Unix file and offered as a UDP channel peer; also pairs of such
   sockets on consecutive even and odd ports. */
#pragma once

#include "in/qos/in_qos_stack.h"
#include "in/udp/in_udp_channel_peer.h"

PB_EXTERN_C_BEGIN

/* optionalLocalPort: IN_UDP_PORT_INVALID (a port of the stack's range, else any) or 1..65535. */
struct inUdpChannelPeer *in___UdpChannelUnixTryCreate(inStack *stack, inQosStack *optionalQosStack,
                                                      PB_INT optionalLocalPort, PB_INT flags,
                                                      trAnchor *optionalAnchor);
/* Both variables are released and cleared first; on success *rtp holds the even port's peer and
   *rtcp the next odd port's. */
PB_BOOL in___UdpChannelUnixTryCreateRtpRtcp(struct inUdpChannelPeer **rtp, struct inUdpChannelPeer **rtcp,
                                            inStack *stack, inQosStack *optionalQosStack, PB_INT flags,
                                            trAnchor *optionalAnchor);

/* For tests: how many destinations the process's sends converted to socket addresses so far. */
PB_INT in___UdpChannelUnixDbgSockaddrConversions(void);

PB_EXTERN_C_END

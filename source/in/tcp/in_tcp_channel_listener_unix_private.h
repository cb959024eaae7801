/* TCP channel listeners on Unix sockets: the listener peer over one non-blocking, close-on-exec
   listening socket on the stack's local address, and pairs of them on consecutive ports (RTP even,
   RTCP odd). */
#pragma once

#include "in/qos/in_qos_stack.h"
#include "in/tcp/in_tcp_channel_listener_peer.h"

PB_EXTERN_C_BEGIN

/* optionalLocalPort -1 (any, or the stack's TCP port range) or 1..65535. Null after a notable trace. */
struct inTcpChannelListenerPeer *in___TcpChannelListenerUnixTryCreate(inStack *stack, inQosStack *optionalQosStack,
                                                                      PB_INT optionalLocalPort, PB_INT flags,
                                                                      trAnchor *optionalAnchor);

/* Both variables cleared first; on success RTP on an even port p, RTCP on p + 1. Serialised in the
   whole process. */
PB_BOOL in___TcpChannelListenerUnixTryCreateRtpRtcp(struct inTcpChannelListenerPeer **rtp,
                                                    struct inTcpChannelListenerPeer **rtcp, inStack *stack,
                                                    inQosStack *optionalQosStack, PB_INT flags,
                                                    trAnchor *optionalAnchor);

PB_EXTERN_C_END

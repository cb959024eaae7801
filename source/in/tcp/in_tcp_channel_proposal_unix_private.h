/* TCP channel proposals on Unix sockets: the proposal peer over one accepted descriptor, handed to a
   TCP channel on its first accept and closed when released without one. */
#pragma once

#include "in/qos/in_qos_stack.h"
#include "in/tcp/in_tcp_channel_proposal_peer.h"

PB_EXTERN_C_BEGIN

/* Takes sock, an accepted connection, over in every case: closed on failure (its own address
   cannot be read, or the peer's cannot be converted). peer (peerLength bytes) is the remote address
   accept gave. optionalLocalAddress is the listener's when it is bound to one address, which every
   connection it accepts shares; without it the socket's own is read. Null after a notable trace. */
struct inTcpChannelProposalPeer *in___TcpChannelProposalUnixTryCreateWithSocket(inStack *stack,
                                                                               inQosStack *optionalQosStack,
                                                                               int sock, const void *peer,
                                                                               PB_INT peerLength,
                                                                               inTcpAddress *optionalLocalAddress,
                                                                               PB_INT flags,
                                                                               trAnchor *optionalAnchor);

PB_EXTERN_C_END

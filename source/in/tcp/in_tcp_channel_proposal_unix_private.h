/* TCP channel proposals on Unix sockets: the proposal peer over one accepted descriptor, handed to a
   TCP channel on its first accept and closed when released without one. */
#pragma once

#include "in/qos/in_qos_stack.h"
#include "in/tcp/in_tcp_channel_proposal_peer.h"

PB_EXTERN_C_BEGIN

/* Takes sock over in every case: closed on failure (its addresses cannot be read, or the peer's
   cannot be converted). Null after a notable trace. */
struct inTcpChannelProposalPeer *in___TcpChannelProposalUnixTryCreateWithSocket(inStack *stack,
                                                                               inQosStack *optionalQosStack,
                                                                               int sock, PB_INT flags,
                                                                               trAnchor *optionalAnchor);

PB_EXTERN_C_END

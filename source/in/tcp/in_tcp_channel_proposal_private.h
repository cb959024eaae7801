/* The internal functions of in_tcp_channel_proposal.h, shared by the library's own files and
   its tests only. */
#pragma once

#include "in/tcp/in_tcp_channel_proposal.h"

PB_EXTERN_C_BEGIN

/* Null when the filter refuses the remote address (traced on the new proposal's stream). */
inTcpChannelProposal *in___TcpChannelProposalTryCreateWithPeer(inStack *stack, inQosStack *optionalQosStack,
                                                               inMapStack *optionalMapStack,
                                                               inFilter *optionalFilter,
                                                               struct inTcpChannelProposalPeer *peer,
                                                               trAnchor *optionalAnchor);

PB_EXTERN_C_END

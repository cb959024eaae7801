/* What the TLS listener needs of the proposal: its creation for a TCP proposal. */
#pragma once

#include "ins/tls/ins_tls_channel_proposal.h"

PB_EXTERN_C_BEGIN

/* Retains stack and TCP proposal; links the new stream to the TCP proposal's. */
insTlsChannelProposal *ins___TlsChannelProposalCreate(insStack *stack, inTcpChannelProposal *tcpProposal,
                                                      trAnchor *optionalAnchor);

PB_EXTERN_C_END

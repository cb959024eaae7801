/* insTlsChannelProposal: one pending TLS connection a listener handed out; accepting makes it a
   server TLS channel, dropping it releases the TCP proposal and so closes the connection. */
#pragma once

#include "ins/tls/ins_tls_channel.h"
#include "in/tcp/in_tcp_channel_proposal.h"

PB_EXTERN_C_BEGIN

typedef struct insTlsChannelProposal insTlsChannelProposal;

void insTlsChannelProposalTraceCompleteAnchor(insTlsChannelProposal *prop, trAnchor *anchor);
inTcpAddress *insTlsChannelProposalLocalAddress(insTlsChannelProposal *prop);
inTcpAddress *insTlsChannelProposalRemoteAddress(insTlsChannelProposal *prop);
PB_INT insTlsChannelProposalFlags(insTlsChannelProposal *prop);

/* A server channel whose handshake runs on its own, or null when the connection was accepted
   before or failed, or the stack has no TLS context now. */
insTlsChannel *insTlsChannelProposalAccept(insTlsChannelProposal *prop, insPolicy *optionalPolicy);

PB_EXTERN_C_END

PB_TYPE_DECLARE(ins, INS_TLS_CHANNEL_PROPOSAL, insTlsChannelProposal, insTlsChannelProposal);

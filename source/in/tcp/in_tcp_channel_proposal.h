/* inTcpChannelProposal: one pending incoming TCP connection a listener handed out, with its
   addresses; accepting turns it into a TCP channel once, releasing it unaccepted closes it. */
#pragma once

#include "in/filter/in_filter.h"
#include "in/qos/in_qos_stack.h"
#include "in/stack/in_stack.h"
#include "in/tcp/in_tcp_channel.h"
#include "in/tcp/in_tcp_channel_proposal_peer.h"

PB_EXTERN_C_BEGIN

typedef struct inTcpChannelProposal inTcpChannelProposal;

void inTcpChannelProposalTraceCompleteAnchor(inTcpChannelProposal *prop, trAnchor *anchor);
inStack *inTcpChannelProposalStack(inTcpChannelProposal *prop);
inQosStack *inTcpChannelProposalQosStack(inTcpChannelProposal *prop);
PB_BOOL inTcpChannelProposalHasQosStack(inTcpChannelProposal *prop);
inMapStack *inTcpChannelProposalMapStack(inTcpChannelProposal *prop);
PB_BOOL inTcpChannelProposalHasMapStack(inTcpChannelProposal *prop);
inFilter *inTcpChannelProposalFilter(inTcpChannelProposal *prop);
PB_BOOL inTcpChannelProposalHasFilter(inTcpChannelProposal *prop);
struct inTcpChannelProposalPeer *inTcpChannelProposalPeer(inTcpChannelProposal *prop);
inTcpAddress *inTcpChannelProposalLocalAddress(inTcpChannelProposal *prop);
inTcpAddress *inTcpChannelProposalRemoteAddress(inTcpChannelProposal *prop);
PB_INT inTcpChannelProposalFlags(inTcpChannelProposal *prop);

/* A new channel, or null once accepted or when the connection could not be set up. */
inTcpChannel *inTcpChannelProposalAccept(inTcpChannelProposal *prop);

PB_EXTERN_C_END

PB_TYPE_DECLARE(in, IN_TCP_CHANNEL_PROPOSAL, inTcpChannelProposal, inTcpChannelProposal);

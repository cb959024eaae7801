/* inTcpChannelProposalPeer: what a TCP channel proposal works through: a closure and four functions;
   accepting hands the connection out once as a channel peer. Freeing it halts the implementation
   once, which closes a connection never accepted. */
#pragma once

#include "in/tcp/in_tcp_channel_peer.h"

PB_EXTERN_C_BEGIN

/* No typedef: the proposal's function inTcpChannelProposalPeer() has the same name. */
struct inTcpChannelProposalPeer;

typedef void (*inTcpChannelProposalPeerHaltFunc)(pbObj *closure);
typedef void (*inTcpChannelProposalPeerTraceCompleteAnchorFunc)(pbObj *closure, trAnchor *anchor);
typedef void (*inTcpChannelProposalPeerConfigurationFunc)(pbObj *closure, inStack **stack, inTcpAddress **localAddress,
                                                          inTcpAddress **remoteAddress, PB_INT *flags);
/* A new channel peer, or null once handed out or when setting up the connection failed. */
typedef struct inTcpChannelPeer *(*inTcpChannelProposalPeerAcceptFunc)(pbObj *closure);

inTcpChannelProposalPeer *inTcpChannelProposalPeerCreate(
    pbObj *closure, inTcpChannelProposalPeerHaltFunc haltFunc,
    inTcpChannelProposalPeerTraceCompleteAnchorFunc traceCompleteAnchorFunc,
    inTcpChannelProposalPeerConfigurationFunc configurationFunc, inTcpChannelProposalPeerAcceptFunc acceptFunc);

void inTcpChannelProposalPeerTraceCompleteAnchor(inTcpChannelProposalPeer *peer, trAnchor *anchor);
void inTcpChannelProposalPeerConfiguration(inTcpChannelProposalPeer *peer, inStack **stack,
                                           inTcpAddress **localAddress, inTcpAddress **remoteAddress, PB_INT *flags);
struct inTcpChannelPeer *inTcpChannelProposalPeerAccept(inTcpChannelProposalPeer *peer);

PB_EXTERN_C_END

PB_TYPE_DECLARE(in, IN_TCP_CHANNEL_PROPOSAL_PEER, inTcpChannelProposalPeer, inTcpChannelProposalPeer);

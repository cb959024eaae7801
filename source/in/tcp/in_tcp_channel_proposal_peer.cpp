/* The TCP channel proposal peer: a fixed table over a closure. */
#include "in/tcp/in_tcp_channel_proposal_peer.h"

#include "in/in_private.h"
#include "in/tcp/in_tcp_peer_private.h"

struct inTcpChannelProposalPeer {
    pbObj obj;
    pbObj *closure;
    inTcpChannelProposalPeerHaltFunc haltFunc;
    inTcpChannelProposalPeerTraceCompleteAnchorFunc traceCompleteAnchorFunc;
    inTcpChannelProposalPeerConfigurationFunc configurationFunc;
    inTcpChannelProposalPeerAcceptFunc acceptFunc;
};

namespace {
IN___TCP_PEER_FREE(inTcpChannelProposalPeer, proposalPeerFree)
}  // namespace

PB_TYPE_DEFINE(in, IN_TCP_CHANNEL_PROPOSAL_PEER, inTcpChannelProposalPeer, inTcpChannelProposalPeer,
               proposalPeerFree, nullptr, nullptr);

extern "C" {

inTcpChannelProposalPeer *inTcpChannelProposalPeerCreate(
    pbObj *closure, inTcpChannelProposalPeerHaltFunc haltFunc,
    inTcpChannelProposalPeerTraceCompleteAnchorFunc traceCompleteAnchorFunc,
    inTcpChannelProposalPeerConfigurationFunc configurationFunc, inTcpChannelProposalPeerAcceptFunc acceptFunc)
{
    PB_ASSERT(haltFunc);
    PB_ASSERT(traceCompleteAnchorFunc);
    PB_ASSERT(configurationFunc);
    PB_ASSERT(acceptFunc);
    inTcpChannelProposalPeer *peer = inTcpChannelProposalPeerCreateObj();
    peer->closure = in::retained(closure);
    peer->haltFunc = haltFunc;
    peer->traceCompleteAnchorFunc = traceCompleteAnchorFunc;
    peer->configurationFunc = configurationFunc;
    peer->acceptFunc = acceptFunc;
    return peer;
}

void inTcpChannelProposalPeerTraceCompleteAnchor(inTcpChannelProposalPeer *peer, trAnchor *anchor)
{
    IN___TCP_PEER_CALL(traceCompleteAnchorFunc, anchor);
}
void inTcpChannelProposalPeerConfiguration(inTcpChannelProposalPeer *peer, inStack **stack,
                                           inTcpAddress **localAddress, inTcpAddress **remoteAddress, PB_INT *flags)
{
    IN___TCP_PEER_CALL(configurationFunc, stack, localAddress, remoteAddress, flags);
}
struct inTcpChannelPeer *inTcpChannelProposalPeerAccept(inTcpChannelProposalPeer *peer)
{
    IN___TCP_PEER_CALL(acceptFunc);
}

}  // extern "C"

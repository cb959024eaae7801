/* The TCP channel proposal peer: a fixed table over a closure. */
#include "in/tcp/in_tcp_channel_proposal_peer.h"

#include "in/in_private.h"
#include "pb/runtime/pb_closure.h"

// Separates a proposal from the code that holds the incoming connection. Creation stores three
// functions and ties the fourth, haltFunc, to the closure; the calls below then go through the
// closure to the implementation. Accepting changes nothing in this object, so the implementation
// must itself remember that the connection has been handed out.
struct inTcpChannelProposalPeer {
    pbObj obj;
    pb::Closure<> closure;
    inTcpChannelProposalPeerTraceCompleteAnchorFunc traceCompleteAnchorFunc;
    inTcpChannelProposalPeerConfigurationFunc configurationFunc;
    inTcpChannelProposalPeerAcceptFunc acceptFunc;
};

PB_TYPE_DEFINE(in, IN_TCP_CHANNEL_PROPOSAL_PEER, inTcpChannelProposalPeer, inTcpChannelProposalPeer,
               pb::closureFree<&inTcpChannelProposalPeer::closure>, nullptr, nullptr);

extern "C" {

// The functions are checked before the object is made; a null closure is let through to the
// implementation's functions.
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
    // From here on the peer holds its own reference to the closure, and freeing the peer triggers
    // haltFunc.
    peer->closure.retain(closure, haltFunc);
    peer->traceCompleteAnchorFunc = traceCompleteAnchorFunc;
    peer->configurationFunc = configurationFunc;
    peer->acceptFunc = acceptFunc;
    return peer;
}

void inTcpChannelProposalPeerTraceCompleteAnchor(inTcpChannelProposalPeer *peer, trAnchor *anchor)
{
    PB_ASSERT(peer);
    peer->closure.call(peer->traceCompleteAnchorFunc, anchor);
}
void inTcpChannelProposalPeerConfiguration(inTcpChannelProposalPeer *peer, inStack **stack,
                                           inTcpAddress **localAddress, inTcpAddress **remoteAddress, PB_INT *flags)
{
    PB_ASSERT(peer);
    peer->closure.call(peer->configurationFunc, stack, localAddress, remoteAddress, flags);
}
// The channel peer or null comes back unchanged, so the caller has to test for null.
struct inTcpChannelPeer *inTcpChannelProposalPeerAccept(inTcpChannelProposalPeer *peer)
{
    PB_ASSERT(peer);
    return peer->closure.call(peer->acceptFunc);
}

}  // extern "C"

/* Stand-in peer until the mapping backends land: no map stack gives one out, so nothing is
   wrapped. */
#include "in/map/in_map_stack_peer.h"

#include "in/in_private.h"
#include "pb/sys/pb_abort.h"

struct inMapStackPeer {
    pbObj obj;
};

PB_TYPE_DEFINE(in, IN_MAP_STACK_PEER, inMapStackPeer, inMapStackPeer, nullptr, nullptr, nullptr)

extern "C" {

inTcpChannelPeer *inMapStackPeerTryWrapTcpChannelPeer(inMapStackPeer *peer, inTcpChannelPeer *channelPeer,
                                                      trAnchor *)
{
    PB_ASSERT(peer);
    PB_ASSERT(channelPeer);
    return nullptr;
}

inTcpChannelListenerPeer *inMapStackPeerTryWrapTcpChannelListenerPeer(inMapStackPeer *peer,
                                                                      inTcpChannelListenerPeer *listenerPeer,
                                                                      trAnchor *)
{
    PB_ASSERT(peer);
    PB_ASSERT(listenerPeer);
    return nullptr;
}

inUdpChannelPeer *inMapStackPeerTryWrapUdpChannelPeer(inMapStackPeer *peer, inUdpChannelPeer *channelPeer,
                                                      trAnchor *)
{
    PB_ASSERT(peer);
    PB_ASSERT(channelPeer);
    return nullptr;
}

}  // extern "C"

/* The map stack's wrapping of a UDP channel peer. Built alone: it includes the map stack's typedef
   of the peer type. */
#include "in/udp/in_udp_channel_map.h"
#include "in/udp/in_udp_channel_map_private.h"

#include "in/in_private.h"
#include "in/map/in_map_stack.h"

extern "C" {

struct inUdpChannelPeer *in___UdpChannelMapTryWrapPeer(inMapStack *mapStack, struct inUdpChannelPeer *peer,
                                                       trStream *trace)
{
    PB_ASSERT(mapStack);
    PB_ASSERT(peer);
    auto mapStackPeer = pb::adopt(inMapStackPeer(mapStack));
    if (!mapStackPeer) {
        trStreamSetNotable(trace);
        trStreamTextCstr(trace, "[in___UdpChannelTryCreate()] inMapStackPeer(): null", -1);
        return nullptr;
    }
    auto anchor = pb::adopt(trAnchorCreate(trace, 12));
    inUdpChannelPeer *wrapped = inMapStackPeerTryWrapUdpChannelPeer(mapStackPeer.get(), peer, anchor.get());
    if (!wrapped) {
        trStreamSetNotable(trace);
        trStreamTextCstr(trace, "[in___UdpChannelTryCreate()] inMapStackPeerTryWrapUdpChannelPeer(): null", -1);
    }
    return wrapped;
}

void in___UdpChannelMapTraceCompleteAnchor(inMapStack *mapStack, trAnchor *anchor)
{
    inMapStackTraceCompleteAnchor(mapStack, anchor);
}

}  // extern "C"

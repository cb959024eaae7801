/* inMapStackPeer: what a mapping backend gives a map stack: the functions that wrap a channel's
   socket-level peer so that it reports a mapped local address. */
#pragma once

#include "pb/runtime/pb_sort.h"
#include "tr/tr_anchor.h"

PB_EXTERN_C_BEGIN

typedef struct inTcpChannelPeer inTcpChannelPeer;
typedef struct inTcpChannelListenerPeer inTcpChannelListenerPeer;
typedef struct inUdpChannelPeer inUdpChannelPeer;
/* No typedef: the map stack's function inMapStackPeer() has the same name; after it the type is
   written "struct inMapStackPeer". */
struct inMapStackPeer;

/* A new peer wrapping the given one, or null when the backend does not map it. */
inTcpChannelPeer *inMapStackPeerTryWrapTcpChannelPeer(inMapStackPeer *peer, inTcpChannelPeer *channelPeer,
                                                      trAnchor *optionalAnchor);
inTcpChannelListenerPeer *inMapStackPeerTryWrapTcpChannelListenerPeer(inMapStackPeer *peer,
                                                                      inTcpChannelListenerPeer *listenerPeer,
                                                                      trAnchor *optionalAnchor);
inUdpChannelPeer *inMapStackPeerTryWrapUdpChannelPeer(inMapStackPeer *peer, inUdpChannelPeer *channelPeer,
                                                      trAnchor *optionalAnchor);

PB_EXTERN_C_END

PB_TYPE_DECLARE(in, IN_MAP_STACK_PEER, inMapStackPeer, inMapStackPeer)

/* inMapStackPeer: what a mapping backend gives a map stack: the functions that wrap a channel's
   socket-level peer so that it reports a mapped local address. Immutable; it keeps its backend
   object alive. */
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

typedef void (*inMapStackPeerTraceCompleteAnchorFunc)(pbObj *backend, trAnchor *anchor);
/* Each gives a new wrapping peer (the backend's thread safety) or null when it declines. */
typedef inTcpChannelPeer *(*inMapStackPeerTryWrapTcpChannelPeerFunc)(pbObj *backend, inTcpChannelPeer *tcp,
                                                                     trAnchor *optionalAnchor);
typedef inTcpChannelListenerPeer *(*inMapStackPeerTryWrapTcpChannelListenerPeerFunc)(
    pbObj *backend, inTcpChannelListenerPeer *tclp, trAnchor *optionalAnchor);
typedef inUdpChannelPeer *(*inMapStackPeerTryWrapUdpChannelPeerFunc)(pbObj *backend, inUdpChannelPeer *ucp,
                                                                     trAnchor *optionalAnchor);

/* Every argument is required. */
struct inMapStackPeer *inMapStackPeerCreate(pbObj *backend,
                                            inMapStackPeerTraceCompleteAnchorFunc traceCompleteAnchorFunc,
                                            inMapStackPeerTryWrapTcpChannelPeerFunc tryWrapTcpChannelPeerFunc,
                                            inMapStackPeerTryWrapTcpChannelListenerPeerFunc
                                                tryWrapTcpChannelListenerPeerFunc,
                                            inMapStackPeerTryWrapUdpChannelPeerFunc tryWrapUdpChannelPeerFunc);

pbObj *inMapStackPeerBackend(struct inMapStackPeer *peer);
void inMapStackPeerTraceCompleteAnchor(struct inMapStackPeer *peer, trAnchor *anchor);

/* A new peer wrapping the given one, or null when the backend does not map it. The anchor is
   handed through unchanged. */
inTcpChannelPeer *inMapStackPeerTryWrapTcpChannelPeer(struct inMapStackPeer *peer, inTcpChannelPeer *channelPeer,
                                                      trAnchor *optionalAnchor);
inTcpChannelListenerPeer *inMapStackPeerTryWrapTcpChannelListenerPeer(struct inMapStackPeer *peer,
                                                                      inTcpChannelListenerPeer *listenerPeer,
                                                                      trAnchor *optionalAnchor);
inUdpChannelPeer *inMapStackPeerTryWrapUdpChannelPeer(struct inMapStackPeer *peer, inUdpChannelPeer *channelPeer,
                                                      trAnchor *optionalAnchor);

PB_EXTERN_C_END

PB_TYPE_DECLARE(in, IN_MAP_STACK_PEER, inMapStackPeer, inMapStackPeer)

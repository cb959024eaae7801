/* inMapStackPeer: what a mapping backend gives a map stack: the functions that wrap a channel's
   socket-level peer so that it reports a mapped local address. Immutable; it keeps its backend
   object alive. */
#pragma once

#include "pb/runtime/pb_sort.h"
#include "tr/tr_anchor.h"

PB_EXTERN_C_BEGIN

/* No typedefs: each of these types has a function of the same name (inTcpChannelPeer() and the
   like, inMapStackPeer()), so they are written "struct X" here, which works wherever this header
   is included. */
struct inTcpChannelPeer;
struct inTcpChannelListenerPeer;
struct inUdpChannelPeer;
struct inMapStackPeer;

typedef void (*inMapStackPeerTraceCompleteAnchorFunc)(pbObj *backend, trAnchor *anchor);
/* Each gives a new wrapping peer (the backend's thread safety) or null when it declines. */
typedef struct inTcpChannelPeer *(*inMapStackPeerTryWrapTcpChannelPeerFunc)(pbObj *backend,
                                                                            struct inTcpChannelPeer *tcp,
                                                                            trAnchor *optionalAnchor);
typedef struct inTcpChannelListenerPeer *(*inMapStackPeerTryWrapTcpChannelListenerPeerFunc)(
    pbObj *backend, struct inTcpChannelListenerPeer *tclp, trAnchor *optionalAnchor);
typedef struct inUdpChannelPeer *(*inMapStackPeerTryWrapUdpChannelPeerFunc)(pbObj *backend,
                                                                            struct inUdpChannelPeer *ucp,
                                                                            trAnchor *optionalAnchor);

/* Every argument is required. */
struct inMapStackPeer *inMapStackPeerCreate(
    pbObj *backend, inMapStackPeerTraceCompleteAnchorFunc traceCompleteAnchorFunc,
    inMapStackPeerTryWrapTcpChannelPeerFunc tryWrapTcpChannelPeerFunc,
    inMapStackPeerTryWrapTcpChannelListenerPeerFunc tryWrapTcpChannelListenerPeerFunc,
    inMapStackPeerTryWrapUdpChannelPeerFunc tryWrapUdpChannelPeerFunc);

pbObj *inMapStackPeerBackend(struct inMapStackPeer *peer);
void inMapStackPeerTraceCompleteAnchor(struct inMapStackPeer *peer, trAnchor *anchor);

/* A new peer wrapping the given one, or null when the backend does not map it. The anchor is
   handed through unchanged. */
struct inTcpChannelPeer *inMapStackPeerTryWrapTcpChannelPeer(struct inMapStackPeer *peer,
                                                             struct inTcpChannelPeer *channelPeer,
                                                             trAnchor *optionalAnchor);
struct inTcpChannelListenerPeer *inMapStackPeerTryWrapTcpChannelListenerPeer(
    struct inMapStackPeer *peer, struct inTcpChannelListenerPeer *listenerPeer, trAnchor *optionalAnchor);
struct inUdpChannelPeer *inMapStackPeerTryWrapUdpChannelPeer(struct inMapStackPeer *peer,
                                                             struct inUdpChannelPeer *channelPeer,
                                                             trAnchor *optionalAnchor);

PB_EXTERN_C_END

PB_TYPE_DECLARE(in, IN_MAP_STACK_PEER, inMapStackPeer, inMapStackPeer);

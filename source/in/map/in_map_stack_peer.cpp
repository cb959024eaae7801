/* The map stack peer: a backend object and its four functions, fixed at creation. */
#include "in/map/in_map_stack_peer.h"

#include "in/in_private.h"
#include "pb/runtime/pb_closure.h"
#include "pb/sys/pb_abort.h"

// Binds a backend object to the functions that work on it, so a map stack can call the backend
// without knowing its type. Creation checks and stores everything; each later call checks its own
// arguments and runs the stored function through the closure, which supplies the backend object as
// first argument. Nothing here changes the fields after creation, so calls take no lock, and any
// locking needed inside is up to the backend's functions.
struct inMapStackPeer {
    pbObj obj;
    pb::Closure<> backend;
    inMapStackPeerTraceCompleteAnchorFunc traceCompleteAnchorFunc;
    inMapStackPeerTryWrapTcpChannelPeerFunc tryWrapTcpChannelPeerFunc;
    inMapStackPeerTryWrapTcpChannelListenerPeerFunc tryWrapTcpChannelListenerPeerFunc;
    inMapStackPeerTryWrapUdpChannelPeerFunc tryWrapUdpChannelPeerFunc;
};

PB_TYPE_DEFINE(in, IN_MAP_STACK_PEER, inMapStackPeer, inMapStackPeer, pb::closureFree<&inMapStackPeer::backend>,
               nullptr, nullptr);

extern "C" {

inMapStackPeer *inMapStackPeerCreate(pbObj *backend, inMapStackPeerTraceCompleteAnchorFunc traceCompleteAnchorFunc,
                                     inMapStackPeerTryWrapTcpChannelPeerFunc tryWrapTcpChannelPeerFunc,
                                     inMapStackPeerTryWrapTcpChannelListenerPeerFunc tryWrapTcpChannelListenerPeerFunc,
                                     inMapStackPeerTryWrapUdpChannelPeerFunc tryWrapUdpChannelPeerFunc)
{
    // These checks at creation let the calls below use the stored functions without testing them
    // for null.
    PB_ASSERT(backend);
    PB_ASSERT(traceCompleteAnchorFunc);
    PB_ASSERT(tryWrapTcpChannelPeerFunc);
    PB_ASSERT(tryWrapTcpChannelListenerPeerFunc);
    PB_ASSERT(tryWrapUdpChannelPeerFunc);
    inMapStackPeer *peer = inMapStackPeerCreateObj();
    // Takes a reference of its own; the caller keeps and later releases the one it passed in.
    peer->backend.retain(backend);
    peer->traceCompleteAnchorFunc = traceCompleteAnchorFunc;
    peer->tryWrapTcpChannelPeerFunc = tryWrapTcpChannelPeerFunc;
    peer->tryWrapTcpChannelListenerPeerFunc = tryWrapTcpChannelListenerPeerFunc;
    peer->tryWrapUdpChannelPeerFunc = tryWrapUdpChannelPeerFunc;
    return peer;
}

pbObj *inMapStackPeerBackend(inMapStackPeer *peer)
{
    PB_ASSERT(peer);
    // The caller gets a new reference and has to release it.
    return pbObjRetain(peer->backend.get());
}

void inMapStackPeerTraceCompleteAnchor(inMapStackPeer *peer, trAnchor *anchor)
{
    PB_ASSERT(peer);
    PB_ASSERT(anchor);
    // The closure puts the backend object in front: a call with the anchor reaches the function as
    // backend, anchor.
    peer->backend.call(peer->traceCompleteAnchorFunc, anchor);
}

inTcpChannelPeer *inMapStackPeerTryWrapTcpChannelPeer(inMapStackPeer *peer, inTcpChannelPeer *tcp,
                                                      trAnchor *optionalAnchor)
{
    PB_ASSERT(peer);
    PB_ASSERT(tcp);
    // A null result is passed on as it is, so the caller has to handle a backend that declines.
    return peer->backend.call(peer->tryWrapTcpChannelPeerFunc, tcp, optionalAnchor);
}

inTcpChannelListenerPeer *inMapStackPeerTryWrapTcpChannelListenerPeer(inMapStackPeer *peer,
                                                                      inTcpChannelListenerPeer *tclp,
                                                                      trAnchor *optionalAnchor)
{
    PB_ASSERT(peer);
    PB_ASSERT(tclp);
    return peer->backend.call(peer->tryWrapTcpChannelListenerPeerFunc, tclp, optionalAnchor);
}

inUdpChannelPeer *inMapStackPeerTryWrapUdpChannelPeer(inMapStackPeer *peer, inUdpChannelPeer *ucp,
                                                      trAnchor *optionalAnchor)
{
    PB_ASSERT(peer);
    PB_ASSERT(ucp);
    return peer->backend.call(peer->tryWrapUdpChannelPeerFunc, ucp, optionalAnchor);
}

}  // extern "C"

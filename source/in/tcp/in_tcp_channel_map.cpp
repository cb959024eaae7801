/* The map stack steps of TCP channels and listeners. */
#include "in/map/in_map_stack.h"
#include "in/tcp/in_tcp_channel_listener_peer.h"
#include "in/tcp/in_tcp_channel_map_private.h"
#include "in/tcp/in_tcp_channel_peer.h"

#include "pb/runtime/pb_ref.h"

namespace {

// Swaps a channel's or a listener's peer for the one the map stack wraps around it, in the
// caller's own variable. The two public mapping functions differ only in peer type and wrap
// function; both run through tryMapPeer, which reports a failure on the stream the caller passes.
// No state is kept between calls.
constexpr PB_INT kPeerAnchorFlags = 12;

// A false return leaves *peer as it was, so the caller still holds its unwrapped peer and must
// release it as usual.
template <class Peer, class Wrap>
bool tryMapPeer(inMapStack *mapStack, Peer **peer, trStream *stream, const char *noPeerText, const char *noWrapText,
                Wrap wrap)
{
    auto mapPeer = pb::adopt(inMapStackPeer(mapStack));
    if (!mapPeer) {
        trStreamSetNotable(stream);
        trStreamTextCstr(stream, noPeerText, -1);
        return false;
    }
    auto anchor = pb::adopt(trAnchorCreate(stream, kPeerAnchorFlags));
    auto wrapped = pb::adopt(wrap(mapPeer.get(), *peer, anchor.get()));
    if (!wrapped) {
        trStreamSetNotable(stream);
        trStreamTextCstr(stream, noWrapText, -1);
        return false;
    }
    // Done last because wrap still needs the old peer; replacing drops the variable's reference to
    // it and hands over the new one.
    pb::replace(peer, wrapped.release());
    return true;
}

}  // namespace

namespace in {

void tcpChannelMapStackTraceCompleteAnchor(inMapStack *mapStack, trAnchor *anchor)
{
    inMapStackTraceCompleteAnchor(mapStack, anchor);
}

bool tcpChannelTryMapPeer(inMapStack *mapStack, struct inTcpChannelPeer **peer, trStream *stream,
                          const char *noPeerText, const char *noWrapText)
{
    return tryMapPeer(mapStack, peer, stream, noPeerText, noWrapText, inMapStackPeerTryWrapTcpChannelPeer);
}

bool tcpChannelListenerTryMapPeer(inMapStack *mapStack, struct inTcpChannelListenerPeer **peer, trStream *stream,
                                  const char *noPeerText, const char *noWrapText)
{
    return tryMapPeer(mapStack, peer, stream, noPeerText, noWrapText, inMapStackPeerTryWrapTcpChannelListenerPeer);
}

}  // namespace in

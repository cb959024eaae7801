/* The static map stack's wrapper of a TCP listener peer: configuration and listening go straight
   to the wrapped peer (accepted connections come unwrapped); error and the mapped local address
   come from the wrapper, which maps the listener's local address once. */
#include "in/in_private.h"
#include "in/map_static/in_map_static_map_tcp.h"
#include "in/map_static/in_map_static_stack.h"
#include "in/map_static/in_map_static_stack_peer_private.h"
#include "in/tcp/in_tcp_channel_listener_peer.h"

using in::mapstatic::Wrapper;

// Puts a TCP listener peer behind another peer of the same interface and adds a mapped local
// address to it. The closure is built around the given listener, a map is started for its local
// address, and a process step waits for the listener's error or the map's end. A listener has no
// end, so the error is its one final state. Listening itself goes to the wrapped peer and does not
// depend on the map.
PB_SORT_DEFINE(in, IN___MAP_STATIC_TCP_CHANNEL_LISTENER_CLOSURE, .free = in::mapstatic::wrapperFree);
PB_OBJ_CREATE_DEFINE(tcpListenerClosureCreateObj, Wrapper, in___sort_IN___MAP_STATIC_TCP_CHANNEL_LISTENER_CLOSURE);

namespace {

// Borrowed and read without the monitor; null once the halt has taken the peer, so no forwarded
// call may overlap or follow the halt.
struct inTcpChannelListenerPeer *listenerWrapped(pbObj *closure)
{
    return (struct inTcpChannelListenerPeer *)in::mapstatic::wrapperFrom(closure)->peer;
}

void in___MapStaticTcpChannelListenerClosureProcessFunc(pbObj *argument)
{
    Wrapper *clo = in::mapstatic::wrapperFrom(argument);
    pb::MonitorGuard guard(clo->monitor);
    // The test is on errorSignal because this closure has no endSignal: it was started with hasEnd
    // false, which leaves that field null.
    if (!clo->peer || pbSignalAsserted(clo->errorSignal)) return;
    // The listener's error goes before the map's result: if both are there in one step, the error
    // is reported and the map's address is not taken.
    if (inTcpChannelListenerPeerError((struct inTcpChannelListenerPeer *)clo->peer)) {
        in::mapstatic::wrapperFail(
            clo, "[in___MapStaticTcpChannelListenerClosureProcessFunc()] inTcpChannelListenerPeerError(): true");
    } else {
        // Does nothing while the map runs or after its result was taken. A map that ended without
        // an address makes the wrapper report an error, although the wrapped listener has none.
        in::mapstatic::wrapperCheckMap(
            clo, inMapStaticMapTcpEnd, inMapStaticMapTcpResult, inMapStaticMapTcpMappedLocalAddress,
            "inMapStaticMappedLocalTcpAddress",
            "[in___MapStaticTcpChannelListenerClosureProcessFunc()] inMapStaticMapTcpHasMappedLocalAddress(): false");
    }
}

void tcpListenerClosureConfigurationFunc(pbObj *closure, inStack **stack, inTcpAddress **localAddress, PB_INT *flags)
{
    // Gives the address the listener really has, not the mapped one.
    inTcpChannelListenerPeerConfiguration(listenerWrapped(closure), stack, localAddress, flags);
}

inTcpAddress *tcpListenerClosureMappedLocalAddressFunc(pbObj *closure)
{
    return (inTcpAddress *)in::mapstatic::wrapperMappedLocalAddress(closure);
}

struct inTcpChannelProposalPeer *tcpListenerClosureListenFunc(pbObj *closure)
{
    // The wrapped peer's answer is returned as it is, whether the map is still running, has
    // succeeded or has failed.
    return inTcpChannelListenerPeerListen(listenerWrapped(closure));
}
void tcpListenerClosureListenAddAlertableFunc(pbObj *closure, pbAlertable *alertable)
{
    // The alertable goes on the same peer that the listen function asks, so the alert and the
    // proposal come from one source.
    inTcpChannelListenerPeerListenAddAlertable(listenerWrapped(closure), alertable);
}
void tcpListenerClosureListenDelAlertableFunc(pbObj *closure, pbAlertable *alertable)
{
    inTcpChannelListenerPeerListenDelAlertable(listenerWrapped(closure), alertable);
}

}  // namespace

extern "C" {

pbObj *in___MapStaticTcpChannelListenerClosureCreate(pbObj *backend, struct inTcpChannelListenerPeer *tclp,
                                                     trAnchor *optionalAnchor)
{
    PB_ASSERT(tclp);
    auto clo = pb::adopt(tcpListenerClosureCreateObj());
    in::mapstatic::wrapperStart(clo.get(), in___MapStaticTcpChannelListenerClosureProcessFunc,
                                "in___MapStaticTcpChannelListenerClosureProcessFunc",
                                "IN___MAP_STATIC_TCP_CHANNEL_LISTENER", (pbObj *)tclp, false, backend, optionalAnchor);

    pb::Ref<inStack> stack;
    pb::Ref<inTcpAddress> localAddress;
    inTcpChannelListenerPeerConfiguration(tclp, stack.ptr(), localAddress.ptr(), nullptr);
    // The listener's error signal takes the place that the end has for a channel. wrapperMap calls
    // the lambda before it returns, so capturing tclp by reference is enough.
    in::mapstatic::wrapperMap(
        clo.get(), backend, stack.get(), localAddress.get(), "inMapStaticLocalTcpAddress", inMapStaticMapTcpCreate,
        inMapStaticMapTcpEndAddSignalable,
        [&](pbSignalable *signalable) { inTcpChannelListenerPeerErrorAddSignalable(tclp, signalable); });
    // The Ref gives up its reference to the caller, who must halt the closure before releasing it.
    return &clo.release()->obj;
}

void in___MapStaticTcpChannelListenerClosureHaltFunc(pbObj *closure)
{
    in::mapstatic::wrapperHalt(in::mapstatic::wrapperFrom(closure),
                               "[in___MapStaticTcpChannelListenerClosureHaltFunc()]");
}

struct inTcpChannelListenerPeer *in___MapStaticTryWrapTcpChannelListenerPeer(pbObj *backend,
                                                                             struct inTcpChannelListenerPeer *tclp,
                                                                             trAnchor *optionalAnchor)
{
    // This reference lasts until the function returns; the process keeps the closure until the
    // halt, which comes when the new peer is freed.
    auto clo = pb::adopt(in___MapStaticTcpChannelListenerClosureCreate(backend, tclp, optionalAnchor));
    using namespace in::mapstatic;
    // Matched by position like the channel's table, but without the end triple. Error and mapped
    // have the same types, so the compiler would not notice them swapped.
    return inTcpChannelListenerPeerCreate(
        clo.get(), in___MapStaticTcpChannelListenerClosureHaltFunc, wrapperTraceCompleteAnchor,
        tcpListenerClosureConfigurationFunc, wrapperError, wrapperErrorAddSignalable, wrapperErrorDelSignalable,
        wrapperMapped, wrapperMappedAddSignalable, wrapperMappedDelSignalable, tcpListenerClosureMappedLocalAddressFunc,
        tcpListenerClosureListenFunc, tcpListenerClosureListenAddAlertableFunc,
        tcpListenerClosureListenDelAlertableFunc);
}

}  // extern "C"

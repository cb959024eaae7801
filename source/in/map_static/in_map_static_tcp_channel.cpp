/* The static map stack's wrapper of a TCP channel peer: traffic, configuration and activity go
   straight to the wrapped peer, without the wrapper's monitor; end, error and the mapped local
   address come from the wrapper, which maps the channel's local address once. */
#include "in/in_private.h"
#include "in/map_static/in_map_static_map_tcp.h"
#include "in/map_static/in_map_static_stack.h"
#include "in/map_static/in_map_static_stack_peer_private.h"
#include "in/tcp/in_tcp_channel_peer.h"

using in::mapstatic::Wrapper;

// Puts a TCP channel peer behind another peer of the same interface and adds a mapped local
// address to it. Wrapping builds a closure, reads the local address from the given peer, starts a
// map for it and hands the closure to a new peer together with a table of functions. The process
// step then watches the wrapped channel and the map and turns what it finds into the closure's
// signals. The remaining functions pass their call on to the wrapped peer.
PB_SORT_DEFINE(in, IN___MAP_STATIC_TCP_CHANNEL_CLOSURE, .free = in::mapstatic::wrapperFree);
PB_OBJ_CREATE_DEFINE(tcpChannelClosureCreateObj, Wrapper, in___sort_IN___MAP_STATIC_TCP_CHANNEL_CLOSURE);

namespace {

// The pointer is borrowed and read without the monitor. It is null after the halt, so the
// forwarding functions must not run during or after it.
struct inTcpChannelPeer *tcpWrapped(pbObj *closure)
{
    return (struct inTcpChannelPeer *)in::mapstatic::wrapperFrom(closure)->peer;
}

void in___MapStaticTcpChannelClosureProcessFunc(pbObj *argument)
{
    Wrapper *clo = in::mapstatic::wrapperFrom(argument);
    pb::MonitorGuard guard(clo->monitor);
    // A null peer means the halt has been here. Testing endSignal alone covers both final states,
    // since wrapperFail asserts it along with the error.
    if (!clo->peer || pbSignalAsserted(clo->endSignal)) return;
    auto *peer = (struct inTcpChannelPeer *)clo->peer;
    // Error is asked before end, so a channel that reports both is recorded as failed and not as a
    // plain end.
    if (inTcpChannelPeerError(peer)) {
        in::mapstatic::wrapperFail(clo, "[in___MapStaticTcpChannelClosureProcessFunc()] inTcpChannelPeerError(): true");
    } else if (inTcpChannelPeerEnd(peer)) {
        trStreamTextCstr(clo->traceStream, "[in___MapStaticTcpChannelClosureProcessFunc()] inTcpChannelPeerEnd(): true",
                         -1);
        // The error signal stays unasserted. Later steps return at the top, so a map still running
        // is no longer looked at and mapped is not asserted any more.
        pbSignalAssert(clo->endSignal);
    } else {
        // A failed map gives the wrapper an error and an end, even though the wrapped channel
        // itself reported neither.
        in::mapstatic::wrapperCheckMap(
            clo, inMapStaticMapTcpEnd, inMapStaticMapTcpResult, inMapStaticMapTcpMappedLocalAddress,
            "inMapStaticMappedLocalTcpAddress",
            "[in___MapStaticTcpChannelClosureProcessFunc()] inMapStaticMapTcpHasMappedLocalAddress(): false");
    }
}

void tcpChannelClosureConfigurationFunc(pbObj *closure, inStack **stack, inTcpAddress **localAddress,
                                        inTcpAddress **remoteAddress, PB_INT *flags)
{
    // The local address given here is the wrapped channel's own, before mapping; the mapped one
    // comes from the function below.
    inTcpChannelPeerConfiguration(tcpWrapped(closure), stack, localAddress, remoteAddress, flags);
}

inTcpAddress *tcpChannelClosureMappedLocalAddressFunc(pbObj *closure)
{
    // The shared field is a plain pbObj because it holds TCP or UDP addresses. This kind fills it
    // from a TCP map alone, which makes the cast valid. The caller gets the new reference.
    return (inTcpAddress *)in::mapstatic::wrapperMappedLocalAddress(closure);
}

PB_BOOL tcpChannelClosureActiveFunc(pbObj *closure) { return inTcpChannelPeerActive(tcpWrapped(closure)); }
void tcpChannelClosureActiveAddSignalableFunc(pbObj *closure, pbSignalable *signalable)
{
    inTcpChannelPeerActiveAddSignalable(tcpWrapped(closure), signalable);
}
void tcpChannelClosureActiveDelSignalableFunc(pbObj *closure, pbSignalable *signalable)
{
    inTcpChannelPeerActiveDelSignalable(tcpWrapped(closure), signalable);
}
PB_INT tcpChannelClosureSendBytesFunc(pbObj *closure, const void *bytes, PB_INT byteCount)
{
    // Neither mapped nor the wrapper's own error is consulted: after a failed map, bytes still go
    // to the wrapped peer until the halt.
    return inTcpChannelPeerSendBytes(tcpWrapped(closure), bytes, byteCount);
}
void tcpChannelClosureSendAddAlertableFunc(pbObj *closure, pbAlertable *alertable)
{
    inTcpChannelPeerSendAddAlertable(tcpWrapped(closure), alertable);
}
void tcpChannelClosureSendDelAlertableFunc(pbObj *closure, pbAlertable *alertable)
{
    inTcpChannelPeerSendDelAlertable(tcpWrapped(closure), alertable);
}
PB_INT tcpChannelClosureReceiveBytesFunc(pbObj *closure, void *bytes, PB_INT maxByteCount)
{
    return inTcpChannelPeerReceiveBytes(tcpWrapped(closure), bytes, maxByteCount);
}
void tcpChannelClosureReceiveAddAlertableFunc(pbObj *closure, pbAlertable *alertable)
{
    inTcpChannelPeerReceiveAddAlertable(tcpWrapped(closure), alertable);
}
void tcpChannelClosureReceiveDelAlertableFunc(pbObj *closure, pbAlertable *alertable)
{
    inTcpChannelPeerReceiveDelAlertable(tcpWrapped(closure), alertable);
}
// The wrapper's end signal is not touched here; it follows in the step that finds the wrapped peer
// ended.
void tcpChannelClosureTerminateFunc(pbObj *closure) { inTcpChannelPeerTerminate(tcpWrapped(closure)); }

}  // namespace

extern "C" {

pbObj *in___MapStaticTcpChannelClosureCreate(pbObj *backend, struct inTcpChannelPeer *tcp, trAnchor *optionalAnchor)
{
    PB_ASSERT(tcp);
    auto clo = pb::adopt(tcpChannelClosureCreateObj());
    in::mapstatic::wrapperStart(clo.get(), in___MapStaticTcpChannelClosureProcessFunc,
                                "in___MapStaticTcpChannelClosureProcessFunc", "IN___MAP_STATIC_TCP_CHANNEL",
                                (pbObj *)tcp, true, backend, optionalAnchor);

    pb::Ref<inStack> stack;
    pb::Ref<inTcpAddress> localAddress;
    // The map needs just the stack and the local address, so null stands for the remote address
    // and the flags.
    inTcpChannelPeerConfiguration(tcp, stack.ptr(), localAddress.ptr(), nullptr, nullptr);
    // Of the wrapped peer's signals just the end wakes the process; its error is looked at in
    // whichever step runs next.
    in::mapstatic::wrapperMap(clo.get(), backend, stack.get(), localAddress.get(), "inMapStaticLocalTcpAddress",
                              inMapStaticMapTcpCreate, inMapStaticMapTcpEndAddSignalable,
                              [&](pbSignalable *signalable) { inTcpChannelPeerEndAddSignalable(tcp, signalable); });
    // obj is the first member of Wrapper, so this is also the closure's own address and
    // wrapperFrom can cast it back.
    return &clo.release()->obj;
}

void in___MapStaticTcpChannelClosureHaltFunc(pbObj *closure)
{
    in::mapstatic::wrapperHalt(in::mapstatic::wrapperFrom(closure), "[in___MapStaticTcpChannelClosureHaltFunc()]");
}

struct inTcpChannelPeer *in___MapStaticTryWrapTcpChannelPeer(pbObj *backend, struct inTcpChannelPeer *tcp,
                                                             trAnchor *optionalAnchor)
{
    auto clo = pb::adopt(in___MapStaticTcpChannelClosureCreate(backend, tcp, optionalAnchor));
    using namespace in::mapstatic;
    // The functions are matched by position. The end, error and mapped triples have the same
    // types, so swapping two of them would still compile and report the wrong state.
    return inTcpChannelPeerCreate(
        clo.get(), in___MapStaticTcpChannelClosureHaltFunc, wrapperTraceCompleteAnchor,
        tcpChannelClosureConfigurationFunc, wrapperEnd, wrapperEndAddSignalable, wrapperEndDelSignalable, wrapperError,
        wrapperErrorAddSignalable, wrapperErrorDelSignalable, wrapperMapped, wrapperMappedAddSignalable,
        wrapperMappedDelSignalable, tcpChannelClosureMappedLocalAddressFunc, tcpChannelClosureActiveFunc,
        tcpChannelClosureActiveAddSignalableFunc, tcpChannelClosureActiveDelSignalableFunc,
        tcpChannelClosureSendBytesFunc, tcpChannelClosureSendAddAlertableFunc, tcpChannelClosureSendDelAlertableFunc,
        tcpChannelClosureReceiveBytesFunc, tcpChannelClosureReceiveAddAlertableFunc,
        tcpChannelClosureReceiveDelAlertableFunc, tcpChannelClosureTerminateFunc);
}

}  // extern "C"

/* The static map stack's wrapper of a UDP channel peer: configuration and datagrams go straight
   to the wrapped peer; error and the mapped local address come from the wrapper, which maps the
   channel's local address once. */
#include "in/in_private.h"
#include "in/map_static/in_map_static_map_udp.h"
#include "in/map_static/in_map_static_stack.h"
#include "in/map_static/in_map_static_stack_peer_private.h"
#include "in/udp/in_udp_channel_peer.h"

using in::mapstatic::Wrapper;

PB_SORT_DEFINE(in, IN___MAP_STATIC_UDP_CHANNEL_CLOSURE, .free = in::mapstatic::wrapperFree);
PB_OBJ_CREATE_DEFINE(udpChannelClosureCreateObj, Wrapper, in___sort_IN___MAP_STATIC_UDP_CHANNEL_CLOSURE);

namespace {

struct inUdpChannelPeer *udpWrapped(pbObj *closure)
{
    return (struct inUdpChannelPeer *)in::mapstatic::wrapperFrom(closure)->peer;
}

void in___MapStaticUdpChannelClosureProcessFunc(pbObj *argument)
{
    Wrapper *clo = in::mapstatic::wrapperFrom(argument);
    pb::MonitorGuard guard(clo->monitor);
    if (!clo->peer || pbSignalAsserted(clo->errorSignal)) return;
    if (inUdpChannelPeerError((struct inUdpChannelPeer *)clo->peer)) {
        in::mapstatic::wrapperFail(clo, "[in___MapStaticUdpChannelClosureProcessFunc()] inUdpChannelPeerError(): true");
    } else {
        in::mapstatic::wrapperCheckMap(
            clo, inMapStaticMapUdpEnd, inMapStaticMapUdpResult, inMapStaticMapUdpMappedLocalAddress,
            "inMapStaticMappedLocalUdpAddress",
            "[in___MapStaticUdpChannelClosureProcessFunc()] inMapStaticMapUdpHasMappedLocalAddress(): false");
    }
}

void udpChannelClosureConfigurationFunc(pbObj *closure, inStack **stack, inUdpAddress **localAddress, PB_INT *flags)
{
    inUdpChannelPeerConfiguration(udpWrapped(closure), stack, localAddress, flags);
}

inUdpAddress *udpChannelClosureMappedLocalAddressFunc(pbObj *closure)
{
    return (inUdpAddress *)in::mapstatic::wrapperMappedLocalAddress(closure);
}

void udpChannelClosureSendBytesFunc(pbObj *closure, inUdpAddress *remoteAddress, const void *bytes, PB_INT byteCount)
{
    inUdpChannelPeerSendBytes(udpWrapped(closure), remoteAddress, bytes, byteCount);
}
PB_BOOL udpChannelClosureReceiveBytesFunc(pbObj *closure, inUdpAddress **remoteAddress, void *bytes,
                                          PB_INT maxByteCount, PB_INT *bytesReceived)
{
    return inUdpChannelPeerReceiveBytes(udpWrapped(closure), remoteAddress, bytes, maxByteCount, bytesReceived);
}
void udpChannelClosureReceiveAddAlertableFunc(pbObj *closure, pbAlertable *alertable)
{
    inUdpChannelPeerReceiveAddAlertable(udpWrapped(closure), alertable);
}
void udpChannelClosureReceiveDelAlertableFunc(pbObj *closure, pbAlertable *alertable)
{
    inUdpChannelPeerReceiveDelAlertable(udpWrapped(closure), alertable);
}

}  // namespace

extern "C" {

pbObj *in___MapStaticUdpChannelClosureCreate(pbObj *backend, struct inUdpChannelPeer *ucp, trAnchor *optionalAnchor)
{
    PB_ASSERT(ucp);
    auto clo = pb::adopt(udpChannelClosureCreateObj());
    in::mapstatic::wrapperStart(clo.get(), in___MapStaticUdpChannelClosureProcessFunc,
                                "in___MapStaticUdpChannelClosureProcessFunc", "IN___MAP_STATIC_UDP_CHANNEL",
                                (pbObj *)ucp, false, backend, optionalAnchor);

    pb::Ref<inStack> stack;
    pb::Ref<inUdpAddress> localAddress;
    inUdpChannelPeerConfiguration(ucp, stack.ptr(), localAddress.ptr(), nullptr);
    in::mapstatic::wrapperMap(clo.get(), backend, stack.get(), localAddress.get(), "inMapStaticLocalUdpAddress",
                              inMapStaticMapUdpCreate, inMapStaticMapUdpEndAddSignalable,
                              [&](pbSignalable *signalable) { inUdpChannelPeerErrorAddSignalable(ucp, signalable); });
    return &clo.release()->obj;
}

void in___MapStaticUdpChannelClosureHaltFunc(pbObj *closure)
{
    in::mapstatic::wrapperHalt(in::mapstatic::wrapperFrom(closure), "[in___MapStaticUdpChannelClosureHaltFunc()]");
}

struct inUdpChannelPeer *in___MapStaticTryWrapUdpChannelPeer(pbObj *backend, struct inUdpChannelPeer *ucp,
                                                             trAnchor *optionalAnchor)
{
    auto clo = pb::adopt(in___MapStaticUdpChannelClosureCreate(backend, ucp, optionalAnchor));
    using namespace in::mapstatic;
    return inUdpChannelPeerCreate(clo.get(), in___MapStaticUdpChannelClosureHaltFunc, wrapperTraceCompleteAnchor,
                                  udpChannelClosureConfigurationFunc, wrapperError, wrapperErrorAddSignalable,
                                  wrapperErrorDelSignalable, wrapperMapped, wrapperMappedAddSignalable,
                                  wrapperMappedDelSignalable, udpChannelClosureMappedLocalAddressFunc,
                                  udpChannelClosureSendBytesFunc, udpChannelClosureReceiveBytesFunc,
                                  udpChannelClosureReceiveAddAlertableFunc, udpChannelClosureReceiveDelAlertableFunc);
}

}  // extern "C"

/* The static map stack's map stack peer, and what its three channel wrappers (TCP channel, TCP
   listener, UDP channel) share: the wrapper closure, its start, halt and the operations the
   wrapper answers itself. */
#pragma once

#include "in/map/in_map_stack_peer.h"
#include "in/stack/in_stack.h"
#include "pb/base/pb_monitor.h"
#include "pb/base/pb_signal.h"
#include "pb/base/pb_signalable.h"
#include "pb/exec/pb_process.h"
#include "pb/runtime/pb_ref.h"
#include "tr/tr_stream.h"

typedef struct inMapStaticStack inMapStaticStack;

PB_EXTERN_C_BEGIN

/* The create-peer function of the static map stack's mapping backend; the backend object must be
   a static map stack. */
struct inMapStackPeer *in___MapStaticStackPeerCreate(pbObj *closure, pbObj *backend);

/* The wrap functions; each always gives a new wrapping peer. */
PB___HIDDEN struct inTcpChannelPeer *in___MapStaticTryWrapTcpChannelPeer(pbObj *backend, struct inTcpChannelPeer *tcp,
                                                                         trAnchor *optionalAnchor);
PB___HIDDEN struct inTcpChannelListenerPeer *in___MapStaticTryWrapTcpChannelListenerPeer(
    pbObj *backend, struct inTcpChannelListenerPeer *tclp, trAnchor *optionalAnchor);
PB___HIDDEN struct inUdpChannelPeer *in___MapStaticTryWrapUdpChannelPeer(pbObj *backend, struct inUdpChannelPeer *ucp,
                                                                         trAnchor *optionalAnchor);

/* A wrapper's closure as the wrap function makes it, and its halt: what freeing the wrapping peer
   calls. A closure made here is halted once before it is released (its process holds it until
   then); a second halt aborts. */
pbObj *in___MapStaticTcpChannelClosureCreate(pbObj *backend, struct inTcpChannelPeer *tcp, trAnchor *optionalAnchor);
void in___MapStaticTcpChannelClosureHaltFunc(pbObj *closure);
pbObj *in___MapStaticTcpChannelListenerClosureCreate(pbObj *backend, struct inTcpChannelListenerPeer *tclp,
                                                     trAnchor *optionalAnchor);
void in___MapStaticTcpChannelListenerClosureHaltFunc(pbObj *closure);
pbObj *in___MapStaticUdpChannelClosureCreate(pbObj *backend, struct inUdpChannelPeer *ucp, trAnchor *optionalAnchor);
void in___MapStaticUdpChannelClosureHaltFunc(pbObj *closure);

PB_EXTERN_C_END

namespace in::mapstatic {

/* One wrapped channel or listener. Each kind has its own sort over this layout. The monitor
   guards map and mappedLocalAddress; the signals are one-shot. */
struct Wrapper {
    pbObj obj;
    trStream *traceStream;
    pbProcess *isProcess;
    pbSignalable *signalable;
    pbMonitor *monitor;
    pbObj *peer;          // the wrapped peer, of the kind's peer type, until the halt
    pbSignal *endSignal;  // TCP channels only
    pbSignal *errorSignal;
    pbSignal *mappedSignal;
    pbObj *mappedLocalAddress;  // TCP or UDP address once mapped
    pbObj *map;                 // the kind's static map until it has ended or the halt
};

void wrapperFree(pbObj *obj);

/* The first half of wrapping: process, signalable, monitor, signals, the wrapped peer (retained),
   the stream titled title, the caller's anchor and the stack's link. */
void wrapperStart(Wrapper *clo, pbProcessFunc processFunc, const char *processName, const char *title, pbObj *peer,
                  bool hasEnd, pbObj *backend, trAnchor *optionalAnchor);

/* An anchor with flags 9 on the wrapper's stream, for its map. */
pb::Ref<trAnchor> wrapperMapAnchor(Wrapper *clo);

/* The stack the backend object is; aborts on another sort. */
inMapStaticStack *wrapperStack(pbObj *backend);

/* The second half of wrapping, with the kind's calls: the local address (from the wrapped peer's
   configuration) as a trace property, the map for it, and under the monitor the process
   signalable on the wrapped peer's signal and the map's end; then one step scheduled. */
template <class Address, class Map, class PeerAddSignalable>
void wrapperMap(Wrapper *clo, pbObj *backend, inStack *stack, Address *localAddress, const char *localProperty,
                Map *(*createMap)(inMapStaticStack *, inStack *, Address *, trAnchor *),
                void (*mapEndAddSignalable)(Map *, pbSignalable *), PeerAddSignalable peerAddSignalable)
{
    trStreamSetPropertyCstrString(clo->traceStream, localProperty, -1,
                                  pb::adopt(pbObjToString((pbObj *)localAddress)).get());
    auto map = pb::adopt(createMap(wrapperStack(backend), stack, localAddress, wrapperMapAnchor(clo).get()));
    pb::MonitorGuard guard(clo->monitor);
    peerAddSignalable(clo->signalable);
    mapEndAddSignalable(map.get(), clo->signalable);
    clo->map = (pbObj *)map.release();
    pbProcessSchedule(clo->isProcess);
}

/* What a process step does once the map has ended, under the monitor: records the result, then
   either takes the mapped address and asserts mapped, or reports the failure (failText) as an
   error (and an end where the wrapper has one). Releases the map. */
void wrapperMapEnded(Wrapper *clo, PB_INT result, pb::Ref<pbObj> mapped, const char *mappedProperty,
                     const char *failText);

/* The last branch of a process step, with the kind's map calls: nothing until the map has ended. */
template <class Map, class Address>
void wrapperCheckMap(Wrapper *clo, PB_BOOL (*mapEnd)(Map *), PB_INT (*mapResult)(Map *),
                     Address *(*mapMappedLocalAddress)(Map *), const char *mappedProperty, const char *failText)
{
    auto *map = (Map *)clo->map;
    if (!map || !mapEnd(map)) return;
    wrapperMapEnded(clo, mapResult(map), pb::adopt((pbObj *)mapMappedLocalAddress(map)), mappedProperty, failText);
}

/* Marks the stream notable, writes text and asserts the error signal, then the end signal where
   there is one, so a user woken by the end sees the error. */
void wrapperFail(Wrapper *clo, const char *text);

Wrapper *wrapperFrom(pbObj *closure);

/* The operations a wrapper answers itself, the same for the three peer tables. */
void wrapperHalt(Wrapper *clo, const char *text);
void wrapperTraceCompleteAnchor(pbObj *closure, trAnchor *anchor);
PB_BOOL wrapperEnd(pbObj *closure);
void wrapperEndAddSignalable(pbObj *closure, pbSignalable *signalable);
void wrapperEndDelSignalable(pbObj *closure, pbSignalable *signalable);
PB_BOOL wrapperError(pbObj *closure);
void wrapperErrorAddSignalable(pbObj *closure, pbSignalable *signalable);
void wrapperErrorDelSignalable(pbObj *closure, pbSignalable *signalable);
PB_BOOL wrapperMapped(pbObj *closure);
void wrapperMappedAddSignalable(pbObj *closure, pbSignalable *signalable);
void wrapperMappedDelSignalable(pbObj *closure, pbSignalable *signalable);
/* The mapped local address (a new reference) or null. */
pbObj *wrapperMappedLocalAddress(pbObj *closure);

}  // namespace in::mapstatic

/* The static map stack's map stack peer and the part of its channel wrappers that the three kinds
   share. */
#include "in/map_static/in_map_static_stack_peer_private.h"

#include <utility>

#include "in/in_private.h"
#include "in/map_static/in_map_static_map_result.h"
#include "in/map_static/in_map_static_stack.h"
#include "pb/exec/pb_process_priority.h"

namespace {

// Carries a channel or listener wrapper from its start to its halt. wrapperStart builds the
// process, the signals and the stream, wrapperMap then attaches the map and schedules a step, and
// the steps report through wrapperMapEnded or wrapperFail, which assert the signals that the query
// functions read. The monitor keeps steps, queries and the halt apart. The halt takes the wrapped
// peer and the map away, while the closure with its signals and stream can live on until
// wrapperFree.
constexpr PB_INT kStackAnchorFlags = 18;
constexpr PB_INT kMapAnchorFlags = 9;

void stackPeerTraceCompleteAnchor(pbObj *backend, trAnchor *anchor)
{
    inMapStaticStackTraceCompleteAnchor(inMapStaticStackFrom(backend), anchor);
}

// A missing signal counts as not asserted, which is the case of endSignal when the wrapper was
// started without an end.
bool asserted(pbSignal *signal) { return signal && pbSignalAsserted(signal); }

}  // namespace

extern "C" {

struct inMapStackPeer *in___MapStaticStackPeerCreate(pbObj *, pbObj *backend)
{
    // Called for its checks alone: a null backend or one of another sort aborts here, not at the
    // first wrap.
    in::mapstatic::wrapperStack(backend);
    return inMapStackPeerCreate(backend, stackPeerTraceCompleteAnchor, in___MapStaticTryWrapTcpChannelPeer,
                                in___MapStaticTryWrapTcpChannelListenerPeer, in___MapStaticTryWrapUdpChannelPeer);
}

}  // extern "C"

namespace in::mapstatic {

inMapStaticStack *wrapperStack(pbObj *backend)
{
    PB_ASSERT(backend);
    PB_ASSERT(pbObjSort( backend ) == inMapStaticStackSort());
    return inMapStaticStackFrom(backend);
}

void wrapperFree(pbObj *obj)
{
    auto *clo = (Wrapper *)obj;
    // After a halt peer and map are already null here, and endSignal is null for a kind without an
    // end.
    pb::replace(&clo->traceStream, nullptr);
    pb::replace(&clo->isProcess, nullptr);
    pb::replace(&clo->signalable, nullptr);
    pb::replace(&clo->monitor, nullptr);
    pb::replace(&clo->peer, nullptr);
    pb::replace(&clo->endSignal, nullptr);
    pb::replace(&clo->errorSignal, nullptr);
    pb::replace(&clo->mappedSignal, nullptr);
    pb::replace(&clo->mappedLocalAddress, nullptr);
    pb::replace(&clo->map, nullptr);
}

void wrapperStart(Wrapper *clo, pbProcessFunc processFunc, const char *processName, const char *title, pbObj *peer,
                  bool hasEnd, pbObj *backend, trAnchor *optionalAnchor)
{
    inMapStaticStack *stack = wrapperStack(backend);
    // The closure is the process's argument, which the step casts back to a Wrapper. The
    // signalable made from the process is what wrapperMap puts on the wrapped peer's signal and on
    // the map's end, so that either one leads to a step.
    clo->isProcess = pb___ProcessCreate(PB_PROCESS_PRIORITY_LOW, processFunc, &clo->obj, processName);
    clo->signalable = pbSignalableCreateWithProcess(clo->isProcess);
    clo->monitor = pbMonitorCreate();
    if (hasEnd) clo->endSignal = pbSignalCreate();
    clo->errorSignal = pbSignalCreate();
    clo->mappedSignal = pbSignalCreate();
    clo->peer = pbObjRetain(peer);
    clo->traceStream = trStreamCreateCstr(title, -1);
    if (optionalAnchor) trAnchorComplete(optionalAnchor, clo->traceStream);
    // The links run both ways: the caller's anchor is completed with this stream, while the anchor
    // made here starts at this stream and is completed by the stack with its own.
    auto anchor = pb::adopt(trAnchorCreate(clo->traceStream, kStackAnchorFlags));
    inMapStaticStackTraceCompleteAnchor(stack, anchor.get());
}

pb::Ref<trAnchor> wrapperMapAnchor(Wrapper *clo)
{
    return pb::adopt(trAnchorCreate(clo->traceStream, kMapAnchorFlags));
}

// Runs inside a process step, with the monitor held. It asserts the signal that the kind's step
// tests at its top (end for a channel, error for a listener), so later steps return early and a
// failure is reported once.
void wrapperFail(Wrapper *clo, const char *text)
{
    trStreamSetNotable(clo->traceStream);
    trStreamTextCstr(clo->traceStream, text, -1);
    pbSignalAssert(clo->errorSignal);
    if (clo->endSignal) pbSignalAssert(clo->endSignal);
}

void wrapperMapEnded(Wrapper *clo, PB_INT result, pb::Ref<pbObj> mapped, const char *mappedProperty,
                     const char *failText)
{
    trStreamSetPropertyCstrString(clo->traceStream, "inMapStaticMapResult", -1,
                                  pb::adopt(inMapStaticMapResultToString(result)).get());
    if (mapped) {
        trStreamSetPropertyCstrString(clo->traceStream, mappedProperty, -1,
                                      pb::adopt(pbObjToString(mapped.get())).get());
        // The reference moves from mapped into the closure. The address is stored before the
        // signal is asserted, so a user woken by mapped finds it.
        pb::replace(&clo->mappedLocalAddress, mapped.release());
        pbSignalAssert(clo->mappedSignal);
    } else {
        wrapperFail(clo, failText);
    }
    // With map null, wrapperCheckMap returns at once in later steps, so a result is recorded once.
    // This may drop the last reference, so the map must not be used after this call.
    pb::replace(&clo->map, nullptr);
}

Wrapper *wrapperFrom(pbObj *closure)
{
    PB_ASSERT(closure);
    return (Wrapper *)closure;
}

void wrapperHalt(Wrapper *clo, const char *text)
{
    pb::Ref<pbObj> peer, map;  // released after the monitor is left
    // A running step holds the monitor, so the halt waits for it; a step that runs later finds
    // peer null and returns. The halt asserts no signal.
    pb::MonitorGuard guard(clo->monitor);
    PB_ASSERT(!pbProcessHalted( clo->isProcess ));
    trStreamTextCstr(clo->traceStream, text, -1);
    pbProcessHalt(clo->isProcess);
    // The wrapped peer and the map go now, not with the closure, which the process's final run
    // lets go later on a process thread: so the socket is released when the channel is, as an
    // unwrapped one is, and never after the module's shutdown hook has dropped its registry.
    peer = pb::adopt(std::exchange(clo->peer, nullptr));
    map = pb::adopt(std::exchange(clo->map, nullptr));
}

void wrapperTraceCompleteAnchor(pbObj *closure, trAnchor *anchor)
{
    PB_ASSERT(anchor);
    trAnchorComplete(anchor, wrapperFrom(closure)->traceStream);
}

namespace {

// The member pointer picks the signal, so one body serves all three: with &Wrapper::errorSignal,
// clo->*signal reads clo->errorSignal.
PB_BOOL signalState(pbObj *closure, pbSignal *Wrapper::*signal)
{
    Wrapper *clo = wrapperFrom(closure);
    pb::MonitorGuard guard(clo->monitor);
    return asserted(clo->*signal);
}

void signalAdd(pbObj *closure, pbSignal *Wrapper::*signal, pbSignalable *signalable)
{
    Wrapper *clo = wrapperFrom(closure);
    PB_ASSERT(signalable);
    pb::MonitorGuard guard(clo->monitor);
    // Without such a signal the request is dropped silently, and signalDel matches that.
    if (clo->*signal) pbSignalAddSignalable(clo->*signal, signalable);
}

void signalDel(pbObj *closure, pbSignal *Wrapper::*signal, pbSignalable *signalable)
{
    Wrapper *clo = wrapperFrom(closure);
    PB_ASSERT(signalable);
    pb::MonitorGuard guard(clo->monitor);
    if (clo->*signal) pbSignalDelSignalable(clo->*signal, signalable);
}

}  // namespace

PB_BOOL wrapperEnd(pbObj *closure) { return signalState(closure, &Wrapper::endSignal); }
void wrapperEndAddSignalable(pbObj *closure, pbSignalable *signalable)
{
    signalAdd(closure, &Wrapper::endSignal, signalable);
}
void wrapperEndDelSignalable(pbObj *closure, pbSignalable *signalable)
{
    signalDel(closure, &Wrapper::endSignal, signalable);
}
PB_BOOL wrapperError(pbObj *closure) { return signalState(closure, &Wrapper::errorSignal); }
void wrapperErrorAddSignalable(pbObj *closure, pbSignalable *signalable)
{
    signalAdd(closure, &Wrapper::errorSignal, signalable);
}
void wrapperErrorDelSignalable(pbObj *closure, pbSignalable *signalable)
{
    signalDel(closure, &Wrapper::errorSignal, signalable);
}
PB_BOOL wrapperMapped(pbObj *closure) { return signalState(closure, &Wrapper::mappedSignal); }
void wrapperMappedAddSignalable(pbObj *closure, pbSignalable *signalable)
{
    signalAdd(closure, &Wrapper::mappedSignal, signalable);
}
void wrapperMappedDelSignalable(pbObj *closure, pbSignalable *signalable)
{
    signalDel(closure, &Wrapper::mappedSignal, signalable);
}

pbObj *wrapperMappedLocalAddress(pbObj *closure)
{
    Wrapper *clo = wrapperFrom(closure);
    pb::MonitorGuard guard(clo->monitor);
    // Retained under the monitor because a step may be storing the address at the same moment. The
    // halt leaves this field alone, so an address once mapped stays readable until the closure is
    // freed.
    return in::retained(clo->mappedLocalAddress);
}

}  // namespace in::mapstatic

/* The map stack's pass: follows the backend object through an object observer and makes the peer
   again only when that object changes. The monitor is held for the whole pass, so the backend's
   create-peer and trace functions must not call back into the map stack. */
#include "in/map/in_map_stack_private.h"

#include "cs/object/cs_object_observer.h"
#include "in/in_private.h"
#include "in/map/in_map_stack_backend.h"
#include "in/map/in_map_stack_backend_private.h"
#include "pb/base/pb_monitor.h"
#include "pb/base/pb_signal.h"
#include "pb/exec/pb_process.h"
#include "pb/exec/pb_process_priority.h"
#include "tr/tr_stream.h"

// Keeps a peer that matches the backend object selected by the options. Setting options only
// stores them and schedules the process; the pass applies them to the observer, takes the observed
// object and makes a new peer if that object differs from the last one. The observer wakes the
// same process through the signalable when its object changes. The monitor guards the options, the
// peer and both signals, and getters hand out retained references. Creation runs the first pass
// itself, before the implementation is handed out.
struct in___MapStackImp {
    pbObj obj;
    trStream *traceStream;
    pbProcess *isProcess;
    pbSignalable *signalable;
    pbMonitor *monitor;
    inMapOptions *options;
    inMapOptions *appliedOptions;  // null before the first pass
    struct inMapStackPeer *peer;
    pbSignal *peerSignal;
    pbSignal *configurationSignal;
    csObjectObserver *observer;
    // The object the current peer was made for, or null. It is compared by pointer, and it is kept
    // even when no backend made a peer for it, so an unchanged object is not tried again.
    pbObj *backendObject;
};

namespace {

void mapStackImpFree(pbObj *obj)
{
    auto *imp = (in___MapStackImp *)obj;
    pb::replace(&imp->traceStream, nullptr);
    pb::replace(&imp->isProcess, nullptr);
    pb::replace(&imp->signalable, nullptr);
    pb::replace(&imp->monitor, nullptr);
    pb::replace(&imp->options, nullptr);
    pb::replace(&imp->appliedOptions, nullptr);
    pb::replace(&imp->peer, nullptr);
    pb::replace(&imp->peerSignal, nullptr);
    pb::replace(&imp->configurationSignal, nullptr);
    pb::replace(&imp->observer, nullptr);
    pb::replace(&imp->backendObject, nullptr);
}

in___MapStackImp *mapStackImpChecked(in___MapStackImp *imp)
{
    PB_ASSERT(imp);
    return imp;
}

// Wakes those registered on the current signal and puts a fresh one in its place for the next
// change. The monitor must be held, or a registration could land on the signal that was just used
// up.
void fireAndRenew(pbSignal **signal)
{
    pbSignalAssert(*signal);
    pb::replace(signal, pbSignalCreate());
}

/* The observer's object, with the signalable registered again for its next change. */
pb::Ref<pbObj> observedObject(in___MapStackImp *imp)
{
    // Registering comes before reading: a change between the two steps then wakes the process for
    // another pass, while the reverse order could miss it.
    csObjectObserverUpdateAddSignalable(imp->observer, imp->signalable);
    return pb::adopt(csObjectObserverObject(imp->observer));
}

// Takes over the reference to the object. The peer becomes null both for a null object and for an
// object whose sort has no backend.
void replacePeer(in___MapStackImp *imp, pb::Ref<pbObj> object)
{
    pb::replace(&imp->backendObject, object.release());
    pb::replace(&imp->peer, imp->backendObject ? in___MapStackBackendTryCreatePeer(imp->backendObject) : nullptr);
    auto anchor = pb::adopt(trAnchorCreateWithAnnotationCstr(imp->traceStream, 12, "inMapStackBackend", -1));
    if (imp->peer) inMapStackPeerTraceCompleteAnchor(imp->peer, anchor.get());
    // Fires on each change of object, even when the peer was null and stays null, so a waiter has
    // to read the peer again.
    fireAndRenew(&imp->peerSignal);
}

void mapStackImpProcessFunc(pbObj *argument)
{
    PB_ASSERT(argument);
    auto *imp = in___MapStackImpFrom(argument);
    pb::MonitorGuard guard(imp->monitor);

    // Compared by pointer, so another options object with equal contents still takes this branch.
    // Several changes before a pass collapse into one, with the last options winning.
    if (imp->options != imp->appliedOptions) {
        pb::replace(&imp->appliedOptions, inMapOptionsRetain(imp->options));
        trStreamSetConfiguration(imp->traceStream, pb::adopt(inMapOptionsStore(imp->appliedOptions)).get());
        csObjectObserverConfigure(imp->observer, pb::adopt(inMapOptionsBackendStackName(imp->appliedOptions)).get(),
                                  pb::adopt(inMapOptionsBackendStack(imp->appliedOptions)).get());
        auto object = observedObject(imp);
        // New options may lead to the same object; the peer is then kept and only the
        // configuration signal fires.
        if (object.get() != imp->backendObject) replacePeer(imp, std::move(object));
    } else {
        auto object = observedObject(imp);
        // A wake-up without a change ends here and fires nothing; the signalable is already
        // registered again for the next one.
        if (object.get() == imp->backendObject) return;
        replacePeer(imp, std::move(object));
    }
    // Fired once the applied options and the peer are both in place, so a woken reader gets the
    // matching pair.
    fireAndRenew(&imp->configurationSignal);
}

}  // namespace

PB_TYPE_DEFINE(in, IN___MAP_STACK_IMP, in___MapStackImp, in___MapStackImp, mapStackImpFree, nullptr, nullptr);

extern "C" {

in___MapStackImp *in___MapStackImpCreate(inMapOptions *options, trAnchor *optionalAnchor)
{
    PB_ASSERT(options);
    auto imp = pb::adopt(in___MapStackImpCreateObj());
    imp->traceStream = trStreamCreateCstr("IN_MAP_STACK", -1);
    if (optionalAnchor) trAnchorComplete(optionalAnchor, imp->traceStream);
    imp->isProcess = pb___ProcessCreate(PB_PROCESS_PRIORITY_LOW, mapStackImpProcessFunc,
                                        in___MapStackImpObj(imp.get()), "in___MapStackImpProcessFunc");
    imp->signalable = pbSignalableCreateWithProcess(imp->isProcess);
    imp->monitor = pbMonitorCreate();
    imp->options = inMapOptionsRetain(options);
    imp->peerSignal = pbSignalCreate();
    imp->configurationSignal = pbSignalCreate();
    imp->observer = csObjectObserverCreate();
    // Runs on the caller's thread and needs all the fields set above. The applied options are
    // still null, so this pass takes the options branch.
    mapStackImpProcessFunc(in___MapStackImpObj(imp.get()));
    return imp.release();
}

void in___MapStackImpHalt(in___MapStackImp *imp)
{
    // A pass holds this monitor from start to end, so the halt waits for a running one. A second
    // halt trips the assertion.
    pb::MonitorGuard guard(mapStackImpChecked(imp)->monitor);
    PB_ASSERT(!pbProcessHalted( imp->isProcess ));
    pbProcessHalt(imp->isProcess);
    trStreamTextCstr(imp->traceStream, "[in___MapStackImpHalt()]", -1);
}

void in___MapStackImpTraceCompleteAnchor(in___MapStackImp *imp, trAnchor *anchor)
{
    PB_ASSERT(anchor);
    // Needs no monitor: the stream is set at creation and stays the same until the implementation
    // is freed.
    trAnchorComplete(anchor, mapStackImpChecked(imp)->traceStream);
}

inMapOptions *in___MapStackImpOptions(in___MapStackImp *imp)
{
    pb::MonitorGuard guard(mapStackImpChecked(imp)->monitor);
    return inMapOptionsRetain(imp->options);
}

void in___MapStackImpSetOptions(in___MapStackImp *imp, inMapOptions *options)
{
    PB_ASSERT(options);
    // Declared before the guard and therefore destroyed after it, so the old options are released
    // once the monitor is free again.
    pb::Ref<inMapOptions> old;
    pb::MonitorGuard guard(mapStackImpChecked(imp)->monitor);
    old = pb::adopt(std::exchange(imp->options, inMapOptionsRetain(options)));
    // Until the scheduled pass has run, the peer still belongs to the options applied before.
    pbProcessSchedule(imp->isProcess);
}

struct inMapStackPeer *in___MapStackImpPeer(in___MapStackImp *imp)
{
    pb::MonitorGuard guard(mapStackImpChecked(imp)->monitor);
    return in::retained(imp->peer);
}

void in___MapStackImpPeerAddSignalable(in___MapStackImp *imp, pbSignalable *signalable)
{
    pb::MonitorGuard guard(mapStackImpChecked(imp)->monitor);
    // The monitor keeps a pass from swapping the signal while the signalable is added. A caller
    // that must not miss a change registers first and then reads the peer.
    pbSignalAddSignalable(imp->peerSignal, signalable);
}

void in___MapStackImpPeerDelSignalable(in___MapStackImp *imp, pbSignalable *signalable)
{
    pb::MonitorGuard guard(mapStackImpChecked(imp)->monitor);
    pbSignalDelSignalable(imp->peerSignal, signalable);
}

void in___MapStackImpConfiguration(in___MapStackImp *imp, inMapOptions **optionalOptions,
                                   struct inMapStackPeer **optionalPeer)
{
    pb::MonitorGuard guard(mapStackImpChecked(imp)->monitor);
    // Gives the applied options, not the latest ones set, and reads both values under one hold so
    // that they belong together. The caller's variables must hold null or an owned reference,
    // because the old value is replaced.
    if (optionalOptions) pb::replace(optionalOptions, in::retained(imp->appliedOptions));
    if (optionalPeer) pb::replace(optionalPeer, in::retained(imp->peer));
}

void in___MapStackImpConfigurationAddSignalable(in___MapStackImp *imp, pbSignalable *signalable)
{
    pb::MonitorGuard guard(mapStackImpChecked(imp)->monitor);
    pbSignalAddSignalable(imp->configurationSignal, signalable);
}

void in___MapStackImpConfigurationDelSignalable(in___MapStackImp *imp, pbSignalable *signalable)
{
    pb::MonitorGuard guard(mapStackImpChecked(imp)->monitor);
    pbSignalDelSignalable(imp->configurationSignal, signalable);
}

}  // extern "C"

/* The implementation of a controllable. Its monitor guards every field; the update signal is
   asserted and replaced at each change a client can watch. The halt takes everything it drops out
   under the monitor and lets it go after, and leaves the table outside the monitor, since a
   control start holds the table's region while it registers a session here. */
#include "ipc/control/ipc_controllable_imp_private.h"

#include <utility>

#include "ipc/control/ipc_controllable_request.h"
#include "ipc/control/ipc_controllable_session.h"
#include "ipc/control/ipc_controllable_table_private.h"
#include "ipc/control/ipc_controllable_features.h"
#include "pb/base/pb_alert.h"
#include "pb/base/pb_dict.h"
#include "pb/base/pb_monitor.h"
#include "pb/base/pb_signal.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "tr/tr_stream.h"

// Holds what the owner of a controllable and the control sessions of its clients share. The owner
// publishes state and update tokens and takes requests, while the protocol side registers
// sessions, marks termination and queues requests. Watchers wait on one update signal and then
// read the fields again; waiting requests are announced through a separate alert. Fields whose
// names begin with fix are written during creation, before the table can hand the object out, and
// are read without the monitor. The end is one way: after it new sessions and requests are turned
// away, while state and token stay readable.
struct ipc___ControllableImp {
    pbObj obj;
    trStream *trs;
    pbMonitor *monitor;
    pbIdentifier *fixIdentifier;
    pbString *fixProtocolName;
    PB_INT fixFeatures;
    pbSignal *intUpdateSignal;
    // Doubles as the end flag: the halt asserts it once, and session registration and request
    // intake test it under the monitor.
    pbSignal *extEndSignal;
    pbVector *intSessions;
    // Holds the same sessions as intSessions, which keeps their order while this finds one by
    // identifier. Both must change within one hold of the monitor.
    pbDict *extSessionsDict;
    pbObj *intBackend;
    pbStore *intState;
    // Carries no data: only its identity counts, and each reported update puts a new one here.
    pbBoxedUnique *intUpdateToken;
    PB_BOOL intTerminating;
    pbVector *intRequests; /* oldest first */
    // Set exactly while intRequests is not empty, so every change to the queue has to keep the two
    // in step.
    pbAlert *extRequestAlert;
    // True from the first request refused at the bound until one is accepted again, so a run of
    // refusals is traced once.
    PB_BOOL intRequestsBoundTraced;
};

namespace {

using Imp = ipc___ControllableImp;

// Drops the references only. It does not touch the table, whose entry the halt removes.
void controllableImpFree(pbObj *obj)
{
    Imp *imp = ipc___ControllableImpFrom(obj);
    pb::replace(&imp->trs, nullptr);
    pb::replace(&imp->monitor, nullptr);
    pb::replace(&imp->fixIdentifier, nullptr);
    pb::replace(&imp->fixProtocolName, nullptr);
    pb::replace(&imp->intUpdateSignal, nullptr);
    pb::replace(&imp->extEndSignal, nullptr);
    pb::replace(&imp->intSessions, nullptr);
    pb::replace(&imp->extSessionsDict, nullptr);
    pb::replace(&imp->intBackend, nullptr);
    pb::replace(&imp->intState, nullptr);
    pb::replace(&imp->intUpdateToken, nullptr);
    pb::replace(&imp->intRequests, nullptr);
    pb::replace(&imp->extRequestAlert, nullptr);
}

Imp *impChecked(Imp *imp)
{
    PB_ASSERT(imp);
    return imp;
}

/* Under the monitor: wakes every watcher once; they register again on the fresh signal. */
void fireUpdate(Imp *imp)
{
    pbSignal *fired = imp->intUpdateSignal;
    // The fresh signal is in place before the old one is asserted, so the field never holds a
    // signal that has already fired.
    imp->intUpdateSignal = pbSignalCreate();
    pbSignalAssert(fired);
    pbSignalRelease(fired);
}

}  // namespace

PB_TYPE_DEFINE(ipc, IPC___CONTROLLABLE_IMP, ipc___ControllableImp, ipc___ControllableImp, controllableImpFree,
               nullptr, nullptr);

extern "C" {

ipc___ControllableImp *ipc___ControllableImpCreate(pbString *protocolName, PB_INT features, pbObj *backend,
                                                   trAnchor *optionalAnchor)
{
    PB_ASSERT(protocolName);
    PB_ASSERT(backend);
    // Creation counts on the new object being zeroed: intTerminating and intRequestsBoundTraced
    // are not set below, and the first pb::replace of fixIdentifier looks at the old pointer.
    auto imp = pb::adopt(ipc___ControllableImpCreateObj());
    imp->trs = trStreamCreateCstr("IPC_CONTROLLABLE", -1);
    if (optionalAnchor) trAnchorComplete(optionalAnchor, imp->trs);
    imp->monitor = pbMonitorCreate();
    imp->fixProtocolName = pb::retain(protocolName).release();
    imp->fixFeatures = ipcControllableFeaturesNormalize(features);
    imp->intUpdateSignal = pbSignalCreate();
    imp->extEndSignal = pbSignalCreate();
    imp->intSessions = pbVectorCreate();
    imp->extSessionsDict = pbDictCreate();
    imp->intBackend = pbObjRetain(backend);
    imp->intState = pbStoreCreate();
    imp->intUpdateToken = pbBoxedUniqueCreate();
    imp->intRequests = pbVectorCreate();
    imp->extRequestAlert = pbAlertCreate();
    // The identifier is set before the table can hand the object out.
    for (;;) {
        // An identifier the table refuses is dropped and another drawn, so the loop ends only once
        // the object is entered. Every other field must be ready by then, since a lookup may reach
        // the object at once.
        pb::replace(&imp->fixIdentifier, pbIdentifierCreate());
        if (ipc___ControllableTableTryRegister(imp->fixIdentifier, imp.get())) break;
    }
    trStreamTextFormatCstr(imp->trs, "[ipc___ControllableImpCreate()] identifier: %~s", -1,
                           pbIdentifierString(imp->fixIdentifier));
    trStreamTextFormatCstr(imp->trs, "[ipc___ControllableImpCreate()] protocol: %s", -1, imp->fixProtocolName);
    return imp.release();
}

void ipc___ControllableImpTraceCompleteAnchor(ipc___ControllableImp *imp, trAnchor *anchor)
{
    PB_ASSERT(anchor);
    trAnchorComplete(anchor, impChecked(imp)->trs);
}

pbIdentifier *ipc___ControllableImpIdentifier(ipc___ControllableImp *imp)
{
    return pb::retain(impChecked(imp)->fixIdentifier).release();
}

pbString *ipc___ControllableImpProtocolName(ipc___ControllableImp *imp)
{
    return pb::retain(impChecked(imp)->fixProtocolName).release();
}

PB_INT ipc___ControllableImpFeatures(ipc___ControllableImp *imp) { return impChecked(imp)->fixFeatures; }

pbVector *ipc___ControllableImpSessions(ipc___ControllableImp *imp)
{
    pb::MonitorGuard guard(impChecked(imp)->monitor);
    return pb::retain(imp->intSessions).release();
}

ipcControllableSession *ipc___ControllableImpSession(ipc___ControllableImp *imp, pbIdentifier *sessionIdentifier)
{
    PB_ASSERT(sessionIdentifier);
    pb::MonitorGuard guard(impChecked(imp)->monitor);
    // The lookup already gives the caller a reference, as the adopt in
    // ipc___ControllableImpSessionUnregister shows, so nothing is retained here.
    return ipcControllableSessionFrom(pbDictIdentifierKey(imp->extSessionsDict, sessionIdentifier));
}

PB_BOOL ipc___ControllableImpEnd(ipc___ControllableImp *imp)
{
    pb::MonitorGuard guard(impChecked(imp)->monitor);
    return pbSignalAsserted(imp->extEndSignal);
}

// The monitor makes sure the registration lands on the signal the next change will fire. A watcher
// should register first and read the fields after: in the other order, a change between the two
// steps goes unnoticed.
void ipc___ControllableImpUpdateAddSignalable(ipc___ControllableImp *imp, pbSignalable *signalable)
{
    pb::MonitorGuard guard(impChecked(imp)->monitor);
    pbSignalAddSignalable(imp->intUpdateSignal, signalable);
}

void ipc___ControllableImpUpdateDelSignalable(ipc___ControllableImp *imp, pbSignalable *signalable)
{
    pb::MonitorGuard guard(impChecked(imp)->monitor);
    pbSignalDelSignalable(imp->intUpdateSignal, signalable);
}

// The caller gets its own reference, so the backend stays alive for it even if a halt drops the
// one held here right after.
pbObj *ipc___ControllableImpBackend(ipc___ControllableImp *imp)
{
    pb::MonitorGuard guard(impChecked(imp)->monitor);
    return imp->intBackend ? pbObjRetain(imp->intBackend) : nullptr;
}

pbStore *ipc___ControllableImpState(ipc___ControllableImp *imp)
{
    PB_ASSERT(imp);
    PB_ASSERT(imp->fixFeatures & IPC_CONTROLLABLE_FEATURE_STATE);
    pb::MonitorGuard guard(imp->monitor);
    return pb::retain(imp->intState).release();
}

// The new store is not compared with the old one, so setting equal content still wakes every
// watcher.
void ipc___ControllableImpSetState(ipc___ControllableImp *imp, pbStore *store)
{
    PB_ASSERT(imp);
    PB_ASSERT(imp->fixFeatures & IPC_CONTROLLABLE_FEATURE_STATE);
    PB_ASSERT(store);
    pb::MonitorGuard guard(imp->monitor);
    pb::replace(&imp->intState, pb::retain(store).release());
    fireUpdate(imp);
}

pbBoxedUnique *ipc___ControllableImpUpdateToken(ipc___ControllableImp *imp)
{
    PB_ASSERT(imp);
    PB_ASSERT(imp->fixFeatures & IPC_CONTROLLABLE_FEATURE_UPDATE);
    pb::MonitorGuard guard(imp->monitor);
    return pb::retain(imp->intUpdateToken).release();
}

// One signal serves all kinds of change, so a watcher tells an update from the others by comparing
// the token with the one it saw last. Several updates between two looks count as one.
void ipc___ControllableImpSetUpdated(ipc___ControllableImp *imp)
{
    PB_ASSERT(imp);
    PB_ASSERT(imp->fixFeatures & IPC_CONTROLLABLE_FEATURE_UPDATE);
    pb::MonitorGuard guard(imp->monitor);
    pb::replace(&imp->intUpdateToken, pbBoxedUniqueCreate());
    fireUpdate(imp);
}

PB_BOOL ipc___ControllableImpTerminating(ipc___ControllableImp *imp)
{
    PB_ASSERT(imp);
    PB_ASSERT(imp->fixFeatures & IPC_CONTROLLABLE_FEATURE_TERMINATE);
    pb::MonitorGuard guard(imp->monitor);
    return imp->intTerminating;
}

// Only records the wish and wakes the watchers; the owner has to notice it and halt. Nothing
// resets the flag, and repeated calls neither trace nor fire again.
void ipc___ControllableImpSetTerminating(ipc___ControllableImp *imp)
{
    PB_ASSERT(imp);
    PB_ASSERT(imp->fixFeatures & IPC_CONTROLLABLE_FEATURE_TERMINATE);
    pb::MonitorGuard guard(imp->monitor);
    if (imp->intTerminating) return;
    imp->intTerminating = PB_TRUE;
    trStreamTextCstr(imp->trs, "[ipc___ControllableImpSetTerminating()] terminating", -1);
    fireUpdate(imp);
}

// The end check and both insertions share one hold of the monitor. Otherwise a halt could empty
// the lists in between and leave a session registered on an ended controllable.
PB_BOOL ipc___ControllableImpSessionRegister(ipc___ControllableImp *imp, ipcControllableSession *sess)
{
    PB_ASSERT(sess);
    auto ident = pb::adopt(ipcControllableSessionIdentifier(sess));
    pb::MonitorGuard guard(impChecked(imp)->monitor);
    // The client picks the identifier: a second connection naming one in use is refused here,
    // not allowed to replace or abort anything.
    if (pbSignalAsserted(imp->extEndSignal) || pbDictHasIdentifierKey(imp->extSessionsDict, ident.get()))
        return PB_FALSE;
    pbVectorAppendObj(&imp->intSessions, ipcControllableSessionObj(sess));
    pbDictSetIdentifierKey(&imp->extSessionsDict, ident.get(), ipcControllableSessionObj(sess));
    fireUpdate(imp);
    return PB_TRUE;
}

// Does nothing after a halt, which has already swapped in an empty dictionary, or for a session
// that was never registered.
void ipc___ControllableImpSessionUnregister(ipc___ControllableImp *imp, ipcControllableSession *sess)
{
    PB_ASSERT(sess);
    auto ident = pb::adopt(ipcControllableSessionIdentifier(sess));
    // Declared before the guard, so it is destroyed after it: if this is the last reference, the
    // session is freed outside the monitor.
    pb::Ref<pbObj> removed;
    pb::MonitorGuard guard(impChecked(imp)->monitor);
    removed = pb::adopt(pbDictIdentifierKey(imp->extSessionsDict, ident.get()));
    // The object is compared, not just the identifier. A session refused as a duplicate carries
    // the identifier of the registered one and must not remove it.
    if (removed.get() != ipcControllableSessionObj(sess)) return;
    pbDictDelIdentifierKey(&imp->extSessionsDict, ident.get());
    const PB_INT at = pbVectorIndexOfObj(imp->intSessions, ipcControllableSessionObj(sess), PB_FALSE);
    if (at >= 0) pbVectorDelAt(&imp->intSessions, at);
    fireUpdate(imp);
}

// A refused request is simply not queued, and no reference to it is kept here. Queueing sets the
// alert and does not fire the update signal.
void ipc___ControllableImpRequestReceived(ipc___ControllableImp *imp, ipcControllableRequest *req)
{
    PB_ASSERT(req);
    pb::MonitorGuard guard(impChecked(imp)->monitor);
    if (pbSignalAsserted(imp->extEndSignal)) {
        trStreamTextCstr(imp->trs, "[ipc___ControllableImpRequestReceived()] ipc___ControllableImpEnd(): true", -1);
        return;
    }
    // A client that sends and an owner that does not take would grow the queue without end.
    if (pbVectorLength(imp->intRequests) >= IPC___CONTROLLABLE_REQUESTS_MAX) {
        // With 1023 requests waiting the next is still accepted; with 1024 it ends up here. The
        // stream is marked on each refusal, the text written only on the first.
        trStreamSetNotable(imp->trs);
        if (!imp->intRequestsBoundTraced)
            trStreamTextFormatCstr(imp->trs, "[ipc___ControllableImpRequestReceived()] queue at its bound: %i", -1,
                                   IPC___CONTROLLABLE_REQUESTS_MAX);
        imp->intRequestsBoundTraced = PB_TRUE;
        return;
    }
    // Accepting a request ends the run of refusals, so the next time the queue fills it is traced
    // again.
    imp->intRequestsBoundTraced = PB_FALSE;
    pbVectorAppendObj(&imp->intRequests, ipcControllableRequestObj(req));
    pbAlertSet(imp->extRequestAlert);
}

ipcControllableRequest *ipc___ControllableImpRequestReceive(ipc___ControllableImp *imp)
{
    pb::MonitorGuard guard(impChecked(imp)->monitor);
    if (pbVectorLength(imp->intRequests) == 0) return nullptr;
    auto req = pb::adopt(ipcControllableRequestFrom(pbVectorUnshift(&imp->intRequests)));
    // With two requests queued, the first call leaves the alert set and the second clears it.
    // Clearing it earlier would leave a waiting request unannounced.
    if (pbVectorLength(imp->intRequests) == 0) pbAlertUnset(imp->extRequestAlert);
    return req.release();
}

void ipc___ControllableImpRequestReceiveAddAlertable(ipc___ControllableImp *imp, pbAlertable *alertable)
{
    pb::MonitorGuard guard(impChecked(imp)->monitor);
    pbAlertAddAlertable(imp->extRequestAlert, alertable);
}

void ipc___ControllableImpRequestReceiveDelAlertable(ipc___ControllableImp *imp, pbAlertable *alertable)
{
    pb::MonitorGuard guard(impChecked(imp)->monitor);
    pbAlertDelAlertable(imp->extRequestAlert, alertable);
}

void ipc___ControllableImpHalt(ipc___ControllableImp *imp)
{
    // Released after the monitor: queued requests answer with errors on their connections.
    pb::Ref<pbVector> sessions, requests;
    pb::Ref<pbDict> sessionsDict;
    pb::Ref<pbObj> backend;
    {
        pb::MonitorGuard guard(impChecked(imp)->monitor);
        // A second halt stops here, so the swaps below and the table removal run once.
        if (pbSignalAsserted(imp->extEndSignal)) return;
        trStreamTextCstr(imp->trs, "[ipc___ControllableImpHalt()]", -1);
        // The end is asserted before the update fires, so a watcher woken by that update finds the
        // controllable ended.
        pbSignalAssert(imp->extEndSignal);
        fireUpdate(imp);
        // Empty containers take the place of the old ones, so later lookups, session lists and
        // receives need no null check.
        sessions = pb::adopt(std::exchange(imp->intSessions, pbVectorCreate()));
        sessionsDict = pb::adopt(std::exchange(imp->extSessionsDict, pbDictCreate()));
        backend = pb::adopt(std::exchange(imp->intBackend, nullptr));
        requests = pb::adopt(std::exchange(imp->intRequests, pbVectorCreate()));
        // The queue is now empty, so the alert must not go on waking the owner.
        pbAlertUnset(imp->extRequestAlert);
    }
    // The identifier is not cleared, so ipc___ControllableImpIdentifier still works after the
    // halt.
    ipc___ControllableTableRemove(imp->fixIdentifier);
}

}  // extern "C"

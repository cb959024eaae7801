/* The status observation server: per IPC session one server, kept under a key in the session,
   holding the session's module and object observations by the client's identifiers. Each
   observation is a process that sends a notify whenever what it watches changes and one last
   notify when it ends. The server ends, and ends its observations, when its session ends or the
   module halts. Locks in order: the module's monitor (finding or making a server), a server's
   monitor, an observation's monitor. */
#include "cs/module/cs_module_backend.h"
#include "cs/object/cs_object.h"
#include "cs/object/cs_object_observer.h"
#include "cs/object/cs_object_record.h"
#include "cs/status/cs_status.h"
#include "cs/status/cs_status_items.h"
#include "csipc/csipc_private.h"
#include "ipc/server/ipc_server_request.h"
#include "ipc/server/ipc_server_session.h"
#include "pb/base/pb_boxed_unique.h"
#include "pb/base/pb_buffer.h"
#include "pb/base/pb_dict.h"
#include "pb/base/pb_identifier.h"
#include "pb/base/pb_monitor.h"
#include "pb/base/pb_signal.h"
#include "pb/base/pb_signalable.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_string.h"
#include "pb/deprecated/pb_encoder.h"
#include "pb/exec/pb_process.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "tr/tr_anchor.h"
#include "tr/tr_stream.h"

// Answers requests to start and stop watching a module's or object's status, and pushes changes to
// the client as notifies. csipc::observe finds or makes the session's server and passes it the
// request; a start builds an observation and files it in the dictionary for its kind. The
// observation's process function compares the current items with those last reported and sends a
// notify when they differ. Signalables are registered inside the process functions, so a first run
// must follow construction or no change would wake the process. Startup comes before the first
// request and shutdown after the halt, because ending a server still uses the key, the signal and
// the running table.
struct csipc___StatusServer {
    pbObj obj;
    trStream *trs;
    pbProcess *isProcess;
    pbSignalable *isSignalable;
    pbMonitor *isMonitor;
    ipcServerSession *session;  // null once ended
    // Keyed by the client's identifier. A start clears its identifier from both dictionaries
    // before filing the new observation, so one identifier names at most one observation of either
    // kind.
    pbDict *objectObservations;
    pbDict *moduleObservations;
};

// One watched module. It holds its own references to the session and the identifier, so its
// process can send notifies without touching the server or the server's monitor.
struct csipc___StatusServerModule {
    pbObj obj;
    pbProcess *isProcess;
    pbSignalable *isSignalable;
    pbMonitor *isMonitor;
    ipcServerSession *session;
    pbIdentifier *identifier;
    pbString *moduleName;
    csStatus *status;  // taken once: a module without one never gets one
    // What the client was last told. Null stands both for nothing sent yet and for a notify
    // without items, so a module that starts without items causes no notify.
    struct csStatusItems *lastItems;
};

// One watched object name. The object behind the name can change, so the observer is asked for it
// at each run, while object, status and lastItems describe the one last handled and are replaced
// together.
struct csipc___StatusServerObject {
    pbObj obj;
    pbProcess *isProcess;
    pbSignalable *isSignalable;
    pbMonitor *isMonitor;
    ipcServerSession *session;
    pbIdentifier *identifier;
    pbString *objectName;
    csObjectObserver *observer;
    // Held by reference, so that no new object can take the same address meanwhile and pass the
    // pointer comparison as unchanged.
    pbObj *object;
    csStatus *status;
    struct csStatusItems *lastItems;
};

namespace {

// The key under which a session stores its server. It is needed until the last server has ended,
// since ending removes the session's entry by it.
pbBoxedUnique *serverKey = nullptr;
pbMonitor *serverMonitor = nullptr;
pbSignal *serverHaltSignal = nullptr;
/* The servers still running, so that the halt ends them before it returns: the runtime halts
   every module before it shuts any down, and ipc's halt ends the sessions, whose notifies would
   be dropped if the servers waited for their processes. Its monitor is taken last. */
pbMonitor *runningMonitor = nullptr;
// Maps a server to itself, so that it can be removed knowing nothing but the server. An entry
// lasts from the setup to serverEnd.
pbDict *running = nullptr;

/* Trace anchors from a server's stream: to its session's (direction 16, kind 2) and to a
   request's (direction 8, kind 1). */
constexpr PB_INT kSessionAnchorFlags = 18;
constexpr PB_INT kRequestAnchorFlags = 9;

// The first integer of a notify payload tells how to read the rest: 0 is followed by an optional
// string and an optional store, 1 by an optional store, 2 by nothing.
constexpr PB_INT kNotifyObject = 0;
constexpr PB_INT kNotifyModule = 1;
constexpr PB_INT kNotifyEnd = 2;

// Drops references and halts nothing; stopping the process and the observations is the work of
// serverEnd, which has by then set session to null.
void statusServerFree(pbObj *obj)
{
    auto *s = (csipc___StatusServer *)obj;
    if (s->trs) trStreamRelease(s->trs);
    if (s->isProcess) pbProcessRelease(s->isProcess);
    if (s->isSignalable) pbSignalableRelease(s->isSignalable);
    if (s->isMonitor) pbMonitorRelease(s->isMonitor);
    if (s->session) ipcServerSessionRelease(s->session);
    if (s->objectObservations) pbDictRelease(s->objectObservations);
    if (s->moduleObservations) pbDictRelease(s->moduleObservations);
}

// The process is stopped and the end notify sent by the halt, not here. The status may be null,
// either from the lookup or because it ended.
void statusServerModuleFree(pbObj *obj)
{
    auto *sm = (csipc___StatusServerModule *)obj;
    if (sm->isProcess) pbProcessRelease(sm->isProcess);
    if (sm->isSignalable) pbSignalableRelease(sm->isSignalable);
    if (sm->isMonitor) pbMonitorRelease(sm->isMonitor);
    if (sm->session) ipcServerSessionRelease(sm->session);
    if (sm->identifier) pbIdentifierRelease(sm->identifier);
    if (sm->moduleName) pbStringRelease(sm->moduleName);
    if (sm->status) csStatusRelease(sm->status);
    if (sm->lastItems) csStatusItemsRelease(sm->lastItems);
}

void statusServerObjectFree(pbObj *obj)
{
    auto *so = (csipc___StatusServerObject *)obj;
    if (so->isProcess) pbProcessRelease(so->isProcess);
    if (so->isSignalable) pbSignalableRelease(so->isSignalable);
    if (so->isMonitor) pbMonitorRelease(so->isMonitor);
    if (so->session) ipcServerSessionRelease(so->session);
    if (so->identifier) pbIdentifierRelease(so->identifier);
    if (so->objectName) pbStringRelease(so->objectName);
    if (so->observer) csObjectObserverRelease(so->observer);
    if (so->object) pbObjRelease(so->object);
    if (so->status) csStatusRelease(so->status);
    if (so->lastItems) csStatusItemsRelease(so->lastItems);
}

}  // namespace

PB_TYPE_DEFINE(csipc, CSIPC___STATUS_SERVER, csipc___StatusServer, csipc___StatusServer, statusServerFree,
               nullptr, nullptr);
PB_TYPE_DEFINE(csipc, CSIPC___STATUS_SERVER_MODULE, csipc___StatusServerModule, csipc___StatusServerModule,
               statusServerModuleFree, nullptr, nullptr);
PB_TYPE_DEFINE(csipc, CSIPC___STATUS_SERVER_OBJECT, csipc___StatusServerObject, csipc___StatusServerObject,
               statusServerObjectFree, nullptr, nullptr);

namespace {

// The identifier goes beside the payload as a buffer of its own, so a client with several
// observations can tell which one a notify belongs to.
void notify(ipcServerSession *session, pbIdentifier *identifier, pbEncoder *payload)
{
    ipcServerSessionSendNotify(session, pb::adopt(pbIdentifierBuffer(identifier)).get(),
                               pb::adopt(pbEncoderBuffer(payload)).get());
}

void notifyEnd(ipcServerSession *session, pbIdentifier *identifier)
{
    auto payload = pb::adopt(pbEncoderCreate());
    pbEncoderEncodeInt(payload.get(), kNotifyEnd);
    notify(session, identifier, payload.get());
}

/* The status's items to report: null without a status, once it ended (dropping it) or without
   items. The signalable is registered with its update first, so no change goes unseen. */
pb::Ref<struct csStatusItems> currentItems(csStatus **status, pbSignalable *signalable)
{
    if (!*status) return nullptr;
    csStatusUpdateAddSignalable(*status, signalable);
    // The registration just made is undone before the reference goes, and later runs then leave at
    // the null test. The client sees an ended status as one without items: a notify with no store
    // if items were reported before, otherwise nothing.
    if (csStatusEnd(*status)) {
        csStatusUpdateDelSignalable(*status, signalable);
        pb::replace(status, nullptr);
        return nullptr;
    }
    auto items = pb::adopt(csStatusItems(*status));
    // An empty list is folded into null, so going from no status to an empty one does not count as
    // a change.
    if (csStatusItemsLength(items.get()) == 0) return nullptr;
    return items;
}

/* Whether the items differ from the last reported; if so they become the last. */
bool itemsChanged(struct csStatusItems **last, struct csStatusItems *now)
{
    // Null against null is no change, and null against a list is one in either direction. Two
    // lists go through pbObjCompare instead of an address test, because currentItems fetches the
    // list anew at each run.
    if (!now && !*last) return false;
    if (now && *last && pbObjCompare(csStatusItemsObj(now), csStatusItemsObj(*last)) == 0) return false;
    pb::replace(last, pb::retain(now).release());
    return true;
}

void encodeItems(pbEncoder *payload, struct csStatusItems *items)
{
    // The temporary store lives until the end of the full expression, so the pointer stays valid
    // throughout the encode call.
    pbEncoderEncodeOptionalStore(payload, items ? pb::adopt(csStatusItemsStore(items)).get() : nullptr);
}

// Runs in the process after a wake-up and once directly from the creation. While there is a
// status, the signalable is registered again at each run, even when nothing is sent.
void csipc___StatusServerModuleProcessFunc(pbObj *argument)
{
    auto *sm = csipc___StatusServerModuleFrom(argument);
    pb::MonitorGuard guard(sm->isMonitor);
    // Tested under the monitor that the halt also takes: a run either sends its notify before the
    // end notify or returns here, so nothing follows the end.
    if (pbProcessHalted(sm->isProcess)) return;
    auto items = currentItems(&sm->status, sm->isSignalable);
    if (!itemsChanged(&sm->lastItems, items.get())) return;
    auto payload = pb::adopt(pbEncoderCreate());
    pbEncoderEncodeInt(payload.get(), kNotifyModule);
    encodeItems(payload.get(), items.get());
    notify(sm->session, sm->identifier, payload.get());
}

// Reports the object found under the name, by the name of its sort, together with its items. An
// object that appears without items gives 0, the sort's name and no store; when it disappears
// again, the notify is 0 with neither.
void csipc___StatusServerObjectProcessFunc(pbObj *argument)
{
    auto *so = csipc___StatusServerObjectFrom(argument);
    pb::MonitorGuard guard(so->isMonitor);
    if (pbProcessHalted(so->isProcess)) return;
    // Registered before the object is read, so that a change between the two steps wakes the
    // process again instead of being lost.
    csObjectObserverUpdateAddSignalable(so->observer, so->isSignalable);
    auto object = pb::adopt(csObjectObserverObject(so->observer));
    bool changed = false;
    if (object.get() != so->object) {
        // Without this the former object's status would go on waking the process. A status that
        // ended is already null here and was deregistered by currentItems.
        if (so->status) csStatusUpdateDelSignalable(so->status, so->isSignalable);
        pb::replace(&so->object, pb::retain(object.get()).release());
        pb::replace(&so->status, object ? csObjectStatus(object.get()) : nullptr);
        // These items belonged to the former object; cleared, they cannot make the new object's
        // items look already reported.
        pb::replace(&so->lastItems, nullptr);
        changed = true;
    }
    auto items = currentItems(&so->status, so->isSignalable);
    // itemsChanged stands first because it also records the items. With changed tested first, the
    // items sent along with a new object would not be stored, and the next run would send them
    // once more.
    if (!itemsChanged(&so->lastItems, items.get()) && !changed) return;
    auto payload = pb::adopt(pbEncoderCreate());
    pbEncoderEncodeInt(payload.get(), kNotifyObject);
    pbEncoderEncodeOptionalString(payload.get(),
                                  object ? pb::adopt(pbSortName(pbObjSort(object.get()))).get() : nullptr);
    encodeItems(payload.get(), items.get());
    notify(so->session, so->identifier, payload.get());
}

/* The observation's common part from a start request, the name it watches put in the member
   given; null when the payload does not decode whole. */
template <typename T>
pb::Ref<T> observationTryCreate(T *(*createObj)(void), pbString *T::*name, ipcServerRequest *request,
                                PB_INT payloadKind, pbProcessFunc func, const char *funcName)
{
    PB_ASSERT(request);
    pb::Ref<pbIdentifier> identifier;
    pb::Ref<pbString> watched;
    // The values land in local references, so a refused payload leaves nothing behind and no
    // process is made for it.
    if (!csipc___PayloadTryDecode(payloadKind, pb::adopt(ipcServerRequestPayload(request)).get(), watched.ptr(),
                                  identifier.ptr(), nullptr, nullptr, nullptr))
        return nullptr;
    auto made = pb::adopt(createObj());
    // The observation is the process's argument, and func casts it back with the From function of
    // its type, so createObj and func must belong to the same type.
    made->isProcess = pb___ProcessCreate(0, func, &made->obj, funcName);
    made->isSignalable = pbSignalableCreateWithProcess(made->isProcess);
    made->isMonitor = pbMonitorCreate();
    made->session = ipcServerRequestSession(request);
    made->identifier = identifier.release();
    made.get()->*name = watched.release();
    return made;
}

// The common end of an observation, whatever caused it: a client's stop, a new start under the
// same identifier, the session's end or the module's halt. The client gets the same end notify in
// these cases.
template <typename T>
void observationHalt(T *observation, csStatus *status)
{
    pb::MonitorGuard guard(observation->isMonitor);
    pbProcessHalt(observation->isProcess);
    if (status) csStatusUpdateDelSignalable(status, observation->isSignalable);
    notifyEnd(observation->session, observation->identifier);
}

}  // namespace

extern "C" {

// Null means the payload was refused. A module without a status is still observed, but that
// observation sends nothing except its end notify.
csipc___StatusServerModule *csipc___StatusServerModuleTryCreate(ipcServerRequest *request)
{
    auto sm = observationTryCreate(csipc___StatusServerModuleCreateObj, &csipc___StatusServerModule::moduleName,
                                   request, CSIPC___PAYLOAD_MODULE_START_OBSERVE, csipc___StatusServerModuleProcessFunc,
                                   "csipc___StatusServerModuleProcessFunc");
    if (!sm) return nullptr;
    sm->status = csModuleStatusByModuleName(sm->moduleName);
    // The first run happens in the requesting thread. It registers for updates and sends the
    // current items, so a first notify goes out before the start is answered.
    csipc___StatusServerModuleProcessFunc(&sm->obj);
    return sm.release();
}

csipc___StatusServerObject *csipc___StatusServerObjectTryCreate(ipcServerRequest *request)
{
    auto so = observationTryCreate(csipc___StatusServerObjectCreateObj, &csipc___StatusServerObject::objectName,
                                   request, CSIPC___PAYLOAD_OBJECT_START_OBSERVE, csipc___StatusServerObjectProcessFunc,
                                   "csipc___StatusServerObjectProcessFunc");
    if (!so) return nullptr;
    so->observer = csObjectObserverCreate();
    // The observer needs the name before the first run below asks it for the object.
    csObjectObserverConfigure(so->observer, so->objectName, nullptr);
    csipc___StatusServerObjectProcessFunc(&so->obj);
    return so.release();
}

void csipc___StatusServerModuleHalt(csipc___StatusServerModule *sm)
{
    PB_ASSERT(sm);
    // An observation is halted once: dropObservation takes it out of its dictionary first, and
    // haltAll clears the dictionary while the server's monitor is still held.
    PB_ASSERT(!pbProcessHalted( sm->isProcess ));
    observationHalt(sm, sm->status);
}

void csipc___StatusServerObjectHalt(csipc___StatusServerObject *so)
{
    PB_ASSERT(so);
    PB_ASSERT(!pbProcessHalted( so->isProcess ));
    csObjectObserverUpdateDelSignalable(so->observer, so->isSignalable);
    observationHalt(so, so->status);
}

}  // extern "C"

namespace {

/* Ends and drops the observation of that kind under the identifier, if there is one. */
template <typename T, T *(*kFrom)(pbObj *), void (*kHalt)(T *)>
void dropObservation(pbDict **observations, pbIdentifier *identifier)
{
    // This reference keeps the observation alive after the dictionary has let go of it, until its
    // end notify is sent.
    auto found = pb::adopt(pbDictObjKey(*observations, pbIdentifierObj(identifier)));
    if (!found) return;
    pbDictDelObjKey(observations, pbIdentifierObj(identifier));
    kHalt(kFrom(found.get()));
}

void dropObject(csipc___StatusServer *s, pbIdentifier *identifier)
{
    dropObservation<csipc___StatusServerObject, csipc___StatusServerObjectFrom, csipc___StatusServerObjectHalt>(
        &s->objectObservations, identifier);
}

void dropModule(csipc___StatusServer *s, pbIdentifier *identifier)
{
    dropObservation<csipc___StatusServerModule, csipc___StatusServerModuleFrom, csipc___StatusServerModuleHalt>(
        &s->moduleObservations, identifier);
}

template <typename T, T *(*kFrom)(pbObj *), void (*kHalt)(T *)>
void haltAll(pbDict **observations)
{
    // Halting does not touch the dictionary, so the indexes stay valid; the entries are dropped
    // together afterwards.
    for (PB_INT i = 0; i < pbDictLength(*observations); i++)
        kHalt(kFrom(pb::adopt(pbDictValueAt(*observations, i)).get()));
    pbDictClear(observations);
}

/* Under the server's monitor. */
void serverEnd(csipc___StatusServer *s)
{
    haltAll<csipc___StatusServerObject, csipc___StatusServerObjectFrom, csipc___StatusServerObjectHalt>(
        &s->objectObservations);
    haltAll<csipc___StatusServerModule, csipc___StatusServerModuleFrom, csipc___StatusServerModuleHalt>(
        &s->moduleObservations);
    pbSignalDelSignalable(serverHaltSignal, s->isSignalable);
    ipcServerSessionEndDelSignalable(s->session, s->isSignalable);
    // The session stores the server and the server holds the session, a cycle that removing the
    // key and the reference breaks. The key goes first because it is reached through s->session.
    // The null then marks the server as ended for serverOpen and for later runs.
    ipcServerSessionDelKey(s->session, pbBoxedUniqueObj(serverKey));
    pb::replace(&s->session, nullptr);
    pbProcessHalt(s->isProcess);
    // The caller must hold its own reference to the server, since its guard still has to unlock
    // s->isMonitor after this entry and the session's are gone.
    pb::MonitorGuard guard(runningMonitor);
    pbDictDelObjKey(&running, &s->obj);
}

// Also called directly by the halt, so it can meet a server that has already ended; the null
// session then makes the run do nothing.
void csipc___StatusServerProcessFunc(pbObj *argument)
{
    auto *s = csipc___StatusServerFrom(argument);
    pb::MonitorGuard guard(s->isMonitor);
    if (!s->session) return;
    // Registered before the test, so that an end falling between the two is still noticed.
    ipcServerSessionEndAddSignalable(s->session, s->isSignalable);
    if (ipcServerSessionEnd(s->session)) {
        trStreamTextCstr(s->trs, "[csipc___StatusServerProcessFunc()] ipcServerSessionEnd(): true", -1);
        serverEnd(s);
    } else if (pbSignalAsserted(serverHaltSignal)) {
        trStreamTextCstr(s->trs, "[csipc___StatusServerProcessFunc()] csipc___StatusServerHaltSignal", -1);
        serverEnd(s);
    }
}

/* The process's run, in the halting thread. */
void csipc___StatusServerHaltRunning(void)
{
    pb::Ref<pbDict> servers;
    {
        // The monitor covers taking the reference and not the walk. serverEnd takes this monitor
        // while holding a server's, so keeping it across the calls would reverse the lock order
        // and could deadlock.
        pb::MonitorGuard guard(runningMonitor);
        servers = pb::retain(running);
    }
    // serverEnd removes entries from running during this loop, so the walk relies on the retained
    // dictionary keeping its own.
    for (PB_INT i = 0; i < pbDictLength(servers.get()); i++)
        csipc___StatusServerProcessFunc(pb::adopt(pbDictValueAt(servers.get(), i)).get());
}

// Logs the reason on the server's stream and sends the negative answer, so the caller must return
// without answering again.
void fail(csipc___StatusServer *s, ipcServerRequest *request, const char *text)
{
    trStreamSetNotable(s->trs);
    trStreamTextCstr(s->trs, text, -1);
    ipcServerRequestRespond(request, PB_FALSE, nullptr);
}

/* A request to a server that has ended (its session ended meanwhile, or the module halted) is
   refused: an observation put in now would never be ended. */
bool serverOpen(csipc___StatusServer *s, ipcServerRequest *request)
{
    PB_ASSERT(s);
    PB_ASSERT(request);
    // Done before the session is tested, so a refused request is linked to the server's trace as
    // well.
    ipcServerRequestTraceCompleteAnchor(request, pb::adopt(trAnchorCreate(s->trs, kRequestAnchorFlags)).get());
    if (s->session) return true;
    ipcServerRequestRespond(request, PB_FALSE, nullptr);
    return false;
}

enum class Kind { kModule, kObject };

/* A started observation kept under its identifier and the start answered; a failed one answered. */
template <typename T>
void putObservation(csipc___StatusServer *s, ipcServerRequest *request, pbIdentifier *identifier,
                    T *(*tryCreate)(ipcServerRequest *), pbDict **observations, const char *failed)
{
    // tryCreate decodes the payload in full and makes the first run, all under the server's
    // monitor, which comes before the observation's in the lock order.
    auto made = pb::adopt(tryCreate(request));
    if (!made) return fail(s, request, failed);
    pbDictSetObjKey(observations, pbIdentifierObj(identifier), &made->obj);
    ipcServerRequestRespond(request, PB_TRUE, nullptr);
}

// Holds the server's monitor from start to finish, so that counting, replacing and filing are one
// step against other requests and against the server's end.
void handleStart(csipc___StatusServer *s, ipcServerRequest *request, Kind kind)
{
    const bool module = kind == Kind::kModule;
    pb::MonitorGuard guard(s->isMonitor);
    if (!serverOpen(s, request)) return;
    // Reads just the leading identifier, which is enough to count and replace; the name is checked
    // later, in tryCreate.
    auto identifier = pb::adopt(csipc___PayloadIdentifier(pb::adopt(ipcServerRequestPayload(request)).get()));
    if (!identifier)
        return fail(s, request,
                    module ? "[csipc___StatusServerHandleModuleStartObserve()] Server request malformed."
                           : "[csipc___StatusServerHandleObjectStartObserve()] Server request malformed.");
    // One client must not hold a process and an observer per request without end; a start that
    // replaces one under its identifier takes no further place.
    const bool replacing = pbDictHasObjKey(s->objectObservations, pbIdentifierObj(identifier.get())) ||
                           pbDictHasObjKey(s->moduleObservations, pbIdentifierObj(identifier.get()));
    // The bound is on the sum of both kinds. As the test is >=, the count can reach the maximum
    // but not pass it.
    if (!replacing &&
        pbDictLength(s->objectObservations) + pbDictLength(s->moduleObservations) >= CSIPC___STATUS_SERVER_OBSERVATIONS_MAX)
        return fail(s, request,
                    module ? "[csipc___StatusServerHandleModuleStartObserve()] Observation limit reached."
                           : "[csipc___StatusServerHandleObjectStartObserve()] Observation limit reached.");
    // The old observation ends before the new one is made, so its end notify precedes the new
    // one's first notify. If the new start then fails, the identifier is left without an
    // observation.
    dropObject(s, identifier.get());
    dropModule(s, identifier.get());
    if (module)
        putObservation(s, request, identifier.get(), csipc___StatusServerModuleTryCreate, &s->moduleObservations,
                       "[csipc___StatusServerHandleModuleStartObserve()] csipc___StatusServerModuleTryCreate(): null");
    else
        putObservation(s, request, identifier.get(), csipc___StatusServerObjectTryCreate, &s->objectObservations,
                       "[csipc___StatusServerHandleObjectStartObserve()] csipc___StatusServerObjectTryCreate(): null");
}

// The identifier is looked up among the observations of the request's kind alone. Stopping an
// unknown one, or a module's through the object stop, ends nothing and is still answered with
// success.
void handleStop(csipc___StatusServer *s, ipcServerRequest *request, Kind kind)
{
    const bool module = kind == Kind::kModule;
    pb::MonitorGuard guard(s->isMonitor);
    if (!serverOpen(s, request)) return;
    pb::Ref<pbIdentifier> identifier;
    if (!csipc___PayloadTryDecode(module ? CSIPC___PAYLOAD_MODULE_STOP_OBSERVE : CSIPC___PAYLOAD_OBJECT_STOP_OBSERVE,
                                  pb::adopt(ipcServerRequestPayload(request)).get(), nullptr, identifier.ptr(),
                                  nullptr, nullptr, nullptr))
        return fail(s, request,
                    module ? "[csipc___StatusServerHandleModuleStopObserve()] Server request malformed."
                           : "[csipc___StatusServerHandleObjectStopObserve()] Server request malformed.");
    if (module)
        dropModule(s, identifier.get());
    else
        dropObject(s, identifier.get());
    ipcServerRequestRespond(request, PB_TRUE, nullptr);
}

}  // namespace

extern "C" {

void csipc___StatusServerStartup(void)
{
    serverKey = pbBoxedUniqueCreate();
    serverMonitor = pbMonitorCreate();
    serverHaltSignal = pbSignalCreate();
    runningMonitor = pbMonitorCreate();
    running = pbDictCreate();
}

void csipc___StatusServerHalt(void)
{
    // Asserted first because the runs below test it. A server set up too late to be among them
    // finds the signal asserted in its own first run.
    pbSignalAssert(serverHaltSignal);
    csipc___StatusServerHaltRunning();
}

void csipc___StatusServerShutdown(void)
{
    pb::replace(&serverKey, nullptr);
    pb::replace(&serverMonitor, nullptr);
    pb::replace(&serverHaltSignal, nullptr);
    pb::replace(&runningMonitor, nullptr);
    pb::replace(&running, nullptr);
}

// Returns a reference that the caller must release, whether the server was found or made.
csipc___StatusServer *csipc___StatusServerSetup(ipcServerSession *session)
{
    PB_ASSERT(session);
    // Held across lookup and creation, so two requests arriving together on one session cannot
    // make two servers.
    pb::MonitorGuard guard(serverMonitor);
    if (auto found = pb::adopt(ipcServerSessionKey(session, pbBoxedUniqueObj(serverKey))))
        return csipc___StatusServerFrom(found.release());
    auto s = pb::adopt(csipc___StatusServerCreateObj());
    s->trs = trStreamCreateCstr("CSIPC___STATUS_SERVER", -1);
    s->isProcess = pb___ProcessCreate(0, csipc___StatusServerProcessFunc, &s->obj, "csipc___StatusServerProcessFunc");
    s->isSignalable = pbSignalableCreateWithProcess(s->isProcess);
    s->isMonitor = pbMonitorCreate();
    s->session = pb::retain(session).release();
    s->objectObservations = pbDictCreate();
    s->moduleObservations = pbDictCreate();
    ipcServerSessionTraceCompleteAnchor(session, pb::adopt(trAnchorCreate(s->trs, kSessionAnchorFlags)).get());
    pbSignalAddSignalable(serverHaltSignal, s->isSignalable);
    ipcServerSessionSetKey(session, pbBoxedUniqueObj(serverKey), &s->obj);
    {
        pb::MonitorGuard runningGuard(runningMonitor);
        pbDictSetObjKey(&running, &s->obj, &s->obj);
    }
    // The first run registers the signalable on the session's end and tests both reasons for
    // ending, so a session that ended or a halt that came during the setup is caught.
    pbProcessSchedule(s->isProcess);
    return s.release();
}

void csipc___StatusServerHandleModuleStartObserve(csipc___StatusServer *server, ipcServerRequest *request)
{
    handleStart(server, request, Kind::kModule);
}

void csipc___StatusServerHandleModuleStopObserve(csipc___StatusServer *server, ipcServerRequest *request)
{
    handleStop(server, request, Kind::kModule);
}

void csipc___StatusServerHandleObjectStartObserve(csipc___StatusServer *server, ipcServerRequest *request)
{
    handleStart(server, request, Kind::kObject);
}

void csipc___StatusServerHandleObjectStopObserve(csipc___StatusServer *server, ipcServerRequest *request)
{
    handleStop(server, request, Kind::kObject);
}

}  // extern "C"

namespace csipc {

// The two references keep session and server alive through the call, even if the server ends
// meanwhile; the handler then refuses the request. Answering it is left to the handler.
void observe(ipcServerRequest *request, void (*handle)(csipc___StatusServer *, ipcServerRequest *))
{
    PB_ASSERT(request);
    auto session = pb::adopt(ipcServerRequestSession(request));
    auto server = pb::adopt(csipc___StatusServerSetup(session.get()));
    handle(server.get(), request);
}

}  // namespace csipc

/* IPC controls. A control lives in its session's key store and in its process, which holds it
   until it halts at its end; the session's entry goes when the client stops it, the session ends
   or the module halts. Lock order: a control's monitor, then the module's IPC control monitor,
   which guards every lookup and change of the controls in session key stores. */
#include "main/ipc/main_ipc_control_private.h"

#include "ipc/server/ipc_server_request.h"
#include "ipc/server/ipc_server_request_internal.h"
#include "ipc/server/ipc_server_session.h"
#include "main/config/main_config_task.h"
#include "main/control/main_control.h"
#include "main/main_private.h"
#include "pb/base/pb_boxed_int.h"
#include "pb/base/pb_boxed_unique.h"
#include "pb/base/pb_buffer.h"
#include "pb/base/pb_dict.h"
#include "pb/base/pb_identifier.h"
#include "pb/base/pb_monitor.h"
#include "pb/base/pb_signal.h"
#include "pb/base/pb_signalable.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_vector.h"
#include "pb/deprecated/pb_encoder.h"
#include "pb/exec/pb_process.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "tr/tr_anchor.h"
#include "tr/tr_stream.h"

// Lets an IPC client keep a configuration control in its session and run tasks through it. A start
// stores the control under a key built from the client's identifier; later operations find it by
// that key, make a task and queue it in pending with its request. The end of a task schedules the
// control's process, which answers the finished requests and notifies the client when state or
// version moved. After creation the changing fields are used under the control's own monitor, and
// a null session marks a control that was stopped or has ended.
struct main___IpcControl {
    pbObj obj;
    trStream *trs;
    pbProcess *process;
    pbSignalable *signalable;
    pbMonitor *monitor;
    pbVector *key;
    pbIdentifier *fixIdentifier;
    mainControl *control;
    ipcServerSession *session;
    PB_INT lastState;
    PB_INT lastVersion;
    pbDict *pending;
};

namespace {

using Control = main___IpcControl;

pbBoxedUnique *ipcControlKey = nullptr;
pbMonitor *ipcControlMonitor = nullptr;
pbSignal *ipcControlHaltSignal = nullptr;
/* Beside the controls in each session: how many it holds. */
pbBoxedUnique *ipcControlCountKey = nullptr;

/* Anchor flags: the control below its session, a request below its control, a task below it. */
constexpr PB_INT kSessionAnchorFlags = 18;
constexpr PB_INT kRequestAnchorFlags = 17;
constexpr PB_INT kTaskAnchorFlags = 9;

void ipcControlFree(pbObj *obj)
{
    Control *c = reinterpret_cast<Control *>(obj);
    pb::replace(&c->trs, nullptr);
    pb::replace(&c->process, nullptr);
    pb::replace(&c->signalable, nullptr);
    pb::replace(&c->monitor, nullptr);
    pb::replace(&c->key, nullptr);
    pb::replace(&c->fixIdentifier, nullptr);
    pb::replace(&c->control, nullptr);
    pb::replace(&c->session, nullptr);
    pb::replace(&c->pending, nullptr);
}

}  // namespace

// The sort also serves as a type check: main___IpcControlFind compares it before it casts an
// object from the session's key store.
PB_SORT_DEFINE(main, MAIN___IPC_CONTROL, .free = ipcControlFree);
PB_OBJ_CREATE_DEFINE(ipcControlCreateObj, main___IpcControl, main___sort_MAIN___IPC_CONTROL);

namespace {

void notable(trStream *trs, const char *text)
{
    trStreamSetNotable(trs);
    trStreamTextCstr(trs, text, -1);
}

// Joins the module's unique key with the client's identifier, so a name chosen by a client cannot
// hit a foreign entry of the session. Start and lookup each build a new vector, so the key store
// has to match keys by content.
pb::Ref<pbVector> keyOf(pbIdentifier *identifier)
{
    auto key = pb::adopt(pbVectorCreate());
    pbVectorAppendObj(key.ptr(), pbBoxedUniqueObj(ipcControlKey));
    pbVectorAppendObj(key.ptr(), pbIdentifierObj(identifier));
    return key;
}

/* Under the module's IPC control monitor. */
PB_INT sessionCount(ipcServerSession *session)
{
    auto boxed = pb::adopt(ipcServerSessionKey(session, pbBoxedUniqueObj(ipcControlCountKey)));
    // A session without a count entry has had no control yet and counts as 0.
    return boxed ? pbBoxedIntValue(pbBoxedIntFrom(boxed.get())) : 0;
}

// Needs the same monitor as sessionCount(): reading and writing back are separate calls, so two
// unguarded starts could both read 3 and both store 4.
void setSessionCount(ipcServerSession *session, PB_INT count)
{
    auto boxed = pb::adopt(pbBoxedIntCreate(count));
    ipcServerSessionSetKey(session, pbBoxedUniqueObj(ipcControlCountKey), pbBoxedIntObj(boxed.get()));
}

/* Removes the session's entry for the control's key if it still is this control, and lets the
   session go. Under the control's monitor. */
void detach(Control *c)
{
    // Makes a second call harmless: after a stop, end() calls this again and the count must not
    // drop twice.
    if (!c->session) return;
    {
        pb::MonitorGuard guard(ipcControlMonitor);
        auto held = pb::adopt(ipcServerSessionKey(c->session, pbVectorObj(c->key)));
        if (held.get() == &c->obj) {
            ipcServerSessionDelKey(c->session, pbVectorObj(c->key));
            setSessionCount(c->session, sessionCount(c->session) - 1);
        }
    }
    // From here on the null session tells operate() and the process function that the control is
    // stopped.
    pb::replace(&c->session, nullptr);
}

/* A notification when state or version changed. */
void main___IpcControlProcessState(Control *c)
{
    // Registers before reading, on each run: a change after the two reads then schedules the
    // process again instead of going unnoticed.
    mainControlUpdateAddSignalable(c->control, c->signalable);
    const PB_INT state = mainControlState(c->control);
    const PB_INT version = mainControlConfigVersion(c->control);
    // Either value is enough: after state 1 with version 7, a run that finds 1 and 7 sends
    // nothing, one that finds 1 and 8 notifies.
    if (state == c->lastState && version == c->lastVersion) return;
    c->lastState = state;
    c->lastVersion = version;
    auto stateText = pb::adopt(mainControlStateToString(state));
    trStreamTextFormatCstr(c->trs, "[main___IpcControlProcessState()] state: %s, configVersion: %i", -1,
                           stateText.get(), version);
    // The client has to decode in this order: the state's text, then the version.
    auto enc = pb::adopt(pbEncoderCreate());
    pbEncoderEncodeString(enc.get(), stateText.get());
    pbEncoderEncodeInt(enc.get(), version);
    auto channel = pb::adopt(pbIdentifierBuffer(c->fixIdentifier));
    ipcServerSessionSendNotify(c->session, channel.get(), pb::adopt(pbEncoderBuffer(enc.get())).get());
}

/* The task's results as the answer's payload; null when one the answer needs is missing. */
pb::Ref<pbBuffer> resultPayload(mainConfigTask *task)
{
    if (!mainConfigTaskResultHasConfigVersion(task)) return {};
    auto enc = pb::adopt(pbEncoderCreate());
    pbEncoderEncodeInt(enc.get(), mainConfigTaskResultConfigVersion(task));
    // Only a read appends the store after the version; the payload of the other tasks is the
    // version alone.
    if (mainConfigTaskType(task) == MAIN_CONFIG_TASK_TYPE_CONFIG) {
        auto config = pb::adopt(mainConfigTaskResultConfig(task));
        if (!config) return {};
        pbEncoderEncodeStore(enc.get(), config.get());
    }
    return pb::adopt(pbEncoderBuffer(enc.get()));
}

/* Answers every pending request whose task has ended; the store of a read carries private data,
   so its answer stays out of the connection's trace. */
void processPending(Control *c)
{
    // Goes from the last entry down because entries are deleted on the way: with three entries,
    // removing index 1 moves only the one at index 2, which was already visited.
    for (PB_INT i = pbDictLength(c->pending) - 1; i >= 0; i--) {
        auto task = pb::adopt(mainConfigTaskFrom(pbDictKeyAt(c->pending, i)));
        // Stays in pending; its signalable is still registered, so the task's end brings the
        // process back here.
        if (!mainConfigTaskEnd(task.get())) continue;
        // Fetched before the deletion, since the position is no longer valid after it; the
        // reference keeps the request alive until it is answered.
        auto request = pb::adopt(ipcServerRequestFrom(pbDictValueAt(c->pending, i)));
        pbDictDelAt(&c->pending, i);
        mainConfigTaskEndDelSignalable(task.get(), c->signalable);
        // A task error and a missing result both leave the payload null, so both are answered as
        // failures below.
        auto payload = mainConfigTaskError(task.get()) ? pb::Ref<pbBuffer>() : resultPayload(task.get());
        if (!payload) {
            ipcServerRequestRespond(request.get(), PB_FALSE, nullptr);
            continue;
        }
        ipc___ServerRequestRespond(request.get(), PB_TRUE, payload.get(),
                                   mainConfigTaskType(task.get()) == MAIN_CONFIG_TASK_TYPE_CONFIG);
    }
}

/* Pending requests go unanswered with the control; the IPC layer answers them with errors. */
void end(Control *c)
{
    pbSignalDelSignalable(ipcControlHaltSignal, c->signalable);
    // After a stop the session is null, and operate() has already removed this registration. Here
    // it must go before detach() clears the pointer.
    if (c->session) ipcServerSessionEndDelSignalable(c->session, c->signalable);
    detach(c);
    mainControlUpdateDelSignalable(c->control, c->signalable);
    for (PB_INT i = 0; i < pbDictLength(c->pending); i++) {
        auto task = pb::adopt(mainConfigTaskFrom(pbDictKeyAt(c->pending, i)));
        // A task may run on after its control; without this its end would still signal a halted
        // process.
        mainConfigTaskEndDelSignalable(task.get(), c->signalable);
    }
    pbDictClear(&c->pending);
    pbProcessHalt(c->process);
}

// A run does not learn which event scheduled it, so it checks them all: stop, session end, module
// halt, then state changes and finished tasks. The first three lead to end(), after which further
// runs return at once.
void main___IpcControlProcessFunc(pbObj *argument)
{
    // Holds its own reference because end() halts the process, which then lets the control go.
    // Declared before the guard, it is destroyed after it, so the monitor is left while the
    // control still exists.
    pb::Ref<Control> c = pb::retain(reinterpret_cast<Control *>(argument));
    pb::MonitorGuard guard(c->monitor);
    if (pbProcessHalted(c->process)) return;
    // The stop handler only detaches the control and schedules this run; the remaining cleanup
    // happens here.
    if (!c->session) return end(c.get());
    // Registered before the check below, so a session that ends between the two calls still
    // schedules another run.
    ipcServerSessionEndAddSignalable(c->session, c->signalable);
    if (ipcServerSessionEnd(c->session)) {
        notable(c->trs, "[main___IpcControlProcessFunc()] ipcServerSessionEnd(): true");
        return end(c.get());
    }
    if (pbSignalAsserted(ipcControlHaltSignal)) {
        notable(c->trs, "[main___IpcControlProcessFunc()] main___IpcControlHaltSignal");
        return end(c.get());
    }
    main___IpcControlProcessState(c.get());
    processPending(c.get());
}

/* main___IpcControlTryCreate, under the module's IPC control monitor: false answers the start. */
bool main___IpcControlTryCreate(ipcServerRequest *request, const ipc___FunctionPayload *payload)
{
    // Held to the end of the start, so the duplicate check, the limit and the new entry form one
    // step. Otherwise two starts with the same identifier could both pass the check.
    pb::MonitorGuard guard(ipcControlMonitor);
    auto session = pb::adopt(ipcServerRequestSession(request));
    // Made before the checks, so that a refused start leaves a trace too.
    auto trs = pb::adopt(trStreamCreateCstr("MAIN___IPC_CONTROL", -1));
    ipcServerSessionTraceCompleteAnchor(session.get(), pb::adopt(trAnchorCreate(trs.get(), kSessionAnchorFlags)).get());
    ipcServerRequestTraceCompleteAnchor(request, pb::adopt(trAnchorCreate(trs.get(), kRequestAnchorFlags)).get());

    auto key = keyOf(payload->identifier);
    // A duplicate identifier is refused and the existing control stays as it is; the client has to
    // stop that one first.
    if (ipcServerSessionHasKey(session.get(), pbVectorObj(key.get()))) {
        notable(trs.get(), "[main___IpcControlTryCreate()] ipcServerSessionHasKey(): true");
        return false;
    }
    // Each control is a process, a registration and a stream: a session gets a fixed number.
    const PB_INT count = sessionCount(session.get());
    // With the limit of 16, a count of 15 admits the sixteenth control and a count of 16 refuses
    // the next.
    if (count >= MAIN___IPC_CONTROL_MAX_PER_SESSION) {
        notable(trs.get(), "[main___IpcControlTryCreate()] MAIN___IPC_CONTROL_MAX_PER_SESSION reached");
        return false;
    }
    const PB_INT flags = mainControlFlagsFromString(payload->string);
    // Turned back into text for the trace, which thus shows the flags as parsed and not the text
    // the client sent.
    auto normalised = pb::adopt(mainControlFlagsToString(flags));
    trStreamTextFormatCstr(trs.get(), "[main___IpcControlTryCreate()] identifier: %~s", -1,
                           pbIdentifierString(payload->identifier));  // %~s releases it
    trStreamTextFormatCstr(trs.get(), "[main___IpcControlTryCreate()] flags: %s", -1, normalised.get());

    auto domain = pb::adopt(main___ModulePbProcessDomain());
    PB_ASSERT(domain);
    pb::Ref<Control> c = pb::adopt(ipcControlCreateObj());
    // The local reference is empty after release(), so from here the stream is reached through
    // c->trs; the same goes for key and session.
    c->trs = trs.release();
    c->monitor = pbMonitorCreate();
    c->key = key.release();
    c->fixIdentifier = pbIdentifierRetain(payload->identifier);
    c->control = mainControlCreate(flags);
    c->session = session.release();
    // With -1 in both fields, the first run sends a notification as soon as state or version is
    // anything else.
    c->lastState = -1;
    c->lastVersion = -1;
    c->pending = pbDictCreate();
    c->process = pb___ProcessCreateWithDomain(domain.get(), main___IpcControlProcessFunc, &c->obj,
                                              "main___IpcControlProcessFunc");
    c->signalable = pbSignalableCreateWithProcess(c->process);

    // Follows the setup of the fields: from here the halt signal can schedule the process, which
    // uses them at once.
    pbSignalAddSignalable(ipcControlHaltSignal, c->signalable);
    ipcServerSessionSetKey(c->session, pbVectorObj(c->key), &c->obj);
    setSessionCount(c->session, count + 1);
    // Precedes the first run that can notify, so the client gets the answer to its start before
    // any state.
    ipcServerRequestRespond(request, PB_TRUE, nullptr);
    // The first run registers for the session's end and the control's updates; without it neither
    // would wake the process.
    pbProcessSchedule(c->process);
    return true;
}

/* main___IpcControlFind: the control the request's identifier names in its session. */
pb::Ref<Control> main___IpcControlFind(ipcServerRequest *request, pbIdentifier *identifier)
{
    auto key = keyOf(identifier);
    auto session = pb::adopt(ipcServerRequestSession(request));
    // Released on return, before operate() enters the control's monitor; holding it longer would
    // reverse the lock order.
    pb::MonitorGuard guard(ipcControlMonitor);
    auto held = pb::adopt(ipcServerSessionKey(session.get(), pbVectorObj(key.get())));
    if (!held || pbObjSort(held.get()) != &main___sort_MAIN___IPC_CONTROL) return {};
    // The reference keeps the control valid once the monitor is left, but it may be stopped in
    // between, so the caller checks the session again.
    return pb::retain(reinterpret_cast<Control *>(held.get()));
}

/* One operation's texts: its name in the traces and the task it makes (none for stop). */
struct Operation {
    const char *stopped;
    // A null pointer selects the stop branch in operate().
    mainConfigTask *(*task)(mainControl *, pbStore *, trAnchor *);
};

// These adapters give the task creators one signature for the table; only setTask passes the store
// on.
mainConfigTask *configTask(mainControl *c, pbStore *, trAnchor *a) { return mainConfigTaskCreateConfig(c, a); }
mainConfigTask *gatherTask(mainControl *c, pbStore *, trAnchor *a) { return mainConfigTaskCreateGatherConfig(c, a); }
mainConfigTask *setTask(mainControl *c, pbStore *s, trAnchor *a) { return mainConfigTaskCreateSetConfig(c, s, a); }
mainConfigTask *loadTask(mainControl *c, pbStore *, trAnchor *a) { return mainConfigTaskCreateLoadConfig(c, a); }
mainConfigTask *saveTask(mainControl *c, pbStore *, trAnchor *a) { return mainConfigTaskCreateSaveConfig(c, a); }

constexpr Operation kStop = {"[main___IpcControlStop()] stopped: true", nullptr};
constexpr Operation kConfig = {"[main___IpcControlConfig()] stopped: true", configTask};
constexpr Operation kGather = {"[main___IpcControlConfigGather()] stopped: true", gatherTask};
constexpr Operation kSet = {"[main___IpcControlConfigSet()] stopped: true", setTask};
constexpr Operation kLoad = {"[main___IpcControlConfigLoad()] stopped: true", loadTask};
constexpr Operation kSave = {"[main___IpcControlConfigSave()] stopped: true", saveTask};

/* main___IpcControlStop and the configuration operations; false answers the request. */
bool operate(const Operation &op, ipcServerRequest *request, const ipc___FunctionPayload *payload)
{
    // The store must be there for setTask and absent for all others: for a set the right side is
    // false, so the store cannot be null; for a stop it is true, so the store must be null.
    PB_ASSERT(!payload->store == (op.task != setTask));
    auto c = main___IpcControlFind(request, payload->identifier);
    if (!c) return false;
    pb::MonitorGuard guard(c->monitor);
    ipcServerRequestTraceCompleteAnchor(request, pb::adopt(trAnchorCreate(c->trs, kRequestAnchorFlags)).get());
    PB_ASSERT(pbIdentifierEquals(payload->identifier, c->fixIdentifier));
    // A stop or the session's end may have come between the lookup and entering the monitor.
    if (!c->session) {
        notable(c->trs, op.stopped);
        return false;
    }
    if (!op.task) {
        // Has to happen while the session is still set, because end() skips it once the pointer is
        // null.
        ipcServerSessionEndDelSignalable(c->session, c->signalable);
        // Frees the identifier and the slot at once: the client can start a new control of that
        // name before this one's process has ended.
        detach(c.get());
        trStreamTextCstr(c->trs, "[main___IpcControlStop()]", -1);
        ipcServerRequestRespond(request, PB_TRUE, nullptr);
        pbProcessSchedule(c->process);
        return true;
    }
    auto anchor = pb::adopt(trAnchorCreate(c->trs, kTaskAnchorFlags));
    auto task = pb::adopt(op.task(c->control, payload->store, anchor.get()));
    // The task may end right here, before it is in pending. The process function needs the monitor
    // held by this function, so it still finds the entry.
    mainConfigTaskEndAddSignalable(task.get(), c->signalable);
    pbDictSetObjKey(&c->pending, mainConfigTaskObj(task.get()), ipcServerRequestObj(request));
    // True here means queued, not answered; processPending() responds when the task has ended.
    return true;
}

// Gives each handler one place for the failure answer. A true value also covers a request that is
// queued and gets its answer later.
void refuse(bool answered, ipcServerRequest *request)
{
    if (!answered) ipcServerRequestRespond(request, PB_FALSE, nullptr);
}

}  // namespace

extern "C" {

// Has to run before the first handler, since the keys and monitors are used without a check.
void main___IpcControlStartup(void)
{
    ipcControlKey = pbBoxedUniqueCreate();
    ipcControlCountKey = pbBoxedUniqueCreate();
    ipcControlMonitor = pbMonitorCreate();
    ipcControlHaltSignal = pbSignalCreate();
}

// Only raises the signal; each control ends itself in its next run. A control started afterwards
// sees it in its first run and ends as well.
void main___IpcControlHalt(void) { pbSignalAssert(ipcControlHaltSignal); }

// The controls must have ended before this, because end() and detach() still use the signal and
// the monitor.
void main___IpcControlShutdown(void)
{
    pb::replace(&ipcControlHaltSignal, nullptr);
    pb::replace(&ipcControlMonitor, nullptr);
    pb::replace(&ipcControlCountKey, nullptr);
    pb::replace(&ipcControlKey, nullptr);
}

void main___ControlStart(pbObj *, ipcServerRequest *request, const ipc___FunctionPayload *payload)
{
    refuse(main___IpcControlTryCreate(request, payload), request);
}

void main___IpcControlStop(pbObj *, ipcServerRequest *request, const ipc___FunctionPayload *payload)
{
    refuse(operate(kStop, request, payload), request);
}

void main___IpcControlConfig(pbObj *, ipcServerRequest *request, const ipc___FunctionPayload *payload)
{
    refuse(operate(kConfig, request, payload), request);
}

void main___IpcControlConfigGather(pbObj *, ipcServerRequest *request, const ipc___FunctionPayload *payload)
{
    refuse(operate(kGather, request, payload), request);
}

void main___IpcControlConfigSet(pbObj *, ipcServerRequest *request, const ipc___FunctionPayload *payload)
{
    refuse(operate(kSet, request, payload), request);
}

void main___IpcControlConfigLoad(pbObj *, ipcServerRequest *request, const ipc___FunctionPayload *payload)
{
    refuse(operate(kLoad, request, payload), request);
}

void main___IpcControlConfigSave(pbObj *, ipcServerRequest *request, const ipc___FunctionPayload *payload)
{
    refuse(operate(kSave, request, payload), request);
}

}  // extern "C"

/* Control server sessions: the handlers of the control functions on the connection's thread, and
   the session's own process, which sends the notifications the client asked for. Lock order: the
   session's monitor, the table's region, the controllable's monitor, the controllable session's
   monitor. A start takes the region and then the controllable's monitor and holds no monitor of
   the new session, which nobody else reaches yet. */
#include "ipc/control/ipc_control_server_session_private.h"

#include "ipc/control/ipc_control_functions_private.h"
#include "ipc/control/ipc_control_notify_flags.h"
#include "ipc/control/ipc_control_server_session_table_private.h"
#include "ipc/control/ipc_controllable_features.h"
#include "ipc/control/ipc_controllable_request_private.h"
#include "ipc/control/ipc_controllable_session_private.h"
#include "ipc/control/ipc_controllable_table_private.h"
#include "ipc/server/ipc_server_request.h"
#include "ipc/server/ipc_server_session.h"
#include "pb/base/pb_monitor.h"
#include "pb/base/pb_signal.h"
#include "pb/deprecated/pb_encoder.h"
#include "pb/exec/pb_process.h"
#include "pb/exec/pb_process_priority.h"
#include "pb/runtime/pb_ref.h"
#include "pb/runtime/pb_sort.h"
#include "pb/sys/pb_abort.h"
#include "tr/tr_anchor_flags.h"
#include "tr/tr_stream.h"

// Opens a control session on a client's start request, serves later requests on it, and sends
// notifications from a background process. A start fills the fix fields once and puts the session
// into the connection's table, where later requests find it. The handlers and the process share
// the int fields under the session's monitor: a handler changes the flags and schedules the
// process, which compares the controllable with what it sent last. A stop request or the
// connection's end takes the session out of the table, asserts the end signal and halts the
// process, in that order.
struct ipcControlServerSession {
    pbObj obj;
    trStream *trs;
    pbProcess *isProcess;
    pbSignalable *isSignalable;
    pbMonitor *monitor;
    ipc___ControllableImp *fixImp;
    PB_INT fixFeatures;
    ipcControllableSession *fixControllableSession;
    pbSignal *extEndSignal;
    // Stays set once the controllable's end has been seen, so END still goes out when the client
    // asks for it only afterwards.
    PB_BOOL intEndTraced;
    PB_INT intNotifyFlags;
    PB_BOOL intEndSent;
    // Both this and the last state are compared by address. Holding a reference keeps that address
    // from being reused by a newer object, which would then pass for the old one.
    pbBoxedUnique *intLastUpdateToken;
    pbStore *intLastState;
    PB_BOOL intTerminateSent;
};

namespace {

using Css = ipcControlServerSession;

constexpr PB_INT kLinkAnchor = TR_ANCHOR_FLAG_OUTGOING | TR_LINK_FLAG_FORWARD;

// A start that failed early comes through here with fixImp and fixControllableSession never filled
// in, so null has to be acceptable for them.
void controlServerSessionFree(pbObj *obj)
{
    Css *css = ipcControlServerSessionFrom(obj);
    pb::replace(&css->trs, nullptr);
    pb::replace(&css->isProcess, nullptr);
    pb::replace(&css->isSignalable, nullptr);
    pb::replace(&css->monitor, nullptr);
    pb::replace(&css->fixImp, nullptr);
    pb::replace(&css->fixControllableSession, nullptr);
    pb::replace(&css->extEndSignal, nullptr);
    pb::replace(&css->intLastUpdateToken, nullptr);
    pb::replace(&css->intLastState, nullptr);
}

Css *cssChecked(Css *css)
{
    PB_ASSERT(css);
    return css;
}

void notable(Css *css, const char *text)
{
    trStreamSetNotable(css->trs);
    trStreamTextCstr(css->trs, text, -1);
}

/* The request's trace is linked to the session's. */
void link(Css *css, ipcServerRequest *req)
{
    auto anchor = pb::adopt(trAnchorCreate(css->trs, kLinkAnchor));
    ipcServerRequestTraceCompleteAnchor(req, anchor.get());
}

pb::Ref<ipcServerSession> serverSessionOf(Css *css)
{
    return pb::adopt(ipcControllableSessionServerSession(css->fixControllableSession));
}

/* In the region: takes the session's entry out when it is still this session. */
enum class Removed { kRemoved, kNoDict, kOther };
// Comparing the entry's address matters because an identifier is free again once its session is
// out, and the client may have started another under it. The deletion may leave a different
// dictionary in the local reference, so it has to be stored back. The table's reference to the
// session may go here, so the caller must hold its own.
Removed removeEntry(Css *css, ipcServerSession *sess)
{
    auto ident = pb::adopt(ipcControllableSessionIdentifier(css->fixControllableSession));
    auto dict = pb::adopt(ipc___ControlServerSessionTableDict(sess));
    if (!dict) return Removed::kNoDict;
    auto entry = pb::adopt(pbDictIdentifierKey(dict.get(), ident.get()));
    if (entry.get() != ipcControlServerSessionObj(css)) return Removed::kOther;
    pbDictDelIdentifierKey(dict.ptr(), ident.get());
    ipc___ControlServerSessionTableSetDict(sess, dict.get());
    return Removed::kRemoved;
}

/* Under the monitor, out of the table: the controllable drops the session, which sends no more. */
void endSession(Css *css)
{
    ipc___ControllableImpSessionUnregister(css->fixImp, css->fixControllableSession);
    ipc___ControllableSessionSetEnd(css->fixControllableSession);
    pbSignalAssert(css->extEndSignal);
}

/* Under the monitor, at the end: the process stops and leaves what it watched. */
void halt(Css *css)
{
    // Needs fixImp and fixControllableSession, so a start that fails stops its process directly
    // instead.
    ipc___ControllableImpUpdateDelSignalable(css->fixImp, css->isSignalable);
    ipcServerSessionEndDelSignalable(serverSessionOf(css).get(), css->isSignalable);
    pbProcessHalt(css->isProcess);
}

void respondEmpty(ipcServerRequest *req) { ipcServerRequestRespond(req, PB_TRUE, nullptr); }

/* Under the monitor: the notifications due now, END last and nothing after it. */
void sendDue(Css *css)
{
    if (css->intEndSent) return;
    const PB_INT flags = css->intNotifyFlags, features = css->fixFeatures;
    if ((flags & IPC_CONTROL_NOTIFY_FLAG_UPDATE) && (features & IPC_CONTROLLABLE_FEATURE_UPDATE)) {
        auto token = pb::adopt(ipc___ControllableImpUpdateToken(css->fixImp));
        // Only the latest token is compared, so several updates between two runs come out as one
        // notification.
        if (token.get() != css->intLastUpdateToken) {
            pb::replace(&css->intLastUpdateToken, token.release());
            ipc___ControllableSessionSendUpdate(css->fixControllableSession);
        }
    }
    // STATE_FULL counts only together with STATE: flags 4 send a bare notice, 12 send the state
    // along, and 8 alone send nothing.
    if ((flags & IPC_CONTROL_NOTIFY_FLAG_STATE) && (features & IPC_CONTROLLABLE_FEATURE_STATE)) {
        auto state = pb::adopt(ipc___ControllableImpState(css->fixImp));
        if (state.get() != css->intLastState) {
            pb::replace(&css->intLastState, pb::retain(state.get()).release());
            ipc___ControllableSessionSendState(css->fixControllableSession,
                                               (flags & IPC_CONTROL_NOTIFY_FLAG_STATE_FULL) ? state.get() : nullptr);
        }
    }
    if ((flags & IPC_CONTROL_NOTIFY_FLAG_TERMINATE) && (features & IPC_CONTROLLABLE_FEATURE_TERMINATE) &&
        !css->intTerminateSent && ipc___ControllableImpTerminating(css->fixImp)) {
        css->intTerminateSent = PB_TRUE;
        ipc___ControllableSessionSendTerminate(css->fixControllableSession);
    }
    // Looked at whatever the flags are. With flags 2 the end is only traced; when the client later
    // sets flags 1, the next run skips this step and sends END.
    if (!css->intEndTraced && ipc___ControllableImpEnd(css->fixImp)) {
        css->intEndTraced = PB_TRUE;
        trStreamTextCstr(css->trs, "[ipc___ControlServerSessionProcessFunc()] ipc___ControllableImpEnd(): true", -1);
    }
    // Comes last so that an update, state or terminate notice found in the same run goes out ahead
    // of END.
    if (css->intEndTraced && (flags & IPC_CONTROL_NOTIFY_FLAG_END)) {
        css->intEndSent = PB_TRUE;
        ipc___ControllableSessionSendEnd(css->fixControllableSession);
    }
}

}  // namespace

PB_TYPE_DEFINE(ipc, IPC_CONTROL_SERVER_SESSION, ipcControlServerSession, ipcControlServerSession,
               controlServerSessionFree, nullptr, nullptr);

extern "C" {

// Runs when scheduled by a start or by new flags, or when something it watches signals. A run that
// finds the session open adds its watches and then sends what is due. One that finds the
// connection ended cleans up first and halts at the bottom, because endSession has asserted the
// signal by then.
void ipc___ControlServerSessionProcessFunc(pbObj *argument)
{
    // Taken before the guard and so dropped after it: removeEntry may give up the table's
    // reference, and the monitor must outlive the guard that leaves it.
    auto css = pb::retain(ipcControlServerSessionFrom(argument));
    pb::MonitorGuard guard(css->monitor);
    // A stop may have ended the session while this run was waiting for the monitor.
    if (pbSignalAsserted(css->extEndSignal)) {
        halt(css.get());
        return;
    }
    auto sess = serverSessionOf(css.get());
    if (ipcServerSessionEnd(sess.get())) {
        notable(css.get(), "[ipc___ControlServerSessionProcessFunc()] ipcServerSessionEnd(): true");
        {
            ipc::ControlTableGuard region;
            removeEntry(css.get(), sess.get());
        }
        endSession(css.get());
    } else {
        ipcServerSessionEndAddSignalable(sess.get(), css->isSignalable);
    }
    // Watching comes before reading: a change that falls between the two still signals the
    // process, where the opposite order could miss it.
    ipc___ControllableImpUpdateAddSignalable(css->fixImp, css->isSignalable);
    sendDue(css.get());
    if (pbSignalAsserted(css->extEndSignal)) halt(css.get());
}

// Steps that can refuse come first, then the table entry, the answer and the first run of the
// process. Each refusal traces its reason and returns without a response.
void ipc___ControlServerSessionHandleStart(ipcServerRequest *req)
{
    PB_ASSERT(req);
    auto sess = pb::adopt(ipcServerRequestSession(req));
    auto css = pb::adopt(ipcControlServerSessionCreateObj());
    css->trs = trStreamCreateCstr("IPC_CONTROL_SERVER_SESSION", -1);
    css->isProcess = pb___ProcessCreate(PB_PROCESS_PRIORITY_LOW, ipc___ControlServerSessionProcessFunc,
                                        ipcControlServerSessionObj(css.get()), "ipc___ControlServerSessionProcessFunc");
    css->isSignalable = pbSignalableCreateWithProcess(css->isProcess);
    css->monitor = pbMonitorCreate();
    css->extEndSignal = pbSignalCreate();
    link(css.get(), req);
    {
        auto anchor = pb::adopt(trAnchorCreate(css->trs, kLinkAnchor));
        ipcServerSessionTraceCompleteAnchor(sess.get(), anchor.get());
    }
    // Failing: the process stops, and the request goes unanswered, which answers it with an error.
    auto fail = [&](const char *text) {
        notable(css.get(), text);
        // The function halt() will not do here: the controllable may not be known yet, and the
        // process has not run, so it watches nothing.
        pbProcessHalt(css->isProcess);
    };

    pb::Ref<pbIdentifier> ident, cblIdent;
    auto payload = pb::adopt(ipcServerRequestPayload(req));
    if (!ipc___ControlDecodeStart(payload.get(), ident.ptr(), cblIdent.ptr()))
        return fail("[ipc___ControlServerSessionHandleStart()] Request malformed.");
    trStreamSetPropertyCstrString(css->trs, "ipcControlSessionIdentifier", -1,
                                  pb::adopt(pbIdentifierString(ident.get())).get());
    trStreamSetPropertyCstrString(css->trs, "ipcControllableIdentifier", -1,
                                  pb::adopt(pbIdentifierString(cblIdent.get())).get());
    auto imp = pb::adopt(ipc___ControllableTableLookup(cblIdent.get()));
    if (!imp) return fail("[ipc___ControlServerSessionHandleStart()] ipc___ControllableTableLookup(): null");
    css->fixFeatures = ipc___ControllableImpFeatures(imp.get());
    // The backend serves only as a sign that the controllable has not been halted; the reference
    // is dropped again on return.
    auto backend = pb::adopt(ipc___ControllableImpBackend(imp.get()));
    if (!backend) return fail("[ipc___ControlServerSessionHandleStart()] ipc___ControllableImpBackend(): null");
    css->fixImp = pb::retain(imp.get()).release();
    css->fixControllableSession = ipc___ControllableSessionCreate(ident.get(), sess.get());
    {
        ipc::ControlTableGuard region;
        auto dict = pb::adopt(ipc___ControlServerSessionTableDict(sess.get()));
        if (!dict) dict = pb::adopt(pbDictCreate());
        // The region is held from here until the new dictionary is stored, so the answers to both
        // checks still hold at the store.
        if (pbDictHasIdentifierKey(dict.get(), ident.get()))
            return fail("[ipc___ControlServerSessionHandleStart()] pbDictHasIdentifierKey(): true");
        // The client opens sessions at will: each holds memory and a process until it ends.
        if (pbDictLength(dict.get()) >= IPC___CONTROL_SERVER_SESSIONS_MAX)
            return fail("[ipc___ControlServerSessionHandleStart()] pbDictLength(): at its bound");
        // The identifier is the client's choice: another connection may hold it on this
        // controllable already.
        if (!ipc___ControllableImpSessionRegister(imp.get(), css->fixControllableSession))
            return fail("[ipc___ControlServerSessionHandleStart()] ipc___ControllableImpSessionRegister(): false");
        pbDictSetIdentifierKey(dict.ptr(), ident.get(), ipcControlServerSessionObj(css.get()));
        ipc___ControlServerSessionTableSetDict(sess.get(), dict.get());
    }
    auto enc = pb::adopt(pbEncoderCreate());
    pbEncoderEncodeString(enc.get(), pb::adopt(ipc___ControllableImpProtocolName(imp.get())).get());
    pbEncoderEncodeString(enc.get(), pb::adopt(ipcControllableFeaturesToString(css->fixFeatures)).get());
    ipcServerRequestRespond(req, PB_TRUE, pb::adopt(pbEncoderBuffer(enc.get())).get());
    // This first run is needed even though no flags are set yet: it puts the process on watch for
    // the connection's end. It is scheduled after the answer so that the reply is handed over
    // first.
    pbProcessSchedule(css->isProcess);
}

// The process does the same work when the connection ends. Whichever removes the table entry first
// ends the session, and a stop that comes second is refused.
void ipc___ControlServerSessionHandleStop(ipcControlServerSession *css, ipcServerRequest *req, pbDecoder *dec)
{
    link(cssChecked(css), req);
    pb::MonitorGuard guard(css->monitor);
    if (!ipc___ControlDecodeNothingMore(dec))
        return notable(css, "[ipc___ControlServerSessionHandleStop()] Request malformed.");
    auto sess = serverSessionOf(css);
    Removed removed;
    {
        ipc::ControlTableGuard region;
        removed = removeEntry(css, sess.get());
    }
    if (removed == Removed::kNoDict)
        return notable(css, "[ipc___ControlServerSessionHandleStop()] ipcServerSessionKey(): null");
    if (removed == Removed::kOther)
        return notable(css,
                       "[ipc___ControlServerSessionHandleStop()] IPC_CONTROL_SERVER_SESSION not registered anymore.");
    endSession(css);
    halt(css);
    respondEmpty(req);
}

// The new flags replace the old ones whole: 4 followed by 16 leaves only TERMINATE. What was sent
// last is kept, so going from 4 to 12 does not resend an unchanged state in full; that waits for
// the next change.
void ipc___ControlServerSessionHandleSetNotify(ipcControlServerSession *css, ipcServerRequest *req, pbDecoder *dec)
{
    link(cssChecked(css), req);
    pb::MonitorGuard guard(css->monitor);
    PB_INT flags = 0;
    if (!ipc___ControlDecodeSetNotify(dec, &flags))
        return notable(css, "[ipc___ControlServerSessionHandleSetNotify()] Request malformed.");
    css->intNotifyFlags = flags;
    trStreamTextFormatCstr(css->trs, "[ipc___ControlServerSessionHandleSetNotify()] %~s", -1,
                           ipcControlNotifyFlagsToString(flags));
    respondEmpty(req);
    // The process does the sending, so anything already due, such as an end seen earlier, follows
    // without waiting for another change.
    pbProcessSchedule(css->isProcess);
}

// Reads the state afresh and leaves intLastState alone, so a notification still due for the same
// state goes out all the same.
void ipc___ControlServerSessionHandleState(ipcControlServerSession *css, ipcServerRequest *req, pbDecoder *dec)
{
    link(cssChecked(css), req);
    pb::MonitorGuard guard(css->monitor);
    if (!ipc___ControlDecodeNothingMore(dec))
        return notable(css, "[ipc___ControlServerSessionHandleState()] Request malformed.");
    if (!(css->fixFeatures & IPC_CONTROLLABLE_FEATURE_STATE))
        return notable(css, "[ipc___ControlServerSessionHandleState()] IPC_CONTROLLABLE_FEATURE_STATE not supported.");
    trStreamTextCstr(css->trs, "[ipc___ControlServerSessionHandleState()]", -1);
    auto enc = pb::adopt(pbEncoderCreate());
    pbEncoderEncodeStore(enc.get(), pb::adopt(ipc___ControllableImpState(css->fixImp)).get());
    ipcServerRequestRespond(req, PB_TRUE, pb::adopt(pbEncoderBuffer(enc.get())).get());
}

// Marks the controllable, which other sessions may share, and answers at once without waiting for
// it to end. The mark also makes TERMINATE due for this session if its flags ask for it.
void ipc___ControlServerSessionHandleTerminate(ipcControlServerSession *css, ipcServerRequest *req, pbDecoder *dec)
{
    link(cssChecked(css), req);
    pb::MonitorGuard guard(css->monitor);
    if (!ipc___ControlDecodeNothingMore(dec))
        return notable(css, "[ipc___ControlServerSessionHandleTerminate()] Request malformed.");
    if (!(css->fixFeatures & IPC_CONTROLLABLE_FEATURE_TERMINATE))
        return notable(
            css, "[ipc___ControlServerSessionHandleTerminate()] IPC_CONTROLLABLE_FEATURE_TERMINATE not supported.");
    trStreamTextCstr(css->trs, "[ipc___ControlServerSessionHandleTerminate()]", -1);
    ipc___ControllableImpSetTerminating(css->fixImp);
    respondEmpty(req);
}

// A good request gets no answer here: creq carries it on to the controllable, with the function
// name and payload. Malformed or unsupported ones are turned away before creq is made.
void ipc___ControlServerSessionHandleRequest(ipcControlServerSession *css, ipcServerRequest *req, pbDecoder *dec)
{
    link(cssChecked(css), req);
    pb::MonitorGuard guard(css->monitor);
    pb::Ref<pbString> function;
    pb::Ref<pbBuffer> payload;
    if (!ipc___ControlDecodeRequest(dec, function.ptr(), payload.ptr()))
        return notable(css, "[ipc___ControlServerSessionHandleRequest()] Request malformed.");
    if (!(css->fixFeatures & IPC_CONTROLLABLE_FEATURE_REQUEST))
        return notable(css, "[ipc___ControlServerSessionHandleRequest()] IPC_CONTROLLABLE_FEATURE_REQUEST not supported.");
    trStreamTextFormatCstr(css->trs, "[ipc___ControlServerSessionHandleRequest()] %s", -1, function.get());
    auto creq = pb::adopt(
        ipc___ControllableRequestCreate(css->fixControllableSession, req, function.get(), payload.get()));
    ipc___ControllableImpRequestReceived(css->fixImp, creq.get());
}

// The caller must release the reference returned. No monitor is needed, as fixImp is set before
// the session enters the table and stays until the session is freed.
ipc___ControllableImp *ipc___ControlServerSessionControllableImp(ipcControlServerSession *css)
{
    return pb::retain(cssChecked(css)->fixImp).release();
}

ipcControllableSession *ipc___ControlServerSessionControllableSession(ipcControlServerSession *css)
{
    return pb::retain(cssChecked(css)->fixControllableSession).release();
}

ipcControlServerSession *ipcControlServerSessionFind(ipcServerSession *sess, pbIdentifier *sessionIdentifier)
{
    PB_ASSERT(sess);
    PB_ASSERT(sessionIdentifier);
    return ipc___ControlServerSessionTableLookup(sess, sessionIdentifier);
}

void ipcControlServerSessionTraceCompleteAnchor(ipcControlServerSession *css, trAnchor *anchor)
{
    PB_ASSERT(anchor);
    trAnchorComplete(anchor, cssChecked(css)->trs);
}

pbIdentifier *ipcControlServerSessionIdentifier(ipcControlServerSession *css)
{
    return ipcControllableSessionIdentifier(cssChecked(css)->fixControllableSession);
}

ipcServerSession *ipcControlServerSessionServerSession(ipcControlServerSession *css)
{
    return serverSessionOf(cssChecked(css)).release();
}

pbIdentifier *ipcControlServerSessionControllableIdentifier(ipcControlServerSession *css)
{
    return ipc___ControllableImpIdentifier(cssChecked(css)->fixImp);
}

pbString *ipcControlServerSessionControllableProtocolName(ipcControlServerSession *css)
{
    return ipc___ControllableImpProtocolName(cssChecked(css)->fixImp);
}

pbObj *ipcControlServerSessionControllableBackend(ipcControlServerSession *css)
{
    return ipc___ControllableImpBackend(cssChecked(css)->fixImp);
}

pbSort *ipcControlServerSessionControllableBackendSort(ipcControlServerSession *css)
{
    auto backend = pb::adopt(ipcControlServerSessionControllableBackend(css));
    return backend ? pbObjSort(backend.get()) : nullptr;
}

// The sort has to be the very same object. On a mismatch the reference to the backend is dropped
// and null returned, so the caller owns something only when it gets a backend.
pbObj *ipcControlServerSessionControllableBackendWithRequiredSort(ipcControlServerSession *css, pbSort *requiredSort)
{
    PB_ASSERT(requiredSort);
    auto backend = pb::adopt(ipcControlServerSessionControllableBackend(css));
    return backend && pbObjSort(backend.get()) == requiredSort ? backend.release() : nullptr;
}

PB_BOOL ipcControlServerSessionEnd(ipcControlServerSession *css)
{
    pb::MonitorGuard guard(cssChecked(css)->monitor);
    return pbSignalAsserted(css->extEndSignal);
}

// Goes to the signal without the monitor: the signal object is made with the session and stays the
// same until the session is freed.
void ipcControlServerSessionEndAddSignalable(ipcControlServerSession *css, pbSignalable *signalable)
{
    pbSignalAddSignalable(cssChecked(css)->extEndSignal, signalable);
}

void ipcControlServerSessionEndDelSignalable(ipcControlServerSession *css, pbSignalable *signalable)
{
    pbSignalDelSignalable(cssChecked(css)->extEndSignal, signalable);
}

}  // extern "C"

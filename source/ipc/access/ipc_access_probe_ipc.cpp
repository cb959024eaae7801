/* The IPC function "ipcAccessProbe": a client has the server's machine probe an access and gets
   the options of what reached the server. One working object per request, a process that answers
   once: success with the result's store, or with an absent store when the probe failed. The
   answer carries the client's private key, so its frame stays out of the session's trace. Each
   server session has at most IPC___ACCESS_PROBE_IPC_SESSION_MAX probes in flight. */
#include "ipc/access/ipc_access_probe.h"
#include "ipc/access/ipc_access_probe_private.h"
#include "ipc/access/ipc_access_probe_result.h"
#include "ipc/ipc_private.h"

#include <atomic>

#include "in/stack/in_stack.h"
#include "ins/stack/ins_stack.h"
#include "ipc/client/ipc_client_options.h"
#include "ipc/server/ipc_function_rows_internal.h"
#include "ipc/server/ipc_server_request_internal.h"
#include "ipc/server/ipc_server_session.h"
#include "pb/base/pb_boxed_unique.h"
#include "pb/base/pb_monitor.h"
#include "pb/deprecated/pb_encoder.h"
#include "pb/exec/pb_process.h"
#include "pb/exec/pb_process_priority.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "tr/tr_anchor.h"

namespace {

/* The probes in flight of one server session, kept under a key of the session. */
struct SessionProbes {
    pbObj obj;
    std::atomic<PB_INT> count;
};

/* One probe's place; freeing it gives the place back. */
struct ProbeSlot {
    pbObj obj;
    SessionProbes *probes;
};

void accessProbeSlotFree(pbObj *obj)
{
    auto *slot = (ProbeSlot *)obj;
    if (!slot->probes) return;
    slot->probes->count.fetch_sub(1);
    pbObjRelease(&slot->probes->obj);
}

}  // namespace

PB_SORT_DEFINE(ipc, IPC___ACCESS_PROBE_SESSION_PROBES);
PB_OBJ_CREATE_DEFINE(sessionProbesCreateObj, SessionProbes, ipc___sort_IPC___ACCESS_PROBE_SESSION_PROBES);
PB_SORT_DEFINE(ipc, IPC___ACCESS_PROBE_SLOT, .free = accessProbeSlotFree);
PB_OBJ_CREATE_DEFINE(probeSlotCreateObj, ProbeSlot, ipc___sort_IPC___ACCESS_PROBE_SLOT);

struct AccessProbeWork {
    pbObj obj;
    trStream *trs;
    pbProcess *process;
    pbSignalable *signalable;
    pbMonitor *monitor;
    ipcServerRequest *request;
    ipcServerSession *session;
    pbObj *slot;
    ipcAccess *access;
    ipcAccessProbe *probe;
};

namespace {

constexpr PB_INT kRequestAnchorFlags = 20;
constexpr PB_INT kProbeAnchorFlags = 9;

ipc___FunctionRows *accessProbeFunction = nullptr;
/* The key of the sessions' counts; null outside the module's start-up and shutdown. */
std::atomic<pbBoxedUnique *> sessionKey{nullptr};

using Work = AccessProbeWork;

void accessProbeIpcFree(pbObj *obj)
{
    auto *work = (Work *)obj;
    pb::replace(&work->trs, nullptr);
    pb::replace(&work->process, nullptr);
    pb::replace(&work->signalable, nullptr);
    pb::replace(&work->monitor, nullptr);
    pb::replace(&work->request, nullptr);
    pb::replace(&work->session, nullptr);
    pb::replace(&work->slot, nullptr);
    pb::replace(&work->access, nullptr);
    pb::replace(&work->probe, nullptr);
}

}  // namespace

PB_SORT_DEFINE(ipc, IPC___ACCESS_PROBE_IPC, .free = accessProbeIpcFree);
PB_OBJ_CREATE_DEFINE(accessProbeIpcCreateObj, AccessProbeWork, ipc___sort_IPC___ACCESS_PROBE_IPC);

namespace {

void workNotable(Work *work, const char *text)
{
    trStreamSetNotable(work->trs);
    trStreamTextCstr(work->trs, text, -1);
}

/* A place among the session's probes in flight, or null with a notable trace when all are taken. */
pb::Ref<pbObj> trySlot(ipcServerSession *session, trStream *trs)
{
    pbBoxedUnique *key = sessionKey.load();
    // Outside the module's start-up and shutdown no session is bounded.
    if (!key || !session) return pb::adopt(&probeSlotCreateObj()->obj);
    // A session's handlers run one after another on its thread: the count is made once.
    pb::Ref<pbObj> held = pb::adopt(ipcServerSessionKey(session, pbBoxedUniqueObj(key)));
    if (!held) {
        held = pb::adopt(&sessionProbesCreateObj()->obj);
        ipcServerSessionSetKey(session, pbBoxedUniqueObj(key), held.get());
    }
    auto *probes = (SessionProbes *)held.get();
    if (probes->count.fetch_add(1) >= IPC___ACCESS_PROBE_IPC_SESSION_MAX) {
        probes->count.fetch_sub(1);
        trStreamSetNotable(trs);
        trStreamTextFormatCstr(trs, "[ipc___AccessProbeIpc()] %i probes in flight: request left unanswered", -1,
                               IPC___ACCESS_PROBE_IPC_SESSION_MAX);
        return {};
    }
    auto slot = pb::adopt(probeSlotCreateObj());
    slot->probes = (SessionProbes *)pbObjRetain(&probes->obj);
    return pb::adopt(&slot.release()->obj);
}

/* The options of the session's client and of the stacks under it. */
pb::Ref<ipcAccessProbeResult> resultOf(ipcClientSession *session)
{
    auto options = pb::adopt(ipcClientSessionOptions(session));
    auto inStack = pb::adopt(ipcClientOptionsInStack(options.get()));
    auto insStack = pb::adopt(ipcClientOptionsInsStack(options.get()));
    ipcClientOptionsDelInStack(options.ptr());
    ipcClientOptionsDelInsStack(options.ptr());
    struct ipcClientOptions *clientOptions = options.get();
    PB_ASSERT(!ipcClientOptionsHasInStackName( clientOptions ));
    PB_ASSERT(!ipcClientOptionsHasInsStackName( clientOptions ));
    auto result = pb::adopt(ipcAccessProbeResultCreate());
    ipcAccessProbeResultSetClientOptions(result.ptr(), clientOptions);
    if (inStack) ipcAccessProbeResultSetInOptions(result.ptr(), pb::adopt(inStackOptions(inStack.get())).get());
    if (insStack) {
        auto insOptions = pb::adopt(insStackOptions(insStack.get()));
        ipcAccessProbeResultSetInsStackOptions(result.ptr(), insOptions.get());
        if (auto x509 = pb::adopt(insStackOptionsCryX509Stack(insOptions.get())))
            ipcAccessProbeResultSetCryX509StackOptions(result.ptr(), pb::adopt(cryX509StackOptions(x509.get())).get());
    }
    return result;
}

void haltWork(Work *work)
{
    ipcServerSessionEndDelSignalable(work->session, work->signalable);
    if (work->probe) ipcAccessProbeEndDelSignalable(work->probe, work->signalable);
    pb::replace(&work->slot, nullptr);
    pbProcessHalt(work->process);
}

void answer(Work *work)
{
    pb::Ref<pbStore> store;
    if (auto session = pb::adopt(ipcAccessProbeClientSession(work->probe))) {
        store = pb::adopt(ipcAccessProbeResultStore(resultOf(session.get()).get()));
    } else {
        workNotable(work, "[ipc___AccessProbeIpcProcessFunc()] ipcAccessProbeClientSession(): NULL");
    }
    auto encoder = pb::adopt(pbEncoderCreate());
    pbEncoderEncodeOptionalStore(encoder.get(), store.get());
    // The result holds the client's private key: by design for this client, never for a trace.
    ipc___ServerRequestRespond(work->request, PB_TRUE, pb::adopt(pbEncoderBuffer(encoder.get())).get(), PB_TRUE);
}

void ipc___AccessProbeIpcProcessFunc(pbObj *argument)
{
    auto work = pb::retain((Work *)argument);
    pb::MonitorGuard guard(work->monitor);
    if (pbProcessHalted(work->process)) return;
    if (ipcServerSessionEnd(work->session)) {
        workNotable(work.get(), "[ipc___AccessProbeIpcProcessFunc()] ipcServerSessionEnd(): true");
        haltWork(work.get());
        return;
    }
    ipcServerSessionEndAddSignalable(work->session, work->signalable);
    if (!work->probe) {
        work->probe = ipcAccessProbeCreate(work->access, pb::adopt(trAnchorCreate(work->trs, kProbeAnchorFlags)).get());
        ipcAccessProbeEndAddSignalable(work->probe, work->signalable);
    }
    if (!ipcAccessProbeEnd(work->probe)) return;
    answer(work.get());
    haltWork(work.get());
}

}  // namespace

extern "C" {

void ipc___AccessProbeIpcStartup(void)
{
    sessionKey.store(pbBoxedUniqueCreate());
    static constexpr ipc___FunctionRow kRows[] = {
        {"ipcAccessProbe", IPC___FUNCTION_PAYLOAD_STORE, ipc___AccessProbeIpc}};
    accessProbeFunction = ipc::functionRowsCreate(kRows);
}

void ipc___AccessProbeIpcShutdown(void)
{
    pb::replace(&accessProbeFunction, nullptr);
    pbBoxedUniqueRelease(sessionKey.exchange(nullptr));
}

ipcAccess *ipc___AccessProbeIpcTryDecodePayload(pbBuffer *payload)
{
    PB_ASSERT(payload);
    ipc___FunctionPayload decoded = {};
    if (!ipc___FunctionPayloadTryDecode(IPC___FUNCTION_PAYLOAD_STORE, payload, &decoded)) return nullptr;
    ipcAccess *access = ipcAccessRestore(decoded.store);
    ipc___FunctionPayloadClear(&decoded);
    return access;
}

void ipc___AccessProbeIpc(pbObj *, ipcServerRequest *req, const ipc___FunctionPayload *values)
{
    PB_ASSERT(req);
    PB_ASSERT(values->store);
    auto trs = pb::adopt(trStreamCreateCstr("IPC___ACCESS_PROBE_IPC", -1));
    ipcServerRequestTraceCompleteAnchor(req, pb::adopt(trAnchorCreate(trs.get(), kRequestAnchorFlags)).get());
    auto session = pb::adopt(ipcServerRequestSession(req));
    auto slot = trySlot(session.get(), trs.get());
    if (!slot || !session) return;
    auto work = pb::adopt(accessProbeIpcCreateObj());
    work->trs = trs.release();
    work->process = pb___ProcessCreate(PB_PROCESS_PRIORITY_LOW, ipc___AccessProbeIpcProcessFunc, &work->obj,
                                       "ipc___AccessProbeIpcProcessFunc");
    work->signalable = pbSignalableCreateWithProcess(work->process);
    work->monitor = pbMonitorCreate();
    work->request = ipcServerRequestRetain(req);
    work->access = ipcAccessRestore(values->store);
    work->session = session.release();
    work->slot = slot.release();
    // The process holds the object until it halts.
    pbProcessSchedule(work->process);
}

}  // extern "C"

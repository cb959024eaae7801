/* The client session handle: it forwards to its implementation, and its last release halts it,
   which ends every request still open. */
#include "ipc/client/ipc_client_session_private.h"

#include "pb/base/pb_barrier.h"
#include "pb/exec/pb_process_internal.h"
#include "pb/runtime/pb_closure.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

// Gives callers a counted handle around an ipc___ClientSessionImp, which does the actual work.
// Calls reach it through sessionImp, which rejects a null session. The error and active states are
// two signals of the implementation, offered here as a query and as adding or removing a
// signalable. Requests and notify receivers pass through to the implementation unchanged, while
// ipc___ClientSessionActiveWait combines both signals with an optional abort signal into one
// blocking wait.
struct ipcClientSession {
    pbObj obj;
    pb::Closure<ipc___ClientSessionImp> imp;
};

namespace {

// Takes no reference, so the pointer is good only while the caller holds the session.
ipc___ClientSessionImp *sessionImp(ipcClientSession *session)
{
    PB_ASSERT(session);
    return session->imp.get();
}

}  // namespace

PB_TYPE_DEFINE(ipc, IPC_CLIENT_SESSION, ipcClientSession, ipcClientSession, pb::closureFree<&ipcClientSession::imp>,
               nullptr, nullptr);

extern "C" {

ipcClientSession *ipcClientSessionCreate(ipcClient *client, trAnchor *optionalAnchor)
{
    PB_ASSERT(client);
    return ipc___ClientSessionCreateWithImp(ipc___ClientSessionImpCreate(client, optionalAnchor));
}

ipcClientSession *ipc___ClientSessionCreateWithImp(ipc___ClientSessionImp *imp)
{
    ipcClientSession *session = ipcClientSessionCreateObj();
    // The handle takes over the caller's reference to the implementation, which the caller must
    // not release afterwards. The halt function stored with it is what runs when the handle is
    // freed.
    session->imp.adopt(imp, ipc___ClientSessionImpHalt);
    return session;
}

void ipcClientSessionTraceCompleteAnchor(ipcClientSession *session, trAnchor *anchor)
{
    ipc___ClientSessionImpTraceCompleteAnchor(sessionImp(session), anchor);
}

ipcClient *ipcClientSessionClient(ipcClientSession *session) { return ipc___ClientSessionImpClient(sessionImp(session)); }

struct ipcClientOptions *ipcClientSessionOptions(ipcClientSession *session)
{
    return ipc___ClientSessionImpOptions(sessionImp(session));
}

PB_BOOL ipcClientSessionError(ipcClientSession *session)
{
    return pbSignalAsserted(ipc___ClientSessionImpErrorSignal(sessionImp(session)));
}

void ipcClientSessionErrorAddSignalable(ipcClientSession *session, pbSignalable *signalable)
{
    pbSignalAddSignalable(ipc___ClientSessionImpErrorSignal(sessionImp(session)), signalable);
}

void ipcClientSessionErrorDelSignalable(ipcClientSession *session, pbSignalable *signalable)
{
    pbSignalDelSignalable(ipc___ClientSessionImpErrorSignal(sessionImp(session)), signalable);
}

PB_BOOL ipcClientSessionActive(ipcClientSession *session)
{
    return pbSignalAsserted(ipc___ClientSessionImpActiveSignal(sessionImp(session)));
}

void ipcClientSessionActiveAddSignalable(ipcClientSession *session, pbSignalable *signalable)
{
    pbSignalAddSignalable(ipc___ClientSessionImpActiveSignal(sessionImp(session)), signalable);
}

void ipcClientSessionActiveDelSignalable(ipcClientSession *session, pbSignalable *signalable)
{
    pbSignalDelSignalable(ipc___ClientSessionImpActiveSignal(sessionImp(session)), signalable);
}

// Returns when the session is active, has failed or the abort signal is asserted, without saying
// which. Callers should check ipcClientSessionError as well as ipcClientSessionActive, since a
// failed session may report both.
void ipc___ClientSessionActiveWait(ipcClientSession *session, pbSignal *optionalAbortSignal)
{
    ipc___ClientSessionImp *imp = sessionImp(session);
    PB_ASSERT(!pb___ProcessInProcess());
    auto barrier = pb::adopt(pbBarrierCreate(PB_TRUE));
    auto signalable = pb::adopt(pbSignalableCreateWithBarrier(barrier.get()));
    // Both signals are borrowed from the implementation and not released here, so the caller has
    // to keep its session reference for the whole wait.
    pbSignal *error = ipc___ClientSessionImpErrorSignal(imp);
    pbSignal *active = ipc___ClientSessionImpActiveSignal(imp);
    if (optionalAbortSignal) pbSignalAddSignalable(optionalAbortSignal, signalable.get());
    pbSignalAddSignalable(error, signalable.get());
    pbSignalAddSignalable(active, signalable.get());
    pbBarrierPass(barrier.get());
    // Each registration made above is undone before the signalable and its barrier are released at
    // the end of the function.
    if (optionalAbortSignal) pbSignalDelSignalable(optionalAbortSignal, signalable.get());
    pbSignalDelSignalable(error, signalable.get());
    pbSignalDelSignalable(active, signalable.get());
}

// Called by ipcClientRequestCreate as its last step, with a request that is ready to be ended at
// any moment, even during this call.
void ipc___ClientSessionSend(ipcClientSession *session, ipcClientRequest *req)
{
    ipc___ClientSessionImpSend(sessionImp(session), req);
}

void ipc___ClientSessionNotifyReceiverImpRegister(ipcClientSession *session, ipc___ClientNotifyReceiverImp *rcvImp)
{
    ipc___ClientSessionImpNotifyReceiverImpRegister(sessionImp(session), rcvImp);
}

void ipc___ClientSessionNotifyReceiverImpUnregister(ipcClientSession *session, ipc___ClientNotifyReceiverImp *rcvImp)
{
    ipc___ClientSessionImpNotifyReceiverImpUnregister(sessionImp(session), rcvImp);
}

PB_INT ipc___ClientSessionEndReason(ipcClientSession *session)
{
    return ipc___ClientSessionImpEndReason(sessionImp(session));
}

}  // extern "C"

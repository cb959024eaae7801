/* The remote execution client callers hold: a facade whose release terminates the
   implementation, which its process keeps until the daemon has stopped the channel. */
#include "zna_admin/rexec/zna_admin_rexec_client.h"

#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "zna_admin/rexec/zna_admin_rexec_client_private.h"

// Turns a caller's handle into calls on the implementation: exported functions resolve the handle
// through impOf and forward to their Imp counterpart, so queue, signals, monitor and requests all
// live behind the one pointer. Two lifetimes meet here. The handle owns one reference to the
// implementation, while the implementation's process holds it separately, so freeing the handle
// starts a stop without waiting for it. Nothing here locks, since the implementation takes its own
// monitor where needed.
struct znaAdminRexecClient {
    pbObj obj;
    znaAdmin___RexecClientImp *imp;
};

PB_TYPE_CREATE_DECLARE(znaAdminRexecClient, znaAdminRexecClient);

namespace {

// Terminating comes before the reference is dropped because the pointer is the only way to reach
// the implementation. Without the terminate its process would keep the channel open with nobody
// left to take lines.
void rexecClientFree(pbObj *obj)
{
    auto *client = znaAdminRexecClientFrom(obj);
    // A handle without an implementation has nothing to stop, and Terminate asserts on null.
    if (!client->imp) return;
    znaAdmin___RexecClientImpTerminate(client->imp);
    pb::replace(&client->imp, nullptr);
}

// The pointer returned is borrowed: it is good only while the caller keeps its reference to the
// handle.
znaAdmin___RexecClientImp *impOf(znaAdminRexecClient *client)
{
    PB_ASSERT(client);
    return client->imp;
}

}  // namespace

PB_TYPE_DEFINE(zna_admin, ZNA_ADMIN_REXEC_CLIENT, znaAdminRexecClient, znaAdminRexecClient, rexecClientFree, nullptr,
               nullptr);

extern "C" {

znaAdminRexecClient *znaAdminRexecClientCreate(ipcClientSession *session, znaAdminRexecOptions *options,
                                               trAnchor *optionalAnchor)
{
    PB_ASSERT(session);
    PB_ASSERT(options);
    auto client = pb::adopt(znaAdminRexecClientCreateObj());
    // The implementation schedules its process before it returns, so the start request may be on
    // its way before the caller has the handle.
    client->imp = znaAdmin___RexecClientImpCreate(session, options, optionalAnchor);
    return client.release();
}

void znaAdminRexecClientTraceCompleteAnchor(znaAdminRexecClient *client, trAnchor *anchor)
{
    znaAdmin___RexecClientImpTraceCompleteAnchor(impOf(client), anchor);
}

// The session comes back with a reference of its own, which the caller must release.
ipcClientSession *znaAdminRexecClientSession(znaAdminRexecClient *client)
{
    return znaAdmin___RexecClientImpSession(impOf(client));
}

znaAdminRexecOptions *znaAdminRexecClientOptions(znaAdminRexecClient *client)
{
    return znaAdmin___RexecClientImpOptions(impOf(client));
}

// The end does not mean that the queue is empty: an answer with three lines and an exit value
// asserts the end while all three still wait to be received.
PB_BOOL znaAdminRexecClientEnd(znaAdminRexecClient *client) { return znaAdmin___RexecClientImpEnd(impOf(client)); }

void znaAdminRexecClientEndAddSignalable(znaAdminRexecClient *client, pbSignalable *signalable)
{
    znaAdmin___RexecClientImpEndAddSignalable(impOf(client), signalable);
}

void znaAdminRexecClientEndDelSignalable(znaAdminRexecClient *client, pbSignalable *signalable)
{
    znaAdmin___RexecClientImpEndDelSignalable(impOf(client), signalable);
}

PB_BOOL znaAdminRexecClientError(znaAdminRexecClient *client) { return znaAdmin___RexecClientImpError(impOf(client)); }

void znaAdminRexecClientErrorAddSignalable(znaAdminRexecClient *client, pbSignalable *signalable)
{
    znaAdmin___RexecClientImpErrorAddSignalable(impOf(client), signalable);
}

void znaAdminRexecClientErrorDelSignalable(znaAdminRexecClient *client, pbSignalable *signalable)
{
    znaAdmin___RexecClientImpErrorDelSignalable(impOf(client), signalable);
}

PB_BOOL znaAdminRexecClientHasExitValue(znaAdminRexecClient *client)
{
    return znaAdmin___RexecClientImpHasExitValue(impOf(client));
}

PB_INT znaAdminRexecClientExitValue(znaAdminRexecClient *client)
{
    return znaAdmin___RexecClientImpExitValue(impOf(client));
}

// The caller owns the returned line and must release it.
pbString *znaAdminRexecClientReceive(znaAdminRexecClient *client)
{
    return znaAdmin___RexecClientImpReceive(impOf(client));
}

void znaAdminRexecClientReceiveAddAlertable(znaAdminRexecClient *client, pbAlertable *alertable)
{
    znaAdmin___RexecClientImpReceiveAddAlertable(impOf(client), alertable);
}

void znaAdminRexecClientReceiveDelAlertable(znaAdminRexecClient *client, pbAlertable *alertable)
{
    znaAdmin___RexecClientImpReceiveDelAlertable(impOf(client), alertable);
}

pbString *znaAdminRexecClientBlockReceive(znaAdminRexecClient *client, pbSignal *optionalAbortSignal)
{
    return znaAdmin___RexecClientImpBlockReceive(impOf(client), optionalAbortSignal);
}

PB_BOOL znaAdminRexecClientWrite(znaAdminRexecClient *client, pbBuffer *buffer)
{
    return znaAdmin___RexecClientImpWrite(impOf(client), buffer);
}

void znaAdminRexecClientTerminate(znaAdminRexecClient *client) { znaAdmin___RexecClientImpTerminate(impOf(client)); }

}  // extern "C"

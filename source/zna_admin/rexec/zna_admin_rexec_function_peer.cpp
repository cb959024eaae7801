/* The remote execution peer: a task object and the operations that drive it, called as they are. */
#include "zna_admin/rexec/zna_admin_rexec_function_peer.h"

#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

// Turns calls on a peer into calls on the task behind it. Creation stores ten function pointers
// next to one reference to the task, and no later call here changes them. Each operation checks
// the peer, passes the stored object as the first argument and gives back what the function
// returns. The task reference lasts until the peer itself is freed, so a caller that holds the
// peer needs no reference of its own to the task.
struct znaAdminRexecFunctionPeer {
    pbObj obj;
    pbObj *backend;
    znaAdminRexecFunctionPeerTraceCompleteAnchorFunc traceCompleteAnchorFunc;
    znaAdminRexecFunctionPeerEndFunc endFunc;
    znaAdminRexecFunctionPeerEndResultFunc endResultFunc;
    znaAdminRexecFunctionPeerEndAddSignalableFunc endAddSignalableFunc;
    znaAdminRexecFunctionPeerEndDelSignalableFunc endDelSignalableFunc;
    znaAdminRexecFunctionPeerOutputFunc outputFunc;
    znaAdminRexecFunctionPeerOutputAddAlertableFunc outputAddAlertableFunc;
    znaAdminRexecFunctionPeerOutputDelAlertableFunc outputDelAlertableFunc;
    znaAdminRexecFunctionPeerWriteFunc writeFunc;
    znaAdminRexecFunctionPeerAbortFunc abortFunc;
};

namespace {

// Gives back the reference taken at creation. abortFunc is not called here, so whoever wants the
// task stopped must call OutputAbort before letting the peer go.
void peerFree(pbObj *obj) { pb::replace(&znaAdminRexecFunctionPeerFrom(obj)->backend, nullptr); }

}  // namespace

PB_TYPE_DEFINE(zna_admin, ZNA_ADMIN_REXEC_FUNCTION_PEER, znaAdminRexecFunctionPeer, znaAdminRexecFunctionPeer,
               peerFree, nullptr, nullptr);

extern "C" {

znaAdminRexecFunctionPeer *znaAdminRexecFunctionPeerCreate(
    pbObj *backend, znaAdminRexecFunctionPeerTraceCompleteAnchorFunc traceCompleteAnchorFunc,
    znaAdminRexecFunctionPeerEndFunc endFunc, znaAdminRexecFunctionPeerEndResultFunc endResultFunc,
    znaAdminRexecFunctionPeerEndAddSignalableFunc endAddSignalableFunc,
    znaAdminRexecFunctionPeerEndDelSignalableFunc endDelSignalableFunc, znaAdminRexecFunctionPeerOutputFunc outputFunc,
    znaAdminRexecFunctionPeerOutputAddAlertableFunc outputAddAlertableFunc,
    znaAdminRexecFunctionPeerOutputDelAlertableFunc outputDelAlertableFunc,
    znaAdminRexecFunctionPeerWriteFunc writeFunc, znaAdminRexecFunctionPeerAbortFunc abortFunc)
{
    // The checks stand before the object is made and the backend retained. The operations below
    // call their pointers without a null test and rely on these lines.
    PB_ASSERT(backend);
    PB_ASSERT(traceCompleteAnchorFunc);
    PB_ASSERT(endFunc);
    PB_ASSERT(endResultFunc);
    PB_ASSERT(endAddSignalableFunc);
    PB_ASSERT(endDelSignalableFunc);
    PB_ASSERT(outputFunc);
    PB_ASSERT(outputAddAlertableFunc);
    PB_ASSERT(outputDelAlertableFunc);
    PB_ASSERT(writeFunc);
    PB_ASSERT(abortFunc);
    auto *peer = znaAdminRexecFunctionPeerCreateObj();
    // The peer's own reference, so the caller may release its one as soon as this returns.
    peer->backend = pbObjRetain(backend);
    peer->traceCompleteAnchorFunc = traceCompleteAnchorFunc;
    peer->endFunc = endFunc;
    peer->endResultFunc = endResultFunc;
    // The add and del functions of a pair have the same signature: swapped here or in the argument
    // list, they still compile.
    peer->endAddSignalableFunc = endAddSignalableFunc;
    peer->endDelSignalableFunc = endDelSignalableFunc;
    peer->outputFunc = outputFunc;
    peer->outputAddAlertableFunc = outputAddAlertableFunc;
    peer->outputDelAlertableFunc = outputDelAlertableFunc;
    peer->writeFunc = writeFunc;
    peer->abortFunc = abortFunc;
    return peer;
}

pbObj *znaAdminRexecFunctionPeerBackend(znaAdminRexecFunctionPeer *peer)
{
    PB_ASSERT(peer);
    return pbObjRetain(peer->backend);
}

void znaAdminRexecFunctionPeerTraceCompleteAnchor(znaAdminRexecFunctionPeer *peer, trAnchor *anchor)
{
    PB_ASSERT(peer);
    peer->traceCompleteAnchorFunc(peer->backend, anchor);
}

PB_BOOL znaAdminRexecFunctionPeerEnd(znaAdminRexecFunctionPeer *peer)
{
    PB_ASSERT(peer);
    return peer->endFunc(peer->backend);
}

// Does not ask endFunc first; what comes back before the end is decided by the task's function.
PB_INT znaAdminRexecFunctionPeerEndResult(znaAdminRexecFunctionPeer *peer)
{
    PB_ASSERT(peer);
    return peer->endResultFunc(peer->backend);
}

// The peer keeps no list of signalables and does not check for null. A registration is known to
// the task alone, and releasing the peer does not undo it.
void znaAdminRexecFunctionPeerEndAddSignalable(znaAdminRexecFunctionPeer *peer, pbSignalable *signalable)
{
    PB_ASSERT(peer);
    peer->endAddSignalableFunc(peer->backend, signalable);
}

void znaAdminRexecFunctionPeerEndDelSignalable(znaAdminRexecFunctionPeer *peer, pbSignalable *signalable)
{
    PB_ASSERT(peer);
    peer->endDelSignalableFunc(peer->backend, signalable);
}

// The string is neither retained nor released on its way through, so its ownership is whatever
// outputFunc hands out.
pbString *znaAdminRexecFunctionPeerOutput(znaAdminRexecFunctionPeer *peer)
{
    PB_ASSERT(peer);
    return peer->outputFunc(peer->backend);
}

void znaAdminRexecFunctionPeerOutputAddAlertable(znaAdminRexecFunctionPeer *peer, pbAlertable *alertable)
{
    PB_ASSERT(peer);
    peer->outputAddAlertableFunc(peer->backend, alertable);
}

void znaAdminRexecFunctionPeerOutputDelAlertable(znaAdminRexecFunctionPeer *peer, pbAlertable *alertable)
{
    PB_ASSERT(peer);
    peer->outputDelAlertableFunc(peer->backend, alertable);
}

// Despite the name this calls abortFunc, with nothing that singles out the output. The peer sets
// no flag, so later calls are still forwarded.
void znaAdminRexecFunctionPeerOutputAbort(znaAdminRexecFunctionPeer *peer)
{
    PB_ASSERT(peer);
    peer->abortFunc(peer->backend);
}

PB_BOOL znaAdminRexecFunctionPeerWrite(znaAdminRexecFunctionPeer *peer, pbBuffer *data)
{
    PB_ASSERT(peer);
    return peer->writeFunc(peer->backend, data);
}

}  // extern "C"

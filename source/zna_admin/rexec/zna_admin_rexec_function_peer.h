/* The handle of one running remote execution task: the task object and the ten operations the
   remote execution server drives it by. The peer adds no lock and no state; the task guards its
   own, and releasing the peer does not abort the task. */
#pragma once

#include "pb/base/pb_alertable.h"
#include "pb/base/pb_buffer.h"
#include "pb/base/pb_signalable.h"
#include "pb/base/pb_string.h"

/* Lets a caller drive tasks of different kinds through one handle. A task supplies its object and
   a set of functions that take that object first; Create binds them, and each function type then
   has a public call of the same shape, with the peer in place of the backend. One group of calls
   deals with the task's end and another with its output, each with its own add and del pair for
   notification. */
PB_EXTERN_C_BEGIN

typedef struct znaAdminRexecFunctionPeer znaAdminRexecFunctionPeer;
/* Only pointers to it pass through here, so the name is enough; code that looks inside needs the
   full definition. */
typedef struct trAnchor trAnchor;

/* The functions receive the very object given to Create, typed as the base object, and must turn
   it back into their own type. The compiler cannot notice functions paired with an object of
   another type. */
typedef void (*znaAdminRexecFunctionPeerTraceCompleteAnchorFunc)(pbObj *backend, trAnchor *anchor);
typedef PB_BOOL (*znaAdminRexecFunctionPeerEndFunc)(pbObj *backend);
typedef PB_INT (*znaAdminRexecFunctionPeerEndResultFunc)(pbObj *backend);
/* The peer takes no reference to the signalable, so the implementing function must see to it that
   the object lives as long as it is registered. The same holds for alertables below. */
typedef void (*znaAdminRexecFunctionPeerEndAddSignalableFunc)(pbObj *backend, pbSignalable *signalable);
typedef void (*znaAdminRexecFunctionPeerEndDelSignalableFunc)(pbObj *backend, pbSignalable *signalable);
typedef pbString *(*znaAdminRexecFunctionPeerOutputFunc)(pbObj *backend);
typedef void (*znaAdminRexecFunctionPeerOutputAddAlertableFunc)(pbObj *backend, pbAlertable *alertable);
typedef void (*znaAdminRexecFunctionPeerOutputDelAlertableFunc)(pbObj *backend, pbAlertable *alertable);
/* The result reaches the caller of Write unchanged, and data arrives without a null check. */
typedef PB_BOOL (*znaAdminRexecFunctionPeerWriteFunc)(pbObj *backend, pbBuffer *data);
typedef void (*znaAdminRexecFunctionPeerAbortFunc)(pbObj *backend);

/* Every argument is mandatory; the backend object is retained. */
znaAdminRexecFunctionPeer *znaAdminRexecFunctionPeerCreate(
    pbObj *backend, znaAdminRexecFunctionPeerTraceCompleteAnchorFunc traceCompleteAnchorFunc,
    znaAdminRexecFunctionPeerEndFunc endFunc, znaAdminRexecFunctionPeerEndResultFunc endResultFunc,
    znaAdminRexecFunctionPeerEndAddSignalableFunc endAddSignalableFunc,
    znaAdminRexecFunctionPeerEndDelSignalableFunc endDelSignalableFunc, znaAdminRexecFunctionPeerOutputFunc outputFunc,
    znaAdminRexecFunctionPeerOutputAddAlertableFunc outputAddAlertableFunc,
    znaAdminRexecFunctionPeerOutputDelAlertableFunc outputDelAlertableFunc,
    znaAdminRexecFunctionPeerWriteFunc writeFunc, znaAdminRexecFunctionPeerAbortFunc abortFunc);

/* The task object (new reference). */
pbObj *znaAdminRexecFunctionPeerBackend(znaAdminRexecFunctionPeer *peer);

/* From here on the peer must not be null; the other arguments are not checked before they reach
   the task. */
void znaAdminRexecFunctionPeerTraceCompleteAnchor(znaAdminRexecFunctionPeer *peer, trAnchor *anchor);
PB_BOOL znaAdminRexecFunctionPeerEnd(znaAdminRexecFunctionPeer *peer);
PB_INT znaAdminRexecFunctionPeerEndResult(znaAdminRexecFunctionPeer *peer);
void znaAdminRexecFunctionPeerEndAddSignalable(znaAdminRexecFunctionPeer *peer, pbSignalable *signalable);
void znaAdminRexecFunctionPeerEndDelSignalable(znaAdminRexecFunctionPeer *peer, pbSignalable *signalable);
pbString *znaAdminRexecFunctionPeerOutput(znaAdminRexecFunctionPeer *peer);
void znaAdminRexecFunctionPeerOutputAddAlertable(znaAdminRexecFunctionPeer *peer, pbAlertable *alertable);
void znaAdminRexecFunctionPeerOutputDelAlertable(znaAdminRexecFunctionPeer *peer, pbAlertable *alertable);
/* Reaches the function passed as abortFunc, the last argument of Create. */
void znaAdminRexecFunctionPeerOutputAbort(znaAdminRexecFunctionPeer *peer);
PB_BOOL znaAdminRexecFunctionPeerWrite(znaAdminRexecFunctionPeer *peer, pbBuffer *data);

PB_EXTERN_C_END

PB_TYPE_DECLARE(zna_admin, ZNA_ADMIN_REXEC_FUNCTION_PEER, znaAdminRexecFunctionPeer, znaAdminRexecFunctionPeer);

/* The ten operations a remote function's peer drives its task by, one definition for every
   backend whose task has the usual API (<Api>End, <Api>Output, ...). A macro rather than a C++
   template: each backend's checks must report its own source file, and a template's checks
   would report whichever file of a batched build included this header first. */
#pragma once

#include "pb/sys/pb_abort.h"
#include "zna_admin/rexec/zna_admin_rexec_function_peer.h"

/* Defines znaAdmin___RexecFunctionBackend<Name><Operation> for the ten operations (declared in
   the backend's private header), Name##TaskOf (the checked cast) and Name##PeerCreate (a peer
   over a task); WriteFunc(Api *task, pbBuffer *data) takes an upload's bytes. */
#define ZNA_ADMIN___REXEC_FUNCTION_BACKEND_OPERATIONS(Name, Api, WriteFunc)                                              \
    static Api *Name##TaskOf(pbObj *backend)                                                                         \
    {                                                                                                                \
        PB_ASSERT(backend);                                                                                          \
        return Api##From(backend);                                                                                   \
    }                                                                                                                \
    void znaAdmin___RexecFunctionBackend##Name##TraceCompleteAnchor(pbObj *backend, trAnchor *anchor)                \
    {                                                                                                                \
        PB_ASSERT(backend);                                                                                          \
        PB_ASSERT(anchor);                                                                                           \
        Api##TraceCompleteAnchor(Name##TaskOf(backend), anchor);                                                     \
    }                                                                                                                \
    PB_BOOL znaAdmin___RexecFunctionBackend##Name##End(pbObj *backend) { return Api##End(Name##TaskOf(backend)); }   \
    PB_INT znaAdmin___RexecFunctionBackend##Name##EndResult(pbObj *backend)                                          \
    {                                                                                                                \
        return Api##EndResult(Name##TaskOf(backend));                                                                \
    }                                                                                                                \
    void znaAdmin___RexecFunctionBackend##Name##EndAddSignalable(pbObj *backend, pbSignalable *sigb)                 \
    {                                                                                                                \
        PB_ASSERT(backend);                                                                                          \
        PB_ASSERT(sigb);                                                                                             \
        Api##EndAddSignalable(Name##TaskOf(backend), sigb);                                                          \
    }                                                                                                                \
    void znaAdmin___RexecFunctionBackend##Name##EndDelSignalable(pbObj *backend, pbSignalable *sigb)                 \
    {                                                                                                                \
        PB_ASSERT(backend);                                                                                          \
        PB_ASSERT(sigb);                                                                                             \
        Api##EndDelSignalable(Name##TaskOf(backend), sigb);                                                          \
    }                                                                                                                \
    pbString *znaAdmin___RexecFunctionBackend##Name##Output(pbObj *backend)                                          \
    {                                                                                                                \
        return Api##Output(Name##TaskOf(backend));                                                                   \
    }                                                                                                                \
    void znaAdmin___RexecFunctionBackend##Name##OutputAddAlertable(pbObj *backend, pbAlertable *alb)                 \
    {                                                                                                                \
        PB_ASSERT(backend);                                                                                          \
        PB_ASSERT(alb);                                                                                              \
        Api##OutputAddAlertable(Name##TaskOf(backend), alb);                                                         \
    }                                                                                                                \
    void znaAdmin___RexecFunctionBackend##Name##OutputDelAlertable(pbObj *backend, pbAlertable *alb)                 \
    {                                                                                                                \
        PB_ASSERT(backend);                                                                                          \
        PB_ASSERT(alb);                                                                                              \
        Api##OutputDelAlertable(Name##TaskOf(backend), alb);                                                         \
    }                                                                                                                \
    PB_BOOL znaAdmin___RexecFunctionBackend##Name##Write(pbObj *backend, pbBuffer *data)                             \
    {                                                                                                                \
        PB_ASSERT(backend);                                                                                          \
        PB_ASSERT(data);                                                                                             \
        return WriteFunc(Name##TaskOf(backend), data);                                                                   \
    }                                                                                                                \
    void znaAdmin___RexecFunctionBackend##Name##Abort(pbObj *backend) { Api##Abort(Name##TaskOf(backend)); }         \
    static znaAdminRexecFunctionPeer *Name##PeerCreate(Api *task)                                                    \
    {                                                                                                                \
        return znaAdminRexecFunctionPeerCreate(                                                                      \
            Api##Obj(task), znaAdmin___RexecFunctionBackend##Name##TraceCompleteAnchor,                              \
            znaAdmin___RexecFunctionBackend##Name##End, znaAdmin___RexecFunctionBackend##Name##EndResult,            \
            znaAdmin___RexecFunctionBackend##Name##EndAddSignalable,                                                 \
            znaAdmin___RexecFunctionBackend##Name##EndDelSignalable, znaAdmin___RexecFunctionBackend##Name##Output,  \
            znaAdmin___RexecFunctionBackend##Name##OutputAddAlertable,                                               \
            znaAdmin___RexecFunctionBackend##Name##OutputDelAlertable, znaAdmin___RexecFunctionBackend##Name##Write, \
            znaAdmin___RexecFunctionBackend##Name##Abort);                                                           \
    }

/* The access probe's implementation, the hold the public probe keeps on it, and the IPC function
   that probes for a client. */
#pragma once

#include "ipc/access/ipc_access_probe.h"
#include "ipc/function/ipc_function_payload_internal.h"
#include "ipc/server/ipc_server_request.h"
#include "pb/base/pb_buffer.h"
#include "tr/tr_stream.h"

PB_EXTERN_C_BEGIN

/* How long one connection attempt may take before the next is tried: a TLS handshake's default. */
#define IPC___ACCESS_PROBE_ATTEMPT_TIME_LIMIT_MS ((PB_INT)10000)
/* The probes one server session may have in flight; a request beyond is left unanswered. */
#define IPC___ACCESS_PROBE_IPC_SESSION_MAX ((PB_INT)8)

typedef struct ipc___AccessProbeImp ipc___AccessProbeImp;

PB___HIDDEN ipc___AccessProbeImp *ipc___AccessProbeImpCreate(ipcAccess *acc, trAnchor *optionalAnchor);
PB___HIDDEN void ipc___AccessProbeImpHalt(ipc___AccessProbeImp *imp);
PB___HIDDEN void ipc___AccessProbeImpTraceCompleteAnchor(ipc___AccessProbeImp *imp, trAnchor *anchor);
PB___HIDDEN pbSignal *ipc___AccessProbeImpEndSignal(ipc___AccessProbeImp *imp);
PB___HIDDEN pbSignal *ipc___AccessProbeImpErrorSignal(ipc___AccessProbeImp *imp);
PB___HIDDEN ipcClientSession *ipc___AccessProbeImpClientSession(ipc___AccessProbeImp *imp);

/* The tests' hook: the time limit of each attempt from now on; 0 puts the default back. */
void ipc___AccessProbeSetAttemptTimeLimit(PB_INT milliseconds);

/* The access of a request payload that holds exactly one store, or null: the function's row
   decodes so, then restores. */
ipcAccess *ipc___AccessProbeIpcTryDecodePayload(pbBuffer *payload);
/* The function "ipcAccessProbe". */
void ipc___AccessProbeIpc(pbObj *closure, ipcServerRequest *req, const ipc___FunctionPayload *payload);

PB_EXTERN_C_END

PB_TYPE_DECLARE(ipc, IPC___ACCESS_PROBE_IMP, ipc___AccessProbeImp, ipc___AccessProbeImp);

/* The end of a client request, which only its session gives. */
#pragma once

#include "ipc/client/ipc_client_request.h"

PB_EXTERN_C_BEGIN

/* Blocks a tool thread until the end or the abort signal; never on a process thread. */
void ipc___ClientRequestEndWait(ipcClientRequest *req, pbSignal *optionalAbortSignal);
/* Once; a payload only with success (none: the empty buffer). */
PB___HIDDEN void ipc___ClientRequestSetEnd(ipcClientRequest *req, PB_BOOL success, pbBuffer *optionalPayload);

PB_EXTERN_C_END

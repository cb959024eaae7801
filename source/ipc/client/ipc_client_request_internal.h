/* The blocking wait for a client request's end, which the client commands of other libraries
   bind. */
#pragma once

#include "ipc/client/ipc_client_request.h"

PB_EXTERN_C_BEGIN

/* Blocks a tool thread until the end or the abort signal; never on a process thread. */
void ipc___ClientRequestEndWait(ipcClientRequest *req, pbSignal *optionalAbortSignal);

PB_EXTERN_C_END

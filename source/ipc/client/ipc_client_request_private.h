/* The end of a client request, which only its session gives. */
#pragma once

#include "ipc/client/ipc_client_request_internal.h"

PB_EXTERN_C_BEGIN

/* Once; a payload only with success (none: the empty buffer). */
PB___HIDDEN void ipc___ClientRequestSetEnd(ipcClientRequest *req, PB_BOOL success, pbBuffer *optionalPayload);

PB_EXTERN_C_END

/* The internal answer of a server request that other libraries bind: functions that answer with
   bulk data keep the frame bytes out of the connection's trace. */
#pragma once

#include "ipc/server/ipc_server_request.h"

PB_EXTERN_C_BEGIN

void ipc___ServerRequestRespond(ipcServerRequest *req, PB_BOOL success, pbBuffer *optionalPayload,
                                PB_BOOL suppressTrace);

PB_EXTERN_C_END

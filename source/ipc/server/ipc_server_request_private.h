/* Server requests as the session makes them. */
#pragma once

#include "ipc/server/ipc_server_request_internal.h"

PB_EXTERN_C_BEGIN

/* The function name passes pbNameCamelCaseOk( function, PB_TRUE ). The session counts the request
   as outstanding until its answer is queued. */
ipcServerRequest *ipc___ServerRequestCreate(ipcServerSession *session, PB_INT requestNumber, pbString *function,
                                            pbBuffer *optionalPayload, trAnchor *optionalAnchor);

PB_EXTERN_C_END

/* Controllable requests as the control protocol makes them. */
#pragma once

#include "ipc/control/ipc_controllable_request.h"

PB_EXTERN_C_BEGIN

typedef struct ipcServerRequest ipcServerRequest;

/* The server request is answered through this one; a null payload is an empty one. */
ipcControllableRequest *ipc___ControllableRequestCreate(ipcControllableSession *sess, ipcServerRequest *req,
                                                        pbString *function, pbBuffer *optionalPayload);

PB_EXTERN_C_END

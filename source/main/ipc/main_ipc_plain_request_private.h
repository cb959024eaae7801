/* Plain IPC requests: one "mainConfigLoad", "mainConfigSave" or "mainTerminate" request carried
   out by a process of its own, which keeps the object alive until it has answered. Load and save
   run as configuration tasks under a control that outranks every other. */
#pragma once

#include "ipc/function/ipc_function_payload_internal.h"
#include "main/ipc/main_ipc_plain_request_type.h"
#include "pb/runtime/pb_obj.h"

PB_EXTERN_C_BEGIN

typedef struct main___IpcPlainRequest main___IpcPlainRequest;
typedef struct ipcServerRequest ipcServerRequest;
typedef struct trAnchor trAnchor;

/* Starts at once; cannot fail. */
main___IpcPlainRequest *main___IpcPlainRequestCreate(PB_INT type, ipcServerRequest *request,
                                                     trAnchor *optionalAnchor);
PB_INT main___IpcPlainRequestType(main___IpcPlainRequest *plainRequest);
/* Retained. */
ipcServerRequest *main___IpcPlainRequestIpcServerRequest(main___IpcPlainRequest *plainRequest);
void main___IpcPlainRequestTraceCompleteAnchor(main___IpcPlainRequest *plainRequest, trAnchor *anchor);

/* The IPC function handlers, one per type; their rows take no payload. */
void main___IpcPlainRequestMainConfigLoad(pbObj *closure, ipcServerRequest *request,
                                          const ipc___FunctionPayload *payload);
void main___IpcPlainRequestMainConfigSave(pbObj *closure, ipcServerRequest *request,
                                          const ipc___FunctionPayload *payload);
void main___IpcPlainRequestMainTerminate(pbObj *closure, ipcServerRequest *request,
                                         const ipc___FunctionPayload *payload);

PB_EXTERN_C_END

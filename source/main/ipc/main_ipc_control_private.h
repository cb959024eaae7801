/* IPC controls: a client's handle on the configuration through one mainControl, kept in its IPC
   server session under the module's key and the identifier the client chose. The handlers decode
   and queue; the control's process answers the queued operations and notifies state and version. */
#pragma once

#include "ipc/function/ipc_function_payload_internal.h"
#include "pb/runtime/pb_obj.h"

PB_EXTERN_C_BEGIN

typedef struct ipcServerRequest ipcServerRequest;

/* Controls one session may hold at once; a further start is refused. */
#define MAIN___IPC_CONTROL_MAX_PER_SESSION ((PB_INT)16)

/* The IPC function handlers of the controls, with the payload their rows decode: a start the
   identifier and the flags text (MAIN___IPC_CONTROL_START_PAYLOAD), "set" the identifier and a
   store (MAIN___IPC_CONTROL_SET_PAYLOAD), every other function the identifier alone
   (MAIN___IPC_CONTROL_OPERATION_PAYLOAD). */
#define MAIN___IPC_CONTROL_START_PAYLOAD IPC___FUNCTION_PAYLOAD_IDENTIFIER_STRING
#define MAIN___IPC_CONTROL_OPERATION_PAYLOAD IPC___FUNCTION_PAYLOAD_IDENTIFIER
#define MAIN___IPC_CONTROL_SET_PAYLOAD IPC___FUNCTION_PAYLOAD_IDENTIFIER_STORE
void main___ControlStart(pbObj *closure, ipcServerRequest *request, const ipc___FunctionPayload *payload);
void main___IpcControlStop(pbObj *closure, ipcServerRequest *request, const ipc___FunctionPayload *payload);
void main___IpcControlConfig(pbObj *closure, ipcServerRequest *request, const ipc___FunctionPayload *payload);
void main___IpcControlConfigGather(pbObj *closure, ipcServerRequest *request, const ipc___FunctionPayload *payload);
void main___IpcControlConfigSet(pbObj *closure, ipcServerRequest *request, const ipc___FunctionPayload *payload);
void main___IpcControlConfigLoad(pbObj *closure, ipcServerRequest *request, const ipc___FunctionPayload *payload);
void main___IpcControlConfigSave(pbObj *closure, ipcServerRequest *request, const ipc___FunctionPayload *payload);

PB_EXTERN_C_END

/* IPC controls: a client's handle on the configuration through one mainControl, kept in its IPC
   server session under the module's key and the identifier the client chose. The handlers decode
   and queue; the control's process answers the queued operations and notifies state and version. */
#pragma once

#include "pb/runtime/pb_obj.h"

PB_EXTERN_C_BEGIN

typedef struct ipcServerRequest ipcServerRequest;
typedef struct pbBuffer pbBuffer;
typedef struct pbIdentifier pbIdentifier;
typedef struct pbStore pbStore;
typedef struct pbString pbString;

/* Controls one session may hold at once; a further start is refused. */
#define MAIN___IPC_CONTROL_MAX_PER_SESSION ((PB_INT)16)

/* The IPC function handlers of the controls. */
void main___ControlStart(pbObj *closure, ipcServerRequest *request);
void main___ControlStop(pbObj *closure, ipcServerRequest *request);
void main___ControlConfig(pbObj *closure, ipcServerRequest *request);
void main___ControlConfigGather(pbObj *closure, ipcServerRequest *request);
void main___ControlConfigSet(pbObj *closure, ipcServerRequest *request);
void main___ControlConfigLoad(pbObj *closure, ipcServerRequest *request);
void main___ControlConfigSave(pbObj *closure, ipcServerRequest *request);

/* The payload decoding the handlers share: whole payloads only, nothing may follow. A start
   carries the identifier and the flags text; every other function the identifier, "set" also a
   store (null store: none expected). Outputs only on success. */
PB_BOOL main___IpcControlDecodeStart(pbBuffer *payload, pbIdentifier **identifier, pbString **flags);
PB_BOOL main___IpcControlDecodeOperation(pbBuffer *payload, pbIdentifier **identifier, pbStore **optionalStore);

PB_EXTERN_C_END

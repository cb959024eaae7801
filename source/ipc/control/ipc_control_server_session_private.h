/* What the control functions ask of a control server session: its start, and the handling of
   each request once the session has been found (the decoder stands after the identifier). */
#pragma once

#include "ipc/control/ipc_control_server_session.h"
#include "ipc/control/ipc_controllable_imp_private.h"
#include "pb/deprecated/pb_decoder.h"

PB_EXTERN_C_BEGIN

typedef struct ipcServerRequest ipcServerRequest;

void ipc___ControlServerSessionHandleStart(ipcServerRequest *req);
void ipc___ControlServerSessionHandleStop(ipcControlServerSession *css, ipcServerRequest *req, pbDecoder *dec);
void ipc___ControlServerSessionHandleSetNotify(ipcControlServerSession *css, ipcServerRequest *req, pbDecoder *dec);
void ipc___ControlServerSessionHandleState(ipcControlServerSession *css, ipcServerRequest *req, pbDecoder *dec);
void ipc___ControlServerSessionHandleTerminate(ipcControlServerSession *css, ipcServerRequest *req, pbDecoder *dec);
void ipc___ControlServerSessionHandleRequest(ipcControlServerSession *css, ipcServerRequest *req, pbDecoder *dec);

ipc___ControllableImp *ipc___ControlServerSessionControllableImp(ipcControlServerSession *css);
ipcControllableSession *ipc___ControlServerSessionControllableSession(ipcControlServerSession *css);

PB_EXTERN_C_END

/* Controllable sessions as the control protocol makes, ends and notifies through them. */
#pragma once

#include "ipc/control/ipc_controllable_session.h"
#include "pb/base/pb_store.h"

PB_EXTERN_C_BEGIN

/* The notify types, the first value of a notify's payload. */
#define IPC___CONTROL_NOTIFY_END ((PB_INT)0)
#define IPC___CONTROL_NOTIFY_UPDATE ((PB_INT)1)
#define IPC___CONTROL_NOTIFY_STATE ((PB_INT)2)
#define IPC___CONTROL_NOTIFY_TERMINATE ((PB_INT)3)

ipcControllableSession *ipc___ControllableSessionCreate(pbIdentifier *sessionIdentifier, ipcServerSession *sess);
void ipc___ControllableSessionSetEnd(ipcControllableSession *sess);

/* Sent on the connection under the control session identifier; nothing after the end. */
void ipc___ControllableSessionSendEnd(ipcControllableSession *sess);
void ipc___ControllableSessionSendUpdate(ipcControllableSession *sess);
void ipc___ControllableSessionSendState(ipcControllableSession *sess, pbStore *optionalState);
void ipc___ControllableSessionSendTerminate(ipcControllableSession *sess);

PB_EXTERN_C_END

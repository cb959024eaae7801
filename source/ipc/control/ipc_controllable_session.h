/* ipcControllableSession: one open control session as its controllable sees it: the client's
   control session identifier, the connection it came on, an end signal, and keys under which the
   controllable's owner attaches data of its own. */
#pragma once

#include "pb/base/pb_identifier.h"
#include "pb/base/pb_signalable.h"

PB_EXTERN_C_BEGIN

typedef struct ipcControllableSession ipcControllableSession;
typedef struct ipcServerSession ipcServerSession;

pbIdentifier *ipcControllableSessionIdentifier(ipcControllableSession *sess);
ipcServerSession *ipcControllableSessionServerSession(ipcControllableSession *sess);

PB_BOOL ipcControllableSessionEnd(ipcControllableSession *sess);
void ipcControllableSessionEndAddSignalable(ipcControllableSession *sess, pbSignalable *signalable);
void ipcControllableSessionEndDelSignalable(ipcControllableSession *sess, pbSignalable *signalable);

pbObj *ipcControllableSessionKey(ipcControllableSession *sess, pbObj *key);
PB_BOOL ipcControllableSessionHasKey(ipcControllableSession *sess, pbObj *key);
void ipcControllableSessionSetKey(ipcControllableSession *sess, pbObj *key, pbObj *value);
void ipcControllableSessionDelKey(ipcControllableSession *sess, pbObj *key);

PB_EXTERN_C_END

PB_TYPE_DECLARE(ipc, IPC_CONTROLLABLE_SESSION, ipcControllableSession, ipcControllableSession);

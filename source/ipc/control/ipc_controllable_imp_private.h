/* The implementation of a controllable: everything the control protocol and the owner's public
   object reach, under its monitor. */
#pragma once

#include "ipc/control/ipc_controllable.h"
#include "pb/base/pb_boxed_unique.h"

PB_EXTERN_C_BEGIN

typedef struct ipc___ControllableImp ipc___ControllableImp;

/* At most this many requests wait in a controllable's queue; later ones are released unanswered. */
#define IPC___CONTROLLABLE_REQUESTS_MAX ((PB_INT)1024)

/* Made and entered in the table; the caller has checked the name and the backend. */
ipc___ControllableImp *ipc___ControllableImpCreate(pbString *protocolName, PB_INT features, pbObj *backend,
                                                   trAnchor *optionalAnchor);
void ipc___ControllableImpTraceCompleteAnchor(ipc___ControllableImp *imp, trAnchor *anchor);
pbIdentifier *ipc___ControllableImpIdentifier(ipc___ControllableImp *imp);
pbString *ipc___ControllableImpProtocolName(ipc___ControllableImp *imp);
PB_INT ipc___ControllableImpFeatures(ipc___ControllableImp *imp);
pbVector *ipc___ControllableImpSessions(ipc___ControllableImp *imp);
ipcControllableSession *ipc___ControllableImpSession(ipc___ControllableImp *imp, pbIdentifier *sessionIdentifier);
PB_BOOL ipc___ControllableImpEnd(ipc___ControllableImp *imp);
void ipc___ControllableImpUpdateAddSignalable(ipc___ControllableImp *imp, pbSignalable *signalable);
void ipc___ControllableImpUpdateDelSignalable(ipc___ControllableImp *imp, pbSignalable *signalable);
/* Null after the halt. */
pbObj *ipc___ControllableImpBackend(ipc___ControllableImp *imp);

/* Each aborts without its feature. */
pbStore *ipc___ControllableImpState(ipc___ControllableImp *imp);
void ipc___ControllableImpSetState(ipc___ControllableImp *imp, pbStore *store);
pbBoxedUnique *ipc___ControllableImpUpdateToken(ipc___ControllableImp *imp);
void ipc___ControllableImpSetUpdated(ipc___ControllableImp *imp);
PB_BOOL ipc___ControllableImpTerminating(ipc___ControllableImp *imp);
void ipc___ControllableImpSetTerminating(ipc___ControllableImp *imp);

/* False when the session's identifier is registered already or the controllable has ended. */
PB_BOOL ipc___ControllableImpSessionRegister(ipc___ControllableImp *imp, ipcControllableSession *sess);
void ipc___ControllableImpSessionUnregister(ipc___ControllableImp *imp, ipcControllableSession *sess);

/* Queued, or dropped (so answered with an error) after the halt or at the queue's bound. */
void ipc___ControllableImpRequestReceived(ipc___ControllableImp *imp, ipcControllableRequest *req);
ipcControllableRequest *ipc___ControllableImpRequestReceive(ipc___ControllableImp *imp);
void ipc___ControllableImpRequestReceiveAddAlertable(ipc___ControllableImp *imp, pbAlertable *alertable);
void ipc___ControllableImpRequestReceiveDelAlertable(ipc___ControllableImp *imp, pbAlertable *alertable);

void ipc___ControllableImpHalt(ipc___ControllableImp *imp);

PB_EXTERN_C_END

PB_TYPE_DECLARE(ipc, IPC___CONTROLLABLE_IMP, ipc___ControllableImp, ipc___ControllableImp);

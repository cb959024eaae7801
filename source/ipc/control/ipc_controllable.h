/* ipcControllable: an object a component of the server's process publishes so that IPC clients
   can watch it, read its state, ask it to terminate and send it requests through the control
   protocol. It is entered under a random identifier in the process-wide controllable table while
   it lives; releasing it halts it. */
#pragma once

#include "pb/base/pb_alertable.h"
#include "pb/base/pb_identifier.h"
#include "pb/base/pb_signalable.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_vector.h"
#include "tr/tr_anchor.h"

PB_EXTERN_C_BEGIN

typedef struct ipcControllable ipcControllable;
typedef struct ipcControllableSession ipcControllableSession;
typedef struct ipcControllableRequest ipcControllableRequest;

/* protocolName passes pbNameOk with the private form allowed; features are normalised; backend is
   the owner's object, which server-side code reaches through a control session. */
ipcControllable *ipcControllableCreate(pbString *protocolName, PB_INT features, pbObj *backend,
                                       trAnchor *optionalAnchor);
ipcControllable *ipcControllableCreateCstr(const char *protocolName, PB_INT length, PB_INT features, pbObj *backend,
                                           trAnchor *optionalAnchor);
ipcControllable *ipcControllableCreateWcstr(const PB_CHAR *protocolName, PB_INT length, PB_INT features,
                                            pbObj *backend, trAnchor *optionalAnchor);
/* The protocol name is the sort's name. */
ipcControllable *ipcControllableCreateSort(pbSort *sort, PB_INT features, pbObj *backend, trAnchor *optionalAnchor);

void ipcControllableTraceCompleteAnchor(ipcControllable *cbl, trAnchor *anchor);
pbIdentifier *ipcControllableIdentifier(ipcControllable *cbl);
pbString *ipcControllableProtocolName(ipcControllable *cbl);
PB_INT ipcControllableFeatures(ipcControllable *cbl);

/* The registered controllable sessions in registration order, and the one of a control session
   identifier or null. */
pbVector *ipcControllableSessions(ipcControllable *cbl);
ipcControllableSession *ipcControllableLookupSession(ipcControllable *cbl, pbIdentifier *sessionIdentifier);

/* Whether it has been halted. */
PB_BOOL ipcControllableEnd(ipcControllable *cbl);
/* On the current update signal, which fires and is replaced at every change a client can watch:
   register again after each wake-up. */
void ipcControllableUpdateAddSignalable(ipcControllable *cbl, pbSignalable *signalable);
void ipcControllableUpdateDelSignalable(ipcControllable *cbl, pbSignalable *signalable);

/* The owner's operations; each aborts without the feature it belongs to. */
pbStore *ipcControllableState(ipcControllable *cbl);
void ipcControllableSetState(ipcControllable *cbl, pbStore *store);
void ipcControllableSetUpdated(ipcControllable *cbl);
PB_BOOL ipcControllableIsTerminating(ipcControllable *cbl);

/* The oldest queued request, taken from the queue, or null; the alert is set while one waits. */
ipcControllableRequest *ipcControllableRequestReceive(ipcControllable *cbl);
void ipcControllableRequestReceiveAddAlertable(ipcControllable *cbl, pbAlertable *alertable);
void ipcControllableRequestReceiveDelAlertable(ipcControllable *cbl, pbAlertable *alertable);

/* Ends it now: END to the control sessions that want it, out of the table, queued requests
   answered with errors. Later calls do nothing. */
void ipcControllableHalt(ipcControllable *cbl);

PB_EXTERN_C_END

PB_TYPE_DECLARE(ipc, IPC_CONTROLLABLE, ipcControllable, ipcControllable);

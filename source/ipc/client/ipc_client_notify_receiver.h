/* ipcClientNotifyReceiver: the payloads of the notifies one client session receives for one
   channel identifier, in arrival order, registered with the session while the receiver lives.
   Nothing ends a receiver: its consumer watches the session's error signal, which also fires
   when the receiver's queue overflows. */
#pragma once

#include "ipc/client/ipc_client_session.h"
#include "pb/base/pb_alertable.h"
#include "pb/base/pb_buffer.h"
#include "pb/base/pb_identifier.h"
#include "tr/tr_anchor.h"

PB_EXTERN_C_BEGIN

typedef struct ipcClientNotifyReceiver ipcClientNotifyReceiver;

ipcClientNotifyReceiver *ipcClientNotifyReceiverCreate(ipcClientSession *sess, pbIdentifier *channel,
                                                       trAnchor *optionalAnchor);
void ipcClientNotifyReceiverTraceCompleteAnchor(ipcClientNotifyReceiver *receiver, trAnchor *anchor);
ipcClientSession *ipcClientNotifyReceiverSession(ipcClientNotifyReceiver *receiver);
pbIdentifier *ipcClientNotifyReceiverChannel(ipcClientNotifyReceiver *receiver);
/* The oldest payload, or null; the receive alert is set while one may wait. */
pbBuffer *ipcClientNotifyReceiverReceive(ipcClientNotifyReceiver *receiver);
void ipcClientNotifyReceiverReceiveAddAlertable(ipcClientNotifyReceiver *receiver, pbAlertable *alertable);
void ipcClientNotifyReceiverReceiveDelAlertable(ipcClientNotifyReceiver *receiver, pbAlertable *alertable);

PB_EXTERN_C_END

PB_TYPE_DECLARE(ipc, IPC_CLIENT_NOTIFY_RECEIVER, ipcClientNotifyReceiver, ipcClientNotifyReceiver);

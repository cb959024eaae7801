/* The part of a notify receiver that its session holds: the channel and the queue. */
#pragma once

#include "ipc/client/ipc_client_notify_receiver.h"

PB_EXTERN_C_BEGIN

typedef struct ipc___ClientNotifyReceiverImp ipc___ClientNotifyReceiverImp;

/* A receiver holds at most this many payloads, and this many bytes of them: a server that sends
   faster than its consumer drains fails the session instead of filling the client's memory. */
#define IPC___CLIENT_NOTIFY_RECEIVER_QUEUE_MAX ((PB_INT)4096)
#define IPC___CLIENT_NOTIFY_RECEIVER_QUEUE_BYTES_MAX ((PB_INT)64 * 1024 * 1024)

/* Appends the payload and sets the receive alert; false, leaving the queue as it was, when it
   would pass a bound. */
PB___HIDDEN PB_BOOL ipc___ClientNotifyReceiverImpReceived(ipc___ClientNotifyReceiverImp *imp, pbBuffer *payload);
PB___HIDDEN pbIdentifier *ipc___ClientNotifyReceiverImpChannel(ipc___ClientNotifyReceiverImp *imp);

PB_EXTERN_C_END

PB_TYPE_DECLARE(ipc, IPC___CLIENT_NOTIFY_RECEIVER_IMP, ipc___ClientNotifyReceiverImp, ipc___ClientNotifyReceiverImp);

/* ipcTransportChannel: one TCP or TLS connection as a channel of whole messages. It cuts the bytes
   received into frames and queues their payloads for its owner, and sends each message its owner
   gives it as one frame, in order. It knows nothing of message types. */
#pragma once

#include "in/tcp/in_tcp_channel.h"
#include "ins/tls/ins_tls_channel.h"
#include "pb/base/pb_alertable.h"
#include "pb/base/pb_buffer.h"
#include "pb/base/pb_signalable.h"
#include "tr/tr_anchor.h"

PB_EXTERN_C_BEGIN

typedef struct ipcTransportChannel ipcTransportChannel;

/* The connection must carry IN_TCP_FLAG_SUPPRESS_TRACE. maxFrameSize: the most bytes a received
   frame may take, its first byte included; -1 for no maximum. */
ipcTransportChannel *ipcTransportChannelCreateWithTcpChannel(inTcpChannel *tcpChannel, PB_INT maxFrameSize,
                                                             trAnchor *optionalAnchor);
ipcTransportChannel *ipcTransportChannelCreateWithTlsChannel(insTlsChannel *tlsChannel, PB_INT maxFrameSize,
                                                             trAnchor *optionalAnchor);

void ipcTransportChannelTraceCompleteAnchor(ipcTransportChannel *chan, trAnchor *anchor);

/* End comes after error when the end is a failure. */
PB_BOOL ipcTransportChannelEnd(ipcTransportChannel *chan);
void ipcTransportChannelEndAddSignalable(ipcTransportChannel *chan, pbSignalable *signalable);
void ipcTransportChannelEndDelSignalable(ipcTransportChannel *chan, pbSignalable *signalable);
PB_BOOL ipcTransportChannelError(ipcTransportChannel *chan);
void ipcTransportChannelErrorAddSignalable(ipcTransportChannel *chan, pbSignalable *signalable);
void ipcTransportChannelErrorDelSignalable(ipcTransportChannel *chan, pbSignalable *signalable);
PB_BOOL ipcTransportChannelActive(ipcTransportChannel *chan);
void ipcTransportChannelActiveAddSignalable(ipcTransportChannel *chan, pbSignalable *signalable);
void ipcTransportChannelActiveDelSignalable(ipcTransportChannel *chan, pbSignalable *signalable);

/* The oldest received payload, or null when none waits; the receive alert is set while one does. */
pbBuffer *ipcTransportChannelReceive(ipcTransportChannel *chan);
void ipcTransportChannelReceiveAddAlertable(ipcTransportChannel *chan, pbAlertable *alertable);
void ipcTransportChannelReceiveDelAlertable(ipcTransportChannel *chan, pbAlertable *alertable);

/* Queues the message as one frame; after the end it stays unsent. suppressTrace asks the
   connection to keep the bytes out of its trace. */
void ipcTransportChannelSend(ipcTransportChannel *chan, pbBuffer *frame, PB_BOOL suppressTrace);

PB_EXTERN_C_END

PB_TYPE_DECLARE(ipc, IPC_TRANSPORT_CHANNEL, ipcTransportChannel, ipcTransportChannel);

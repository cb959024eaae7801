/* The transport channel's implementation, and what the sessions that own a channel (and the
   library's tests) ask of it beyond the public API: the connection, the send backlog with an alert
   when it falls, and the receive queue's fill. */
#pragma once

#include "ipc/transport/ipc_transport_channel.h"
#include "pb/base/pb_alert.h"
#include "pb/base/pb_monitor.h"
#include "pb/base/pb_signal.h"
#include "pb/exec/pb_process.h"
#include "pb/runtime/pb_sort.h"
#include "tr/tr_stream.h"

PB_EXTERN_C_BEGIN

typedef struct ipc___TransportChannelImp ipc___TransportChannelImp;
typedef struct ipc___TransportChannelQueues ipc___TransportChannelQueues;

struct ipc___TransportChannelImp {
    pbObj obj;
    trStream *trs;
    pbProcess *isProcess;
    pbAlertable *isAlertable;
    pbSignalable *isSignalable;
    pbMonitor *monitor;

    inTcpChannel *fixTcpChannel;
    insTlsChannel *fixTlsChannel;
    PB_INT fixMaxFrameSize; /* -1: none */

    pbSignal *extEndSignal;
    pbSignal *extErrorSignal;
    PB_INT extEndReason; /* IPC___TRANSPORT_CHANNEL_END_REASON_..., set at the end */
    pbSignal *extActiveSignal;
    pbAlert *extReceiveAlert;      /* set while payloads wait */
    pbAlert *extSendProgressAlert; /* set when the connection took bytes since the owner looked */

    ipc___TransportChannelQueues *intQueues; /* received payloads, messages to send */
    PB_INT intReceiveQueuedBytes;
    bool intReceiveBlocked;    /* the queue reached its bound: Receive schedules the process at half */
    bool intReceiveFullTraced; /* the bound was traced once */
    uint8_t *intReceiveArea; /* bytes read and not yet cut into frames: [start, end) */
    PB_INT intReceiveStart;
    PB_INT intReceiveEnd;
    bool intReceiveHeaderOnly; /* the last frame went straight to its block: read the next header alone */
    uint8_t *intReceivePayload; /* a large frame's payload, read straight into its own block, or null */
    PB_INT intReceivePayloadLength;
    PB_INT intReceivePayloadFilled;
    PB_INT intReceivePayloadCapacity;
    PB_INT intSendPending;     /* frame bytes queued or in intSendFrame and not yet sent */
    pbBuffer *intSendFrame;    /* the frames being sent, or null */
    pbBuffer *intSendNext;     /* a large message sent on its own after intSendFrame, which ends with its head */
    PB_INT intSendOffset;
    PB_INT intSendBufferLength; /* bytes of intSendFrame still to send, -1 when none */
    PB_BOOL intSendSuppressTrace;
    bool intSendHeld;     /* Send queues only, until the owner releases the hold */
    bool intSendHeldIdle; /* a Send under the hold found nothing queued or under way */
};

/* While this many payloads, or maxFrameSize bytes of them, wait for the owner, nothing more is read
   from the connection: the peer is held back by TCP's own flow control. */
#define IPC___TRANSPORT_CHANNEL_RECEIVE_QUEUE_MAX ((PB_INT)64)

/* Why a channel ended: NONE while it runs; CLOSED is the one orderly end, the others come with the
   error signal. */
#define IPC___TRANSPORT_CHANNEL_END_REASON_NONE ((PB_INT)0)
#define IPC___TRANSPORT_CHANNEL_END_REASON_CLOSED ((PB_INT)1)     /* the connection ended in order */
#define IPC___TRANSPORT_CHANNEL_END_REASON_CONNECTION ((PB_INT)2) /* the connection failed */
#define IPC___TRANSPORT_CHANNEL_END_REASON_FRAME ((PB_INT)3)      /* a frame received broke the rules */

/* Exactly one connection is given. With optionalBeside the channel's process runs on that process's
   thread (pb___ProcessCreateBeside). */
ipc___TransportChannelImp *ipc___TransportChannelImpCreate(inTcpChannel *tcpChannel, insTlsChannel *tlsChannel,
                                                           PB_INT maxFrameSize, trAnchor *optionalAnchor,
                                                           pbProcess *optionalBeside);
void ipc___TransportChannelImpHalt(ipc___TransportChannelImp *imp);
PB___HIDDEN pbBuffer *ipc___TransportChannelImpReceive(ipc___TransportChannelImp *imp);
PB___HIDDEN void ipc___TransportChannelImpSend(ipc___TransportChannelImp *imp, pbBuffer *frame, pbBuffer *optionalTail,
                                               PB_BOOL suppressTrace);
PB___HIDDEN void ipc___TransportChannelImpSendHold(ipc___TransportChannelImp *imp);
PB___HIDDEN void ipc___TransportChannelImpSendRelease(ipc___TransportChannelImp *imp);
PB___HIDDEN PB_INT ipc___TransportChannelImpSendPending(ipc___TransportChannelImp *imp);
/* Under the monitor. */
PB___HIDDEN PB_INT ipc___TransportChannelImpQueuedPayloads(ipc___TransportChannelImp *imp);

/* A channel whose process runs on the thread of its owner's process: the owner's runs that the
   channel's process schedules (a frame received) follow it there, without a thread switch.
   Exactly one connection is given. */
ipcTransportChannel *ipc___TransportChannelCreateBeside(inTcpChannel *tcpChannel, insTlsChannel *tlsChannel,
                                                        PB_INT maxFrameSize, trAnchor *optionalAnchor,
                                                        pbProcess *beside);
/* The channel's process (new reference), for an owner made later to run beside it. */
pbProcess *ipc___TransportChannelProcess(ipcTransportChannel *chan);

/* The connection (new reference); null for the other kind. */
inTcpChannel *ipc___TransportChannelTcpChannel(ipcTransportChannel *chan);
insTlsChannel *ipc___TransportChannelTlsChannel(ipcTransportChannel *chan);

/* Between Hold and Release, Send only queues; Release writes what was queued as one batch, so the
   messages an owner has ready together cost one write of the connection, not one each. */
/* Send of one message whose bytes are those of head, then of tail: a large tail leaves from its
   own bytes, never copied into the message. */
void ipc___TransportChannelSendParts(ipcTransportChannel *chan, pbBuffer *head, pbBuffer *tail, PB_BOOL suppressTrace);
void ipc___TransportChannelSendHold(ipcTransportChannel *chan);
void ipc___TransportChannelSendRelease(ipcTransportChannel *chan);
/* Bytes of the frames given to Send and not yet taken by the connection, and over TLS those the
   TLS channel took and TCP has not (the channel holds a bounded few of them). Reading the count
   unsets the send progress alert, which is set again whenever the connection takes bytes: an owner
   that finds the count too high registers an alertable and looks again when it fires. */
PB_INT ipc___TransportChannelSendPending(ipcTransportChannel *chan);
void ipc___TransportChannelSendProgressAddAlertable(ipcTransportChannel *chan, pbAlertable *alertable);
void ipc___TransportChannelSendProgressDelAlertable(ipcTransportChannel *chan, pbAlertable *alertable);

/* The payloads waiting for Receive and their bytes; either pointer may be null. */
void ipc___TransportChannelReceiveQueued(ipcTransportChannel *chan, PB_INT *payloads, PB_INT *bytes);

/* For the tests: why the channel ended. */
PB_INT ipc___TransportChannelEndReason(ipcTransportChannel *chan);

PB_EXTERN_C_END

PB_TYPE_DECLARE(ipc, IPC___TRANSPORT_CHANNEL_IMP, ipc___TransportChannelImp, ipc___TransportChannelImp);


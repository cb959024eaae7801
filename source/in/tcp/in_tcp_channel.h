/* inTcpChannel: one TCP connection as the system sees it: a non-blocking byte pipe with four states
   (active, mapped, end, error) and registrations that wake a caller's process. It works through its
   peer; it adds the admission checks of an outgoing connection (blacklist, filter), the optional
   mapping, a receive that appends to a buffer, traffic traces and blacklist feedback at free. */
#pragma once

#include "in/filter/in_filter.h"
#include "in/qos/in_qos_stack.h"
#include "in/stack/in_stack.h"
#include "in/tcp/in_tcp_channel_peer.h"
#include "in/tcp/in_tcp_flags.h"
#include "pb/base/pb_buffer.h"

PB_EXTERN_C_BEGIN

typedef struct inTcpChannel inTcpChannel;
typedef struct inMapStack inMapStack;

/* optionalLocalPort -1 (IN_TCP_PORT_INVALID) or 1..65535. Null when the remote is blacklisted or
   filtered, or the socket or mapping cannot be set up. */
inTcpChannel *inTcpChannelTryCreate(inStack *stack, inQosStack *optionalQosStack, inMapStack *optionalMapStack,
                                    inFilter *optionalFilter, PB_INT optionalLocalPort, inTcpAddress *remoteAddress,
                                    PB_INT flags, trAnchor *optionalAnchor);

void inTcpChannelTraceCompleteAnchor(inTcpChannel *chan, trAnchor *anchor);
inStack *inTcpChannelStack(inTcpChannel *chan);
inQosStack *inTcpChannelQosStack(inTcpChannel *chan);
PB_BOOL inTcpChannelHasQosStack(inTcpChannel *chan);
inMapStack *inTcpChannelMapStack(inTcpChannel *chan);
PB_BOOL inTcpChannelHasMapStack(inTcpChannel *chan);
inFilter *inTcpChannelFilter(inTcpChannel *chan);
PB_BOOL inTcpChannelHasFilter(inTcpChannel *chan);
struct inTcpChannelPeer *inTcpChannelPeer(inTcpChannel *chan);
inTcpAddress *inTcpChannelLocalAddress(inTcpChannel *chan);
inTcpAddress *inTcpChannelRemoteAddress(inTcpChannel *chan);
PB_INT inTcpChannelFlags(inTcpChannel *chan);

PB_BOOL inTcpChannelEnd(inTcpChannel *chan);
void inTcpChannelEndAddSignalable(inTcpChannel *chan, pbSignalable *signalable);
void inTcpChannelEndDelSignalable(inTcpChannel *chan, pbSignalable *signalable);
PB_BOOL inTcpChannelError(inTcpChannel *chan);
void inTcpChannelErrorAddSignalable(inTcpChannel *chan, pbSignalable *signalable);
void inTcpChannelErrorDelSignalable(inTcpChannel *chan, pbSignalable *signalable);
PB_BOOL inTcpChannelMapped(inTcpChannel *chan);
void inTcpChannelMappedAddSignalable(inTcpChannel *chan, pbSignalable *signalable);
void inTcpChannelMappedDelSignalable(inTcpChannel *chan, pbSignalable *signalable);
inTcpAddress *inTcpChannelMappedLocalAddress(inTcpChannel *chan);
PB_BOOL inTcpChannelActive(inTcpChannel *chan);
void inTcpChannelActiveAddSignalable(inTcpChannel *chan, pbSignalable *signalable);
void inTcpChannelActiveDelSignalable(inTcpChannel *chan, pbSignalable *signalable);
void inTcpChannelSendAddAlertable(inTcpChannel *chan, pbAlertable *alertable);
void inTcpChannelSendDelAlertable(inTcpChannel *chan, pbAlertable *alertable);
void inTcpChannelReceiveAddAlertable(inTcpChannel *chan, pbAlertable *alertable);
void inTcpChannelReceiveDelAlertable(inTcpChannel *chan, pbAlertable *alertable);

PB_INT inTcpChannelSendBytes(inTcpChannel *chan, const void *bytes, PB_INT byteCount);
PB_INT inTcpChannelSend(inTcpChannel *chan, pbBuffer *buf, PB_INT byteOffset, PB_INT byteCount);
PB_INT inTcpChannelReceiveBytes(inTcpChannel *chan, void *bytes, PB_INT maxByteCount);
/* Appends at most 1 MiB, and at most optionalMaxByteCount unless it is -1, to *buf. */
PB_INT inTcpChannelReceive(inTcpChannel *chan, pbBuffer **buf, PB_INT optionalMaxByteCount);
/* An orderly close of the sending direction; the channel ends when the remote closes in turn. */
void inTcpChannelTerminate(inTcpChannel *chan);

PB_EXTERN_C_END

PB_TYPE_DECLARE(in, IN_TCP_CHANNEL, inTcpChannel, inTcpChannel);

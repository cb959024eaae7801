/* The internal functions of in_tcp_channel.h that other libraries bind: the TLS channel's transport. */
#pragma once

#include "in/tcp/in_tcp_channel.h"

PB_EXTERN_C_BEGIN

/* An accepted connection over its peer; no blacklist or filter check here. */
inTcpChannel *in___TcpChannelTryCreateWithPeer(inStack *stack, inQosStack *optionalQosStack,
                                               inMapStack *optionalMapStack, inFilter *optionalFilter,
                                               struct inTcpChannelPeer *peer, trAnchor *optionalAnchor);

/* Bytes taken for sending, 0..byteCount. suppressPayloadTrace leaves the bytes out of the trace. */
PB_INT in___TcpChannelSendBytes(inTcpChannel *chan, const void *bytes, PB_INT byteCount,
                                PB_BOOL suppressPayloadTrace);

PB_EXTERN_C_END

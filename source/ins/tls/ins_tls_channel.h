/* insTlsChannel: one TLS connection over one TCP channel, as a client that opens its own TCP
   connection or as a server on an accepted one. It has the shape of a TCP channel (end, error,
   mapped and active signals, send and receive with alertables, terminate) plus what the handshake
   learnt of the peer and the change signals of the X.509 session it was built from. */
#pragma once

#include "cry/x509/cry_x509_certificate.h"
#include "cry/x509/cry_x509_certificates.h"
#include "cry/x509/cry_x509_sans.h"
#include "in/filter/in_filter.h"
#include "in/qos/in_qos_stack.h"
#include "in/stack/in_stack.h"
#include "in/tcp/in_tcp_address.h"
#include "in/tcp/in_tcp_channel.h"
#include "ins/base/ins_mode.h"
#include "ins/base/ins_policy.h"
#include "ins/stack/ins_stack_options.h"
#include "pb/base/pb_alertable.h"
#include "pb/base/pb_buffer.h"
#include "pb/base/pb_signalable.h"
#include "tr/tr_anchor.h"

PB_EXTERN_C_BEGIN

typedef struct insTlsChannel insTlsChannel;
typedef struct insStack insStack;

/* A client channel; null when the stack has no TLS context or the TCP channel cannot be made.
   optionalLocalPort -1 or 1..65535. */
insTlsChannel *insTlsChannelTryCreate(insStack *stack, insPolicy *optionalPolicy, inStack *inStack,
                                      inQosStack *optionalQosStack, inMapStack *optionalMapStack,
                                      inFilter *optionalFilter, PB_INT optionalLocalPort, inTcpAddress *remoteAddress,
                                      PB_INT tcpFlags, trAnchor *optionalAnchor);
/* A channel on a TCP channel made elsewhere (INS_MODE_SERVER for an accepted one); null when the
   stack has no TLS context. */
insTlsChannel *insTlsChannelTryCreateWithTcpChannel(insStack *stack, PB_INT mode, insPolicy *optionalPolicy,
                                                    inTcpChannel *tcpChannel, trAnchor *optionalAnchor);

void insTlsChannelTraceCompleteAnchor(insTlsChannel *chan, trAnchor *anchor);
insStack *insTlsChannelStack(insTlsChannel *chan);
/* The options of the TLS context the channel was made from, not the stack's current ones. */
insStackOptions *insTlsChannelOptions(insTlsChannel *chan);
PB_INT insTlsChannelMode(insTlsChannel *chan);
insPolicy *insTlsChannelPolicy(insTlsChannel *chan);
PB_BOOL insTlsChannelHasPolicy(insTlsChannel *chan);
inStack *insTlsChannelInStack(insTlsChannel *chan);
inQosStack *insTlsChannelQosStack(insTlsChannel *chan);
PB_BOOL insTlsChannelHasQosStack(insTlsChannel *chan);
inMapStack *insTlsChannelMapStack(insTlsChannel *chan);
PB_BOOL insTlsChannelHasMapStack(insTlsChannel *chan);
inFilter *insTlsChannelFilter(insTlsChannel *chan);
PB_BOOL insTlsChannelHasFilter(insTlsChannel *chan);
inTcpAddress *insTlsChannelLocalAddress(insTlsChannel *chan);
inTcpAddress *insTlsChannelRemoteAddress(insTlsChannel *chan);
PB_INT insTlsChannelTcpFlags(insTlsChannel *chan);

PB_BOOL insTlsChannelEnd(insTlsChannel *chan);
void insTlsChannelEndAddSignalable(insTlsChannel *chan, pbSignalable *signalable);
void insTlsChannelEndDelSignalable(insTlsChannel *chan, pbSignalable *signalable);
/* Error asserts end and active too. */
PB_BOOL insTlsChannelError(insTlsChannel *chan);
void insTlsChannelErrorAddSignalable(insTlsChannel *chan, pbSignalable *signalable);
void insTlsChannelErrorDelSignalable(insTlsChannel *chan, pbSignalable *signalable);
/* Forwarded to the TCP channel while the channel holds it; afterwards not mapped, no address. */
PB_BOOL insTlsChannelMapped(insTlsChannel *chan);
void insTlsChannelMappedAddSignalable(insTlsChannel *chan, pbSignalable *signalable);
void insTlsChannelMappedDelSignalable(insTlsChannel *chan, pbSignalable *signalable);
inTcpAddress *insTlsChannelMappedLocalAddress(insTlsChannel *chan);
/* Handshake done, peer validated, TCP mapped; asserted by error too, so test error or end first. */
PB_BOOL insTlsChannelActive(insTlsChannel *chan);
void insTlsChannelActiveAddSignalable(insTlsChannel *chan, pbSignalable *signalable);
void insTlsChannelActiveDelSignalable(insTlsChannel *chan, pbSignalable *signalable);
PB_BOOL insTlsChannelIdentityChanged(insTlsChannel *chan);
void insTlsChannelIdentityChangedAddSignalable(insTlsChannel *chan, pbSignalable *signalable);
void insTlsChannelIdentityChangedDelSignalable(insTlsChannel *chan, pbSignalable *signalable);
PB_BOOL insTlsChannelTrustChanged(insTlsChannel *chan);
void insTlsChannelTrustChangedAddSignalable(insTlsChannel *chan, pbSignalable *signalable);
void insTlsChannelTrustChangedDelSignalable(insTlsChannel *chan, pbSignalable *signalable);

/* Set when more plaintext can be sent. */
void insTlsChannelSendAddAlertable(insTlsChannel *chan, pbAlertable *alertable);
void insTlsChannelSendDelAlertable(insTlsChannel *chan, pbAlertable *alertable);
/* Set when plaintext may be waiting or the channel ended. */
void insTlsChannelReceiveAddAlertable(insTlsChannel *chan, pbAlertable *alertable);
void insTlsChannelReceiveDelAlertable(insTlsChannel *chan, pbAlertable *alertable);

cryX509Certificate *insTlsChannelPeerCertificate(insTlsChannel *chan);
PB_BOOL insTlsChannelHasPeerCertificate(insTlsChannel *chan);
/* As the peer sent it. */
cryX509Certificates *insTlsChannelPeerCertificateChain(insTlsChannel *chan);
PB_BOOL insTlsChannelHasPeerCertificateChain(insTlsChannel *chan);
/* As OpenSSL verified it, leaf first. */
cryX509Certificates *insTlsChannelVerifiedCertificateChain(insTlsChannel *chan);
PB_BOOL insTlsChannelHasVerifiedCertificateChain(insTlsChannel *chan);
PB_BOOL insTlsChannelSessionReused(insTlsChannel *chan);
/* Whether the validated peer may stand for one of sans: true only for an active channel without
   error whose validator accepts. */
PB_BOOL insTlsChannelCheckSans(insTlsChannel *chan, cryX509Sans *sans);

/* Bytes taken, 0..16384; the rest goes later, when the send alert is set. */
PB_INT insTlsChannelSend(insTlsChannel *chan, pbBuffer *buf, PB_INT byteOffset, PB_INT byteCount);
/* Appends at most optionalMaxByteCount (-1: no limit) plaintext bytes to *buf; their number. */
PB_INT insTlsChannelReceive(insTlsChannel *chan, pbBuffer **buf, PB_INT optionalMaxByteCount);
/* An orderly TLS shutdown; during the handshake it fails the handshake. */
void insTlsChannelTerminate(insTlsChannel *chan);

PB_EXTERN_C_END

PB_TYPE_DECLARE(ins, INS_TLS_CHANNEL, insTlsChannel, insTlsChannel);

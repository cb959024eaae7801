/* insDtlsSession: the DTLS endpoint on one datagram transport (a UDP channel or an io the caller
   feeds), multiplexing one association per remote address; with INS_DTLS_FLAG_SERVER it also
   answers unknown peers through a stateless cookie exchange and queues their associations. */
#pragma once

#include "cry/x509/cry_x509_certificate.h"
#include "in/stack/in_stack.h"
#include "in/udp/in_udp_channel.h"
#include "ins/dtls/ins_dtls_io.h"
#include "ins/dtls/ins_dtls_session_flags.h"
#include "ins/dtls/ins_dtls_srtp_options.h"
#include "ins/stack/ins_stack.h"
#include "pb/base/pb_alertable.h"
#include "pb/base/pb_signalable.h"
#include "tr/tr_anchor.h"

PB_EXTERN_C_BEGIN

typedef struct insDtlsSession insDtlsSession;
typedef struct insDtlsChannel insDtlsChannel;

/* Null when the stack has no DTLS context. */
insDtlsSession *insDtlsSessionTryCreateWithUdpChannel(insStack *stack, PB_INT flags, inUdpChannel *udpChannel,
                                                      insDtlsSrtpOptions *optionalSrtpOptions,
                                                      trAnchor *optionalAnchor);
insDtlsSession *insDtlsSessionTryCreateWithIo(insStack *stack, PB_INT flags, inStack *inStack, insDtlsIo *io,
                                              insDtlsSrtpOptions *optionalSrtpOptions, trAnchor *optionalAnchor);

void insDtlsSessionTraceCompleteAnchor(insDtlsSession *session, trAnchor *anchor);

insStack *insDtlsSessionStack(insDtlsSession *session);
PB_INT insDtlsSessionFlags(insDtlsSession *session);
inStack *insDtlsSessionInStack(insDtlsSession *session);
inUdpChannel *insDtlsSessionUdpChannel(insDtlsSession *session);
PB_BOOL insDtlsSessionHasUdpChannel(insDtlsSession *session);
insDtlsIo *insDtlsSessionIo(insDtlsSession *session);
PB_BOOL insDtlsSessionHasIo(insDtlsSession *session);
insDtlsSrtpOptions *insDtlsSessionDtlsSrtpOptions(insDtlsSession *session);
PB_BOOL insDtlsSessionHasDtlsSrtpOptions(insDtlsSession *session);

/* The certificate of the DTLS context's identity, or null without one. */
cryX509Certificate *insDtlsSessionCertificate(insDtlsSession *session);
PB_BOOL insDtlsSessionHasCertificate(insDtlsSession *session);

PB_BOOL insDtlsSessionEnd(insDtlsSession *session);
void insDtlsSessionEndAddSignalable(insDtlsSession *session, pbSignalable *signalable);
void insDtlsSessionEndDelSignalable(insDtlsSession *session, pbSignalable *signalable);

/* The oldest server-side association not taken yet, or null. */
insDtlsChannel *insDtlsSessionListen(insDtlsSession *session);
void insDtlsSessionListenAddAlertable(insDtlsSession *session, pbAlertable *alertable);
void insDtlsSessionListenDelAlertable(insDtlsSession *session, pbAlertable *alertable);

/* No new association registers; the session ends when the last one has gone. */
void insDtlsSessionTerminate(insDtlsSession *session);

PB_EXTERN_C_END

PB_TYPE_DECLARE(ins, INS_DTLS_SESSION, insDtlsSession, insDtlsSession);

/* insDtlsChannel: one DTLS association of a session with one remote UDP address. Plaintext goes
   both ways as buffers, one per DTLS record; the end, error, active and update signals tell the
   user how the association fares. */
#pragma once

#include "cry/x509/cry_x509_certificate.h"
#include "cry/x509/cry_x509_certificates.h"
#include "cry/x509/cry_x509_sans.h"
#include "in/udp/in_udp_address.h"
#include "ins/base/ins_policy.h"
#include "ins/dtls/ins_dtls_session.h"
#include "ins/dtls/ins_dtls_srtp_setup.h"
#include "pb/base/pb_alertable.h"
#include "pb/base/pb_buffer.h"
#include "pb/base/pb_signalable.h"
#include "tr/tr_anchor.h"

PB_EXTERN_C_BEGIN

/* A client-side association; null when the address has one on the session already or the
   session is terminating. */
insDtlsChannel *insDtlsChannelTryCreate(insDtlsSession *session, insPolicy *optionalPolicy,
                                        inUdpAddress *remoteAddress, trAnchor *optionalAnchor);

void insDtlsChannelTraceCompleteAnchor(insDtlsChannel *channel, trAnchor *anchor);
insDtlsSession *insDtlsChannelSession(insDtlsChannel *channel);
PB_INT insDtlsChannelMode(insDtlsChannel *channel);
insPolicy *insDtlsChannelPolicy(insDtlsChannel *channel);
PB_BOOL insDtlsChannelHasPolicy(insDtlsChannel *channel);
inUdpAddress *insDtlsChannelRemoteAddress(insDtlsChannel *channel);

PB_BOOL insDtlsChannelEnd(insDtlsChannel *channel);
void insDtlsChannelEndAddSignalable(insDtlsChannel *channel, pbSignalable *signalable);
void insDtlsChannelEndDelSignalable(insDtlsChannel *channel, pbSignalable *signalable);
PB_BOOL insDtlsChannelError(insDtlsChannel *channel);
void insDtlsChannelErrorAddSignalable(insDtlsChannel *channel, pbSignalable *signalable);
void insDtlsChannelErrorDelSignalable(insDtlsChannel *channel, pbSignalable *signalable);
/* Asserted on the first of Active, End and Error. */
PB_BOOL insDtlsChannelActive(insDtlsChannel *channel);
void insDtlsChannelActiveAddSignalable(insDtlsChannel *channel, pbSignalable *signalable);
void insDtlsChannelActiveDelSignalable(insDtlsChannel *channel, pbSignalable *signalable);
/* Registers with the current update signal, which is replaced at each change. */
void insDtlsChannelUpdateAddSignalable(insDtlsChannel *channel, pbSignalable *signalable);
void insDtlsChannelUpdateDelSignalable(insDtlsChannel *channel, pbSignalable *signalable);

cryX509Certificate *insDtlsChannelPeerCertificate(insDtlsChannel *channel);
PB_BOOL insDtlsChannelHasPeerCertificate(insDtlsChannel *channel);
cryX509Certificates *insDtlsChannelVerifiedCertificateChain(insDtlsChannel *channel);
PB_BOOL insDtlsChannelHasVerifiedCertificateChain(insDtlsChannel *channel);
PB_BOOL insDtlsChannelSessionReused(insDtlsChannel *channel);
insDtlsSrtpSetup *insDtlsChannelDtlsSrtpSetup(insDtlsChannel *channel);
PB_BOOL insDtlsChannelHasDtlsSrtpSetup(insDtlsChannel *channel);

/* True only for an active channel without error whose validator accepts one of sans. */
PB_BOOL insDtlsChannelCheckSans(insDtlsChannel *channel, cryX509Sans *sans);

/* One buffer is one DTLS record; buffers wait until the channel is active. */
void insDtlsChannelSend(insDtlsChannel *channel, pbBuffer *buffer);
/* The oldest received record, or null. */
pbBuffer *insDtlsChannelReceive(insDtlsChannel *channel);
void insDtlsChannelReceiveAddAlertable(insDtlsChannel *channel, pbAlertable *alertable);
void insDtlsChannelReceiveDelAlertable(insDtlsChannel *channel, pbAlertable *alertable);

/* An orderly close: close_notify, then End when the peer answers or after 1000 ms. */
void insDtlsChannelTerminate(insDtlsChannel *channel);

PB_EXTERN_C_END

PB_TYPE_DECLARE(ins, INS_DTLS_CHANNEL, insDtlsChannel, insDtlsChannel);

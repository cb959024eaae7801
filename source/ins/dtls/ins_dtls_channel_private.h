/* The DTLS channel's implementation: the association's SSL object, its io and the process that
   drives its state machine; shared by the channel's files, the session and the tests. */
#pragma once

#include <openssl/ssl.h>

#include "ins/dtls/ins_dtls_channel.h"
#include "ins/dtls/ins_dtls_session_private.h"

PB_EXTERN_C_BEGIN

typedef struct ins___DtlsChannelImp ins___DtlsChannelImp;

#define INS___DTLS_CHANNEL_STATE_CONNECT ((PB_INT)0)
#define INS___DTLS_CHANNEL_STATE_ACCEPT ((PB_INT)1)
#define INS___DTLS_CHANNEL_STATE_HANDSHAKE ((PB_INT)2)
#define INS___DTLS_CHANNEL_STATE_VALIDATE ((PB_INT)3)
#define INS___DTLS_CHANNEL_STATE_ACTIVE ((PB_INT)4)
#define INS___DTLS_CHANNEL_STATE_TERMINATE ((PB_INT)5)
#define INS___DTLS_CHANNEL_STATE_END ((PB_INT)6)
#define INS___DTLS_CHANNEL_STATE_ERROR ((PB_INT)7)

/* Why a channel ended in error, set by the state that failed; NONE until then and after an
   orderly end. */
#define INS___DTLS_CHANNEL_END_REASON_NONE ((PB_INT)0)
#define INS___DTLS_CHANNEL_END_REASON_HANDSHAKE ((PB_INT)1)           /* SSL_connect or SSL_accept failed */
#define INS___DTLS_CHANNEL_END_REASON_SRTP ((PB_INT)2)                /* no DTLS-SRTP setup was agreed */
#define INS___DTLS_CHANNEL_END_REASON_PEER_CERTIFICATE ((PB_INT)3)    /* the peer's certificate could not be kept */
#define INS___DTLS_CHANNEL_END_REASON_CHAIN ((PB_INT)4)               /* the verified chain could not be kept */
#define INS___DTLS_CHANNEL_END_REASON_SESSION_REUSE ((PB_INT)5)       /* a reused session, reuse disabled */
#define INS___DTLS_CHANNEL_END_REASON_NO_PEER_CERTIFICATE ((PB_INT)6) /* the peer sent none, one was due */
#define INS___DTLS_CHANNEL_END_REASON_NO_VERIFIED_CHAIN ((PB_INT)7)   /* OpenSSL verified no chain */
#define INS___DTLS_CHANNEL_END_REASON_VALIDATION ((PB_INT)8)          /* the validator refused the peer */
#define INS___DTLS_CHANNEL_END_REASON_TRANSFER ((PB_INT)9)            /* SSL_read or SSL_write failed */
#define INS___DTLS_CHANNEL_END_REASON_SHUTDOWN ((PB_INT)10)           /* SSL_shutdown failed */
#define INS___DTLS_CHANNEL_END_REASON_TIMEOUT ((PB_INT)11)            /* a server's handshake ran past its time-out */
#define INS___DTLS_CHANNEL_END_REASON_RENEGOTIATION_REFUSED ((PB_INT)12) /* the server refused our renegotiation */
#define INS___DTLS_CHANNEL_END_REASON_RENEGOTIATION_FLOOD ((PB_INT)13)   /* the client renegotiated too often */

/* Renegotiations a client may start on a server association: a bucket of this many, refilled by
   one per interval. A client's own timer waits at least 1000 ms between its renegotiations. */
#define INS___DTLS_CHANNEL_CLIENT_RENEGOTIATION_BURST ((PB_INT)3)
#define INS___DTLS_CHANNEL_CLIENT_RENEGOTIATION_INTERVAL ((PB_INT)1000)

/* For the tests: the channel's end reason. */
PB_INT ins___DtlsChannelEndReason(insDtlsChannel *channel);

/* Received records kept for a user who does not read: Active stops reading beyond this. */
#define INS___DTLS_CHANNEL_RECEIVE_QUEUE_MAX ((PB_INT)1024)

/* Wraps a server-side implementation for insDtlsSessionListen. */
insDtlsChannel *ins___DtlsChannelCreate(insDtlsSession *session, ins___DtlsChannelImp *imp);

/* ssl given: a server-side association over that accepted SSL object, which the channel owns
   from here on (also when creation fails); else a client. */
ins___DtlsChannelImp *ins___DtlsChannelImpTryCreate(ins___DtlsSessionImp *sessionImp, insPolicy *optionalPolicy,
                                                    inUdpAddress *remoteAddress, SSL *ssl, trAnchor *optionalAnchor);
void ins___DtlsChannelImpTerminate(ins___DtlsChannelImp *imp);

void ins___DtlsChannelImpTraceCompleteAnchor(ins___DtlsChannelImp *imp, trAnchor *anchor);
PB_INT ins___DtlsChannelImpMode(ins___DtlsChannelImp *imp);
insPolicy *ins___DtlsChannelImpPolicy(ins___DtlsChannelImp *imp);
inUdpAddress *ins___DtlsChannelImpRemoteAddress(ins___DtlsChannelImp *imp);
PB_INT ins___DtlsChannelImpState(ins___DtlsChannelImp *imp);
PB_INT ins___DtlsChannelImpEndReason(ins___DtlsChannelImp *imp);
PB_BOOL ins___DtlsChannelImpEnd(ins___DtlsChannelImp *imp);
void ins___DtlsChannelImpEndAddSignalable(ins___DtlsChannelImp *imp, pbSignalable *signalable);
void ins___DtlsChannelImpEndDelSignalable(ins___DtlsChannelImp *imp, pbSignalable *signalable);
PB_BOOL ins___DtlsChannelImpError(ins___DtlsChannelImp *imp);
void ins___DtlsChannelImpErrorAddSignalable(ins___DtlsChannelImp *imp, pbSignalable *signalable);
void ins___DtlsChannelImpErrorDelSignalable(ins___DtlsChannelImp *imp, pbSignalable *signalable);
PB_BOOL ins___DtlsChannelImpActive(ins___DtlsChannelImp *imp);
void ins___DtlsChannelImpActiveAddSignalable(ins___DtlsChannelImp *imp, pbSignalable *signalable);
void ins___DtlsChannelImpActiveDelSignalable(ins___DtlsChannelImp *imp, pbSignalable *signalable);
void ins___DtlsChannelImpUpdateAddSignalable(ins___DtlsChannelImp *imp, pbSignalable *signalable);
void ins___DtlsChannelImpUpdateDelSignalable(ins___DtlsChannelImp *imp, pbSignalable *signalable);
cryX509Certificate *ins___DtlsChannelImpPeerCertificate(ins___DtlsChannelImp *imp);
cryX509Certificates *ins___DtlsChannelImpVerifiedCertificateChain(ins___DtlsChannelImp *imp);
PB_BOOL ins___DtlsChannelImpSessionReused(ins___DtlsChannelImp *imp);
insDtlsSrtpSetup *ins___DtlsChannelImpDtlsSrtpSetup(ins___DtlsChannelImp *imp);
PB_BOOL ins___DtlsChannelImpCheckSans(ins___DtlsChannelImp *imp, cryX509Sans *sans);
void ins___DtlsChannelImpSend(ins___DtlsChannelImp *imp, pbBuffer *buffer);
pbBuffer *ins___DtlsChannelImpReceive(ins___DtlsChannelImp *imp);
void ins___DtlsChannelImpReceiveAddAlertable(ins___DtlsChannelImp *imp, pbAlertable *alertable);
void ins___DtlsChannelImpReceiveDelAlertable(ins___DtlsChannelImp *imp, pbAlertable *alertable);

/* The renegotiation delay after a handshake: the interval with a random jitter of -100..100 ms,
   at least 1000 ms; the sum saturates. */
PB_INT ins___DtlsChannelImpRenegotiateDelay(PB_INT interval);

PB_EXTERN_C_END

PB_TYPE_DECLARE(ins, INS___DTLS_CHANNEL_IMP, ins___DtlsChannelImp, ins___DtlsChannelImp);

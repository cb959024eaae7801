/* The TLS channel's implementation: its layout and the functions its files share. The handshake
   process owns it until the channel is active or failed; afterwards the callers' send, receive and
   terminate move the data in their own threads, all under the monitor. */
#pragma once

#include <openssl/ssl.h>

#include "cry/x509stack/cry_x509_session.h"
#include "cry/x509stack/cry_x509_validator.h"
#include "in/pcap/in_pcap_tcp_channel.h"
#include "in/pcap/in_pcap_writer.h"
#include "ins/tls/ins_tls_channel_private.h"
#include "pb/base/pb_alert.h"
#include "pb/base/pb_monitor.h"
#include "pb/base/pb_signal.h"
#include "pb/exec/pb_process.h"
#include "pb/exec/pb_timer.h"
#include "pb/io/pb_buffer_byte_sink.h"
#include "tr/tr_stream.h"

PB_EXTERN_C_BEGIN

typedef struct ins___TlsOpensslCtx ins___TlsOpensslCtx;

/* One TLS record of plaintext; also the most ciphertext read from TCP per step of the transfer. */
#define INS___TLS_CHANNEL_IMP_BLOCK_SIZE ((PB_INT)16384)

/* The handshake's states: Initial, Validate and Mapped in turn, then Active or Failed for good. */
enum class ins___TlsHandshakeState : PB_INT { kInitial, kValidate, kMapped, kActive, kFailed };

/* Ciphertext waiting for TCP at which the transfer encrypts and decrypts nothing more until TCP
   takes some: a peer that reads nothing holds the channel to this, one record beyond (and a
   close_notify once terminate was asked). */
#define INS___TLS_CHANNEL_IMP_LOW_SEND_MAX ((PB_INT)65536)

/* Record bytes the handshake capture keeps at most. */
#define INS___TLS_CHANNEL_IMP_CAPTURE_LIMIT ((PB_INT)32768)

struct ins___TlsChannelImp {
    pbObj obj;
    trStream *trs;
    pbMonitor *monitor;

    /* Fixed at creation. */
    insStack *stack;
    struct insStackOptions *options; /* the context's, not the stack's current ones */
    PB_INT mode;
    insPolicy *policy;
    inStack *inStack;
    inQosStack *qosStack;
    inMapStack *mapStack;
    inFilter *filter;
    ins___TlsOpensslCtx *opensslCtx;
    cryX509Session *session;
    inTcpAddress *localAddress;
    inTcpAddress *remoteAddress;
    PB_INT tcpFlags;

    /* Error is chained to end and active. */
    pbSignal *extEndSignal;
    pbSignal *extErrorSignal;
    pbSignal *extActiveSignal;
    pbSignal *extIdentityChangedSignal;
    pbSignal *extTrustChangedSignal;
    pbSignalable *identityChangedSignalable; /* on the session's signal, asserts ours */
    pbSignalable *trustChangedSignalable;

    pbAlert *sendAlert;
    pbAlertable *sendAlertable;   /* sets sendAlert */
    pbSignalable *sendSignalable; /* sets sendAlert */
    pbAlert *receiveAlert;
    pbAlertable *receiveAlertable;
    pbSignalable *receiveSignalable;
    /* Unset while TCP had no input at the last try and its receive alert has not fired since:
       the transfer then spares itself the receive that would find nothing. */
    pbAlert *tcpInputAlert;
    pbAlertable *tcpInputAlertable;
    bool receiveHookedOnTcpInput; /* receiveAlertable registered with TCP's receive alert */
    bool receiveHookedOnTcpEnd;   /* receiveSignalable registered with TCP's end signal */

    /* Written by the handshake. */
    bool extTerminateRequested;
    /* The user's handle is gone: no plaintext is received any more. */
    bool extReceiverGone;
    cryX509Certificate *extPeerCertificate;
    cryX509Certificates *extPeerCertificateChain;
    cryX509Certificates *extVerifiedCertificateChain;
    bool extSessionReused;

    /* Plaintext: a block to send (length 0 = free) and a received block (length 0 = empty). The
       block to send is read through sendBytes: during a send the caller's own bytes, copied into
       sendBlock only when the send leaves them waiting. */
    uint8_t sendBlock[INS___TLS_CHANNEL_IMP_BLOCK_SIZE];
    const uint8_t *sendBytes;
    PB_INT sendBlockLength;
    bool sendBlockSuppressTrace;
    uint8_t receiveBlock[INS___TLS_CHANNEL_IMP_BLOCK_SIZE];
    PB_INT receiveBlockLength;
    PB_INT receiveBlockRead;

    ins___TlsHandshakeState handshakeState;
    PB_INT endReason; /* INS___TLS_CHANNEL_END_REASON_..., set by what failed */
    pbProcess *handshakeProcess;
    pbAlertable *handshakeAlertable;
    pbSignalable *handshakeSignalable;
    pbTimer *handshakeTimer;
    cryX509Validator *validator;
    bool shutdownSent;

    SSL *ssl;
    BIO *readBio;              /* owned by ssl */
    BIO *writeBio;             /* owned by ssl */
    bool lowSendSuppressTrace; /* of the bytes in the low send buffer */

    inTcpChannel *tcpChannel; /* null once the data transfer ended */
    /* The low send buffer: ciphertext written to writeBio not yet taken by TCP, bytes lowSendHead to
       lowSendTail of lowSendBytes. Taken bytes only move the head, so a backlog that TCP takes
       piecemeal costs time in proportion to its length. */
    uint8_t *lowSendBytes;
    PB_INT lowSendHead;
    PB_INT lowSendTail;
    PB_INT lowSendCapacity;
    bool lowSendBoundTraced; /* the bound was met once */
    bool flushing;           /* a flush pumps on TCP's send alert what the last caller left */
    uint8_t scratch[INS___TLS_CHANNEL_IMP_BLOCK_SIZE]; /* ciphertext from TCP on its way to readBio */

    /* The handshake's records as a pcap file while a trace backend takes messages; released when
       the Initial state ends. */
    pbBufferByteSink *captureSink;
    inPcapWriter *captureWriter;
    inPcapTcpChannel *captureChannel;
};

/* Creation (ins_tls_channel_imp.cpp). */
ins___TlsChannelImp *ins___TlsChannelImpTryCreate(insStack *stack, insPolicy *optionalPolicy, inStack *inStack,
                                                  inQosStack *optionalQosStack, inMapStack *optionalMapStack,
                                                  inFilter *optionalFilter, PB_INT optionalLocalPort,
                                                  inTcpAddress *remoteAddress, PB_INT tcpFlags,
                                                  trAnchor *optionalAnchor);
ins___TlsChannelImp *ins___TlsChannelImpTryCreateWithTcpChannel(insStack *stack, PB_INT mode, insPolicy *optionalPolicy,
                                                                inTcpChannel *tcpChannel, trAnchor *optionalAnchor);
/* The OpenSSL application-data index of TLS connections, reserved at module start. */
int ins___TlsChannelSslIndex(void);

/* Handshake (ins_tls_channel_imp_handshake.cpp). */
void ins___TlsChannelImpHandshakeProcessFunc(pbObj *argument);
/* The verify callbacks: one keeps OpenSSL's verdict, the other accepts every certificate. */
int ins___TlsChannelImpVerifyKeep(int preverifyOk, X509_STORE_CTX *storeCtx);
int ins___TlsChannelImpVerifyAccept(int preverifyOk, X509_STORE_CTX *storeCtx);
/* The write BIO for ssl: what OpenSSL writes is appended to the low send buffer at once. */
BIO *ins___TlsChannelImpLowSendBioCreate(ins___TlsChannelImp *imp);
/* Under the monitor: flushes the low send buffer towards the TCP channel; whether nothing is left. */
PB_BOOL ins___TlsChannelImpLowSend(ins___TlsChannelImp *imp);
/* Under the monitor: the bytes in the low send buffer. */
PB_INT ins___TlsChannelImpLowSendLength(const ins___TlsChannelImp *imp);
/* Under the monitor: records bytes received from TCP in the capture while it exists. */
void ins___TlsChannelImpCaptureReceived(ins___TlsChannelImp *imp, const void *bytes, PB_INT byteCount);

/* Data transfer (ins_tls_channel_imp_transfer.cpp). */
/* Under the monitor: one pump step; only while the channel holds its TCP channel. */
void ins___TlsChannelImpOpensslRun(ins___TlsChannelImp *imp);
PB_INT ins___TlsChannelImpSend(ins___TlsChannelImp *imp, pbBuffer *buf, PB_INT byteOffset, PB_INT byteCount,
                               PB_BOOL suppressTrace);
PB_INT ins___TlsChannelImpReceive(ins___TlsChannelImp *imp, pbBuffer **buf, PB_INT optionalMaxByteCount);
PB_INT ins___TlsChannelImpReceiveBytes(ins___TlsChannelImp *imp, uint8_t *bytes, PB_INT maxByteCount);
/* Bytes taken by send and not yet handed to TCP: the plaintext block and the ciphertext waiting. */
PB_INT ins___TlsChannelImpSendPending(ins___TlsChannelImp *imp);
void ins___TlsChannelImpTerminate(ins___TlsChannelImp *imp);
/* Terminate for the last release of the user's handle: what still comes in is only taken off TCP. */
void ins___TlsChannelImpTerminateReleased(ins___TlsChannelImp *imp);
/* From the free function, the count already 0 (must not retain imp), before anything is released. */
void ins___TlsChannelImpTransferFree(ins___TlsChannelImp *imp);

PB_EXTERN_C_END

PB_TYPE_DECLARE(ins, INS___TLS_CHANNEL_IMP, ins___TlsChannelImp, ins___TlsChannelImp);

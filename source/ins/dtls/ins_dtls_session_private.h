/* The DTLS session's implementation object, which its associations call. */
#pragma once

#include <openssl/ssl.h>

#include "in/udp/in_udp_address.h"
#include "in/udp/in_udp_packet.h"
#include "ins/dtls/ins_dtls_session.h"
#include "ins/stack/ins_dtls_openssl_ctx_private.h"

PB_EXTERN_C_BEGIN

typedef struct ins___DtlsSessionImp ins___DtlsSessionImp;

/* Associations waiting for insDtlsSessionListen: beyond this a further accepted peer is dropped. */
#define INS___DTLS_SESSION_LISTEN_QUEUE_MAX ((PB_INT)64)

/* New reference. (A function may not share the type's name.) */
ins___DtlsSessionImp *ins___DtlsSessionImpOf(insDtlsSession *session);

ins___DtlsOpensslCtx *ins___DtlsSessionImpDtlsOpensslCtx(ins___DtlsSessionImp *imp);
insDtlsSrtpOptions *ins___DtlsSessionImpDtlsSrtpOptions(ins___DtlsSessionImp *imp);
void ins___DtlsSessionImpTraceCompleteAnchor(ins___DtlsSessionImp *imp, trAnchor *anchor);

PB_BOOL ins___DtlsSessionImpTerminating(ins___DtlsSessionImp *imp);
void ins___DtlsSessionImpTerminatingAddSignalable(ins___DtlsSessionImp *imp, pbSignalable *signalable);
void ins___DtlsSessionImpTerminatingDelSignalable(ins___DtlsSessionImp *imp, pbSignalable *signalable);

/* False when the session is terminating or ended, or the address has an io already. */
PB_BOOL ins___DtlsSessionImpChannelIoReceiveTryRegister(ins___DtlsSessionImp *imp, inUdpAddress *remoteAddress,
                                                        insDtlsIo *io);
/* Only the entry holding exactly io goes; the last one out of a terminating session ends it. */
void ins___DtlsSessionImpChannelIoReceiveUnregister(ins___DtlsSessionImp *imp, inUdpAddress *remoteAddress,
                                                    insDtlsIo *io);
void ins___DtlsSessionImpChannelIoSend(ins___DtlsSessionImp *imp, inUdpPacket *packet);

/* Once, when the public session goes: the process stops and queued associations terminate. */
void ins___DtlsSessionImpHalt(ins___DtlsSessionImp *imp);
void ins___DtlsSessionImpTerminate(ins___DtlsSessionImp *imp);

int ins___DtlsSessionImpCertificateVerifyOk(int preverifyOk, X509_STORE_CTX *x509StoreCtx);

PB_EXTERN_C_END

PB_TYPE_DECLARE(ins, INS___DTLS_SESSION_IMP, ins___DtlsSessionImp, ins___DtlsSessionImp);

typedef struct ins___DtlsChannelImp ins___DtlsChannelImp;

/* What the public session object asks of its implementation. */
namespace ins::dtls {

/* Null when the stack has no DTLS context; sessionImpStart then sets the transport (one of the
   two) and schedules the process. */
ins___DtlsSessionImp *ins___DtlsSessionImpCreate(insStack *stack, PB_INT flags, inStack *inStack,
                                                 insDtlsSrtpOptions *optionalSrtpOptions, trAnchor *optionalAnchor);
void sessionImpStart(ins___DtlsSessionImp *imp, inUdpChannel *udpChannel, insDtlsIo *io);
insStack *sessionImpStack(ins___DtlsSessionImp *imp);
PB_INT sessionImpFlags(ins___DtlsSessionImp *imp);
inStack *sessionImpInStack(ins___DtlsSessionImp *imp);
inUdpChannel *sessionImpUdpChannel(ins___DtlsSessionImp *imp);
insDtlsIo *sessionImpIo(ins___DtlsSessionImp *imp);
cryX509Certificate *sessionImpCertificate(ins___DtlsSessionImp *imp);
PB_BOOL sessionImpEnd(ins___DtlsSessionImp *imp);
void sessionImpEndAddSignalable(ins___DtlsSessionImp *imp, pbSignalable *signalable);
void sessionImpEndDelSignalable(ins___DtlsSessionImp *imp, pbSignalable *signalable);
/* The oldest queued server-side association (the queue's reference), or null. */
ins___DtlsChannelImp *sessionImpListen(ins___DtlsSessionImp *imp);
void sessionImpListenAddAlertable(ins___DtlsSessionImp *imp, pbAlertable *alertable);
void sessionImpListenDelAlertable(ins___DtlsSessionImp *imp, pbAlertable *alertable);

}  // namespace ins::dtls

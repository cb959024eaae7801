/* The DTLS session's implementation: a high-priority process that is the only reader of the
   transport, hands each datagram to the association registered for its source and, on a server
   session, runs the cookie exchange for unknown peers on a listening SSL object. */
#include <netinet/in.h>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include "cry/base/cry_openssl_error_internal.h"
#include "cry/x509stack/cry_x509_session.h"
#include "in/udp/in_udp_address_internal.h"
#include "ins/dtls/ins_dtls_bio_private.h"
#include "ins/dtls/ins_dtls_channel_private.h"
#include "ins/dtls/ins_dtls_io_private.h"
#include "ins/dtls/ins_dtls_session_private.h"
#include "ins/dtls/ins_dtls_srtp_options_private.h"
#include "ins/stack/ins_stack_certificate_flags.h"
#include "ins/stack/ins_stack_private.h"
#include "pb/base/pb_alert.h"
#include "pb/base/pb_dict.h"
#include "pb/base/pb_monitor.h"
#include "pb/base/pb_signal.h"
#include "pb/base/pb_vector.h"
#include "pb/exec/pb_process.h"
#include "pb/exec/pb_process_priority.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "tr/tr_stream.h"

// Holds what the reading process, the associations and the public calls share. sessionImpStart
// sets the transport and schedules the process, which drains it: a datagram whose source is in the
// registry goes to that association's io, any other goes, on a server session, through serverIo to
// DTLSv1_listen. A peer that passes the cookie check takes the SSL object with it as a new
// association and waits in listenQueue until sessionImpListen hands it out. Terminate stops
// further registration, and the end signal follows once the registry is empty; Halt stops the
// process and terminates what is still queued.
struct ins___DtlsSessionImp {
    pbObj obj;
    trStream *trs;
    pbProcess *process;
    pbAlertable *alertable;
    // Guards the registry, the listen queue, halted and the signals. Fields set before the process
    // is first scheduled and left alone until the free, such as the transport, are read without
    // it.
    pbMonitor *monitor;
    insStack *stack;
    struct insStackOptions *options;
    PB_INT flags;
    inStack *ipStack;
    ins___DtlsOpensslCtx *ctx;
    // One of udpChannel and io is set, by sessionImpStart; the code picks the transport by testing
    // udpChannel.
    inUdpChannel *udpChannel;
    insDtlsIo *io;
    insDtlsSrtpOptions *srtpOptions;
    pbSignal *endSignal;
    pbVector *listenQueue;
    pbAlert *listenAlert;
    pbSignal *terminatingSignal;
    // Maps a remote address to the insDtlsIo of its association. Its length decides when a
    // terminating session ends.
    pbDict *registry;
    // Server sessions only: carries the datagrams of unknown peers to the listening SSL object and
    // its replies back, apart from the associations' own ios.
    insDtlsIo *serverIo;
    // Borrowed: serverSsl holds the reference, so this pointer is cleared whenever serverSsl is
    // freed or handed on.
    BIO *serverBio;
    SSL *serverSsl;
    BIO_ADDR *clientAddress;
    // Set once and not cleared again. The process returns at once when it finds it set, and
    // acceptPeer tests it again after having left the monitor.
    bool halted;
};

namespace {

// The SSL object goes first because its BIO was made over serverIo, options and trs, which are
// released further down.
void sessionImpFree(pbObj *obj)
{
    auto *imp = (ins___DtlsSessionImp *)obj;
    if (imp->serverSsl) SSL_free(imp->serverSsl);  // owns the server BIO
    imp->serverSsl = nullptr;
    imp->serverBio = nullptr;
    if (imp->clientAddress) BIO_ADDR_free(imp->clientAddress);
    pb::replace(&imp->trs, nullptr);
    pb::replace(&imp->process, nullptr);
    pb::replace(&imp->alertable, nullptr);
    pb::replace(&imp->monitor, nullptr);
    pb::replace(&imp->stack, nullptr);
    pb::replace(&imp->options, nullptr);
    pb::replace(&imp->ipStack, nullptr);
    pb::replace(&imp->ctx, nullptr);
    pb::replace(&imp->udpChannel, nullptr);
    pb::replace(&imp->io, nullptr);
    pb::replace(&imp->srtpOptions, nullptr);
    pb::replace(&imp->endSignal, nullptr);
    pb::replace(&imp->listenQueue, nullptr);
    pb::replace(&imp->listenAlert, nullptr);
    pb::replace(&imp->terminatingSignal, nullptr);
    pb::replace(&imp->registry, nullptr);
    pb::replace(&imp->serverIo, nullptr);
}

bool isServer(ins___DtlsSessionImp *imp) { return (imp->flags & INS_DTLS_FLAG_SERVER) != 0; }

// Needs no monitor, since the transport fields do not change between sessionImpStart and the free;
// associations reach it through ins___DtlsSessionImpChannelIoSend from outside the process.
void sendDatagram(ins___DtlsSessionImp *imp, inUdpPacket *packet)
{
    if (imp->udpChannel)
        inUdpChannelSend(imp->udpChannel, packet);
    else
        ins___DtlsIoSendWrite(imp->io, packet);
}

// Null means that nothing is waiting, which ends the process's read loop. On a caller-fed io the
// session reads what the caller wrote as received; on serverIo it takes the caller's side itself
// and writes there.
inUdpPacket *nextDatagram(ins___DtlsSessionImp *imp)
{
    if (imp->udpChannel) return inUdpChannelReceive(imp->udpChannel, PB_INT_MAX);
    return ins___DtlsIoReceiveRead(imp->io);
}

/* Frees the listening SSL object and its BIO; the next unknown peer gets a fresh one. */
void dropServerSsl(ins___DtlsSessionImp *imp)
{
    if (imp->serverSsl) SSL_free(imp->serverSsl);
    imp->serverSsl = nullptr;
    imp->serverBio = nullptr;
}

// Made on demand by answerUnknownPeers, so a server session without unknown peers has no listening
// SSL object. The previous one must have been dropped or handed to an association first.
void createServerSsl(ins___DtlsSessionImp *imp)
{
    PB_ASSERT(!imp->serverBio);
    imp->serverSsl = SSL_new(ins___DtlsOpensslCtxPeekOpensslSslCtx(imp->ctx));
    PB_ASSERT(imp->serverSsl);
    const PB_INT certificateFlags = insStackOptionsCertificateFlags(imp->options);
    // By default a client must present a certificate. DONT_REQUEST_CLIENT is tested first and so
    // wins when both flags are set: no certificate is asked for. With DONT_DEMAND_CLIENT alone one
    // is asked for, but a client without one may continue.
    int mode = SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT;
    if (certificateFlags & INS_STACK_CERTIFICATE_FLAG_DONT_REQUEST_CLIENT)
        mode = SSL_VERIFY_NONE;
    else if (certificateFlags & INS_STACK_CERTIFICATE_FLAG_DONT_DEMAND_CLIENT)
        mode = SSL_VERIFY_PEER;
    // A null callback leaves the one inherited from the SSL_CTX in place; the other callback
    // accepts whatever chain result OpenSSL reports. The mode above still decides whether a
    // certificate is requested at all.
    SSL_set_verify(imp->serverSsl, mode,
                   (certificateFlags & INS_STACK_CERTIFICATE_FLAG_DONT_VALIDATE_CLIENT) ? ins___DtlsSessionImpCertificateVerifyOk
                                                                                         : nullptr);
    if (imp->srtpOptions) ins___DtlsSrtpOptionsConfigureSsl(imp->srtpOptions, imp->serverSsl);
    imp->serverBio = ins___DtlsBioCreate(imp->options, imp->serverIo, nullptr, imp->trs);
    // With the same BIO for reading and writing, SSL_set_bio takes over a single reference, so
    // SSL_free releases the BIO and nothing here may free it separately.
    SSL_set_bio(imp->serverSsl, imp->serverBio, imp->serverBio);
}

// ERR_get_error removes the oldest entry of the calling thread's queue and answers 0 when it is
// empty, so this must run on the thread that made the failing call.
void traceErrorQueue(ins___DtlsSessionImp *imp)
{
    while (unsigned long code = ERR_get_error())
        trStreamTextFormatCstr(imp->trs, "[ins___DtlsSessionImpProcessFunc()] error: %~s", -1,
                               cry___OpensslErrorString(code));
}

/* An accepted peer becomes an association; the monitor is left while it is made, since making it
   registers with this session. */
void acceptPeer(ins___DtlsSessionImp *imp)
{
    SSL *ssl = imp->serverSsl;
    inUdpAddress *address = nullptr;
    // DTLSv1_listen has filled clientAddress with the peer it verified. The size given is that of
    // sockaddr_in6, the larger of the two IP address structures, so an IPv4 address is covered
    // too.
    const bool converted =
        in___UdpAddressTryConvertFromSockaddr(&address, imp->clientAddress, (PB_INT)sizeof(struct sockaddr_in6));
    auto remote = pb::adopt(address);
    if (!converted) return;
    // Frees the listening BIO and detaches the SSL object from serverIo, so that later datagrams
    // of unknown peers do not reach this peer's handshake. Clearing both fields makes
    // answerUnknownPeers create a new listening object for the next peer.
    SSL_set_bio(ssl, nullptr, nullptr);
    imp->serverSsl = nullptr;
    imp->serverBio = nullptr;
    // With 63 waiting, this peer becomes the 64th; with 64 waiting, it is dropped and its SSL
    // object freed. The test may come before the monitor is left, because sessionImpListen and
    // Halt only shrink the queue.
    if (pbVectorLength(imp->listenQueue) >= INS___DTLS_SESSION_LISTEN_QUEUE_MAX) {
        trStreamTextFormatCstr(imp->trs, "[ins___DtlsSessionImpProcessFunc()] listen queue full, dropped: %o", -1,
                               inUdpAddressObj(remote.get()));
        SSL_free(ssl);
        return;
    }
    pbMonitorLeave(imp->monitor);
    auto channel = pb::adopt(ins___DtlsChannelImpTryCreate(imp, nullptr, remote.get(), ssl, nullptr));
    pbMonitorEnter(imp->monitor);
    if (!channel) return;
    if (imp->halted) {
        // Halted meanwhile: nobody will listen, and a queued association would keep the session.
        pbMonitorLeave(imp->monitor);
        ins___DtlsChannelImpTerminate(channel.get());
        // Lets go of the reference while the monitor is still left, so that a teardown it sets off
        // can call back into this session.
        channel = nullptr;
        pbMonitorEnter(imp->monitor);
        return;
    }
    // The queue gets its own entry before the alert is set, both under the monitor, so a woken
    // listener finds the association.
    pbVectorAppendObj(&imp->listenQueue, ins___DtlsChannelImpObj(channel.get()));
    pbAlertSet(imp->listenAlert);
}

// Feeds the listening SSL object until serverIo has nothing left to read, then moves the replies
// it wrote there, such as cookie requests, to the transport. Called with the monitor held and only
// on a server session, since serverIo and clientAddress exist only there.
void answerUnknownPeers(ins___DtlsSessionImp *imp)
{
    while (ins___DtlsIoReceiveReadable(imp->serverIo)) {
        if (!imp->serverSsl) createServerSsl(imp);
        // SSL_get_error also looks at the thread's error queue, so entries left by earlier calls
        // would distort its answer and show up in the trace.
        ERR_clear_error();
        const int r = DTLSv1_listen(imp->serverSsl, imp->clientAddress);
        // No verified ClientHello yet, for example because the first one carried no cookie and was
        // answered with a request for one. The SSL object stays for the next datagram.
        if (r == 0) continue;
        if (r > 0) {
            acceptPeer(imp);
            continue;
        }
        trStreamTextFormatCstr(imp->trs, "[ins___DtlsSessionImpProcessFunc()] DTLSv1_listen(): %i", -1, (PB_INT)r);
        // Must come before traceErrorQueue, which empties the queue this call inspects, and before
        // dropServerSsl, which frees the object.
        trStreamTextFormatCstr(imp->trs, "[ins___DtlsSessionImpProcessFunc()] SSL_get_error(): %i", -1,
                               (PB_INT)SSL_get_error(imp->serverSsl, r));
        traceErrorQueue(imp);
        dropServerSsl(imp);
    }
    while (auto packet = pb::adopt(insDtlsIoSendRead(imp->serverIo))) sendDatagram(imp, packet.get());
}

// Runs when scheduled or alerted and reads until the transport has nothing more. Unknown peers are
// answered after each datagram, so a peer accepted by one datagram is normally registered before
// the next is looked up.
void ins___DtlsSessionImpProcessFunc(pbObj *argument)
{
    auto *imp = ins___DtlsSessionImpFrom(argument);
    pb::MonitorGuard guard(imp->monitor);
    if (imp->halted) return;
    while (auto packet = pb::adopt(nextDatagram(imp))) {
        auto source = pb::adopt(inUdpPacketRemoteAddress(packet.get()));
        // The lookup comes before the server test, so a known address bypasses the cookie
        // exchange. Without the server flag, a datagram from an unregistered address is dropped.
        if (auto io = pb::adopt(insDtlsIoFrom(pbDictObjKey(imp->registry, inUdpAddressObj(source.get()))))) {
            insDtlsIoReceiveWrite(io.get(), packet.get());
            continue;
        }
        if (!isServer(imp)) continue;
        insDtlsIoReceiveWrite(imp->serverIo, packet.get());
        answerUnknownPeers(imp);
    }
    // The alertable is added only after the drain; it is what brings the process back for later
    // datagrams.
    if (imp->udpChannel)
        inUdpChannelReceiveAddAlertable(imp->udpChannel, imp->alertable);
    else
        ins___DtlsIoReceiveReadAddAlertable(imp->io, imp->alertable);
}

// Called with the monitor held, from the two places where the condition can become true: Terminate
// and Unregister. The test of endSignal keeps the end from being traced and asserted twice.
void endIfIdle(ins___DtlsSessionImp *imp, const char *line)
{
    if (!pbSignalAsserted(imp->terminatingSignal) || pbSignalAsserted(imp->endSignal) || pbDictLength(imp->registry) != 0)
        return;
    trStreamTextCstr(imp->trs, line, -1);
    pbSignalAssert(imp->endSignal);
}

}  // namespace

PB_TYPE_DEFINE(ins, INS___DTLS_SESSION_IMP, ins___DtlsSessionImp, ins___DtlsSessionImp, sessionImpFree, nullptr,
               nullptr);

namespace ins::dtls {

/* Both constructors: null when the stack has no DTLS context. The caller sets the transport and
   schedules the process. */
ins___DtlsSessionImp *ins___DtlsSessionImpCreate(insStack *stack, PB_INT flags, inStack *inStack,
                                                 insDtlsSrtpOptions *optionalSrtpOptions, trAnchor *optionalAnchor)
{
    auto imp = pb::adopt(ins___DtlsSessionImpCreateObj());
    // The process gets this object as its argument and is not scheduled here, because the
    // transport is still unset.
    imp->process = pb___ProcessCreate(PB_PROCESS_PRIORITY_HIGH, ins___DtlsSessionImpProcessFunc,
                                      ins___DtlsSessionImpObj(imp.get()), "ins___DtlsSessionImpProcessFunc");
    imp->alertable = pbAlertableCreateWithProcess(imp->process);
    imp->monitor = pbMonitorCreate();
    imp->flags = insDtlsFlagsNormalize(flags);
    imp->stack = insStackRetain(stack);
    imp->ipStack = inStackRetain(inStack);
    imp->ctx = ins___StackDtlsOpensslCtx(stack);
    imp->srtpOptions = pb::retain(optionalSrtpOptions).release();
    imp->endSignal = pbSignalCreate();
    imp->listenQueue = pbVectorCreate();
    imp->listenAlert = pbAlertCreate();
    imp->terminatingSignal = pbSignalCreate();
    imp->registry = pbDictCreate();

    imp->trs = trStreamCreateCstr("INS_DTLS_SESSION", -1);
    if (optionalAnchor) trAnchorComplete(optionalAnchor, imp->trs);
    trStreamTextFormatCstr(imp->trs, "[ins___DtlsSessionImpCreate()] flags: %~s", -1,
                           insDtlsFlagsToString(imp->flags));
    insStackTraceCompleteAnchor(stack, pb::adopt(trAnchorCreate(imp->trs, 18)).get());
    inStackTraceCompleteAnchor(inStack, pb::adopt(trAnchorCreate(imp->trs, 9)).get());

    // The trace stream already exists at this point, so the failure is recorded. The process is
    // halted before the half-built object is given up; nothing has scheduled it yet.
    if (!imp->ctx) {
        trStreamSetNotable(imp->trs);
        trStreamTextCstr(imp->trs, "[ins___DtlsSessionImpCreate()]  ins___StackDtlsOpensslCtx(): null", -1);
        imp->halted = true;
        pbProcessHalt(imp->process);
        return nullptr;
    }
    ins___DtlsOpensslCtxTraceCompleteAnchor(imp->ctx, pb::adopt(trAnchorCreate(imp->trs, 9)).get());
    imp->options = ins___DtlsOpensslCtxOptions(imp->ctx);
    if (imp->srtpOptions)
        trStreamSetPropertyCstrStore(imp->trs, "insDtlsSrtpOptions", -1,
                                     pb::adopt(insDtlsSrtpOptionsStore(imp->srtpOptions)).get());
    // The listening SSL object is left to the first unknown peer; only its io and the address
    // buffer are made in advance.
    if (isServer(imp.get())) {
        imp->serverIo = insDtlsIoCreate();
        imp->clientAddress = BIO_ADDR_new();
        PB_ASSERT(imp->clientAddress);
    }
    return imp.release();
}

void sessionImpStart(ins___DtlsSessionImp *imp, inUdpChannel *udpChannel, insDtlsIo *io)
{
    if (udpChannel) {
        imp->udpChannel = inUdpChannelRetain(udpChannel);
        inUdpChannelTraceCompleteAnchor(udpChannel, pb::adopt(trAnchorCreate(imp->trs, 9)).get());
    } else {
        imp->io = insDtlsIoRetain(io);
    }
    // Must follow the transport fields: the first run reads through them and adds the alertable.
    // Without it nothing would wake the process when datagrams arrive.
    pbProcessSchedule(imp->process);
}

insStack *sessionImpStack(ins___DtlsSessionImp *imp) { return insStackRetain(imp->stack); }
PB_INT sessionImpFlags(ins___DtlsSessionImp *imp) { return imp->flags; }
inStack *sessionImpInStack(ins___DtlsSessionImp *imp) { return inStackRetain(imp->ipStack); }
// Null on a session over an io, as sessionImpIo is on one over a UDP channel; otherwise a new
// reference.
inUdpChannel *sessionImpUdpChannel(ins___DtlsSessionImp *imp) { return pb::retain(imp->udpChannel).release(); }
insDtlsIo *sessionImpIo(ins___DtlsSessionImp *imp) { return pb::retain(imp->io).release(); }

// Goes through the context's X.509 session to its identity; a missing identity and one without a
// certificate both give null.
cryX509Certificate *sessionImpCertificate(ins___DtlsSessionImp *imp)
{
    auto session = pb::adopt(ins___DtlsOpensslCtxCryX509Session(imp->ctx));
    auto identity = pb::adopt(cryX509SessionIdentity(session.get()));
    if (!identity || !cryX509IdentityHasCertificate(identity.get())) return nullptr;
    return cryX509IdentityCertificate(identity.get());
}

PB_BOOL sessionImpEnd(ins___DtlsSessionImp *imp)
{
    pb::MonitorGuard guard(imp->monitor);
    return pbSignalAsserted(imp->endSignal);
}

void sessionImpEndAddSignalable(ins___DtlsSessionImp *imp, pbSignalable *signalable)
{
    pb::MonitorGuard guard(imp->monitor);
    pbSignalAddSignalable(imp->endSignal, signalable);
}

void sessionImpEndDelSignalable(ins___DtlsSessionImp *imp, pbSignalable *signalable)
{
    pb::MonitorGuard guard(imp->monitor);
    pbSignalDelSignalable(imp->endSignal, signalable);
}

ins___DtlsChannelImp *sessionImpListen(ins___DtlsSessionImp *imp)
{
    pb::MonitorGuard guard(imp->monitor);
    if (pbVectorLength(imp->listenQueue) == 0) return nullptr;
    auto *channel = ins___DtlsChannelImpFrom(pbVectorUnshift(&imp->listenQueue));
    // The alert stays set while associations remain: with two queued, the first call leaves it set
    // and the second clears it.
    if (pbVectorLength(imp->listenQueue) == 0) pbAlertUnset(imp->listenAlert);
    return channel;
}

void sessionImpListenAddAlertable(ins___DtlsSessionImp *imp, pbAlertable *alertable)
{
    pb::MonitorGuard guard(imp->monitor);
    pbAlertAddAlertable(imp->listenAlert, alertable);
}

void sessionImpListenDelAlertable(ins___DtlsSessionImp *imp, pbAlertable *alertable)
{
    pb::MonitorGuard guard(imp->monitor);
    pbAlertDelAlertable(imp->listenAlert, alertable);
}

}  // namespace ins::dtls

extern "C" {

ins___DtlsOpensslCtx *ins___DtlsSessionImpDtlsOpensslCtx(ins___DtlsSessionImp *imp)
{
    PB_ASSERT(imp);
    return ins___DtlsOpensslCtxRetain(imp->ctx);
}

insDtlsSrtpOptions *ins___DtlsSessionImpDtlsSrtpOptions(ins___DtlsSessionImp *imp)
{
    PB_ASSERT(imp);
    return pb::retain(imp->srtpOptions).release();
}

void ins___DtlsSessionImpTraceCompleteAnchor(ins___DtlsSessionImp *imp, trAnchor *anchor)
{
    PB_ASSERT(imp);
    PB_ASSERT(anchor);
    trAnchorComplete(anchor, imp->trs);
}

PB_BOOL ins___DtlsSessionImpTerminating(ins___DtlsSessionImp *imp)
{
    PB_ASSERT(imp);
    pb::MonitorGuard guard(imp->monitor);
    return pbSignalAsserted(imp->terminatingSignal);
}

void ins___DtlsSessionImpTerminatingAddSignalable(ins___DtlsSessionImp *imp, pbSignalable *signalable)
{
    PB_ASSERT(imp);
    pb::MonitorGuard guard(imp->monitor);
    pbSignalAddSignalable(imp->terminatingSignal, signalable);
}

void ins___DtlsSessionImpTerminatingDelSignalable(ins___DtlsSessionImp *imp, pbSignalable *signalable)
{
    PB_ASSERT(imp);
    pb::MonitorGuard guard(imp->monitor);
    pbSignalDelSignalable(imp->terminatingSignal, signalable);
}

// Test and insertion happen under one hold of the monitor, so of two associations racing for the
// same address only one gets PB_TRUE.
PB_BOOL ins___DtlsSessionImpChannelIoReceiveTryRegister(ins___DtlsSessionImp *imp, inUdpAddress *remoteAddress,
                                                        insDtlsIo *io)
{
    PB_ASSERT(imp);
    PB_ASSERT(remoteAddress);
    PB_ASSERT(io);
    pb::MonitorGuard guard(imp->monitor);
    // Refusing entries once termination has begun means the registry can only shrink from then on,
    // so an empty one is final.
    if (pbSignalAsserted(imp->endSignal) || pbSignalAsserted(imp->terminatingSignal)) return PB_FALSE;
    if (pbDictHasObjKey(imp->registry, inUdpAddressObj(remoteAddress))) return PB_FALSE;
    pbDictSetObjKey(&imp->registry, inUdpAddressObj(remoteAddress), insDtlsIoObj(io));
    return PB_TRUE;
}

void ins___DtlsSessionImpChannelIoReceiveUnregister(ins___DtlsSessionImp *imp, inUdpAddress *remoteAddress,
                                                    insDtlsIo *io)
{
    PB_ASSERT(imp);
    PB_ASSERT(remoteAddress);
    PB_ASSERT(io);
    pb::MonitorGuard guard(imp->monitor);
    // Compares identity, not just the address: an association that was refused as a duplicate
    // cannot remove the entry of the one that holds the address.
    if (pb::adopt(pbDictObjKey(imp->registry, inUdpAddressObj(remoteAddress))).get() == insDtlsIoObj(io))
        pbDictDelObjKey(&imp->registry, inUdpAddressObj(remoteAddress));
    endIfIdle(imp, "[ins___DtlsSessionImpChannelIoReceiveUnregister()] End.");
}

void ins___DtlsSessionImpChannelIoSend(ins___DtlsSessionImp *imp, inUdpPacket *packet)
{
    PB_ASSERT(imp);
    PB_ASSERT(packet);
    sendDatagram(imp, packet);
}

void ins___DtlsSessionImpHalt(ins___DtlsSessionImp *imp)
{
    PB_ASSERT(imp);
    pb::Ref<pbVector> waiting;
    {
        pb::MonitorGuard guard(imp->monitor);
        trStreamTextCstr(imp->trs, "[ins___DtlsSessionImpHalt()]", -1);
        PB_ASSERT(!imp->halted);
        imp->halted = true;
        pbProcessHalt(imp->process);
        // The waiting associations are moved out under the monitor and terminated after it is
        // left, because their teardown may call back into this session. The fresh empty vector
        // keeps sessionImpListen usable; it then answers null.
        waiting = pb::adopt(imp->listenQueue);
        imp->listenQueue = pbVectorCreate();
        pbAlertUnset(imp->listenAlert);
    }
    for (PB_INT i = 0; i < pbVectorLength(waiting.get()); i++) {
        auto channel = pb::adopt(ins___DtlsChannelImpFrom(pbVectorObjAt(waiting.get(), i)));
        ins___DtlsChannelImpTerminate(channel.get());
    }
}

// May be called repeatedly; the signal is asserted once. With no association registered the
// session ends within this call, with two it ends when the second unregisters.
void ins___DtlsSessionImpTerminate(ins___DtlsSessionImp *imp)
{
    PB_ASSERT(imp);
    pb::MonitorGuard guard(imp->monitor);
    if (!pbSignalAsserted(imp->terminatingSignal)) {
        trStreamTextCstr(imp->trs, "[ins___DtlsSessionImpTerminate()]", -1);
        pbSignalAssert(imp->terminatingSignal);
    }
    endIfIdle(imp, "[ins___DtlsSessionImpTerminate()] End.");
}

// Returning 1 tells OpenSSL to carry on whatever the chain check found. createServerSsl installs
// it only under DONT_VALIDATE_CLIENT.
int ins___DtlsSessionImpCertificateVerifyOk(int, X509_STORE_CTX *) { return 1; }

}  // extern "C"

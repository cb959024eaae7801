/* The TLS channel's implementation: creation, the OpenSSL application-data index and the free
   function. */
#include "in/pcap/in_pcap_tcp_channel.h"
#include "ins/base/ins_server_name_private.h"
#include "ins/ins_private.h"
#include "ins/stack/ins_stack.h"
#include "ins/stack/ins_stack_certificate_flags.h"
#include "ins/stack/ins_stack_private.h"
#include "ins/stack/ins_tls_openssl_ctx_private.h"
#include "ins/tls/ins_tls_channel_imp_private.h"
#include "pb/base/pb_time.h"
#include "pb/exec/pb_process_priority.h"
#include "pb/runtime/pb_ref.h"
#include "pb/runtime/pb_runtime_sessions_internal.h"
#include "pb/sys/pb_mem.h"
#include "pb/sys/pb_timestamp.h"
#include "tr/tr_system.h"

namespace {

// Slot number under which an SSL carries the pointer back to its channel. One value serves the
// whole process; it is -1 outside the span between startup and shutdown.
int sslIndex = -1;

// PB_TYPE_DEFINE names this as the type's free function. The order matters: registrations and the
// SSL go first, while the objects they refer to are still held, and the references follow.
void channelImpFree(pbObj *obj)
{
    auto *imp = (ins___TlsChannelImp *)obj;
    ins___TlsChannelImpTransferFree(imp);
    // The session comes from the context and can outlive this channel, so the registrations made
    // in build are undone here, while both fields are still set. Later there would be nothing left
    // to pass.
    if (imp->session && imp->identityChangedSignalable)
        cryX509SessionIdentityChangedDelSignalable(imp->session, imp->identityChangedSignalable);
    if (imp->session && imp->trustChangedSignalable)
        cryX509SessionTrustChangedDelSignalable(imp->session, imp->trustChangedSignalable);
    if (imp->ssl) {
        // Clears the borrowed back pointer before the SSL goes. A callback that looks up the slot
        // from then on finds null, which recordVerified takes as nothing to record.
        SSL_set_ex_data(imp->ssl, sslIndex, nullptr);
        SSL_free(imp->ssl);  // frees both BIOs
    }
    // The timer was created with handshakeProcess, so a pending one is stopped before either
    // reference is given up.
    if (imp->handshakeTimer) pbTimerUnschedule(imp->handshakeTimer);
    // Each replace with null gives up the channel's own reference. Fields that can be null here,
    // such as policy or validator, go through the same call.
    pb::replace(&imp->trs, nullptr);
    pb::replace(&imp->monitor, nullptr);
    pb::replace(&imp->stack, nullptr);
    pb::replace(&imp->options, nullptr);
    pb::replace(&imp->policy, nullptr);
    pb::replace(&imp->inStack, nullptr);
    pb::replace(&imp->qosStack, nullptr);
    pb::replace(&imp->mapStack, nullptr);
    pb::replace(&imp->filter, nullptr);
    pb::replace(&imp->opensslCtx, nullptr);
    pb::replace(&imp->session, nullptr);
    pb::replace(&imp->localAddress, nullptr);
    pb::replace(&imp->remoteAddress, nullptr);
    pb::replace(&imp->extEndSignal, nullptr);
    pb::replace(&imp->extErrorSignal, nullptr);
    pb::replace(&imp->extActiveSignal, nullptr);
    pb::replace(&imp->extIdentityChangedSignal, nullptr);
    pb::replace(&imp->extTrustChangedSignal, nullptr);
    pb::replace(&imp->identityChangedSignalable, nullptr);
    pb::replace(&imp->trustChangedSignalable, nullptr);
    pb::replace(&imp->sendAlert, nullptr);
    pb::replace(&imp->sendAlertable, nullptr);
    pb::replace(&imp->sendSignalable, nullptr);
    pb::replace(&imp->receiveAlert, nullptr);
    pb::replace(&imp->receiveAlertable, nullptr);
    pb::replace(&imp->receiveSignalable, nullptr);
    pb::replace(&imp->tcpInputAlert, nullptr);
    pb::replace(&imp->tcpInputAlertable, nullptr);
    pb::replace(&imp->extPeerCertificate, nullptr);
    pb::replace(&imp->extPeerCertificateChain, nullptr);
    pb::replace(&imp->extVerifiedCertificateChain, nullptr);
    pb::replace(&imp->handshakeProcess, nullptr);
    pb::replace(&imp->handshakeAlertable, nullptr);
    pb::replace(&imp->handshakeSignalable, nullptr);
    pb::replace(&imp->handshakeTimer, nullptr);
    pb::replace(&imp->validator, nullptr);
    pb::replace(&imp->tcpChannel, nullptr);
    // Plain memory, not a counted object, hence pbMemFree and no replace.
    pbMemFree(imp->lowSendBytes);
    // These three are already null if stateInitial has handed the capture to the trace. They are
    // still set when the channel goes before that.
    pb::replace(&imp->captureSink, nullptr);
    pb::replace(&imp->captureWriter, nullptr);
    pb::replace(&imp->captureChannel, nullptr);
    // Balances the pb___RuntimeSessionCreated in build, one for one.
    pb___RuntimeSessionFreed();
}

// Writes down why a create function is about to return null; its caller gets no other detail.
void notable(trStream *trs, const char *text)
{
    trStreamSetNotable(trs);
    trStreamTextCstr(trs, text, -1);
}

// Called before anything that can fail, so a failed creation leaves a trace too. The caller owns
// the returned reference, and build takes another for the channel.
pb::Ref<trStream> createStream(insStack *stack, trAnchor *optionalAnchor)
{
    auto trs = pb::adopt(trStreamCreateCstr("INS_TLS_CHANNEL", -1));
    if (optionalAnchor) trAnchorComplete(optionalAnchor, trs.get());
    auto anchor = pb::adopt(trAnchorCreate(trs.get(), TR_ANCHOR_FLAG_OUTGOING | TR_LINK_FLAG_FORWARD));
    insStackTraceCompleteAnchor(stack, anchor.get());
    trStreamSetPayloadTypeCstr(trs.get(), "PB_BUFFER", -1);
    return trs;
}

// Separate from createStream because the stream exists before it is known whether the stack has a
// context to link to.
void linkToContext(trStream *trs, ins___TlsOpensslCtx *ctx)
{
    auto anchor = pb::adopt(trAnchorCreate(trs, TR_ANCHOR_FLAG_OUTGOING | TR_LINK_FLAG_FORWARD));
    ins___TlsOpensslCtxTraceCompleteAnchor(ctx, anchor.get());
}

/* Who checks the peer, by role and certificate flags, and the server name a client sends. */
void setVerification(ins___TlsChannelImp *imp)
{
    // Normalized just as certificateFlags does for the Validate state, so that OpenSSL's
    // verification and the later validation decide on the same flags.
    PB_INT flags = insStackCertificateFlagsNormalize(insStackOptionsCertificateFlags(imp->options));
    if (imp->mode == INS_MODE_SERVER) {
        // The strictest case is the default: the client is asked for a certificate, and the
        // handshake fails if it sends none.
        int verifyMode = SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT;
        // The test for not requesting comes first and so wins if both flags are set. With
        // SSL_VERIFY_NONE a server sends no certificate request. With SSL_VERIFY_PEER alone it
        // asks, but a client without a certificate still gets through the handshake.
        if (flags & INS_STACK_CERTIFICATE_FLAG_DONT_REQUEST_CLIENT)
            verifyMode = SSL_VERIFY_NONE;
        else if (flags & INS_STACK_CERTIFICATE_FLAG_DONT_DEMAND_CLIENT)
            verifyMode = SSL_VERIFY_PEER;
        // The callback is chosen apart from the mode: a server can demand a certificate and yet
        // let one pass that OpenSSL's check rejects. Either callback records the certificates.
        SSL_set_verify(imp->ssl, verifyMode,
                       (flags & INS_STACK_CERTIFICATE_FLAG_DONT_VALIDATE_CLIENT) ? ins___TlsChannelImpVerifyAccept
                                                                                 : ins___TlsChannelImpVerifyKeep);
        return;
    }
    // A client always gets the server's certificate in a full certificate handshake; the mode
    // decides whether a failed check ends SSL_connect.
    if (flags & INS_STACK_CERTIFICATE_FLAG_DONT_VALIDATE_SERVER)
        SSL_set_verify(imp->ssl, SSL_VERIFY_NONE, ins___TlsChannelImpVerifyAccept);
    else
        SSL_set_verify(imp->ssl, SSL_VERIFY_PEER, ins___TlsChannelImpVerifyKeep);
    // Only clients get this far. The server name is optional: without a policy, a name or an ASCII
    // form of it, the connection goes ahead and sends none.
    if (!imp->policy) return;
    auto name = pb::adopt(insPolicySniServerName(imp->policy));
    if (!name) return;
    auto ascii = pb::adopt(ins___ServerNameTryAscii(name.get(), imp->trs));
    if (!ascii) return;
    PB_INT length;
    char *text = pbStringConvertToCstr(ascii.get(), PB_TRUE, &length);
    // OpenSSL keeps its own copy of the name, so the converted text is freed right after the call.
    long set = SSL_set_tlsext_host_name(imp->ssl, text);
    pbMemFree(text);
    PB_ASSERT(set == 1);
}

ins___TlsChannelImp *build(trStream *trs, insStack *stack, ins___TlsOpensslCtx *ctx, PB_INT mode,
                           insPolicy *optionalPolicy, inTcpChannel *tcpChannel);

}  // namespace

// Placed between the two halves of the anonymous namespace because it needs channelImpFree
// declared before it.
PB_TYPE_DEFINE(ins, INS___TLS_CHANNEL_IMP, ins___TlsChannelImp, ins___TlsChannelImp, channelImpFree, nullptr, nullptr);

namespace {

// Both create functions end here. The channel takes its own references, so callers may drop theirs
// as soon as it returns, and the result belongs to the caller. There is no null return: what must
// not fail is asserted.
ins___TlsChannelImp *build(trStream *trs, insStack *stack, ins___TlsOpensslCtx *ctx, PB_INT mode,
                           insPolicy *optionalPolicy, inTcpChannel *tcpChannel)
{
    auto imp = pb::adopt(ins___TlsChannelImpCreateObj());
    pb___RuntimeSessionCreated();
    imp->trs = trStreamRetain(trs);
    imp->monitor = pbMonitorCreate();
    imp->stack = pb::retain(stack).release();
    imp->opensslCtx = ins___TlsOpensslCtxRetain(ctx);
    // Session and options are read from the context, not from the stack, so they belong to the
    // same context whose SSL_CTX makes the SSL below. The free function releases what these
    // getters return, so no extra retain is needed.
    imp->session = ins___TlsOpensslCtxCryX509Session(ctx);
    imp->options = ins___TlsOpensslCtxOptions(ctx);
    imp->mode = mode;
    imp->policy = pb::retain(optionalPolicy).release();
    imp->tcpChannel = inTcpChannelRetain(tcpChannel);
    // Read back from the TCP channel, so the values are right whether that channel was made for
    // this one or handed in.
    imp->inStack = inTcpChannelStack(tcpChannel);
    imp->qosStack = inTcpChannelQosStack(tcpChannel);
    imp->mapStack = inTcpChannelMapStack(tcpChannel);
    imp->filter = inTcpChannelFilter(tcpChannel);
    imp->localAddress = inTcpChannelLocalAddress(tcpChannel);
    imp->remoteAddress = inTcpChannelRemoteAddress(tcpChannel);
    imp->tcpFlags = inTcpChannelFlags(tcpChannel);

    imp->extEndSignal = pbSignalCreate();
    imp->extErrorSignal = pbSignalCreate();
    imp->extActiveSignal = pbSignalCreate();
    imp->extIdentityChangedSignal = pbSignalCreate();
    imp->extTrustChangedSignal = pbSignalCreate();
    // Error carries end and active along. When failInitial asserts extErrorSignal alone, all three
    // are asserted, and a caller waiting for active wakes on failure as well.
    pbSignalAddSignal(imp->extErrorSignal, imp->extEndSignal);
    pbSignalAddSignal(imp->extErrorSignal, imp->extActiveSignal);
    // Passes the session's change notices on to the channel's own signals. Both signalables stay
    // in fields because the free function must name the same objects to deregister them.
    imp->identityChangedSignalable = pbSignalableCreateWithSignal(imp->extIdentityChangedSignal);
    imp->trustChangedSignalable = pbSignalableCreateWithSignal(imp->extTrustChangedSignal);
    cryX509SessionIdentityChangedAddSignalable(imp->session, imp->identityChangedSignalable);
    cryX509SessionTrustChangedAddSignalable(imp->session, imp->trustChangedSignalable);
    // The send and receive alerts are not set here; stateMapped sets them once the channel is
    // active.
    imp->sendAlert = pbAlertCreate();
    imp->sendAlertable = pbAlertableCreateWithAlert(imp->sendAlert);
    imp->sendSignalable = pbSignalableCreateWithAlert(imp->sendAlert);
    imp->receiveAlert = pbAlertCreate();
    imp->receiveAlertable = pbAlertableCreateWithAlert(imp->receiveAlert);
    imp->receiveSignalable = pbSignalableCreateWithAlert(imp->receiveAlert);
    imp->tcpInputAlert = pbAlertCreate();
    imp->tcpInputAlertable = pbAlertableCreateWithAlert(imp->tcpInputAlert);
    pbAlertSet(imp->tcpInputAlert);
    imp->sendBytes = imp->sendBlock;

    imp->handshakeProcess =
        pb___ProcessCreate(PB_PROCESS_PRIORITY_LOW, ins___TlsChannelImpHandshakeProcessFunc,
                           ins___TlsChannelImpObj(imp.get()), "ins___TlsChannelImpHandshakeProcessFunc");
    // Three ways to wake the one process: the alertable for TCP send and receive, the signalable
    // for TCP end, active and mapped and for the validator's end, the timer for the time-out.
    imp->handshakeAlertable = pbAlertableCreateWithProcess(imp->handshakeProcess);
    imp->handshakeSignalable = pbSignalableCreateWithProcess(imp->handshakeProcess);
    imp->handshakeTimer = pbTimerCreateWithProcess(imp->handshakeProcess);

    imp->ssl = SSL_new(ins___TlsOpensslCtxPeekOpensslSslCtx(ctx));
    PB_ASSERT(imp->ssl);
    // OpenSSL gets no socket. handshakeLoop writes what TCP received into this memory BIO, and the
    // SSL reads it from there.
    imp->readBio = BIO_new(BIO_s_mem());
    PB_ASSERT(imp->readBio);
    imp->writeBio = ins___TlsChannelImpLowSendBioCreate(imp.get());
    // Empty means "not yet" on a connection, never end of file.
    BIO_set_mem_eof_return(imp->readBio, -1);
    // Ownership of both BIOs passes to the SSL. The readBio field is only borrowed from then on
    // and is valid as long as ssl is.
    SSL_set_bio(imp->ssl, imp->readBio, imp->writeBio);
    // Lets SSL_write report success after part of the data, and lets a repeated write pass the
    // same bytes from another address.
    SSL_set_mode(imp->ssl, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // Stored without a reference: the channel owns the SSL, and a counted pointer back would keep
    // both alive for good.
    SSL_set_ex_data(imp->ssl, sslIndex, imp.get());

    // The capture ends as a trace property: made only for a backend to take, like the stores of
    // the peer's certificates, since it costs a writer, a clock read and a record per segment.
    if (trSystemAcceptsMessages()) {
        // Records go from captureChannel through captureWriter into this sink, where stateInitial
        // picks them up as one buffer.
        imp->captureSink = pbBufferByteSinkCreate();
        auto sink = pb::adopt(pbBufferByteSinkByteSink(imp->captureSink));
        imp->captureWriter = inPcapWriterCreate(sink.get(), pbTimestamp(), pb::adopt(pbTimeNow()).get(),
                                                INS___TLS_CHANNEL_IMP_CAPTURE_LIMIT);
        imp->captureChannel = inPcapTcpChannelCreate(imp->captureWriter, imp->localAddress, imp->remoteAddress);
    }

    if (imp->policy)
        trStreamSetPropertyCstrStore(imp->trs, "insPolicy", -1, pb::adopt(insPolicyStore(imp->policy)).get());
    // Needs ssl, mode, options, policy and trs in place, and must precede the first SSL_connect,
    // whose first message already carries the server name.
    setVerification(imp.get());

    // A stored time-out may be far beyond what a timer can be scheduled for: then it never fires.
    pb___TimerScheduleOrInfinite(imp->handshakeTimer, insStackOptionsHandshakeTimeout(imp->options));
    // Comes last because the process may start at once on another thread and use every field set
    // above. The timer has to be scheduled before it, since timedOut takes an unscheduled timer
    // for an expired one.
    pbProcessSchedule(imp->handshakeProcess);
    return imp.release();
}

}  // namespace

extern "C" {

// Must run before the first channel is built. No new, dup or free callbacks are given, so OpenSSL
// just stores the pointer and leaves its lifetime to the channel.
void ins___TlsChannelSslIndexStartup(void)
{
    sslIndex = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    PB_ASSERT(sslIndex >= 0);
}

// Belongs after the last channel is freed, since channelImpFree still writes to the slot.
void ins___TlsChannelSslIndexShutdown(void)
{
    CRYPTO_free_ex_index(CRYPTO_EX_INDEX_SSL, sslIndex);
    sslIndex = -1;
}

// Lets the verification callbacks get from an SSL to its channel.
int ins___TlsChannelSslIndex(void) { return sslIndex; }

// Opens its own TCP connection and is therefore always the client. Null means that there was no
// OpenSSL context or no TCP channel; the trace says which.
ins___TlsChannelImp *ins___TlsChannelImpTryCreate(insStack *stack, insPolicy *optionalPolicy, inStack *inStack,
                                                  inQosStack *optionalQosStack, inMapStack *optionalMapStack,
                                                  inFilter *optionalFilter, PB_INT optionalLocalPort,
                                                  inTcpAddress *remoteAddress, PB_INT tcpFlags,
                                                  trAnchor *optionalAnchor)
{
    PB_ASSERT(stack);
    PB_ASSERT(inStack);
    PB_ASSERT(remoteAddress);
    auto trs = createStream(stack, optionalAnchor);
    // Fetched before the TCP channel is created, so a stack without a context opens no connection.
    auto ctx = pb::adopt(ins___StackTlsOpensslCtx(stack));
    if (!ctx) {
        notable(trs.get(), "[ins___TlsChannelImpTryCreate()] ins___StackTlsOpensslCtx(): null");
        return nullptr;
    }
    linkToContext(trs.get(), ctx.get());
    auto tcpAnchor = pb::adopt(trAnchorCreate(trs.get(), TR_ANCHOR_FLAG_OUTGOING | TR_LINK_FLAG_FORWARD));
    auto tcpChannel = pb::adopt(inTcpChannelTryCreate(inStack, optionalQosStack, optionalMapStack, optionalFilter,
                                                      optionalLocalPort, remoteAddress, tcpFlags, tcpAnchor.get()));
    if (!tcpChannel) {
        notable(trs.get(), "[ins___TlsChannelImpTryCreate()] inTcpChannelTryCreate(): null");
        return nullptr;
    }
    return build(trs.get(), stack, ctx.get(), INS_MODE_CLIENT, optionalPolicy, tcpChannel.get());
}

// Puts TLS on an existing TCP channel, in either role. The caller keeps its reference, and a null
// return leaves the TCP channel running.
ins___TlsChannelImp *ins___TlsChannelImpTryCreateWithTcpChannel(insStack *stack, PB_INT mode, insPolicy *optionalPolicy,
                                                                inTcpChannel *tcpChannel, trAnchor *optionalAnchor)
{
    PB_ASSERT(stack);
    PB_ASSERT(INS_MODE_OK( mode ));
    PB_ASSERT(tcpChannel);
    auto trs = createStream(stack, optionalAnchor);
    auto ctx = pb::adopt(ins___StackTlsOpensslCtx(stack));
    if (!ctx) {
        notable(trs.get(), "[ins___TlsChannelImpTryCreateWithTcpChannel()] ins___StackTlsOpensslCtx(): null");
        return nullptr;
    }
    linkToContext(trs.get(), ctx.get());
    auto tcpAnchor = pb::adopt(trAnchorCreate(trs.get(), TR_ANCHOR_FLAG_OUTGOING | TR_LINK_FLAG_FORWARD));
    // The TCP channel exists already, so its trace is linked afterwards, where the other create
    // function passes the anchor into the creation.
    inTcpChannelTraceCompleteAnchor(tcpChannel, tcpAnchor.get());
    return build(trs.get(), stack, ctx.get(), mode, optionalPolicy, tcpChannel);
}

}  // extern "C"

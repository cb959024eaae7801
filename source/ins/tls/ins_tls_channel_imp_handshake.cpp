/* The TLS channel's handshake process: from a fresh TCP channel to an active TLS channel
   (Initial: TCP connection and TLS handshake; Validate: the peer certificate; Mapped: the TCP
   channel's mapping), always under the channel's monitor. Error also asserts active, so the
   process halts in every case and lets go of the channel. */
#include <openssl/err.h>
#include <openssl/x509_vfy.h>

#include "cry/base/cry_openssl_error_internal.h"
#include "cry/x509/cry_x509_certificate_internal.h"
#include "cry/x509/cry_x509_certificates_internal.h"
#include "cry/x509/cry_x509_policy.h"
#include "cry/x509stack/cry_x509_validator_internal.h"
#include "ins/stack/ins_stack_certificate_flags.h"
#include "ins/stack/ins_stack_flags.h"
#include "ins/tls/ins_tls_channel_imp_private.h"
#include "pb/exec/pb_states.h"
#include "pb/runtime/pb_ref.h"
#include "tr/tr_system.h"

namespace {

using HandshakeState = ins___TlsHandshakeState;

/* What one read from TCP takes during the handshake. */
constexpr PB_INT kHandshakeReceiveSize = 65536;

void notable(ins___TlsChannelImp *imp, const char *text)
{
    trStreamSetNotable(imp->trs);
    trStreamTextCstr(imp->trs, text, -1);
}

// May be called any number of times, from the verify callback and from each pass of handshakeLoop:
// the first certificate that converts is kept, and later calls do nothing.
void recordPeerCertificate(ins___TlsChannelImp *imp, X509 *x509)
{
    if (imp->extPeerCertificate || !x509) return;
    // A reference, not a copy: OpenSSL changes no certificate it verified, and a copy parses the
    // DER again, a tenth of a handshake.
    cryX509Certificate *cert = cry___X509CertificateTryCreateFromOpensslX509UpRef(x509);
    // The field stays null, so the next call tries again. If it is still null in the Validate
    // state, that counts as no peer certificate.
    if (!cert) return;
    // The field takes over the reference; channelImpFree gives it up.
    imp->extPeerCertificate = cert;
    // The stores cost more than the record: made only for a backend to take.
    if (!trSystemAcceptsMessages()) return;
    trStreamSetPropertyCstrStore(imp->trs, "insTlsPeerCertificate", -1, pb::adopt(cryX509CertificateStore(cert)).get());
    auto info = pb::adopt(cryX509CertificateInfo(cert));
    trStreamSetPropertyCstrStore(imp->trs, "insTlsPeerCertificateInfo", -1,
                                 pb::adopt(cryX509InfoStore(info.get())).get());
}

// Same rule as for the single certificate: the first chain that converts stays. When OpenSSL
// verifies, that is the chain seen by the callback, since it runs before SSL_connect or SSL_accept
// returns.
void recordPeerCertificateChain(ins___TlsChannelImp *imp, STACK_OF(X509) * chain)
{
    if (imp->extPeerCertificateChain || !chain) return;
    cryX509Certificates *certs = cry___X509CertificatesTryCreateFromOpensslStackOfX509(chain);
    if (!certs) return;
    imp->extPeerCertificateChain = certs;
    if (!trSystemAcceptsMessages()) return;
    trStreamSetPropertyCstrStore(imp->trs, "insTlsPeerCertificateChain", -1,
                                 pb::adopt(cryX509CertificatesStore(certs)).get());
    trStreamSetPropertyCstrStore(imp->trs, "insTlsPeerCertificateChainSubjects", -1,
                                 pb::adopt(cry___X509CertificatesStoreSubjects(certs)).get());
}

/* OpenSSL calls it inside SSL_connect or SSL_accept, so the monitor is held already. */
void recordVerified(X509_STORE_CTX *storeCtx)
{
    // Two lookups lead back to the channel: from the store context to its SSL, then from the SSL
    // to the pointer set in build. If either gives null, nothing is recorded and the callback's
    // verdict stays the same.
    auto *ssl = (SSL *)X509_STORE_CTX_get_ex_data(storeCtx, SSL_get_ex_data_X509_STORE_CTX_idx());
    auto *imp = ssl ? (ins___TlsChannelImp *)SSL_get_ex_data(ssl, ins___TlsChannelSslIndex()) : nullptr;
    if (!imp) return;
    // The get0 results still belong to OpenSSL, so nothing is freed here.
    recordPeerCertificate(imp, X509_STORE_CTX_get0_cert(storeCtx));
    recordPeerCertificateChain(imp, X509_STORE_CTX_get0_chain(storeCtx));
}

/* text null: the OpenSSL errors written before say what failed. The connection closes now, not
   when the channel's user gets round to it: under load that is long past the time-out. */
HandshakeState failInitial(ins___TlsChannelImp *imp, PB_INT reason, const char *text)
{
    trStreamSetNotable(imp->trs);
    if (text) trStreamTextCstr(imp->trs, text, -1);
    trStreamSetPropertyCstrBool(imp->trs, "insTlsHandshakeSucceeded", -1, PB_FALSE);
    // Stored before the signal is asserted, so whoever wakes on the signal finds the reason in
    // place.
    imp->endReason = reason;
    // Asserts end and active too, through the links made in build. That is how the process
    // function learns that it is done.
    pbSignalAssert(imp->extErrorSignal);
    if (imp->tcpChannel) inTcpChannelTerminate(imp->tcpChannel);
    return HandshakeState::kFailed;
}

// The timer itself is the flag: once fired, it is no longer scheduled. This holds only while
// nobody unschedules it during the handshake; the process function does so after the last state.
bool timedOut(ins___TlsChannelImp *imp)
{
    return !pbTimerScheduled(imp->handshakeTimer);
}

HandshakeState failTimedOut(ins___TlsChannelImp *imp)
{
    return failInitial(imp, INS___TLS_CHANNEL_END_REASON_TIMEOUT,
                       "[ins___TlsChannelImpHandshakeInitial()] pbTimerScheduled(): false");
}

// ERR_get_error removes the oldest entry of this thread's queue and returns 0 when none is left,
// so the loop writes the errors in the order they arose and leaves the queue empty.
void drainErrors(ins___TlsChannelImp *imp)
{
    while (unsigned long code = ERR_get_error())
        trStreamTextFormatCstr(imp->trs, "[ins___TlsChannelImpHandshakeInitial()] error: %~s", -1,
                               cry___OpensslErrorString(code));
}

// Gathers what the Validate state works from: the verified chain and whether the session was
// resumed.
HandshakeState handshakeSucceeded(ins___TlsChannelImp *imp)
{
    // The chain is borrowed and may be null. A resumed session verifies no chain anew, so null is
    // normal there, and stateValidate allows for it.
    if (STACK_OF(X509) *verified = SSL_get0_verified_chain(imp->ssl)) {
        if (cryX509Certificates *certs = cry___X509CertificatesTryCreateFromOpensslStackOfX509(verified)) {
            pb::replace(&imp->extVerifiedCertificateChain, certs);
            if (trSystemAcceptsMessages()) {
                trStreamSetPropertyCstrStore(imp->trs, "insTlsVerifiedCertificateChain", -1,
                                             pb::adopt(cryX509CertificatesStore(certs)).get());
                trStreamSetPropertyCstrStore(imp->trs, "insTlsVerifiedCertificateChainSubjects", -1,
                                             pb::adopt(cry___X509CertificatesStoreSubjects(certs)).get());
            }
        }
    }
    imp->extSessionReused = SSL_session_reused(imp->ssl) == 1;
    trStreamSetPropertyCstrBool(imp->trs, "insTlsSessionReused", -1, imp->extSessionReused ? PB_TRUE : PB_FALSE);
    // Whether a session was resumed is known only once the handshake is complete, so the flag is
    // enforced here: a handshake that worked for OpenSSL still ends the channel.
    if (imp->extSessionReused && (insStackOptionsFlags(imp->options) & INS_STACK_FLAG_DISABLE_SESSION_REUSE))
        return failInitial(imp, INS___TLS_CHANNEL_END_REASON_SESSION_REUSE,
                           "[ins___TlsChannelImpHandshakeInitial()] INS_STACK_FLAG_DISABLE_SESSION_REUSE");
    trStreamTextCstr(imp->trs, "[ins___TlsChannelImpHandshakeInitial()] success", -1);
    trStreamSetPropertyCstrBool(imp->trs, "insTlsHandshakeSucceeded", -1, PB_TRUE);
    return HandshakeState::kValidate;
}

/* The OpenSSL handshake over the BIOs, until it waits for TCP, fails or succeeds. */
HandshakeState handshakeLoop(ins___TlsChannelImp *imp)
{
    for (;;) {
        // Asked on every pass, since a peer that keeps sending data would otherwise hold the loop
        // here past the time-out.
        if (timedOut(imp)) return failTimedOut(imp);
        // SSL_get_error also looks at this thread's error queue. An entry left by earlier work
        // could make a plain wait for data look like a failure.
        ERR_clear_error();
        int result = imp->mode == INS_MODE_CLIENT ? SSL_connect(imp->ssl) : SSL_accept(imp->ssl);
        // Has to follow the SSL call directly, before the recording below makes further OpenSSL
        // calls that could change the queue.
        int error = SSL_get_error(imp->ssl, result);
        // The channel's own write BIO must accept all output. What TCP can't take yet waits in the
        // channel, not inside OpenSSL.
        PB_ASSERT(error != SSL_ERROR_WANT_WRITE);
        // Covers handshakes in which the verify callback did not run, such as a resumed session.
        // The get1 call returns a counted reference, hence the X509_free, which accepts null.
        if (!imp->extPeerCertificate) {
            X509 *peer = SSL_get1_peer_certificate(imp->ssl);
            recordPeerCertificate(imp, peer);
            X509_free(peer);
        }
        recordPeerCertificateChain(imp, SSL_get_peer_cert_chain(imp->ssl));
        // Sends before the result is looked at, because the output matters in every case: the last
        // handshake message on success, the TLS alert on failure. On false, the TCP channel's send
        // side wakes the process again.
        if (!ins___TlsChannelImpLowSend(imp)) inTcpChannelSendAddAlertable(imp->tcpChannel, imp->handshakeAlertable);
        if (result == 1) return handshakeSucceeded(imp);
        // Waiting for input is the one unfinished result that may go on; anything else ends the
        // channel.
        if (error != SSL_ERROR_WANT_READ) {
            drainErrors(imp);
            return failInitial(imp, INS___TLS_CHANNEL_END_REASON_HANDSHAKE, nullptr);
        }
        auto received = pb::adopt(pbBufferCreate());
        // Nothing to read: the process rests in Initial until TCP has data. The next run calls
        // SSL_connect or SSL_accept again, and OpenSSL carries on where it stopped.
        if (inTcpChannelReceive(imp->tcpChannel, received.ptr(), kHandshakeReceiveSize) == 0) {
            inTcpChannelReceiveAddAlertable(imp->tcpChannel, imp->handshakeAlertable);
            return HandshakeState::kInitial;
        }
        PB_INT length = pbBufferLength(received.get());
        // A read takes at most 65536 bytes, so the length fits an int, and a memory BIO grows to
        // hold all of it.
        int written = BIO_write(imp->readBio, pbBufferBacking(received.get()), (int)length);
        PB_ASSERT(written == length);
        ins___TlsChannelImpCaptureReceived(imp, pbBufferBacking(received.get()), length);
    }
}

/* TCP connected, then OpenSSL's handshake; Initial rests while either waits. */
HandshakeState initialStep(ins___TlsChannelImp *imp)
{
    // The order of the checks decides the reported reason when several apply: a channel that has
    // timed out and whose TCP connection has also ended reports the time-out.
    if (imp->extTerminateRequested)
        return failInitial(imp, INS___TLS_CHANNEL_END_REASON_TERMINATED,
                           "[ins___TlsChannelImpHandshakeInitial()] extTerminateRequested: true");
    if (timedOut(imp)) return failTimedOut(imp);
    if (inTcpChannelEnd(imp->tcpChannel))
        return failInitial(imp, INS___TLS_CHANNEL_END_REASON_TCP_END,
                           "[ins___TlsChannelImpHandshakeInitial()] inTcpChannelEnd(): true");
    // Wakes the process if TCP ends while the handshake is waiting for something else.
    inTcpChannelEndAddSignalable(imp->tcpChannel, imp->handshakeSignalable);
    // OpenSSL is not called before TCP is connected; becoming active wakes the process to start
    // it.
    if (!inTcpChannelActive(imp->tcpChannel)) {
        inTcpChannelActiveAddSignalable(imp->tcpChannel, imp->handshakeSignalable);
        return HandshakeState::kInitial;
    }
    return handshakeLoop(imp);
}

HandshakeState stateInitial(ins___TlsChannelImp *imp)
{
    // The process function runs no state once active is asserted, so reaching this with it set
    // would mean a second handshake on a finished channel.
    PB_ASSERT(!pbSignalAsserted( imp->extActiveSignal ));
    // An end without an error leaves active unasserted and so gets past the assertion above; the
    // state then just rests.
    if (pbSignalAsserted(imp->extEndSignal)) return HandshakeState::kInitial;
    const HandshakeState next = initialStep(imp);
    // The capture ends with the Initial state, whichever way it goes.
    if (next != HandshakeState::kInitial && imp->captureSink) {
        trStreamSetPropertyCstrBuffer(imp->trs, "insTlsHandshakePcap", -1,
                                      pb::adopt(pbBufferByteSinkBuffer(imp->captureSink)).get());
        // Let go in the reverse order of creation, after the buffer was read from the sink. With
        // captureSink null, this block is not entered again.
        pb::replace(&imp->captureChannel, nullptr);
        pb::replace(&imp->captureWriter, nullptr);
        pb::replace(&imp->captureSink, nullptr);
    }
    return next;
}

// Writes two lines, the particular cause and then a common one that is the same for each
// validation failure.
HandshakeState failValidate(ins___TlsChannelImp *imp, PB_INT reason, const char *text)
{
    notable(imp, text);
    notable(imp, "[ins___TlsChannelImpHandshakeValidate()] certificate validation failed");
    imp->endReason = reason;
    pbSignalAssert(imp->extErrorSignal);
    inTcpChannelTerminate(imp->tcpChannel);
    return HandshakeState::kFailed;
}

PB_INT certificateFlags(ins___TlsChannelImp *imp)
{
    return insStackCertificateFlagsNormalize(insStackOptionsCertificateFlags(imp->options));
}

// Runs once per channel. The validator works on its own, and its presence tells later runs of
// stateValidate that only the outcome is still awaited.
void createValidator(ins___TlsChannelImp *imp)
{
    auto policy = pb::adopt(cryX509PolicyCreate());
    // The role is passed along because servers and clients are governed by different certificate
    // flags.
    cryX509PolicySetFlags(policy.ptr(), insStackCertificateFlagsToCryX509PolicyFlags(certificateFlags(imp), imp->mode));
    if (imp->policy) {
        if (auto sans = pb::adopt(insPolicyAcceptableSans(imp->policy)))
            cryX509PolicySetAcceptableSans(policy.ptr(), sans.get());
    }
    cryX509PolicySetLenientSubjectChecksIpAddress(policy.ptr(),
                                                  pb::adopt(inTcpAddressAddress(imp->remoteAddress)).get());
    auto anchor = pb::adopt(trAnchorCreate(imp->trs, TR_ANCHOR_FLAG_OUTGOING | TR_LINK_FLAG_FORWARD));
    // A resumed session has no newly verified chain, so its validator starts from the peer
    // certificate alone; a full handshake hands over the verified chain. stateValidate has checked
    // that the one needed is there.
    imp->validator =
        imp->extSessionReused
            ? cry___X509ValidatorCreatePreValidated(imp->session, policy.get(), imp->extPeerCertificate, anchor.get())
            : cry___X509ValidatorCreateWithCertificateChain(imp->session, policy.get(),
                                                            imp->extVerifiedCertificateChain, anchor.get());
}

HandshakeState stateValidate(ins___TlsChannelImp *imp)
{
    if (!imp->validator) {
        // Only a server that did not request or did not demand a certificate may go on without
        // one. With DONT_DEMAND_CLIENT and a client that sends none, the channel moves to Mapped
        // and no validator is ever made.
        if (!imp->extPeerCertificate) {
            PB_INT flags = certificateFlags(imp);
            if (imp->mode == INS_MODE_SERVER && (flags & (INS_STACK_CERTIFICATE_FLAG_DONT_REQUEST_CLIENT |
                                                          INS_STACK_CERTIFICATE_FLAG_DONT_DEMAND_CLIENT))) {
                trStreamTextCstr(imp->trs,
                                 "[ins___TlsChannelImpHandshakeValidate()] no peer certificate, client certificate "
                                 "not requested",
                                 -1);
                trStreamTextCstr(imp->trs, "[ins___TlsChannelImpHandshakeValidate()] certificate validation succeeded",
                                 -1);
                return HandshakeState::kMapped;
            }
            return failValidate(imp, INS___TLS_CHANNEL_END_REASON_NO_PEER_CERTIFICATE,
                                "[ins___TlsChannelImpHandshakeValidate()] no peer certificate");
        }
        // After a full handshake a missing chain is an error, even if the peer certificate itself
        // was recorded.
        if (!imp->extVerifiedCertificateChain && !imp->extSessionReused)
            return failValidate(imp, INS___TLS_CHANNEL_END_REASON_NO_VERIFIED_CHAIN,
                                "[ins___TlsChannelImpHandshakeValidate()] no verified certificate chain");
        createValidator(imp);
    }
    // Registered before the look, so an end in between still wakes the process.
    cryX509ValidatorEndAddSignalable(imp->validator, imp->handshakeSignalable);
    // Still running: the state rests, and the validator's end wakes the process. The error is
    // asked for only after the end.
    if (!cryX509ValidatorEnd(imp->validator)) return HandshakeState::kValidate;
    if (cryX509ValidatorError(imp->validator))
        return failValidate(imp, INS___TLS_CHANNEL_END_REASON_VALIDATION,
                            "[ins___TlsChannelImpHandshakeValidate()] cryX509ValidatorError(): true");
    trStreamTextCstr(imp->trs, "[ins___TlsChannelImpHandshakeValidate()] certificate validation succeeded", -1);
    return HandshakeState::kMapped;
}

HandshakeState stateMapped(ins___TlsChannelImp *imp)
{
    // TCP is gone already, so unlike the other failures this one does not terminate it.
    if (inTcpChannelEnd(imp->tcpChannel)) {
        notable(imp, "[ins___TlsChannelImpHandshakeMapped()] inTcpChannelEnd(): true");
        imp->endReason = INS___TLS_CHANNEL_END_REASON_TCP_END;
        pbSignalAssert(imp->extErrorSignal);
        return HandshakeState::kFailed;
    }
    // Both are registered before the mapping is looked at, so either event wakes a process resting
    // here.
    inTcpChannelEndAddSignalable(imp->tcpChannel, imp->handshakeSignalable);
    inTcpChannelMappedAddSignalable(imp->tcpChannel, imp->handshakeSignalable);
    if (!inTcpChannelMapped(imp->tcpChannel)) return HandshakeState::kMapped;
    trStreamTextCstr(imp->trs, "[ins___TlsChannelImpHandshakeMapped()] inTcpChannelMapped(): true", -1);
    pbSignalAssert(imp->extActiveSignal);
    pbAlertSet(imp->sendAlert);
    // Application data may have arrived in the same read as the last handshake bytes. It then lies
    // in readBio already, and TCP would give no new sign of it, so the receiver is prompted once.
    pbAlertSet(imp->receiveAlert);
    return HandshakeState::kActive;
}

/* Active and Failed: the handshake is over for good. */
HandshakeState stateHandshakeActive(ins___TlsChannelImp *) { return HandshakeState::kActive; }
HandshakeState stateHandshakeFailed(ins___TlsChannelImp *) { return HandshakeState::kFailed; }

// A handler returns the next state, or its own to rest until the next wake-up.
constexpr pb::states::Row<HandshakeState, ins___TlsChannelImp> kHandshakeStates[] = {
    {HandshakeState::kInitial, "ins___TlsChannelImpHandshakeInitial", stateInitial},
    {HandshakeState::kValidate, "ins___TlsChannelImpHandshakeValidate", stateValidate},
    {HandshakeState::kMapped, "ins___TlsChannelImpHandshakeMapped", stateMapped},
    {HandshakeState::kActive, "ins___TlsChannelImpHandshakeActive", stateHandshakeActive},
    {HandshakeState::kFailed, "ins___TlsChannelImpHandshakeFailed", stateHandshakeFailed},
};
// Checked at compile time, so a new state whose row breaks the expected order stops the build.
static_assert(pb::states::ordered(kHandshakeStates));

void traceHandshakeTransition(ins___TlsChannelImp *imp, const char *line) { trStreamTextCstr(imp->trs, line, -1); }

// Undoes all registrations the states may have made, whichever path was taken. After an early
// time-out, for instance, the one for mapped was never made, yet it is removed all the same.
void forgetTcpChannel(ins___TlsChannelImp *imp)
{
    inTcpChannelEndDelSignalable(imp->tcpChannel, imp->handshakeSignalable);
    inTcpChannelActiveDelSignalable(imp->tcpChannel, imp->handshakeSignalable);
    inTcpChannelMappedDelSignalable(imp->tcpChannel, imp->handshakeSignalable);
    inTcpChannelSendDelAlertable(imp->tcpChannel, imp->handshakeAlertable);
    inTcpChannelReceiveDelAlertable(imp->tcpChannel, imp->handshakeAlertable);
}

}  // namespace

extern "C" {

// Runs on every wake-up, whatever caused it; the states find out for themselves what has changed.
void ins___TlsChannelImpHandshakeProcessFunc(pbObj *argument)
{
    ins___TlsChannelImp *imp = ins___TlsChannelImpFrom(argument);
    pb::MonitorGuard guard(imp->monitor);
    // A late wake-up can still come after the handshake is over. The states are skipped then, and
    // only the clean-up below runs.
    if (!pbSignalAsserted(imp->extActiveSignal)) pb::states::run(kHandshakeStates, traceHandshakeTransition, imp, &imp->handshakeState);
    // Asked again because the run may just have asserted it, by success or through an error. If
    // not, the registrations stay in place to wake the process later.
    if (!pbSignalAsserted(imp->extActiveSignal)) return;
    // Done either way: the wake-ups registered on the TCP channel and the validator go with it.
    if (imp->tcpChannel) forgetTcpChannel(imp);
    if (imp->validator) cryX509ValidatorEndDelSignalable(imp->validator, imp->handshakeSignalable);
    // Past the handshake no state asks timedOut any more, so stopping the timer can't be mistaken
    // for a time-out.
    pbTimerUnschedule(imp->handshakeTimer);
    pbProcessHalt(imp->handshakeProcess);
}

// Leaves the verdict to OpenSSL. The certificates are recorded first, so those of a peer that is
// then rejected are kept as well.
int ins___TlsChannelImpVerifyKeep(int preverifyOk, X509_STORE_CTX *storeCtx)
{
    recordVerified(storeCtx);
    return preverifyOk;
}

// Returning 1 makes OpenSSL go on after an error it found. The Validate state still runs its
// validator afterwards, with a policy made from the same flags.
int ins___TlsChannelImpVerifyAccept(int preverifyOk, X509_STORE_CTX *storeCtx)
{
    (void)preverifyOk;
    recordVerified(storeCtx);
    return 1;
}

}  // extern "C"

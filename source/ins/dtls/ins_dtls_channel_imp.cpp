/* The DTLS association: its SSL object over a DTLS BIO on an io of its own, registered with the
   session for the remote address, and the high-priority process whose state machine drives the
   handshake, validation, data, renegotiation and close. */
#include <algorithm>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include "cry/base/cry_openssl_error_internal.h"
#include "cry/x509/cry_x509_certificate_internal.h"
#include "cry/x509/cry_x509_certificates_internal.h"
#include "cry/x509/cry_x509_info.h"
#include "cry/x509/cry_x509_policy.h"
#include "cry/x509stack/cry_x509_validator_internal.h"
#include "ins/base/ins_mode.h"
#include "ins/base/ins_server_name_private.h"
#include "ins/dtls/ins_dtls_bio_private.h"
#include "ins/dtls/ins_dtls_channel_private.h"
#include "ins/dtls/ins_dtls_io_private.h"
#include "ins/dtls/ins_dtls_srtp_options_private.h"
#include "ins/dtls/ins_dtls_srtp_setup_private.h"
#include "ins/ins_private.h"
#include "ins/stack/ins_stack_certificate_flags.h"
#include "ins/stack/ins_stack_flags.h"
#include "pb/base/pb_alert.h"
#include "pb/base/pb_monitor.h"
#include "pb/base/pb_random.h"
#include "pb/base/pb_signal.h"
#include "pb/base/pb_vector.h"
#include "pb/exec/pb_process.h"
#include "pb/exec/pb_process_priority.h"
#include "pb/exec/pb_states.h"
#include "pb/exec/pb_timer.h"
#include "pb/runtime/pb_ref.h"
#include "pb/runtime/pb_runtime_sessions_internal.h"
#include "pb/sys/pb_abort.h"
#include "pb/sys/pb_int.h"
#include "pb/sys/pb_mem.h"
#include "pb/sys/pb_timestamp.h"
#include "tr/tr_stream.h"
#include "tr/tr_system.h"

namespace {

// Drives one DTLS association as a state machine on its own process. User calls queue buffers or
// set a request under the monitor and schedule the process; channelProcessFunc then runs the
// states, serves OpenSSL's retransmission timer and passes the datagrams gathered in the io to the
// session. Handshakes are reported by OpenSSL's info callback, which runs inside the SSL calls of
// that process, with the monitor held, and finds the channel through an ex data index that must
// exist before the first channel. Results reach the user through signals, an alert and the receive
// queue. End and Error are final.
enum class ChannelState : PB_INT {
    kConnect = INS___DTLS_CHANNEL_STATE_CONNECT,
    kAccept = INS___DTLS_CHANNEL_STATE_ACCEPT,
    kHandshake = INS___DTLS_CHANNEL_STATE_HANDSHAKE,
    kValidate = INS___DTLS_CHANNEL_STATE_VALIDATE,
    kActive = INS___DTLS_CHANNEL_STATE_ACTIVE,
    kTerminate = INS___DTLS_CHANNEL_STATE_TERMINATE,
    kEnd = INS___DTLS_CHANNEL_STATE_END,
    kError = INS___DTLS_CHANNEL_STATE_ERROR,
};

}  // namespace

// The monitor guards whatever changes after creation. The object pointers are references released
// in channelImpFree, so a new one needs its line there.
struct ins___DtlsChannelImp {
    pbObj obj;
    trStream *trs;
    pbProcess *process;
    // Wakes the process when the io has a datagram to read.
    pbAlertable *alertable;
    // Wakes the process when the validator ends or the session starts terminating.
    pbSignalable *signalable;
    pbTimer *dtlsTimer;
    pbMonitor *monitor;
    ins___DtlsSessionImp *sessionImp;
    ins___DtlsOpensslCtx *ctx;
    insDtlsSrtpOptions *srtpOptions;
    struct insStackOptions *options;
    // Server when the channel was given an SSL object, client when it made its own. It is fixed at
    // creation and read without the monitor, as are policy and remoteAddress.
    PB_INT mode;
    insPolicy *policy;
    inUdpAddress *remoteAddress;
    pbSignal *endSignal;
    pbSignal *errorSignal;
    pbSignal *activeSignal;
    // Asserted once and replaced by a fresh signal at each change, so the pointer itself may be
    // read only under the monitor.
    pbSignal *updateSignal;
    pbVector *sendQueue;
    pbVector *receiveQueue;
    // Set as long as receiveQueue holds a buffer.
    pbAlert *receiveAlert;
    // Set by ins___DtlsChannelImpTerminate or by a terminating session, and not taken back.
    bool terminateRequested;
    insDtlsSrtpSetup *srtpSetup;
    cryX509Certificate *peerCertificate;
    cryX509Certificates *verifiedChain;
    bool sessionReused;
    ChannelState state;
    PB_INT endReason;  // INS___DTLS_CHANNEL_END_REASON_..., set by the state that failed
    // Set by the info callback and cleared by stateHandshake. It is how stateActive learns that a
    // renegotiation finished inside SSL_read or SSL_write.
    bool handshakeDone;
    PB_INT handshakes;  // completed handshakes, renegotiations included
    // Set from our own SSL_renegotiate to the end of that handshake: a server counts only the
    // renegotiations its client starts.
    bool ownRenegotiation;
    // The client renegotiation bucket of a server association, and when it was last refilled.
    PB_INT renegotiationTokens;
    PB_INT renegotiationRefilled;
    // Raised inside an SSL call, where the state cannot be changed; channelProcessFunc acts on it
    // once the states have run.
    bool renegotiationFlood;
    // The time dtlsTimer is set for, in milliseconds on the clock of pbTimestamp, or -1 when none
    // is set.
    PB_INT dtlsTimerTarget;
    // Present from the end of a handshake to the start of the next, if the options ask for
    // renegotiation. Present but no longer scheduled means expired; the other two timers are read
    // the same way.
    pbTimer *renegotiateTimer;
    // Created on the first pass through Terminate; limits the wait for the peer's close_notify.
    pbTimer *terminateTimer;
    // A server association's first handshake: unset once active.
    pbTimer *handshakeTimer;
    insDtlsIo *io;
    SSL *ssl;
    // Stays false when the session refused the address, so that freeing the refused channel does
    // not unregister anything.
    bool registered;
    cryX509Validator *validator;
    // The certificate the validator was made for: a renegotiation that brings another one gets a
    // validator of its own, so the channel never shows a certificate nobody validated.
    cryX509Certificate *validatedCertificate;
    // A DTLS record carries at most 16384 bytes of plaintext, so one read takes a whole record and
    // one buffer stays one record.
    unsigned char readBuffer[65536];
};

namespace {

// Shared by all channels; -1 outside the time between start-up and shutdown.
int exDataIndex = -1;

constexpr ChannelState kConnect = ChannelState::kConnect;
constexpr ChannelState kAccept = ChannelState::kAccept;
constexpr ChannelState kHandshake = ChannelState::kHandshake;
constexpr ChannelState kValidate = ChannelState::kValidate;
constexpr ChannelState kActive = ChannelState::kActive;
constexpr ChannelState kTerminate = ChannelState::kTerminate;
constexpr ChannelState kEnd = ChannelState::kEnd;
constexpr ChannelState kError = ChannelState::kError;

// In milliseconds. The trace text in stateTerminate spells the number out and has to change with
// it.
constexpr PB_INT kTerminateTimeout = 1000;
// In milliseconds. With a target of 5000, a new one of 5040 leaves the timer alone, while 5060
// moves it.
constexpr PB_INT kDtlsTimerSlack = 50;

// Unschedules before releasing, so that a dropped timer cannot wake the process later. A null
// timer is fine.
void dropTimer(pbTimer **timer)
{
    if (*timer) pbTimerUnschedule(*timer);
    pb::replace(timer, nullptr);
}

// The signalable is withdrawn while the validator is still held. Validator and
// validatedCertificate go together, since the certificate tells what the verdict is about.
void dropValidator(ins___DtlsChannelImp *imp)
{
    if (imp->validator) cryX509ValidatorEndDelSignalable(imp->validator, imp->signalable);
    pb::replace(&imp->validator, nullptr);
    pb::replace(&imp->validatedCertificate, nullptr);
}

// Also frees a channel whose creation was refused, hence the tests. Unregistering comes first,
// while the io, the address and the session reference that it needs are still there.
void channelImpFree(pbObj *obj)
{
    auto *imp = (ins___DtlsChannelImp *)obj;
    if (imp->registered) ins___DtlsSessionImpChannelIoReceiveUnregister(imp->sessionImp, imp->remoteAddress, imp->io);
    if (imp->ssl) {
        // Callback and back pointer go before SSL_free, so that nothing OpenSSL reports while
        // freeing reaches an object that is half gone.
        SSL_set_info_callback(imp->ssl, nullptr);
        SSL_set_ex_data(imp->ssl, exDataIndex, nullptr);
        // SSL_free frees the BIO with the buffering BIO a handshake may have pushed onto it;
        // taking it off first with SSL_set_bio loses it in mid-handshake.
        SSL_free(imp->ssl);
        imp->ssl = nullptr;
    }
    if (imp->dtlsTimer) pbTimerUnschedule(imp->dtlsTimer);
    dropTimer(&imp->renegotiateTimer);
    dropTimer(&imp->terminateTimer);
    dropTimer(&imp->handshakeTimer);
    dropValidator(imp);
    pb::replace(&imp->trs, nullptr);
    pb::replace(&imp->process, nullptr);
    pb::replace(&imp->alertable, nullptr);
    pb::replace(&imp->signalable, nullptr);
    pb::replace(&imp->dtlsTimer, nullptr);
    pb::replace(&imp->monitor, nullptr);
    pb::replace(&imp->sessionImp, nullptr);
    pb::replace(&imp->ctx, nullptr);
    pb::replace(&imp->srtpOptions, nullptr);
    pb::replace(&imp->options, nullptr);
    pb::replace(&imp->policy, nullptr);
    pb::replace(&imp->remoteAddress, nullptr);
    pb::replace(&imp->endSignal, nullptr);
    pb::replace(&imp->errorSignal, nullptr);
    pb::replace(&imp->activeSignal, nullptr);
    pb::replace(&imp->updateSignal, nullptr);
    pb::replace(&imp->sendQueue, nullptr);
    pb::replace(&imp->receiveQueue, nullptr);
    pb::replace(&imp->receiveAlert, nullptr);
    pb::replace(&imp->srtpSetup, nullptr);
    pb::replace(&imp->peerCertificate, nullptr);
    pb::replace(&imp->verifiedChain, nullptr);
    pb::replace(&imp->io, nullptr);
    // Balances the count taken at the top of ins___DtlsChannelImpTryCreate, for refused channels
    // too.
    pb___RuntimeSessionFreed();
}

// True if at least one of the given bits is set, so flags joined with | ask for either of them.
bool hasCertificateFlag(ins___DtlsChannelImp *imp, PB_INT flag)
{
    return (insStackOptionsCertificateFlags(imp->options) & flag) != 0;
}

void notable(ins___DtlsChannelImp *imp, const char *text)
{
    trStreamSetNotable(imp->trs);
    trStreamTextCstr(imp->trs, text, -1);
}

/* The failed call's result, SSL_get_error's code and OpenSSL's queue, one line per entry. */
void errorLines(ins___DtlsChannelImp *imp, const char *where, const char *call, int result, int error)
{
    trStreamSetNotable(imp->trs);
    trStreamTextFormatCstr(imp->trs, "[%lc()] %lc(): %i", -1, where, call, (PB_INT)result);
    trStreamTextFormatCstr(imp->trs, "[%lc()] SSL_get_error(): %i", -1, where, (PB_INT)error);
    // Empties OpenSSL's error queue, so whoever needs a code from it must peek before calling
    // this.
    while (unsigned long code = ERR_get_error())
        trStreamTextFormatCstr(imp->trs, "[%lc()] error: %~s", -1, where, cry___OpensslErrorString(code));
}

// Notes the reason and returns the Error state, so that a state function can fail in one return
// statement.
ChannelState channelFails(ins___DtlsChannelImp *imp, PB_INT reason)
{
    imp->endReason = reason;
    return kError;
}

// Wakes those registered with the present signal, then puts a fresh one in place for the next
// change. Without the replacement, a later registration would meet a signal that is already
// asserted. The monitor must be held.
void assertUpdate(ins___DtlsChannelImp *imp)
{
    pbSignalAssert(imp->updateSignal);
    pb::replace(&imp->updateSignal, pbSignalCreate());
}

// Reached after the first handshake and after each renegotiation. The later times the active
// signal is asserted already and the handshake timer gone, so only the update signal brings news.
ChannelState becomeActive(ins___DtlsChannelImp *imp)
{
    dropTimer(&imp->handshakeTimer);
    assertUpdate(imp);
    pbSignalAssert(imp->activeSignal);
    return kActive;
}

// The common body of Connect and Accept. It repeats the SSL call at each run of the process until
// the handshake is over, fails, or a termination is requested.
ChannelState stateHandshakeStart(ins___DtlsChannelImp *imp, bool server)
{
    const char *where = server ? "ins___DtlsChannelImpStateAccept" : "ins___DtlsChannelImpStateConnect";
    // SSL_get_error looks at the thread's error queue as well as at the result. A stale entry
    // would make a plain wait for data look like a failure.
    ERR_clear_error();
    const int r = server ? SSL_accept(imp->ssl) : SSL_connect(imp->ssl);
    // Tested before the result, so a requested termination wins over a handshake that succeeded or
    // failed in this very call.
    if (imp->terminateRequested) {
        trStreamTextFormatCstr(imp->trs, "[%lc()] extTerminate: true", -1, where);
        return kTerminate;
    }
    if (r == 1) {
        // The info callback ran inside the call above and has set the flag.
        PB_ASSERT(imp->handshakeDone);
        trStreamTextFormatCstr(imp->trs, "[%lc()] success", -1, where);
        trStreamSetPropertyCstrBool(imp->trs, "insDtlsHandshakeSucceeded", -1, PB_TRUE);
        return kHandshake;
    }
    const int error = SSL_get_error(imp->ssl, r);
    // The handshake waits for the peer's next datagram. Staying in the same state makes the next
    // run continue it.
    if (error == SSL_ERROR_WANT_READ) return server ? kAccept : kConnect;
    // The BIO writes to the send queue of the io and not to a socket, so a wait for writing is not
    // expected here or in the other states.
    PB_ASSERT(error != SSL_ERROR_WANT_WRITE);
    trStreamSetPropertyCstrBool(imp->trs, "insDtlsHandshakeSucceeded", -1, PB_FALSE);
    errorLines(imp, where, server ? "SSL_accept" : "SSL_connect", r, error);
    return channelFails(imp, INS___DTLS_CHANNEL_END_REASON_HANDSHAKE);
}

ChannelState stateConnect(ins___DtlsChannelImp *imp) { return stateHandshakeStart(imp, false); }
ChannelState stateAccept(ins___DtlsChannelImp *imp) { return stateHandshakeStart(imp, true); }

ChannelState stateHandshakeNoCertificate(ins___DtlsChannelImp *imp)
{
    trStreamTextCstr(imp->trs, "[ins___DtlsChannelImpStateHandshake()] no peer certificate", -1);
    // The mask holds two flags, and either is enough. A client has no such way out: a server
    // without a certificate ends the association.
    if (imp->mode == INS_MODE_SERVER &&
        hasCertificateFlag(imp, INS_STACK_CERTIFICATE_FLAG_DONT_REQUEST_CLIENT |
                                    INS_STACK_CERTIFICATE_FLAG_DONT_DEMAND_CLIENT)) {
        trStreamTextCstr(imp->trs, "[ins___DtlsChannelImpStateHandshake()] client certificate not requested", -1);
        // Becomes active without a validator, so ins___DtlsChannelImpCheckSans keeps answering no
        // on such a channel.
        return becomeActive(imp);
    }
    return channelFails(imp, INS___DTLS_CHANNEL_END_REASON_NO_PEER_CERTIFICATE);
}

// Runs after each completed handshake, renegotiations included, and collects what it agreed: SRTP
// setup, peer certificate, verified chain and session reuse. Validate builds on these fields, so
// they are filled in before it is entered.
ChannelState stateHandshake(ins___DtlsChannelImp *imp)
{
    PB_ASSERT(imp->handshakeDone);
    // Cleared at once, so that the next time it is set means another handshake. Left set, it would
    // send stateActive back here again and again.
    imp->handshakeDone = false;
    if (imp->srtpOptions) {
        // Once SRTP is configured, a handshake that yields no setup is a failure and not a channel
        // without SRTP. A renegotiation replaces the setup with its own.
        insDtlsSrtpSetup *setup = ins___DtlsSrtpSetupTryCreateFromOpensslSsl(imp->ssl, imp->mode);
        if (!setup) {
            notable(imp, "[ins___DtlsChannelImpStateHandshake()] ins___DtlsSrtpSetupTryCreateFromSsl(): null");
            return channelFails(imp, INS___DTLS_CHANNEL_END_REASON_SRTP);
        }
        pb::replace(&imp->srtpSetup, setup);
        // The profile only: the keys and salts protect the media and stay out of every trace.
        trStreamSetPropertyCstrString(imp->trs, "insDtlsSrtpSetup", -1,
                                      pb::adopt(insDtlsSrtpProfilesToString(insDtlsSrtpSetupProfile(setup))).get());
    }
    // The pointer belongs to the SSL object, which is why a copy is made; the copy can be handed
    // to users and outlive the association.
    if (X509 *x509 = SSL_get0_peer_certificate(imp->ssl)) {
        cryX509Certificate *certificate = cry___X509CertificateTryCreateFromOpensslX509Copy(x509);
        if (!certificate) {
            notable(imp, "[ins___DtlsChannelImpStateHandshake()] cry___X509CertificateTryCreateFromOpensslX509Copy(): null");
            return channelFails(imp, INS___DTLS_CHANNEL_END_REASON_PEER_CERTIFICATE);
        }
        pb::replace(&imp->peerCertificate, certificate);
        trStreamSetPropertyCstrStore(imp->trs, "insDtlsPeerCertificate", -1,
                                     pb::adopt(cryX509CertificateStore(certificate)).get());
        auto info = pb::adopt(cryX509CertificateInfo(certificate));
        trStreamSetPropertyCstrStore(imp->trs, "insDtlsPeerCertificateInfo", -1,
                                     pb::adopt(cryX509InfoStore(info.get())).get());
    }
    if (!imp->peerCertificate) return stateHandshakeNoCertificate(imp);
    // Borrowed from the SSL object as well. A resumed session that brings no chain leaves the
    // stored one as it is.
    if (STACK_OF(X509) *chain = SSL_get0_verified_chain(imp->ssl)) {
        cryX509Certificates *certificates = cry___X509CertificatesTryCreateFromOpensslStackOfX509(chain);
        if (!certificates) {
            notable(imp,
                    "[ins___DtlsChannelImpStateHandshake()] cry___X509CertificatesTryCreateFromOpensslStackOfX509(): null");
            return channelFails(imp, INS___DTLS_CHANNEL_END_REASON_CHAIN);
        }
        pb::replace(&imp->verifiedChain, certificates);
        trStreamSetPropertyCstrStore(imp->trs, "insDtlsVerifiedCertificateChain", -1,
                                     pb::adopt(cryX509CertificatesStore(certificates)).get());
        trStreamSetPropertyCstrStore(imp->trs, "insDtlsVerifiedCertificateChainSubjects", -1,
                                     pb::adopt(cry___X509CertificatesStoreSubjects(certificates)).get());
    } else if (!SSL_session_reused(imp->ssl)) {
        // A fresh handshake's certificate must come with the chain OpenSSL verified for it.
        pb::replace(&imp->verifiedChain, nullptr);
    }
    // Taken anew at each handshake, because it decides which kind of validator createValidator
    // makes.
    imp->sessionReused = SSL_session_reused(imp->ssl) != 0;
    trStreamSetPropertyCstrBool(imp->trs, "insDtlsSessionReused", -1, PB_BOOL_FROM(imp->sessionReused));
    // Enforces the option on the outcome: a session resumed in spite of the flag ends the channel
    // before validation.
    if (imp->sessionReused && (insStackOptionsFlags(imp->options) & INS_STACK_FLAG_DISABLE_SESSION_REUSE)) {
        notable(imp, "[ins___DtlsChannelImpStateHandshake()] INS_STACK_FLAG_DISABLE_SESSION_REUSE");
        return channelFails(imp, INS___DTLS_CHANNEL_END_REASON_SESSION_REUSE);
    }
    return kValidate;
}

// A resumed session carries no newly verified chain, so its validator is made as pre-validated
// from the peer certificate alone. After a full handshake the validator gets the chain, which
// stateValidate has found not to be empty.
cryX509Validator *createValidator(ins___DtlsChannelImp *imp)
{
    auto policy = pb::adopt(cryX509PolicyCreate());
    // The same certificate flags can mean different policy flags for client and server, so the
    // mode goes into the translation.
    cryX509PolicySetFlags(policy.ptr(),
                          insStackCertificateFlagsToCryX509PolicyFlags(insStackOptionsCertificateFlags(imp->options), imp->mode));
    if (imp->policy && insPolicyHasAcceptableSans(imp->policy))
        cryX509PolicySetAcceptableSans(policy.ptr(), pb::adopt(insPolicyAcceptableSans(imp->policy)).get());
    // The lenient checks get the peer's address without the port.
    cryX509PolicySetLenientSubjectChecksIpAddress(policy.ptr(), pb::adopt(inUdpAddressAddress(imp->remoteAddress)).get());
    auto session = pb::adopt(ins___DtlsOpensslCtxCryX509Session(imp->ctx));
    auto anchor = pb::adopt(trAnchorCreate(imp->trs, 9));
    if (imp->sessionReused)
        return cry___X509ValidatorCreatePreValidated(session.get(), policy.get(), imp->peerCertificate, anchor.get());
    return cry___X509ValidatorCreateWithCertificateChain(session.get(), policy.get(), imp->verifiedChain, anchor.get());
}

// Stays in Validate until the validator has ended; its end signal schedules the process. The
// channel does not read datagrams meanwhile.
ChannelState stateValidate(ins___DtlsChannelImp *imp)
{
    // A renegotiation that shows the same certificate keeps the validator and its verdict, and
    // passes straight through to Active.
    if (imp->validator && !cryX509CertificateEquals(imp->validatedCertificate, imp->peerCertificate)) {
        trStreamTextCstr(imp->trs, "[ins___DtlsChannelImpStateValidate()] peer certificate changed", -1);
        dropValidator(imp);
    }
    if (!imp->validator) {
        // Only a full handshake needs a chain. A null chain and an empty one are refused alike.
        if (!imp->sessionReused && (!imp->verifiedChain || cryX509CertificatesCertificatesLength(imp->verifiedChain) == 0)) {
            notable(imp, "[ins___DtlsChannelImpStateValidate()] no verified certificate chain");
            return channelFails(imp, INS___DTLS_CHANNEL_END_REASON_NO_VERIFIED_CHAIN);
        }
        imp->validator = createValidator(imp);
        imp->validatedCertificate = cryX509CertificateRetain(imp->peerCertificate);
        // Registered before the test of the end below, so a validator that ends in between
        // schedules the process and is not missed.
        cryX509ValidatorEndAddSignalable(imp->validator, imp->signalable);
    }
    if (!cryX509ValidatorEnd(imp->validator)) return kValidate;
    // Asked only after the end, when the verdict is final.
    if (cryX509ValidatorError(imp->validator)) {
        notable(imp, "[ins___DtlsChannelImpStateValidate()] certificate validation failed");
        return channelFails(imp, INS___DTLS_CHANNEL_END_REASON_VALIDATION);
    }
    return becomeActive(imp);
}

/* Active to go on, Terminate at the peer's close, Error. */
ChannelState activeRead(ins___DtlsChannelImp *imp)
{
    // Reads until OpenSSL has nothing more or the queue is full. At the limit the remaining
    // datagrams stay where they are, and ins___DtlsChannelImpReceive schedules the process when
    // the user has made room.
    while (pbVectorLength(imp->receiveQueue) < INS___DTLS_CHANNEL_RECEIVE_QUEUE_MAX) {
        ERR_clear_error();
        const int r = SSL_read(imp->ssl, imp->readBuffer, (int)sizeof imp->readBuffer);
        if (r > 0) {
            auto buffer = pb::adopt(pbBufferCreateFromBytesCopy(imp->readBuffer, r));
            pbVectorAppendObj(&imp->receiveQueue, pbBufferObj(buffer.get()));
            // Set after the append, so the alert does not announce an empty queue.
            pbAlertSet(imp->receiveAlert);
            continue;
        }
        const int error = SSL_get_error(imp->ssl, r);
        if (error == SSL_ERROR_WANT_READ) return kActive;
        PB_ASSERT(error != SSL_ERROR_WANT_WRITE);
        // The peer sent its close_notify. This is an orderly close, answered from Terminate.
        if (error == SSL_ERROR_ZERO_RETURN) {
            trStreamTextCstr(imp->trs, "[ins___DtlsChannelImpStateActive()] SSL_read(): SSL_ERROR_ZERO_RETURN", -1);
            return kTerminate;
        }
        // OpenSSL's client makes a refused renegotiation fatal: the association is gone either way,
        // but the reason is the peer's policy, not a broken transfer.
        const bool refused = ERR_GET_REASON(ERR_peek_error()) == SSL_R_NO_RENEGOTIATION;
        // Has to follow the test for refused, since it empties the queue that test looks at.
        errorLines(imp, "ins___DtlsChannelImpStateActive", "SSL_read", r, error);
        if (refused) {
            notable(imp, "[ins___DtlsChannelImpStateActive()] the peer refused the renegotiation");
            return channelFails(imp, INS___DTLS_CHANNEL_END_REASON_RENEGOTIATION_REFUSED);
        }
        return channelFails(imp, INS___DTLS_CHANNEL_END_REASON_TRANSFER);
    }
    return kActive;
}

// Writes the buffers in the order they were queued, one record each, until the queue is empty or
// OpenSSL has to wait for the peer.
ChannelState activeWrite(ins___DtlsChannelImp *imp)
{
    while (pbVectorLength(imp->sendQueue) > 0) {
        // Taken off the front before the write, so each way out has to decide whether the buffer
        // goes back.
        auto buffer = pb::adopt(pbBufferFrom(pbVectorUnshift(&imp->sendQueue)));
        const PB_INT length = pbBufferLength(buffer.get());
        // SSL_write takes its length as an int. A buffer of 2147483648 bytes would not fit and is
        // dropped here, already off the queue.
        if (length > 2147483647) continue;
        ERR_clear_error();
        const int r = SSL_write(imp->ssl, pbBufferBacking(buffer.get()), (int)length);
        if (r > 0) continue;
        const int error = SSL_get_error(imp->ssl, r);
        // A write can have to wait for reading when a handshake is going on. The buffer returns to
        // the front, so the order holds and the next run tries it again.
        if (error == SSL_ERROR_WANT_READ) {
            pbVectorPrependObj(&imp->sendQueue, pbBufferObj(buffer.get()));
            return kActive;
        }
        PB_ASSERT(error != SSL_ERROR_WANT_WRITE);
        if (error == SSL_ERROR_ZERO_RETURN) {
            trStreamTextCstr(imp->trs, "[ins___DtlsChannelImpStateActive()] SSL_write(): SSL_ERROR_ZERO_RETURN", -1);
            return kTerminate;
        }
        errorLines(imp, "ins___DtlsChannelImpStateActive", "SSL_write", r, error);
        return channelFails(imp, INS___DTLS_CHANNEL_END_REASON_TRANSFER);
    }
    return kActive;
}

// One pass handles a finished renegotiation, a due renegotiation, then reading, writing and last
// the request to terminate. A handshake that finishes while reading or writing is picked up at the
// top of the next pass, for which the info callback schedules the process.
ChannelState stateActive(ins___DtlsChannelImp *imp)
{
    if (imp->handshakeDone) return kHandshake;
    // The timer exists but is no longer scheduled, so it has expired. It is dropped so that the
    // next pass does not take it as expired again.
    if (imp->renegotiateTimer && !pbTimerScheduled(imp->renegotiateTimer)) {
        trStreamTextCstr(imp->trs, "[ins___DtlsChannelImpStateActive()] renegotiate timer expired", -1);
        dropTimer(&imp->renegotiateTimer);
        // With a renegotiation pending already, a second request would add nothing.
        if (!SSL_renegotiate_pending(imp->ssl)) {
            ERR_clear_error();
            // SSL_renegotiate only marks the wish; the handshake itself begins with the reads and
            // writes below. The flag must be set by then, or a server would charge its own
            // renegotiation to the client.
            if (SSL_renegotiate(imp->ssl) == 1) imp->ownRenegotiation = true;
        }
    }
    // The queued records still go out after a close the peer sent.
    const ChannelState read = activeRead(imp);
    // After a failed read the SSL object cannot be used for data, so the queued buffers are not
    // tried.
    if (read == kError) return read;
    const ChannelState written = activeWrite(imp);
    // What the write found goes first. If the read saw the peer's close and the write went well,
    // the result is Terminate; if the write failed, it is Error.
    if (written != kActive || read != kActive) return written == kActive ? read : written;
    // Comes after the write, so buffers queued before the request to terminate are offered to
    // OpenSSL first.
    if (imp->terminateRequested) {
        trStreamTextCstr(imp->trs, "[ins___DtlsChannelImpStateActive()] extTerminate: true", -1);
        return kTerminate;
    }
    return kActive;
}

// Sends close_notify and waits for the peer's. The first pass starts the timer; the later ones
// come from arriving datagrams or from its expiry.
ChannelState stateTerminate(ins___DtlsChannelImp *imp)
{
    if (!imp->terminateTimer) {
        imp->terminateTimer = pbTimerCreateWithProcess(imp->process);
        pbTimerSchedule(imp->terminateTimer, kTerminateTimeout);
        trStreamTextCstr(imp->trs, "[ins___DtlsChannelImpStateTerminate()] starting terminate timer: 1000 ms", -1);
    } else if (!pbTimerScheduled(imp->terminateTimer)) {
        // The timer was started on an earlier pass and has run out. A peer that stays silent makes
        // this an orderly end, not an error.
        trStreamTextCstr(imp->trs, "[ins___DtlsChannelImpStateTerminate()] terminate timer expired", -1);
        return kEnd;
    }
    ERR_clear_error();
    const int r = SSL_shutdown(imp->ssl);
    // One means that both close_notify messages have passed. Zero means that ours is out and the
    // peer's is still missing.
    if (r == 1) return kEnd;
    if (r == 0) return kTerminate;
    const int error = SSL_get_error(imp->ssl, r);
    if (error == SSL_ERROR_WANT_READ) return kTerminate;
    PB_ASSERT(error != SSL_ERROR_WANT_WRITE);
    errorLines(imp, "ins___DtlsChannelImpStateTerminate", "SSL_shutdown", r, error);
    return channelFails(imp, INS___DTLS_CHANNEL_END_REASON_SHUTDOWN);
}

// Asserts the active signal too, so that a user waiting for the channel to become active is
// released when it ends before that.
ChannelState stateEnd(ins___DtlsChannelImp *imp)
{
    assertUpdate(imp);
    pbSignalAssert(imp->endSignal);
    pbSignalAssert(imp->activeSignal);
    trStreamTextCstr(imp->trs, "[ins___DtlsChannelImpStateEnd()]", -1);
    pbProcessHalt(imp->process);
    return kEnd;
}

// Asserts the end signal along with the error signal: whoever waits only for the end learns of a
// failure as well. The reason was stored by channelFails beforehand.
ChannelState stateError(ins___DtlsChannelImp *imp)
{
    assertUpdate(imp);
    pbSignalAssert(imp->endSignal);
    pbSignalAssert(imp->errorSignal);
    pbSignalAssert(imp->activeSignal);
    notable(imp, "[ins___DtlsChannelImpStateError()]");
    pbProcessHalt(imp->process);
    return kError;
}

/* Connect or Accept, Handshake, Validate, Active (back to Handshake at each renegotiation),
   Terminate, End; Error from every state but End. */
constexpr pb::states::Row<ChannelState, ins___DtlsChannelImp> kChannelStates[] = {
    {kConnect, "ins___DtlsChannelImpStateConnect", stateConnect},
    {kAccept, "ins___DtlsChannelImpStateAccept", stateAccept},
    {kHandshake, "ins___DtlsChannelImpStateHandshake", stateHandshake},
    {kValidate, "ins___DtlsChannelImpStateValidate", stateValidate},
    {kActive, "ins___DtlsChannelImpStateActive", stateActive},
    {kTerminate, "ins___DtlsChannelImpStateTerminate", stateTerminate},
    {kEnd, "ins___DtlsChannelImpStateEnd", stateEnd},
    {kError, "ins___DtlsChannelImpStateError", stateError},
};
// Compilation stops if ordered rejects the table, so a new state needs its row in the right place.
static_assert(pb::states::ordered(kChannelStates));

void traceChannelTransition(ins___DtlsChannelImp *imp, const char *line) { trStreamTextCstr(imp->trs, line, -1); }

// No state function leads out of these two, and their process is halted.
bool final(ins___DtlsChannelImp *imp) { return imp->state == kEnd || imp->state == kError; }

void runStates(ins___DtlsChannelImp *imp) { pb::states::run(kChannelStates, traceChannelTransition, imp, &imp->state); }

/* Follows OpenSSL's retransmission timeout; a target that moved by 50 ms or less is left alone. */
void handleDtlsTimer(ins___DtlsChannelImp *imp)
{
    const PB_INT now = pbTimestamp();
    // -1 means that no timer runs. A target of 5000 counts as passed from 5000 on.
    if (imp->dtlsTimerTarget != -1 && now >= imp->dtlsTimerTarget) {
        trStreamTextCstr(imp->trs, "[ins___DtlsChannelImpProcessFunc()] DTLS timer expired.", -1);
        ERR_clear_error();
        // Lets OpenSSL retransmit its last flight; the datagrams land in the io, and transmit
        // sends them in the same run.
        DTLSv1_handle_timeout(imp->ssl);
        // The target has passed: whatever OpenSSL says next is a new target.
        imp->dtlsTimerTarget = -1;
    }
    struct timeval span;
    if (DTLSv1_get_timeout(imp->ssl, &span)) {
        PB_ASSERT(span.tv_sec >= 0 && span.tv_usec >= 0);
        // The span counts from this call, not from now above: a thread held up in between (a
        // retransmission, a loaded machine) would fire before OpenSSL's expiry and restart the
        // timer with what is left, as a retransmission that never was. Rounded up, for the same.
        const PB_INT asked = pbTimestamp();
        // Turns the span into a point in time, rounding microseconds up. With asked at 5000 and a
        // span of 1 s and 1 µs, it is 5000 + 1000 + (1 + 999) / 1000 = 6001. The saturating steps
        // keep a huge span from wrapping into the past.
        const PB_INT target = pbIntAddSaturating(
            asked, pbIntAddSaturating(pbIntMulSaturating((PB_INT)span.tv_sec, 1000), ((PB_INT)span.tv_usec + 999) / 1000));
        // A target of -1, as after an expiry, is replaced in any case. Otherwise small shifts are
        // ignored, since each run of the process computes the target afresh.
        if (imp->dtlsTimerTarget == -1 || pbIntAbsSaturating(pbIntSubSaturating(target, imp->dtlsTimerTarget)) > kDtlsTimerSlack) {
            imp->dtlsTimerTarget = target;
            pbTimerScheduleAt(imp->dtlsTimer, target);
            trStreamTextFormatCstr(imp->trs, "[ins___DtlsChannelImpProcessFunc()] Starting DTLS timer: %i ms.", -1,
                                   target - asked);
        }
    } else if (imp->dtlsTimerTarget != -1) {
        // OpenSSL has no timeout running, as when a handshake is complete, so a wake-up would
        // serve nothing.
        imp->dtlsTimerTarget = -1;
        pbTimerUnschedule(imp->dtlsTimer);
        trStreamTextCstr(imp->trs, "[ins___DtlsChannelImpProcessFunc()] Stopping DTLS timer.", -1);
    }
}

// Empties the send side of the io into the session, which owns the way to the network. It stops at
// the first null.
void transmit(ins___DtlsChannelImp *imp)
{
    while (auto packet = pb::adopt(insDtlsIoSendRead(imp->io)))
        ins___DtlsSessionImpChannelIoSend(imp->sessionImp, packet.get());
}

// One run under the monitor: take over the session's termination, check the handshake time limit,
// run the states, serve the DTLS timer, send, and ask to be woken for the next datagram. The order
// matters, because each step can produce datagrams or a state that the later ones rely on.
void channelProcessFunc(pbObj *argument)
{
    auto *imp = ins___DtlsChannelImpFrom(argument);
    pb::MonitorGuard guard(imp->monitor);
    // A wake-up that was already under way when the channel ended does nothing.
    if (final(imp)) return;
    if (ins___DtlsSessionImpTerminating(imp->sessionImp)) {
        if (!imp->terminateRequested) {
            trStreamTextCstr(imp->trs, "[ins___DtlsChannelImpProcessFunc()] ins___DtlsSessionImpTerminating(): true", -1);
            imp->terminateRequested = true;
        }
    } else {
        // Without this an idle association would not notice that its session is closing.
        ins___DtlsSessionImpTerminatingAddSignalable(imp->sessionImp, imp->signalable);
    }
    // A peer that verified its address and went no further holds an association, and about 100 KB
    // with it, until the stack's handshake time-out.
    if (imp->handshakeTimer && !pbTimerScheduled(imp->handshakeTimer) && !final(imp) && imp->state != kTerminate) {
        notable(imp, "[ins___DtlsChannelImpProcessFunc()] handshake timed out");
        dropTimer(&imp->handshakeTimer);
        // Set before runStates, so that stateError runs in this same pass and the signals are
        // asserted at once.
        imp->state = channelFails(imp, INS___DTLS_CHANNEL_END_REASON_TIMEOUT);
    }
    runStates(imp);
    // Comes after the states, because their SSL calls are where the callback raises the flag. The
    // second runStates carries out the error.
    if (imp->renegotiationFlood && !final(imp)) {
        notable(imp, "[ins___DtlsChannelImpProcessFunc()] the client renegotiates too often");
        imp->state = channelFails(imp, INS___DTLS_CHANNEL_END_REASON_RENEGOTIATION_FLOOD);
        runStates(imp);
    }
    // Timeouts first, so that what a retransmission queues leaves in this run.
    if (!final(imp)) handleDtlsTimer(imp);
    // Runs in the final states too, so that a close_notify or an alert queued by the last SSL call
    // still leaves.
    transmit(imp);
    // Datagrams left in the io would wake a state that does not read them at once, over and over:
    // Validate waits for the validator, a full receive queue for the user.
    const bool reading = imp->state != kValidate &&
                         !(imp->state == kActive && pbVectorLength(imp->receiveQueue) >= INS___DTLS_CHANNEL_RECEIVE_QUEUE_MAX);
    // Terminate counts as reading, since it waits there for the peer's close_notify.
    if (!final(imp) && reading) ins___DtlsIoReceiveReadAddAlertable(imp->io, imp->alertable);
}

/* Servers take the renegotiations clients start (OpenSSL's client would end the association at a
   refusal), a few at a time: a client that outruns the bucket is ended, as handshakes cost the
   server far more than the client. */
void countClientRenegotiation(ins___DtlsChannelImp *imp)
{
    const PB_INT now = pbTimestamp();
    // Counts whole intervals only. After two and a half intervals refills is 2.
    const PB_INT refills = (now - imp->renegotiationRefilled) / INS___DTLS_CHANNEL_CLIENT_RENEGOTIATION_INTERVAL;
    if (refills > 0) {
        // Capped at the burst, so a long quiet time does not save up more than a full bucket.
        imp->renegotiationTokens = std::min(INS___DTLS_CHANNEL_CLIENT_RENEGOTIATION_BURST, imp->renegotiationTokens + refills);
        // Moves on by the intervals counted and not to now. In the example above, the half
        // interval left over counts towards the next token.
        imp->renegotiationRefilled += refills * INS___DTLS_CHANNEL_CLIENT_RENEGOTIATION_INTERVAL;
    }
    // This runs inside an SSL call, so it only leaves a flag for channelProcessFunc and makes sure
    // that another run follows.
    if (imp->renegotiationTokens == 0) {
        imp->renegotiationFlood = true;
        pbProcessSchedule(imp->process);
        return;
    }
    imp->renegotiationTokens--;
}

// Called by OpenSSL in the middle of the states' SSL calls, with the monitor already held. It
// therefore records facts and arms timers, and leaves changes of state to the process. where is a
// bit mask, so each event is tested by itself.
void ins___DtlsChannelImpOpensslInfoCallback(const SSL *ssl, int where, int ret)
{
    auto *imp = (ins___DtlsChannelImp *)SSL_get_ex_data(ssl, exDataIndex);
    // An SSL object with no channel attached, or one already detached, is ignored.
    if (!imp) return;
    if (where & SSL_CB_HANDSHAKE_START) {
        trStreamTextCstr(imp->trs, "[ins___DtlsChannelImpOpensslInfoCallback()] SSL_CB_HANDSHAKE_START", -1);
        // Whichever side started this handshake, it takes the place of the planned one. Its end
        // arms the timer again.
        dropTimer(&imp->renegotiateTimer);
        // The first handshake is not a renegotiation, and one that this side asked for is not
        // charged to the client.
        if (imp->mode == INS_MODE_SERVER && imp->handshakes > 0 && !imp->ownRenegotiation) countClientRenegotiation(imp);
    }
    if (where & SSL_CB_HANDSHAKE_DONE) {
        trStreamTextCstr(imp->trs, "[ins___DtlsChannelImpOpensslInfoCallback()] SSL_CB_HANDSHAKE_DONE", -1);
        const PB_INT interval = insStackOptionsDtlsRenegotiateInterval(imp->options);
        // An interval of -1 turns periodic renegotiation off.
        if (interval != -1) {
            const PB_INT delay = ins___DtlsChannelImpRenegotiateDelay(interval);
            trStreamTextFormatCstr(imp->trs, "[ins___DtlsChannelImpOpensslInfoCallback()] starting renegotiate timer: %i ms",
                                   -1, delay);
            dropTimer(&imp->renegotiateTimer);
            // Bound to the process, so its expiry runs stateActive, which finds the timer
            // unscheduled and starts the renegotiation.
            imp->renegotiateTimer = pbTimerCreateWithProcess(imp->process);
            pb___TimerScheduleOrInfinite(imp->renegotiateTimer, delay);
        }
        imp->handshakeDone = true;
        imp->handshakes++;
        imp->ownRenegotiation = false;
        // The handshake may have finished inside a read or write of stateActive; this makes sure
        // that a run follows which sees handshakeDone.
        pbProcessSchedule(imp->process);
    }
    // For tracing only. What an alert does to the association shows in the result of the SSL call
    // around it.
    if (where & SSL_CB_ALERT) {
        trStreamTextCstr(imp->trs, "[ins___DtlsChannelImpOpensslInfoCallback()] SSL_CB_ALERT", -1);
        trStreamTextFormatCstr(imp->trs, "[ins___DtlsChannelImpOpensslInfoCallback()] alert: %lc (%lc), state: %lc", -1,
                               SSL_alert_desc_string_long(ret), SSL_alert_type_string_long(ret),
                               SSL_state_string_long(ssl));
    }
}

// Takes the reference while the monitor is held, because a renegotiation may replace the field and
// release the old object at any time. An empty field gives null. The caller releases the result.
template <class T>
T *retainedUnderMonitor(ins___DtlsChannelImp *imp, T *ins___DtlsChannelImp::*field)
{
    PB_ASSERT(imp);
    pb::MonitorGuard guard(imp->monitor);
    return pb::retain(imp->*field).release();
}

PB_BOOL assertedUnderMonitor(ins___DtlsChannelImp *imp, pbSignal *ins___DtlsChannelImp::*field)
{
    PB_ASSERT(imp);
    pb::MonitorGuard guard(imp->monitor);
    return pbSignalAsserted(imp->*field);
}

// Takes the field and not the signal, so that the pointer is read under the monitor; assertUpdate
// may be replacing the update signal meanwhile.
void addSignalable(ins___DtlsChannelImp *imp, pbSignal *ins___DtlsChannelImp::*field, pbSignalable *signalable)
{
    PB_ASSERT(imp);
    pb::MonitorGuard guard(imp->monitor);
    pbSignalAddSignalable(imp->*field, signalable);
}

// Works on the signal now in the field. For the update signal this can be a later one than the
// signalable was added to.
void delSignalable(ins___DtlsChannelImp *imp, pbSignal *ins___DtlsChannelImp::*field, pbSignalable *signalable)
{
    PB_ASSERT(imp);
    pb::MonitorGuard guard(imp->monitor);
    pbSignalDelSignalable(imp->*field, signalable);
}

}  // namespace

PB_TYPE_DEFINE(ins, INS___DTLS_CHANNEL_IMP, ins___DtlsChannelImp, ins___DtlsChannelImp, channelImpFree, nullptr,
               nullptr);

extern "C" {

// Must run before the first channel is made, since the callback finds its channel through this
// index.
void ins___DtlsChannelSslIndexStartup(void)
{
    exDataIndex = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    PB_ASSERT(exDataIndex >= 0);
}

// No channel may be left by now: channelImpFree still uses the index to detach its SSL object.
void ins___DtlsChannelSslIndexShutdown(void)
{
    CRYPTO_free_ex_index(CRYPTO_EX_INDEX_SSL, exDataIndex);
    exDataIndex = -1;
}

// Shifts the interval by up to about 100 ms either way, so that associations made together do not
// all renegotiate at once, and keeps it at 1000 ms or more. With 60000 and a draw of 30 the jitter
// is -70 and the delay 59930; an interval of 500 gives 1000.
PB_INT ins___DtlsChannelImpRenegotiateDelay(PB_INT interval)
{
    const PB_INT jitter = pbRandomNonNegativeIntRange(0, 200) - 100;
    const PB_INT delay = pbIntAddSaturating(interval, jitter);
    return delay < 1000 ? 1000 : delay;
}

// With an SSL object the channel is a server and takes that object over, even when it returns
// null; without one it makes its own and is a client. Null means that the session did not register
// the address, and dropping the local reference then undoes the rest. The process is not scheduled
// before everything is in place.
ins___DtlsChannelImp *ins___DtlsChannelImpTryCreate(ins___DtlsSessionImp *sessionImp, insPolicy *optionalPolicy,
                                                    inUdpAddress *remoteAddress, SSL *ssl, trAnchor *optionalAnchor)
{
    PB_ASSERT(sessionImp);
    PB_ASSERT(remoteAddress);
    auto imp = pb::adopt(ins___DtlsChannelImpCreateObj());
    pb___RuntimeSessionCreated();
    imp->ssl = ssl;  // from here the channel frees a given SSL object
    imp->process = pb___ProcessCreate(PB_PROCESS_PRIORITY_HIGH, channelProcessFunc, ins___DtlsChannelImpObj(imp.get()),
                                      "ins___DtlsChannelImpProcessFunc");
    imp->alertable = pbAlertableCreateWithProcess(imp->process);
    imp->signalable = pbSignalableCreateWithProcess(imp->process);
    imp->dtlsTimer = pbTimerCreateWithProcess(imp->process);
    imp->monitor = pbMonitorCreate();
    imp->sessionImp = ins___DtlsSessionImpRetain(sessionImp);
    imp->ctx = ins___DtlsSessionImpDtlsOpensslCtx(sessionImp);
    imp->srtpOptions = ins___DtlsSessionImpDtlsSrtpOptions(sessionImp);
    imp->options = ins___DtlsOpensslCtxOptions(imp->ctx);
    imp->mode = ssl ? INS_MODE_SERVER : INS_MODE_CLIENT;
    imp->policy = pb::retain(optionalPolicy).release();
    imp->remoteAddress = inUdpAddressRetain(remoteAddress);
    imp->endSignal = pbSignalCreate();
    imp->errorSignal = pbSignalCreate();
    imp->activeSignal = pbSignalCreate();
    imp->updateSignal = pbSignalCreate();
    imp->sendQueue = pbVectorCreate();
    imp->receiveQueue = pbVectorCreate();
    imp->receiveAlert = pbAlertCreate();
    imp->io = insDtlsIoCreate();
    imp->dtlsTimerTarget = -1;

    imp->trs = trStreamCreateCstr("INS_DTLS_CHANNEL", -1);
    if (optionalAnchor) trAnchorComplete(optionalAnchor, imp->trs);
    ins___DtlsSessionImpTraceCompleteAnchor(sessionImp, pb::adopt(trAnchorCreate(imp->trs, 17)).get());
    ins___DtlsOpensslCtxTraceCompleteAnchor(imp->ctx, pb::adopt(trAnchorCreate(imp->trs, 9)).get());
    trStreamSetPayloadTypeCstr(imp->trs, "PB_BUFFER", -1);
    trStreamTextFormatCstr(imp->trs, "[ins___DtlsChannelImpCreate()] mode: %~s", -1, insModeToString(imp->mode));
    trStreamTextFormatCstr(imp->trs, "[ins___DtlsChannelImpCreate()] remoteAddress: %o", -1,
                           inUdpAddressObj(remoteAddress));
    if (optionalPolicy)
        trStreamSetPropertyCstrStore(imp->trs, "insPolicy", -1, pb::adopt(insPolicyStore(optionalPolicy)).get());

    BIO *bio = ins___DtlsBioCreate(imp->options, imp->io, remoteAddress, imp->trs);
    if (ssl) {
        imp->state = kAccept;
        // OpenSSL 3 servers refuse renegotiations from clients unless this option is set.
        // countClientRenegotiation sets the limit in its place.
        SSL_set_options(ssl, SSL_OP_ALLOW_CLIENT_RENEGOTIATION);
        imp->renegotiationTokens = INS___DTLS_CHANNEL_CLIENT_RENEGOTIATION_BURST;
        imp->renegotiationRefilled = pbTimestamp();
        // Only a server association gets this timer; for a client the field stays null, and
        // channelProcessFunc skips the check.
        imp->handshakeTimer = pbTimerCreateWithProcess(imp->process);
        pb___TimerScheduleOrInfinite(imp->handshakeTimer, insStackOptionsHandshakeTimeout(imp->options));
    } else {
        imp->state = kConnect;
        imp->ssl = SSL_new(ins___DtlsOpensslCtxPeekOpensslSslCtx(imp->ctx));
        PB_ASSERT(imp->ssl);
        if (optionalPolicy && insPolicyHasSniServerName(optionalPolicy)) {
            auto name = pb::adopt(insPolicySniServerName(optionalPolicy));
            // A name that cannot be turned into ASCII does not stop the association; the handshake
            // then goes out without a server name.
            if (auto ascii = pb::adopt(ins___ServerNameTryAscii(name.get(), imp->trs))) {
                char *cstr = pbStringConvertToCstr(ascii.get(), PB_TRUE, nullptr);
                SSL_set_tlsext_host_name(imp->ssl, cstr);
                // OpenSSL keeps a copy of the host name, so the string can be freed at once.
                pbMemFree(cstr);
            }
        }
        // With SSL_VERIFY_PEER a client's handshake fails inside OpenSSL when the chain does not
        // verify, before Validate is reached. The null callback leaves the one inherited from the
        // context in place.
        SSL_set_verify(imp->ssl,
                       hasCertificateFlag(imp.get(), INS_STACK_CERTIFICATE_FLAG_DONT_VALIDATE_SERVER) ? SSL_VERIFY_NONE
                                                                                                     : SSL_VERIFY_PEER,
                       nullptr);
        // Has to come before the handshake, since the profiles are offered in the ClientHello.
        if (imp->srtpOptions) ins___DtlsSrtpOptionsConfigureSsl(imp->srtpOptions, imp->ssl);
    }
    // With the same BIO for both directions the SSL object takes over a single reference, the one
    // ins___DtlsBioCreate returned.
    SSL_set_bio(imp->ssl, bio, bio);
    // Set before the callback is installed, which looks the channel up here.
    SSL_set_ex_data(imp->ssl, exDataIndex, imp.get());
    SSL_set_info_callback(imp->ssl, ins___DtlsChannelImpOpensslInfoCallback);

    // The last step that can fail. Once it succeeds, datagrams from this address are meant for the
    // io, so the io and the SSL object must be ready.
    if (!ins___DtlsSessionImpChannelIoReceiveTryRegister(sessionImp, remoteAddress, imp->io)) {
        // A final state, so that a run of the process would return at once.
        imp->state = kError;
        pbProcessHalt(imp->process);
        return nullptr;
    }
    imp->registered = true;
    // The first run starts the handshake; for a client it sends the ClientHello.
    pbProcessSchedule(imp->process);
    return imp.release();
}

// Only leaves the request and wakes the process; the close itself happens in the states. A second
// call has no effect.
void ins___DtlsChannelImpTerminate(ins___DtlsChannelImp *imp)
{
    PB_ASSERT(imp);
    pb::MonitorGuard guard(imp->monitor);
    if (imp->terminateRequested) return;
    trStreamTextCstr(imp->trs, "[ins___DtlsChannelImpTerminate()]", -1);
    imp->terminateRequested = true;
    pbProcessSchedule(imp->process);
}

void ins___DtlsChannelImpTraceCompleteAnchor(ins___DtlsChannelImp *imp, trAnchor *anchor)
{
    PB_ASSERT(imp);
    PB_ASSERT(anchor);
    trAnchorComplete(anchor, imp->trs);
}

PB_INT ins___DtlsChannelImpMode(ins___DtlsChannelImp *imp)
{
    PB_ASSERT(imp);
    return imp->mode;
}

insPolicy *ins___DtlsChannelImpPolicy(ins___DtlsChannelImp *imp)
{
    PB_ASSERT(imp);
    return pb::retain(imp->policy).release();
}

inUdpAddress *ins___DtlsChannelImpRemoteAddress(ins___DtlsChannelImp *imp)
{
    PB_ASSERT(imp);
    return inUdpAddressRetain(imp->remoteAddress);
}

// One of the INS___DTLS_CHANNEL_STATE_ values. The process may have moved on by the time the
// caller looks at it.
PB_INT ins___DtlsChannelImpState(ins___DtlsChannelImp *imp)
{
    PB_ASSERT(imp);
    pb::MonitorGuard guard(imp->monitor);
    return static_cast<PB_INT>(imp->state);
}

PB_INT ins___DtlsChannelImpEndReason(ins___DtlsChannelImp *imp)
{
    PB_ASSERT(imp);
    pb::MonitorGuard guard(imp->monitor);
    return imp->endReason;
}

PB_BOOL ins___DtlsChannelImpEnd(ins___DtlsChannelImp *imp)
{
    return assertedUnderMonitor(imp, &ins___DtlsChannelImp::endSignal);
}

void ins___DtlsChannelImpEndAddSignalable(ins___DtlsChannelImp *imp, pbSignalable *signalable)
{
    addSignalable(imp, &ins___DtlsChannelImp::endSignal, signalable);
}

void ins___DtlsChannelImpEndDelSignalable(ins___DtlsChannelImp *imp, pbSignalable *signalable)
{
    delSignalable(imp, &ins___DtlsChannelImp::endSignal, signalable);
}

PB_BOOL ins___DtlsChannelImpError(ins___DtlsChannelImp *imp)
{
    return assertedUnderMonitor(imp, &ins___DtlsChannelImp::errorSignal);
}

void ins___DtlsChannelImpErrorAddSignalable(ins___DtlsChannelImp *imp, pbSignalable *signalable)
{
    addSignalable(imp, &ins___DtlsChannelImp::errorSignal, signalable);
}

void ins___DtlsChannelImpErrorDelSignalable(ins___DtlsChannelImp *imp, pbSignalable *signalable)
{
    delSignalable(imp, &ins___DtlsChannelImp::errorSignal, signalable);
}

// Also true once the channel has ended or failed, as stateEnd and stateError assert the signal
// too.
PB_BOOL ins___DtlsChannelImpActive(ins___DtlsChannelImp *imp)
{
    return assertedUnderMonitor(imp, &ins___DtlsChannelImp::activeSignal);
}

void ins___DtlsChannelImpActiveAddSignalable(ins___DtlsChannelImp *imp, pbSignalable *signalable)
{
    addSignalable(imp, &ins___DtlsChannelImp::activeSignal, signalable);
}

void ins___DtlsChannelImpActiveDelSignalable(ins___DtlsChannelImp *imp, pbSignalable *signalable)
{
    delSignalable(imp, &ins___DtlsChannelImp::activeSignal, signalable);
}

void ins___DtlsChannelImpUpdateAddSignalable(ins___DtlsChannelImp *imp, pbSignalable *signalable)
{
    addSignalable(imp, &ins___DtlsChannelImp::updateSignal, signalable);
}

void ins___DtlsChannelImpUpdateDelSignalable(ins___DtlsChannelImp *imp, pbSignalable *signalable)
{
    delSignalable(imp, &ins___DtlsChannelImp::updateSignal, signalable);
}

cryX509Certificate *ins___DtlsChannelImpPeerCertificate(ins___DtlsChannelImp *imp)
{
    return retainedUnderMonitor(imp, &ins___DtlsChannelImp::peerCertificate);
}

cryX509Certificates *ins___DtlsChannelImpVerifiedCertificateChain(ins___DtlsChannelImp *imp)
{
    return retainedUnderMonitor(imp, &ins___DtlsChannelImp::verifiedChain);
}

PB_BOOL ins___DtlsChannelImpSessionReused(ins___DtlsChannelImp *imp)
{
    PB_ASSERT(imp);
    pb::MonitorGuard guard(imp->monitor);
    return PB_BOOL_FROM(imp->sessionReused);
}

insDtlsSrtpSetup *ins___DtlsChannelImpDtlsSrtpSetup(ins___DtlsChannelImp *imp)
{
    return retainedUnderMonitor(imp, &ins___DtlsChannelImp::srtpSetup);
}

// The answer holds for the moment of the call: a renegotiation may bring another certificate
// afterwards.
PB_BOOL ins___DtlsChannelImpCheckSans(ins___DtlsChannelImp *imp, cryX509Sans *sans)
{
    PB_ASSERT(imp);
    PB_ASSERT(sans);
    pb::MonitorGuard guard(imp->monitor);
    // Yes only for a certificate a validator accepted on a channel that did not fail: no
    // certificate, no validator or an error all answer no.
    if (!pbSignalAsserted(imp->activeSignal) || pbSignalAsserted(imp->errorSignal)) return PB_FALSE;
    // A server that let a client in without a certificate stops here.
    if (!imp->peerCertificate || !imp->validator) return PB_FALSE;
    // During a renegotiation that brought another certificate, peerCertificate is already the new
    // one while the validator still speaks for the old. The answer is no until stateValidate has
    // made a new validator.
    if (!cryX509CertificateEquals(imp->validatedCertificate, imp->peerCertificate)) return PB_FALSE;
    // The validator may belong to the right certificate and still be at work, so its end is asked
    // before its verdict.
    if (!cryX509ValidatorEnd(imp->validator) || cryX509ValidatorError(imp->validator)) return PB_FALSE;
    return cryX509ValidatorCheckSans(imp->validator, sans);
}

// Can be called before the channel is active: the buffer waits in the queue, since stateActive is
// the one state that writes. The process picks it up in its next run.
void ins___DtlsChannelImpSend(ins___DtlsChannelImp *imp, pbBuffer *buffer)
{
    PB_ASSERT(imp);
    PB_ASSERT(buffer);
    pb::MonitorGuard guard(imp->monitor);
    pbVectorAppendObj(&imp->sendQueue, pbBufferObj(buffer));
    if (trSystemAcceptsHighVolumeMessages())
        trStreamMessageFormatCstr(imp->trs, PB_TRUE, buffer, "[ins___DtlsChannelImpSend()] bytesSent: %i", -1,
                                  pbBufferLength(buffer));
    pbProcessSchedule(imp->process);
}

// Gives the oldest buffer to the caller, who owns it from then on.
pbBuffer *ins___DtlsChannelImpReceive(ins___DtlsChannelImp *imp)
{
    PB_ASSERT(imp);
    pb::MonitorGuard guard(imp->monitor);
    const PB_INT queued = pbVectorLength(imp->receiveQueue);
    if (queued == 0) return nullptr;
    pbBuffer *buffer = pbBufferFrom(pbVectorUnshift(&imp->receiveQueue));
    if (trSystemAcceptsHighVolumeMessages())
        trStreamMessageFormatCstr(imp->trs, PB_TRUE, buffer, "[ins___DtlsChannelImpReceive()] bytesReceived: %i", -1,
                                  pbBufferLength(buffer));
    // queued was taken before the removal, so 1 means that the queue is empty now.
    if (queued == 1) pbAlertUnset(imp->receiveAlert);
    // A full queue had stopped the reading; there is room again.
    if (queued >= INS___DTLS_CHANNEL_RECEIVE_QUEUE_MAX) pbProcessSchedule(imp->process);
    return buffer;
}

// The alert stays set while buffers wait, so a user should receive until null before waiting
// again.
void ins___DtlsChannelImpReceiveAddAlertable(ins___DtlsChannelImp *imp, pbAlertable *alertable)
{
    PB_ASSERT(imp);
    pb::MonitorGuard guard(imp->monitor);
    pbAlertAddAlertable(imp->receiveAlert, alertable);
}

void ins___DtlsChannelImpReceiveDelAlertable(ins___DtlsChannelImp *imp, pbAlertable *alertable)
{
    PB_ASSERT(imp);
    pb::MonitorGuard guard(imp->monitor);
    pbAlertDelAlertable(imp->receiveAlert, alertable);
}

}  // extern "C"

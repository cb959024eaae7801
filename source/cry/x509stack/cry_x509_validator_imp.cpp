/* The validator's implementation: a low-priority process that steps the states, under the
   monitor, until they rest (initial -> chain -> sans -> end, error from initial and sans). */
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include "cry/x509/cry_x509_certificate_internal.h"
#include "cry/x509/cry_x509_certificates_internal.h"
#include "cry/x509/cry_x509_openssl_private.h"
#include "cry/x509stack/cry_x509_session_private.h"
#include "cry/x509stack/cry_x509_validator_private.h"
#include "pb/base/pb_monitor.h"
#include "pb/base/pb_signal.h"
#include "pb/exec/pb_process.h"
#include "pb/exec/pb_process_priority.h"
#include "pb/exec/pb_states.h"
#include "pb/runtime/pb_ref.h"
#include "tr/tr_stream.h"
#include "tr/tr_system.h"

namespace {

// Checks one certificate against a session's trust store and trusted SANs and a policy's
// acceptable SANs on a process of its own, and reports through two signals, a reason code and a
// chain. Creation picks the entry state: the private header's 0, 1 and 2 are the first three
// values here, so kEnd is 3 and kError 4. The process function holds the monitor for the whole
// run, so accessors that take it wait out a running verification. The states work on
// intCertificateChain, and stateEnd publishes it as extCertificateChain before it asserts the end
// signal. Halting forbids a run that has not yet begun.
enum class ValidatorState : PB_INT {
    kInitial = CRY___X509_VALIDATOR_STATE_INITIAL,
    kChain = CRY___X509_VALIDATOR_STATE_CHAIN,
    kSans = CRY___X509_VALIDATOR_STATE_SANS,
    kEnd,
    kError,
};

}  // namespace

// The session, policy, certificate and extra certificates are set at creation and stay the same
// until the free function, so they are read without the monitor. The state, both chains, the end
// reason and the halted flag change later and belong under it.
struct cry___X509ValidatorImp {
    pbObj obj;
    trStream *trs;
    pbProcess *process;
    pbSignalable *processSignalable;
    pbMonitor *monitor;
    cryX509Session *session;
    cryX509Policy *policy;
    // The session's stack options and the policy combined once at creation; the checks read this
    // and not the policy's own flags.
    PB_INT effectiveFlags;
    cryX509Certificate *certificate;
    cryX509Info *certificateInfo;  // made when first needed, under the monitor
    cryX509Certificates *extraCertificates;
    // Asserted after success and failure alike; extErrorSignal joins it on failure.
    pbSignal *extEndSignal;
    pbSignal *extErrorSignal;
    // Null until stateEnd fills it, so a failed validation never shows its chain, even when
    // intCertificateChain was already built.
    cryX509Certificates *extCertificateChain;
    ValidatorState state;
    PB_INT endReason;  // set by the state that fails, read under the monitor
    cryX509Certificates *intCertificateChain;
    // Set once by the halt call and never cleared; the process function tests it before it steps a
    // state.
    bool halted;
};

namespace {

// Each pointer field holds a reference of its own, and replacing it with null gives that up. A new
// pointer field needs its line here, or its reference leaks.
void validatorImpFree(pbObj *obj)
{
    auto *imp = (cry___X509ValidatorImp *)obj;
    pb::replace(&imp->trs, nullptr);
    pb::replace(&imp->process, nullptr);
    pb::replace(&imp->processSignalable, nullptr);
    pb::replace(&imp->monitor, nullptr);
    pb::replace(&imp->session, nullptr);
    pb::replace(&imp->policy, nullptr);
    pb::replace(&imp->certificate, nullptr);
    pb::replace(&imp->certificateInfo, nullptr);
    pb::replace(&imp->extraCertificates, nullptr);
    pb::replace(&imp->extEndSignal, nullptr);
    pb::replace(&imp->extErrorSignal, nullptr);
    pb::replace(&imp->extCertificateChain, nullptr);
    pb::replace(&imp->intCertificateChain, nullptr);
}

void notable(cry___X509ValidatorImp *imp, const char *text)
{
    trStreamSetNotable(imp->trs);
    trStreamTextCstr(imp->trs, text, -1);
}

// Leaves the failure path in one place: the reason is stored first, then the returned kError makes
// the run step stateError, which asserts the signals. The end reason is therefore in place before
// anyone can see the error.
ValidatorState validationFails(cry___X509ValidatorImp *imp, PB_INT reason, const char *text)
{
    // The text is null when the caller has already traced a more detailed line, as the failed
    // verification does.
    if (text) notable(imp, text);
    imp->endReason = reason;
    return ValidatorState::kError;
}

/* The certificate's information, parsed on first use: a validation that checks no SANs and
   traces nothing never needs it. Under the monitor once the process may run. */
cryX509Info *certificateInfo(cry___X509ValidatorImp *imp)
{
    if (!imp->certificateInfo) imp->certificateInfo = cryX509CertificateInfo(imp->certificate);
    return imp->certificateInfo;
}

// With a mask of several flags this is true as soon as one of them is set, which checkSans uses to
// test two flags at once.
bool flagged(cry___X509ValidatorImp *imp, PB_INT flag) { return (imp->effectiveFlags & flag) != 0; }

// Turns the sense round: the flag disables wildcards, while the SAN matcher is handed whether they
// are allowed.
PB_BOOL wildcards(cry___X509ValidatorImp *imp)
{
    return flagged(imp, CRY_X509_POLICY_FLAG_DISABLE_WILDCARD_PROCESSING) ? PB_FALSE : PB_TRUE;
}

/* The certificate among those of the list that wraps x509, or null. */
cryX509Certificate *heldCertificate(pbVector *certs, X509 *x509)
{
    pbObj **backing = pbVectorBacking(certs);
    // Compares X509 pointers, not contents, so an equal certificate parsed into another X509
    // object is not found. The result is borrowed from the vector: the caller must retain it
    // before the vector goes.
    for (PB_INT i = 0; i < pbVectorLength(certs); i++) {
        cryX509Certificate *cert = cryX509CertificateFrom(backing[i]);
        if (cry___X509CertificatePeekOpensslX509(cert) == x509) return cert;
    }
    return nullptr;
}

/* The verified chain as certificates. libcrypto builds it of the very X509 objects of the leaf,
   the extra certificates and the session's store, so the certificates already held stand for
   them (equal values, their blocks and stores made once); only another X509 is wrapped anew.
   Null as soon as one cannot be. */
cryX509Certificates *chainOf(cry___X509ValidatorImp *imp, STACK_OF(X509) * stack)
{
    auto extra = pb::adopt(cryX509CertificatesCertificatesVector(imp->extraCertificates));
    // Stays empty until a certificate is found neither as the leaf nor among the extras, then
    // serves the rest of the loop. It is declared outside the loop so that the certificates found
    // in it outlive the lookup.
    pb::Ref<pbVector> trusted;
    auto chain = pb::adopt(cryX509CertificatesCreate());
    const int n = sk_X509_num(stack);
    for (int i = 0; i < n; i++) {
        X509 *x509 = sk_X509_value(stack, i);
        if (!x509) return nullptr;
        // For a chain of leaf, intermediate and root, where the intermediate came with the extras
        // and the root from the store: index 0 is the leaf itself, index 1 is found in extra, and
        // index 2 misses there, fetches the trusted list and is found in it. Three certificates
        // are retained and none is wrapped anew.
        cryX509Certificate *held = x509 == cry___X509CertificatePeekOpensslX509(imp->certificate)
                                       ? imp->certificate
                                       : heldCertificate(extra.get(), x509);
        if (!held) {
            if (!trusted)
                trusted = pb::adopt(cryX509CertificatesCertificatesVector(
                    pb::adopt(cryX509SessionTrustedCertificates(imp->session)).get()));
            held = heldCertificate(trusted.get(), x509);
        }
        // Both branches give made a reference of its own, so releasing it at the end of the pass
        // is right for a held certificate and a new one alike.
        auto made = held ? pb::retain(held) : pb::adopt(cry___X509CertificateTryCreateFromOpensslX509UpRef(x509));
        if (!made) return nullptr;
        cryX509CertificatesAppendCertificate(chain.ptr(), made.get());
    }
    return chain.release();
}

ValidatorState stateInitial(cry___X509ValidatorImp *imp)
{
    // With validation disabled the chain is the leaf alone and libcrypto is not asked. The run
    // still goes on through kChain to kSans, where the session's trusted SANs are enforced;
    // checkSans passes under the same flag.
    if (flagged(imp, CRY_X509_POLICY_FLAG_DISABLE_VALIDATION)) {
        auto chain = pb::adopt(cryX509CertificatesCreate());
        cryX509CertificatesAppendCertificate(chain.ptr(), imp->certificate);
        pb::replace(&imp->intCertificateChain, chain.release());
        trStreamTextCstr(imp->trs, "[cry___X509ValidatorImpStateInitial()] Certificate validation disabled.", -1);
        return ValidatorState::kChain;
    }
    PB_INT seconds;
    auto time = pb::adopt(cryX509PolicyTime(imp->policy));
    // A policy without a time skips the conversion, and null is passed to the verification below
    // in place of seconds, which then has no value.
    if (time && !pbTimeTryConvertToTimeT(time.get(), &seconds))
        return validationFails(imp, CRY___X509_VALIDATOR_END_REASON_POLICY_TIME,
                    "[cry___X509ValidatorImpStateInitial()] pbTimeTryConvertToTimeT(): false");
    // The context and the stack of extra certificates go on every path out of this function.
    bool verified;
    cry::x509::StoreCtx x509StoreCtx =
        cry::x509::verify(cry___X509SessionPeekOpensslX509Store(imp->session),
                          cry___X509CertificatePeekOpensslX509(imp->certificate), imp->extraCertificates,
                          time ? &seconds : nullptr, &verified);
    // Tested before verified, which is declared without a value and is read just when there is a
    // context.
    if (!x509StoreCtx)
        return validationFails(imp, CRY___X509_VALIDATOR_END_REASON_STORE_CTX,
                    "[cry___X509ValidatorImpStateInitial()] X509_STORE_CTX_init(): failed");
    // The error code and depth are read from the context while it is alive. Depth 0 is the leaf
    // and 1 its issuer, so "error 20 at depth 0" says that the issuer of the leaf was not found
    // locally.
    if (!verified) {
        trStreamSetNotable(imp->trs);
        trStreamTextFormatCstr(imp->trs,
                               "[cry___X509ValidatorImpStateInitial()] X509_verify_cert(): failed (error %i at depth %i)",
                               -1, (PB_INT)X509_STORE_CTX_get_error(x509StoreCtx.get()),
                               (PB_INT)X509_STORE_CTX_get_error_depth(x509StoreCtx.get()));
        return validationFails(imp, CRY___X509_VALIDATOR_END_REASON_VERIFY, nullptr);
    }
    // The get0 call lends the context's own stack, so the chain has to be converted before
    // x509StoreCtx goes out of scope. What chainOf returns owns its references and outlives it.
    cryX509Certificates *chain = chainOf(imp, X509_STORE_CTX_get0_chain(x509StoreCtx.get()));
    if (!chain)
        return validationFails(imp, CRY___X509_VALIDATOR_END_REASON_CHAIN,
                    "[cry___X509ValidatorImpStateInitial()] cry___X509CertificatesTryCreateFromOpensslStackOfX509(): null");
    pb::replace(&imp->intCertificateChain, chain);
    return ValidatorState::kChain;
}

ValidatorState stateChain(cry___X509ValidatorImp *imp)
{
    // A chain's stores cost a good part of a validation: made only for a backend to take.
    if (!trSystemAcceptsMessages()) return ValidatorState::kSans;
    // Both ways from stateInitial into this state have set intCertificateChain. A validator that
    // starts here depends on the chain handed to the create call.
    trStreamSetPropertyCstrStore(imp->trs, "cryCertificateChain", -1,
                                 pb::adopt(cryX509CertificatesStore(imp->intCertificateChain)).get());
    trStreamSetPropertyCstrStore(imp->trs, "cryCertificateChainSubjects", -1,
                                 pb::adopt(cry___X509CertificatesStoreSubjects(imp->intCertificateChain)).get());
    return ValidatorState::kSans;
}

/* The certificate's SANs must match the session's trusted SANs, whatever the flags say. */
bool checkTrustedSans(cry___X509ValidatorImp *imp)
{
    auto trusted = pb::adopt(cryX509SessionTrustedSans(imp->session));
    // A session with no trusted SANs, or an empty list of them, sets no restriction. Once there is
    // one entry, a certificate without SANs fails, since own is then null.
    if (!trusted || cryX509SansLength(trusted.get()) == 0) return true;
    auto own = pb::adopt(cryX509InfoSans(certificateInfo(imp)));
    return own && cryX509SansHasMatch(own.get(), trusted.get(), wildcards(imp));
}

bool checkSans(cry___X509ValidatorImp *imp, cryX509Sans *sans)
{
    PB_ASSERT(sans);
    // Either flag is enough to pass. This also decides the answer of the exported check, whichever
    // state the validator is in.
    if (flagged(imp, CRY_X509_POLICY_FLAG_DISABLE_VALIDATION | CRY_X509_POLICY_FLAG_DISABLE_SUBJECT_CHECKS)) return true;
    auto own = pb::adopt(cryX509InfoSans(certificateInfo(imp)));
    // A certificate without SANs does not fail here at once, unlike in checkTrustedSans: it goes
    // on to the lenient rule below.
    if (own && cryX509SansHasMatch(own.get(), sans, wildcards(imp))) return true;
    // Opt-in: the one acceptable IP address stands for the peer, whatever the certificate names.
    if (!cryX509PolicyHasLenientSubjectChecksIpAddress(imp->policy) ||
        !flagged(imp, CRY_X509_POLICY_FLAG_LENIENT_IP_ADDRESS_SUBJECT_CHECKS) || cryX509SansLength(sans) != 1)
        return false;
    auto san = pb::adopt(cryX509SansAt(sans, 0));
    if (cryX509SanType(san.get()) != CRY_X509_SAN_TYPE_IP_ADDRESS) return false;
    auto address = pb::adopt(cryX509SanIpAddress(san.get()));
    auto lenient = pb::adopt(cryX509PolicyLenientSubjectChecksIpAddress(imp->policy));
    // If the certificate carries just a host name while the list holds one IP address equal to the
    // policy's lenient one, the match above fails and this comparison accepts the peer.
    return inAddressEquals(address.get(), lenient.get());
}

ValidatorState stateSans(cry___X509ValidatorImp *imp)
{
    // Runs first, so when both checks would fail the end reason is TRUSTED_SANS (5) and not
    // ACCEPTABLE_SANS (6).
    if (!checkTrustedSans(imp))
        return validationFails(imp, CRY___X509_VALIDATOR_END_REASON_TRUSTED_SANS,
                    "[cry___X509ValidatorImpStateSans()] cry___X509ValidatorImpCheckTrustedSans(): false");
    // A policy without acceptable SANs skips the check. An empty list does not: it goes through
    // checkSans, whereas an empty trusted list counts as no restriction.
    if (auto acceptable = pb::adopt(cryX509PolicyAcceptableSans(imp->policy)); acceptable && !checkSans(imp, acceptable.get()))
        return validationFails(imp, CRY___X509_VALIDATOR_END_REASON_ACCEPTABLE_SANS,
                    "[cry___X509ValidatorImpStateSans()] cry___X509ValidatorImpCheckSans(): false");
    return ValidatorState::kEnd;
}

ValidatorState stateEnd(cry___X509ValidatorImp *imp)
{
    // The state is stepped once: the process function returns early when the end signal is
    // asserted, and a second pass would trip this.
    PB_ASSERT(!pbSignalAsserted( imp->extEndSignal ));
    PB_ASSERT(!pbSignalAsserted( imp->extErrorSignal ));
    trStreamTextCstr(imp->trs, "[cry___X509ValidatorImpStateEnd()]", -1);
    trStreamSetPropertyCstrBool(imp->trs, "crySuccess", -1, PB_TRUE);
    // Published before the signal, so whoever sees the end finds the chain. It stays null if the
    // validator began at kSans without a chain.
    pb::replace(&imp->extCertificateChain, pb::retain(imp->intCertificateChain).release());
    pbSignalAssert(imp->extEndSignal);
    pbProcessHalt(imp->process);
    return ValidatorState::kEnd;
}

ValidatorState stateError(cry___X509ValidatorImp *imp)
{
    notable(imp, "[cry___X509ValidatorImpStateError()]");
    trStreamSetPropertyCstrBool(imp->trs, "crySuccess", -1, PB_FALSE);
    // Two signals are asserted one after the other, but the monitor is held across both: another
    // thread woken by the end signal that asks for the error waits until the second is set too.
    pbSignalAssert(imp->extEndSignal);
    pbSignalAssert(imp->extErrorSignal);
    pbProcessHalt(imp->process);
    return ValidatorState::kError;
}

/* Initial -> Chain -> Sans -> End; Error from Initial and Sans. End and Error rest for good. */
constexpr pb::states::Row<ValidatorState, cry___X509ValidatorImp> kValidatorStates[] = {
    {ValidatorState::kInitial, "cry___X509ValidatorImpStateInitial", stateInitial},
    {ValidatorState::kChain, "cry___X509ValidatorImpStateChain", stateChain},
    {ValidatorState::kSans, "cry___X509ValidatorImpStateSans", stateSans},
    {ValidatorState::kEnd, "cry___X509ValidatorImpStateEnd", stateEnd},
    {ValidatorState::kError, "cry___X509ValidatorImpStateError", stateError},
};
// Checked at compile time; the rows stand in the enum's order, 0 to 4, so a new state needs its
// row at the matching place.
static_assert(pb::states::ordered(kValidatorStates));

void traceValidatorTransition(cry___X509ValidatorImp *imp, const char *line) { trStreamTextCstr(imp->trs, line, -1); }

void validatorProcessFunc(pbObj *argument)
{
    auto *imp = cry___X509ValidatorImpFrom(argument);
    // Held until the function returns, so a halt comes either before the run, which then does
    // nothing, or after it has finished.
    pb::MonitorGuard guard(imp->monitor);
    // End and error are final; a halted validator asserts nothing any more.
    if (imp->halted || pbSignalAsserted(imp->extEndSignal)) return;
    // The state is passed by address, so the position reached is kept in the object.
    pb::states::run(kValidatorStates, traceValidatorTransition, imp, &imp->state);
}

/* The creation arguments and what follows from them, for a backend to take: their stores and the
   certificate's information cost a good part of a validation, so they are made only when one is
   registered. */
void setCreationProperties(cry___X509ValidatorImp *imp)
{
    trStreamSetPropertyCstrStore(imp->trs, "cryPolicy", -1, pb::adopt(cryX509PolicyStore(imp->policy)).get());
    trStreamSetPropertyCstrString(imp->trs, "cryEffectivePolicyFlags", -1,
                                  pb::adopt(cryX509PolicyFlagsToString(imp->effectiveFlags)).get());
    trStreamSetPropertyCstrStore(imp->trs, "cryCertificate", -1, pb::adopt(cryX509CertificateStore(imp->certificate)).get());
    // Fills the certificateInfo cache without the monitor, which holds because the process does
    // not exist yet when the creation calls this. The SAN checks then reuse the parsed
    // information.
    trStreamSetPropertyCstrStore(imp->trs, "cryCertificateInfo", -1, pb::adopt(cryX509InfoStore(certificateInfo(imp))).get());
    trStreamSetPropertyCstrStore(imp->trs, "cryExtraCertificates", -1,
                                 pb::adopt(cryX509CertificatesStore(imp->extraCertificates)).get());
}

template <class T>
T *retainedUnderMonitor(cry___X509ValidatorImp *imp, T *cry___X509ValidatorImp::*field)
{
    PB_ASSERT(imp);
    // The read and the retain happen under one hold of the monitor; otherwise the field could be
    // replaced and its old object released between them. A null field gives null.
    pb::MonitorGuard guard(imp->monitor);
    return pb::retain(imp->*field).release();
}

}  // namespace

PB_TYPE_DEFINE(cry, CRY___X509_VALIDATOR_IMP, cry___X509ValidatorImp, cry___X509ValidatorImp, validatorImpFree,
               nullptr, nullptr);

extern "C" {

cry___X509ValidatorImp *cry___X509ValidatorImpCreate(cryX509Session *sess, cryX509Policy *policy,
                                                     cryX509Certificate *certificate,
                                                     cryX509Certificates *extraCertificates,
                                                     cryX509Certificates *chain, PB_INT state,
                                                     trAnchor *optionalAnchor)
{
    PB_ASSERT(sess);
    PB_ASSERT(policy);
    PB_ASSERT(certificate);
    auto imp = pb::adopt(cry___X509ValidatorImpCreateObj());
    imp->session = cryX509SessionRetain(sess);
    imp->policy = cryX509PolicyRetain(policy);
    imp->certificate = cryX509CertificateRetain(certificate);
    // Null becomes an empty list, so chainOf, the trace and the accessor need no null case.
    imp->extraCertificates = extraCertificates ? cryX509CertificatesRetain(extraCertificates) : cryX509CertificatesCreate();
    // Used as it is by a validator that starts at kChain or kSans; stateInitial replaces it when
    // it succeeds.
    imp->intCertificateChain = pb::retain(chain).release();
    imp->state = static_cast<ValidatorState>(state);
    imp->extEndSignal = pbSignalCreate();
    imp->extErrorSignal = pbSignalCreate();
    auto options = pb::adopt(cryX509SessionOptions(sess));
    imp->effectiveFlags =
        cryX509PolicyFlagsNormalize(cryX509StackOptionsPolicyFlags(options.get()) | cryX509PolicyFlags(policy));
    imp->monitor = pbMonitorCreate();

    imp->trs = trStreamCreateCstr("CRY_X509_VALIDATOR", -1);
    if (optionalAnchor) trAnchorComplete(optionalAnchor, imp->trs);
    auto sessionAnchor = pb::adopt(trAnchorCreate(imp->trs, TR_ANCHOR_FLAG_OUTGOING | TR_LINK_FLAG_FORWARD));
    cryX509SessionTraceCompleteAnchor(sess, sessionAnchor.get());
    if (trSystemAcceptsMessages()) setCreationProperties(imp.get());

    // Made after the signals, monitor, stream, flags and state, since the function it runs reads
    // them.
    imp->process = pb___ProcessCreate(PB_PROCESS_PRIORITY_LOW, validatorProcessFunc, cry___X509ValidatorImpObj(imp.get()),
                                      "cry___X509ValidatorImpProcessFunc");
    imp->processSignalable = pbSignalableCreateWithProcess(imp->process);
    // The last step on the object: from here the process may run on another thread, so later
    // changes to the fields would need the monitor.
    pbProcessSchedule(imp->process);
    return imp.release();
}

void cry___X509ValidatorImpHalt(cry___X509ValidatorImp *imp)
{
    PB_ASSERT(imp);
    pb::MonitorGuard guard(imp->monitor);
    // A second halt is a caller's error, not a repeat without effect.
    PB_ASSERT(!imp->halted);
    // Set under the monitor, so once this call returns no state will be stepped and neither signal
    // will change. If a verification is running, the call first waits for it to finish.
    imp->halted = true;
    pbProcessHalt(imp->process);
    trStreamTextCstr(imp->trs, "[cry___X509ValidatorImpHalt()]", -1);
}

void cry___X509ValidatorImpTraceCompleteAnchor(cry___X509ValidatorImp *imp, trAnchor *anchor)
{
    PB_ASSERT(imp);
    PB_ASSERT(anchor);
    trAnchorComplete(anchor, imp->trs);
}

cryX509Session *cry___X509ValidatorImpSession(cry___X509ValidatorImp *imp)
{
    PB_ASSERT(imp);
    // The caller gets a reference of its own. No monitor is needed, as the field does not change
    // after creation; the same goes for the next three accessors.
    return cryX509SessionRetain(imp->session);
}

cryX509Policy *cry___X509ValidatorImpPolicy(cry___X509ValidatorImp *imp)
{
    PB_ASSERT(imp);
    return cryX509PolicyRetain(imp->policy);
}

cryX509Certificate *cry___X509ValidatorImpCertificate(cry___X509ValidatorImp *imp)
{
    PB_ASSERT(imp);
    return cryX509CertificateRetain(imp->certificate);
}

cryX509Certificates *cry___X509ValidatorImpExtraCertificates(cry___X509ValidatorImp *imp)
{
    PB_ASSERT(imp);
    return cryX509CertificatesRetain(imp->extraCertificates);
}

PB_BOOL cry___X509ValidatorImpEnd(cry___X509ValidatorImp *imp)
{
    PB_ASSERT(imp);
    pb::MonitorGuard guard(imp->monitor);
    // True after failure as well as success, so a caller asks for the end first and then for the
    // error.
    return pbSignalAsserted(imp->extEndSignal);
}

PB_BOOL cry___X509ValidatorImpError(cry___X509ValidatorImp *imp)
{
    PB_ASSERT(imp);
    pb::MonitorGuard guard(imp->monitor);
    return pbSignalAsserted(imp->extErrorSignal);
}

void cry___X509ValidatorImpEndAddSignalable(cry___X509ValidatorImp *imp, pbSignalable *signalable)
{
    PB_ASSERT(imp);
    pb::MonitorGuard guard(imp->monitor);
    pbSignalAddSignalable(imp->extEndSignal, signalable);
}

void cry___X509ValidatorImpEndDelSignalable(cry___X509ValidatorImp *imp, pbSignalable *signalable)
{
    PB_ASSERT(imp);
    pb::MonitorGuard guard(imp->monitor);
    pbSignalDelSignalable(imp->extEndSignal, signalable);
}

void cry___X509ValidatorImpErrorAddSignalable(cry___X509ValidatorImp *imp, pbSignalable *signalable)
{
    PB_ASSERT(imp);
    pb::MonitorGuard guard(imp->monitor);
    pbSignalAddSignalable(imp->extErrorSignal, signalable);
}

void cry___X509ValidatorImpErrorDelSignalable(cry___X509ValidatorImp *imp, pbSignalable *signalable)
{
    PB_ASSERT(imp);
    pb::MonitorGuard guard(imp->monitor);
    pbSignalDelSignalable(imp->extErrorSignal, signalable);
}

cryX509Certificates *cry___X509ValidatorImpCertificateChain(cry___X509ValidatorImp *imp)
{
    // Null before the end and after a failure.
    return retainedUnderMonitor(imp, &cry___X509ValidatorImp::extCertificateChain);
}

PB_INT cry___X509ValidatorImpEndReason(cry___X509ValidatorImp *imp)
{
    PB_ASSERT(imp);
    pb::MonitorGuard guard(imp->monitor);
    // NONE is also what a validation still under way reports, so it means success just when the
    // end has been reached.
    return imp->endReason;
}

PB_BOOL cry___X509ValidatorImpCheckSans(cry___X509ValidatorImp *imp, cryX509Sans *sans)
{
    PB_ASSERT(imp);
    // Needed although the answer is not stored: checkSans may create certificateInfo, which the
    // process may be doing at the same time. The call changes neither the state nor the end
    // reason.
    pb::MonitorGuard guard(imp->monitor);
    return checkSans(imp, sans);
}

}  // extern "C"

/* The validator's public object: a hold on its implementation, whose release halts it. */
#include "cry/x509stack/cry_x509_validator.h"

#include "cry/x509stack/cry_x509_validator_private.h"
#include "pb/runtime/pb_closure.h"
#include "pb/runtime/pb_ref.h"

// Wraps a validator implementation in a counted object, so that the lifetime of the public handle
// decides how long validation may run. The three creators differ in the certificates they pass and
// in the state the implementation starts from: building a chain, taking a given chain, or going
// straight to the SANs. The remaining functions assert the handle and forward to the
// implementation; the wrapper keeps no result of its own. A caller typically registers for the
// end, then asks for the error and, on success, the chain.
struct cryX509Validator {
    pbObj obj;
    pb::Closure<cry___X509ValidatorImp> imp;
};

PB_TYPE_CREATE_DECLARE(cryX509Validator, cryX509Validator);

namespace {

// Takes over the caller's reference to imp instead of adding one, so a creator can pass a fresh
// implementation straight in and has nothing to release. The returned validator belongs to the
// caller.
cryX509Validator *validatorOf(cry___X509ValidatorImp *imp)
{
    auto validator = pb::adopt(cryX509ValidatorCreateObj());
    // Storing the halt function beside the pointer is what lets the closure's free stop the
    // implementation as well as drop it.
    validator->imp.adopt(imp, cry___X509ValidatorImpHalt);
    return validator.release();
}

}  // namespace

// Freeing the object runs closureFree on the imp member; without it the implementation would be
// neither halted nor released.
PB_TYPE_DEFINE(cry, CRY_X509_VALIDATOR, cryX509Validator, cryX509Validator,
               pb::closureFree<&cryX509Validator::imp>, nullptr, nullptr);

extern "C" {

cryX509Validator *cryX509ValidatorCreate(cryX509Session *sess, cryX509Policy *policy, cryX509Certificate *certificate,
                                         cryX509Certificates *extraCertificates, trAnchor *optionalAnchor)
{
    // The null is the ready-made chain: in the initial state there is only the certificate and the
    // peer's extras to build one from.
    return validatorOf(cry___X509ValidatorImpCreate(sess, policy, certificate, extraCertificates, nullptr,
                                                    CRY___X509_VALIDATOR_STATE_INITIAL, optionalAnchor));
}

cryX509Validator *cry___X509ValidatorCreateWithCertificateChain(cryX509Session *sess, cryX509Policy *policy,
                                                                cryX509Certificates *chain, trAnchor *optionalAnchor)
{
    PB_ASSERT(chain);
    // Element 0 is read next, so an empty chain has to stop here.
    PB_ASSERT(cryX509CertificatesCertificatesLength( chain ) > 0);
    // The chain is ordered leaf first: for leaf, intermediate and root, the leaf becomes the
    // certificate under validation. The reference is dropped on return.
    auto certificate = pb::adopt(cryX509CertificatesCertificateAt(chain, 0));
    return validatorOf(cry___X509ValidatorImpCreate(sess, policy, certificate.get(), nullptr, chain,
                                                    CRY___X509_VALIDATOR_STATE_CHAIN, optionalAnchor));
}

cryX509Validator *cry___X509ValidatorCreatePreValidated(cryX509Session *sess, cryX509Policy *policy,
                                                        cryX509Certificate *certificate, trAnchor *optionalAnchor)
{
    // The chain was checked when the session began; the names it may stand for are checked now.
    return validatorOf(cry___X509ValidatorImpCreate(sess, policy, certificate, nullptr, nullptr,
                                                    CRY___X509_VALIDATOR_STATE_SANS, optionalAnchor));
}

void cryX509ValidatorTraceCompleteAnchor(cryX509Validator *validator, trAnchor *anchor)
{
    PB_ASSERT(validator);
    cry___X509ValidatorImpTraceCompleteAnchor(validator->imp.get(), anchor);
}

cryX509Session *cryX509ValidatorSession(cryX509Validator *validator)
{
    PB_ASSERT(validator);
    return cry___X509ValidatorImpSession(validator->imp.get());
}

cryX509Policy *cryX509ValidatorPolicy(cryX509Validator *validator)
{
    PB_ASSERT(validator);
    return cry___X509ValidatorImpPolicy(validator->imp.get());
}

cryX509Certificate *cryX509ValidatorCertificate(cryX509Validator *validator)
{
    PB_ASSERT(validator);
    return cry___X509ValidatorImpCertificate(validator->imp.get());
}

cryX509Certificates *cryX509ValidatorExtraCertificates(cryX509Validator *validator)
{
    PB_ASSERT(validator);
    return cry___X509ValidatorImpExtraCertificates(validator->imp.get());
}

// True after a failure too, so success means this is true and cryX509ValidatorError is false.
PB_BOOL cryX509ValidatorEnd(cryX509Validator *validator)
{
    PB_ASSERT(validator);
    return cry___X509ValidatorImpEnd(validator->imp.get());
}

// False while validation is still running, so it proves nothing until the end is reached.
PB_BOOL cryX509ValidatorError(cryX509Validator *validator)
{
    PB_ASSERT(validator);
    return cry___X509ValidatorImpError(validator->imp.get());
}

void cryX509ValidatorEndAddSignalable(cryX509Validator *validator, pbSignalable *signalable)
{
    PB_ASSERT(validator);
    cry___X509ValidatorImpEndAddSignalable(validator->imp.get(), signalable);
}

void cryX509ValidatorEndDelSignalable(cryX509Validator *validator, pbSignalable *signalable)
{
    PB_ASSERT(validator);
    cry___X509ValidatorImpEndDelSignalable(validator->imp.get(), signalable);
}

// For waiters that care only about failure; a successful validation is reported by the end signal
// alone.
void cryX509ValidatorErrorAddSignalable(cryX509Validator *validator, pbSignalable *signalable)
{
    PB_ASSERT(validator);
    cry___X509ValidatorImpErrorAddSignalable(validator->imp.get(), signalable);
}

void cryX509ValidatorErrorDelSignalable(cryX509Validator *validator, pbSignalable *signalable)
{
    PB_ASSERT(validator);
    cry___X509ValidatorImpErrorDelSignalable(validator->imp.get(), signalable);
}

// The caller owns the returned reference and must release it.
cryX509Certificates *cryX509ValidatorCertificateChain(cryX509Validator *validator)
{
    PB_ASSERT(validator);
    return cry___X509ValidatorImpCertificateChain(validator->imp.get());
}

PB_BOOL cryX509ValidatorHasCertificateChain(cryX509Validator *validator)
{
    PB_ASSERT(validator);
    // The getter hands out a reference even for a mere test; adopting it releases it within this
    // statement, where a bare null check would leak one per call.
    return pb::adopt(cry___X509ValidatorImpCertificateChain(validator->imp.get())) ? PB_TRUE : PB_FALSE;
}

// Kept out of the public header, which offers only the yes or no of the end and the error.
PB_INT cry___X509ValidatorEndReason(cryX509Validator *validator)
{
    PB_ASSERT(validator);
    return cry___X509ValidatorImpEndReason(validator->imp.get());
}

// The names come from the caller, so one validator can be asked about several sets in turn.
PB_BOOL cryX509ValidatorCheckSans(cryX509Validator *validator, cryX509Sans *sans)
{
    PB_ASSERT(validator);
    return cry___X509ValidatorImpCheckSans(validator->imp.get(), sans);
}

}  // extern "C"

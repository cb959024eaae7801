/* cryX509Validator: validates one peer certificate for a TLS or DTLS connection against the
   trust of an X.509 session and a validation policy, on a short-lived low-priority process of
   its own, and reports through an end and an error signal. */
#pragma once

#include "cry/x509/cry_x509_certificate.h"
#include "cry/x509/cry_x509_certificates.h"
#include "cry/x509/cry_x509_policy.h"
#include "cry/x509/cry_x509_sans.h"
#include "cry/x509stack/cry_x509_session.h"
#include "pb/base/pb_signalable.h"
#include "tr/tr_anchor.h"

PB_EXTERN_C_BEGIN

typedef struct cryX509Validator cryX509Validator;

/* Builds and verifies the chain of certificate (extraCertificates, may be null, offered by the
   peer), then checks its SANs; the process is scheduled at once. */
cryX509Validator *cryX509ValidatorCreate(cryX509Session *sess, cryX509Policy *policy, cryX509Certificate *certificate,
                                         cryX509Certificates *extraCertificates, trAnchor *optionalAnchor);

void cryX509ValidatorTraceCompleteAnchor(cryX509Validator *validator, trAnchor *anchor);

cryX509Session *cryX509ValidatorSession(cryX509Validator *validator);
cryX509Policy *cryX509ValidatorPolicy(cryX509Validator *validator);
cryX509Certificate *cryX509ValidatorCertificate(cryX509Validator *validator);
/* An empty list when none were given. */
cryX509Certificates *cryX509ValidatorExtraCertificates(cryX509Validator *validator);

/* Validation has ended, successfully or not; and it failed. The error comes with the end. */
PB_BOOL cryX509ValidatorEnd(cryX509Validator *validator);
PB_BOOL cryX509ValidatorError(cryX509Validator *validator);
void cryX509ValidatorEndAddSignalable(cryX509Validator *validator, pbSignalable *signalable);
void cryX509ValidatorEndDelSignalable(cryX509Validator *validator, pbSignalable *signalable);
void cryX509ValidatorErrorAddSignalable(cryX509Validator *validator, pbSignalable *signalable);
void cryX509ValidatorErrorDelSignalable(cryX509Validator *validator, pbSignalable *signalable);

/* The verified chain, leaf first, once validation ended successfully; null before and on error,
   and for a certificate validated before. */
cryX509Certificates *cryX509ValidatorCertificateChain(cryX509Validator *validator);
PB_BOOL cryX509ValidatorHasCertificateChain(cryX509Validator *validator);

/* Whether the certificate may stand for one of sans: checks disabled by the flags, a matching
   SAN, or the lenient rule for one IP address of the policy. */
PB_BOOL cryX509ValidatorCheckSans(cryX509Validator *validator, cryX509Sans *sans);

PB_EXTERN_C_END

PB_TYPE_DECLARE(cry, CRY_X509_VALIDATOR, cryX509Validator, cryX509Validator);

/* The validator's implementation object, shared by the validator's files and its tests (its forms
   for certificates the TLS handshake already dealt with are in the internal header). */
#pragma once

#include "cry/x509stack/cry_x509_validator_internal.h"

PB_EXTERN_C_BEGIN

typedef struct cry___X509ValidatorImp cry___X509ValidatorImp;

/* The first state the process steps from. */
#define CRY___X509_VALIDATOR_STATE_INITIAL ((PB_INT)0)
#define CRY___X509_VALIDATOR_STATE_CHAIN ((PB_INT)1)
#define CRY___X509_VALIDATOR_STATE_SANS ((PB_INT)2)

/* Why a validation ended in error, set by the state that failed; NONE until then and after a
   success. */
#define CRY___X509_VALIDATOR_END_REASON_NONE ((PB_INT)0)
#define CRY___X509_VALIDATOR_END_REASON_POLICY_TIME ((PB_INT)1)     /* the policy's time has no time_t */
#define CRY___X509_VALIDATOR_END_REASON_STORE_CTX ((PB_INT)2)       /* no verification context */
#define CRY___X509_VALIDATOR_END_REASON_VERIFY ((PB_INT)3)          /* the chain did not verify */
#define CRY___X509_VALIDATOR_END_REASON_CHAIN ((PB_INT)4)           /* the verified chain could not be kept */
#define CRY___X509_VALIDATOR_END_REASON_TRUSTED_SANS ((PB_INT)5)    /* no SAN the session trusts */
#define CRY___X509_VALIDATOR_END_REASON_ACCEPTABLE_SANS ((PB_INT)6) /* no SAN the policy accepts */

/* For the tests: the end reason of the validator. */
PB_INT cry___X509ValidatorEndReason(cryX509Validator *validator);

/* Retains every argument (extraCertificates and chain may be null) and schedules the process. */
cry___X509ValidatorImp *cry___X509ValidatorImpCreate(cryX509Session *sess, cryX509Policy *policy,
                                                     cryX509Certificate *certificate,
                                                     cryX509Certificates *extraCertificates,
                                                     cryX509Certificates *chain, PB_INT state,
                                                     trAnchor *optionalAnchor);
/* Once, by the owner: no signal is asserted afterwards. */
void cry___X509ValidatorImpHalt(cry___X509ValidatorImp *imp);
void cry___X509ValidatorImpTraceCompleteAnchor(cry___X509ValidatorImp *imp, trAnchor *anchor);
cryX509Session *cry___X509ValidatorImpSession(cry___X509ValidatorImp *imp);
cryX509Policy *cry___X509ValidatorImpPolicy(cry___X509ValidatorImp *imp);
cryX509Certificate *cry___X509ValidatorImpCertificate(cry___X509ValidatorImp *imp);
cryX509Certificates *cry___X509ValidatorImpExtraCertificates(cry___X509ValidatorImp *imp);
PB_BOOL cry___X509ValidatorImpEnd(cry___X509ValidatorImp *imp);
PB_BOOL cry___X509ValidatorImpError(cry___X509ValidatorImp *imp);
void cry___X509ValidatorImpEndAddSignalable(cry___X509ValidatorImp *imp, pbSignalable *signalable);
void cry___X509ValidatorImpEndDelSignalable(cry___X509ValidatorImp *imp, pbSignalable *signalable);
void cry___X509ValidatorImpErrorAddSignalable(cry___X509ValidatorImp *imp, pbSignalable *signalable);
void cry___X509ValidatorImpErrorDelSignalable(cry___X509ValidatorImp *imp, pbSignalable *signalable);
cryX509Certificates *cry___X509ValidatorImpCertificateChain(cry___X509ValidatorImp *imp);
PB_INT cry___X509ValidatorImpEndReason(cry___X509ValidatorImp *imp);
PB_BOOL cry___X509ValidatorImpCheckSans(cry___X509ValidatorImp *imp, cryX509Sans *sans);

PB_EXTERN_C_END

PB_TYPE_DECLARE(cry, CRY___X509_VALIDATOR_IMP, cry___X509ValidatorImp, cry___X509ValidatorImp);

/* Verification of one certificate against a list of trusted ones at a given time, for signers of
   data: the chain libcrypto builds, leaf first, or null. */
#pragma once

#include "cry/x509/cry_x509_certificate.h"
#include "cry/x509/cry_x509_certificates.h"
#include "pb/base/pb_time.h"

PB_EXTERN_C_BEGIN

/* extraCertificates (may be null) are untrusted candidates for the chain, in any order. Any
   trusted certificate ends a chain, so a trusted leaf gives a chain of one. The leaf must be fit
   to sign data: a key usage, where present, with digitalSignature or nonRepudiation, and an
   extended key usage, where present, with codeSigning or anyExtendedKeyUsage. Null on any failure
   and when time has no time_t. */
cryX509Certificates *cry___X509CertificateChainTryVerifyCertificate(cryX509Certificate *certificate,
                                                                    cryX509Certificates *extraCertificates,
                                                                    cryX509Certificates *trustedCertificates,
                                                                    pbTime *tm);

PB_EXTERN_C_END

/* The internal functions of cry_x509_validator.h that other libraries bind: the validator's forms
   for certificates the TLS handshake already dealt with. */
#pragma once

#include "cry/x509stack/cry_x509_validator.h"

PB_EXTERN_C_BEGIN

/* For a chain libssl verified (at least one certificate, the leaf first): published unchanged
   after the SAN checks. */
cryX509Validator *cry___X509ValidatorCreateWithCertificateChain(cryX509Session *sess, cryX509Policy *policy,
                                                                cryX509Certificates *chain, trAnchor *optionalAnchor);
/* For the certificate of a resumed session: no chain is built or published, but the SAN checks
   run all the same. */
cryX509Validator *cry___X509ValidatorCreatePreValidated(cryX509Session *sess, cryX509Policy *policy,
                                                        cryX509Certificate *certificate, trAnchor *optionalAnchor);

PB_EXTERN_C_END

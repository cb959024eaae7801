/* The internal functions of cry_x509_certificate.h that other libraries bind: the bridges to
   libcrypto certificates. Use takes over the caller's X509 in every case, UpRef takes a reference
   of its own, Copy decodes a duplicate; Peek lends the X509 while the caller holds the value,
   which nobody changes. */
#pragma once

#include <openssl/types.h>

#include "cry/x509/cry_x509_certificate.h"

PB_EXTERN_C_BEGIN

cryX509Certificate *cry___X509CertificateTryCreateFromOpensslX509Use(X509 *x509);
cryX509Certificate *cry___X509CertificateTryCreateFromOpensslX509UpRef(X509 *x509);
cryX509Certificate *cry___X509CertificateTryCreateFromOpensslX509Copy(X509 *x509);
X509 *cry___X509CertificatePeekOpensslX509(cryX509Certificate *cert);

PB_EXTERN_C_END

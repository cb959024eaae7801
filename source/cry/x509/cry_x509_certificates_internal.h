/* The internal functions of cry_x509_certificates.h that other libraries bind: the bridges to
   libcrypto's certificate stacks and stores. */
#pragma once

#include <openssl/x509.h>

#include "cry/x509/cry_x509_certificates.h"

PB_EXTERN_C_BEGIN

/* The certificates of the stack in its order, each an up-reference of the stack's X509 (a
   certificate never changes, so it is the same value without decoding it again); null as soon as
   one fails. The stack stays the caller's. */
cryX509Certificates *cry___X509CertificatesTryCreateFromOpensslStackOfX509(STACK_OF(X509) * stack);
/* A new store, the caller's, holding every certificate of the list. */
X509_STORE *cry___X509CertificatesCreateOpensslX509Store(cryX509Certificates *certs);
/* For trace properties: an array of each certificate's subject text, in order; a null value for a
   certificate without one. */
pbStore *cry___X509CertificatesStoreSubjects(cryX509Certificates *certs);

PB_EXTERN_C_END

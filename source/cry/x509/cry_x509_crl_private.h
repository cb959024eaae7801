/* The internal functions of cry_x509_crl.h: the bridges to libcrypto CRLs. Use takes over the
   caller's X509_CRL in every case, Copy decodes a duplicate; Peek lends the X509_CRL while the
   caller holds the value. */
#pragma once

#include <openssl/types.h>

#include "cry/x509/cry_x509_crl.h"

PB_EXTERN_C_BEGIN

cryX509Crl *cry___X509CrlTryCreateFromOpensslX509CrlUse(X509_CRL *crl);
cryX509Crl *cry___X509CrlTryCreateFromOpensslX509CrlCopy(X509_CRL *crl);
X509_CRL *cry___X509CrlPeekOpensslX509Crl(cryX509Crl *crl);

PB_EXTERN_C_END

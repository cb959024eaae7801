/* The internal functions of cry_x509_csr.h: the bridges to libcrypto requests. Use takes over the
   caller's request in every case, Copy a duplicate; Peek lends the request while the caller holds
   the value. */
#pragma once

#include <openssl/x509.h>

#include "cry/x509/cry_x509_csr.h"

PB_EXTERN_C_BEGIN

cryX509Csr *cry___X509CsrTryCreateFromOpensslX509ReqUse(X509_REQ *req);
cryX509Csr *cry___X509CsrTryCreateFromOpensslX509ReqCopy(X509_REQ *req);
X509_REQ *cry___X509CsrPeekOpensslX509Req(cryX509Csr *csr);

PB_EXTERN_C_END

/* The internal functions of cry_x509_info.h: the information of a libcrypto certificate. */
#pragma once

#include <openssl/x509.h>

#include "cry/x509/cry_x509_info.h"

PB_EXTERN_C_BEGIN

/* Never null: each field that decodes. An extension present twice or undecodable leaves its field
   absent. The certificate stays the caller's. */
cryX509Info *cry___X509InfoCreateFromOpensslX509(X509 *x509);

PB_EXTERN_C_END

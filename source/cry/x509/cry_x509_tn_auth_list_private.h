/* The TN authorization list as decoded from a certificate's extension. */
#pragma once

#include <openssl/x509.h>

#include "cry/x509/cry_x509_tn_auth_list.h"

PB_EXTERN_C_BEGIN

/* Null when the certificate has no such extension or its first one does not decode over its whole
   length; a count below 0 or beyond 64 bits makes it undecodable too. */
cryX509TNAuthList *cry___X509TNAuthListCreateFromOpensslX509(X509 *x509);

PB_EXTERN_C_END

/* Certificate signing requests for a key, named as generated certificates are. */
#pragma once

#include "cry/pkey/cry_pkey_private_key.h"
#include "cry/x509/cry_x509_csr.h"

PB_EXTERN_C_BEGIN

/* The common name as for cryTryGenerateCertificate; the subject alternative name extension only
   with a DNS name. Null when a name is refused or OpenSSL fails. */
cryX509Csr *cryTryGenerateCsr(cryPkeyPrivate *privateKey, pbString *dnsName, pbString *commonName);

PB_EXTERN_C_END

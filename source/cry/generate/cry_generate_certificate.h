/* Self-signed certificates for a key: X.509 v3, one common name as subject and issuer, a random
   serial number, valid from a day ago for the days given, a DNS subject alternative name when a
   DNS name is given and nothing else but an optional extended key usage. */
#pragma once

#include "cry/pkey/cry_pkey_private_key.h"
#include "cry/x509/cry_x509_certificate.h"

PB_EXTERN_C_BEGIN

/* dnsName and commonName are optional; the common name is commonName, else dnsName as given,
   else a new random UUID's text. The subject alternative name holds dnsName's ASCII form. days
   is 0 or more (0: valid until now). Null when a name is refused or OpenSSL fails. */
cryX509Certificate *cryTryGenerateCertificate(cryPkeyPrivate *privateKey, pbString *dnsName, pbString *commonName,
                                              PB_INT days);
/* The same with an extended key usage of clientAuth and serverAuth as set, in that order; at
   least one must be set. */
cryX509Certificate *cryTryGenerateCertificateWithExtendedKeyUsage(cryPkeyPrivate *privateKey, pbString *dnsName,
                                                                  pbString *commonName, PB_INT days,
                                                                  PB_BOOL clientAuth, PB_BOOL serverAuth);

PB_EXTERN_C_END

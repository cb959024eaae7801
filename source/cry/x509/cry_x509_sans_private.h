/* The internal functions of cry_x509_sans.h: the SANs of a certificate. */
#pragma once

#include <openssl/x509v3.h>

#include "cry/x509/cry_x509_sans.h"

PB_EXTERN_C_BEGIN

/* The DNS names (valid ones, in Unicode and case-folded) and the IPv4 and IPv6 addresses of a
   subjectAltName extension; every other name is skipped. */
cryX509Sans *cry___X509SansCreateFromOpensslSubjectAltNames(const GENERAL_NAMES *generalNames);

PB_EXTERN_C_END

/* The internal functions of cry_x509_key_usage.h: the conversions from and to libcrypto. */
#pragma once

#include <openssl/types.h>

#include "cry/x509/cry_x509_key_usage.h"

PB_EXTERN_C_BEGIN

/* The flags of the bits of a keyUsage BIT STRING (bit 0 is digitalSignature). */
cryX509KeyUsage cry___X509KeyUsageFromOpensslKeyUsage(const ASN1_BIT_STRING *bitString);
/* A new BIT STRING with the bit of every flag set; the caller frees it. */
ASN1_BIT_STRING *cry___X509KeyUsageToOpensslKeyUsage(cryX509KeyUsage flags);
/* libcrypto's short names of the flags in bit order, joined by ","; empty for none. */
pbString *cry___X509KeyUsageToOpensslSn(cryX509KeyUsage flags);

PB_EXTERN_C_END

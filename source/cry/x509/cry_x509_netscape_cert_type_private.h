/* The internal functions of cry_x509_netscape_cert_type.h: the conversion from libcrypto. */
#pragma once

#include <openssl/types.h>

#include "cry/x509/cry_x509_netscape_cert_type.h"

PB_EXTERN_C_BEGIN

/* The flags of the bits of an nsCertType BIT STRING; bit 4 is reserved and ignored. */
cryX509NetscapeCertType cry___X509NetscapeCertTypeFromOpensslNetscapeCertType(const ASN1_BIT_STRING *bitString);

PB_EXTERN_C_END

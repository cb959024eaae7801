/* The internal functions of cry_x509_extended_key_usage.h: the conversion from libcrypto. */
#pragma once

#include <openssl/x509v3.h>

#include "cry/x509/cry_x509_extended_key_usage.h"

PB_EXTERN_C_BEGIN

/* The flags of the purposes of an extendedKeyUsage extension, by their NIDs; others are ignored. */
cryX509ExtendedKeyUsage cry___X509ExtendedKeyUsageFromOpensslExtendedKeyUsage(const EXTENDED_KEY_USAGE *eku);

PB_EXTERN_C_END

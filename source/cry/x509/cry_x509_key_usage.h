/* The key usage flags of a certificate: what its key may be used for. */
#pragma once

#include "pb/base/pb_string.h"

/* Represents key usage as one integer word of OR-ed flags, with functions that normalise a word
   and convert it to and from text. */
PB_EXTERN_C_BEGIN

typedef PB_INT cryX509KeyUsage;

/* Each flag is 1 shifted left by its bit number in the extension: CRL_SIGN is bit 6, so 64. */
#define CRY_X509_KEY_USAGE_DIGITAL_SIGNATURE ((cryX509KeyUsage)1)
#define CRY_X509_KEY_USAGE_NON_REPUDIATION ((cryX509KeyUsage)2)
#define CRY_X509_KEY_USAGE_KEY_ENCIPHERMENT ((cryX509KeyUsage)4)
#define CRY_X509_KEY_USAGE_DATA_ENCIPHERMENT ((cryX509KeyUsage)8)
#define CRY_X509_KEY_USAGE_KEY_AGREEMENT ((cryX509KeyUsage)16)
#define CRY_X509_KEY_USAGE_KEY_CERT_SIGN ((cryX509KeyUsage)32)
#define CRY_X509_KEY_USAGE_CRL_SIGN ((cryX509KeyUsage)64)
#define CRY_X509_KEY_USAGE_ENCIPHER_ONLY ((cryX509KeyUsage)128)
#define CRY_X509_KEY_USAGE_DECIPHER_ONLY ((cryX509KeyUsage)256)

cryX509KeyUsage cryX509KeyUsageNormalize(cryX509KeyUsage flags);
cryX509KeyUsage cryX509KeyUsageFromString(pbString *text);
pbString *cryX509KeyUsageToString(cryX509KeyUsage flags);

PB_EXTERN_C_END

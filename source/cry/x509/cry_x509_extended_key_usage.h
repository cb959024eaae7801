/* The extended key usage flags of a certificate: the purposes its key is meant for. */
#pragma once

#include "pb/base/pb_string.h"

/* Represents a set of key purposes as one integer with a bit for each purpose, and declares the
   functions that normalise such a set and convert it to and from text. */
PB_EXTERN_C_BEGIN

typedef PB_INT cryX509ExtendedKeyUsage;

/* Values are distinct powers of two, so sets combine with bitwise or: SSL_SERVER with SMIME is 1 |
   4 = 5, and all ten together are 1023. */
#define CRY_X509_EXTENDED_KEY_USAGE_SSL_SERVER ((cryX509ExtendedKeyUsage)1)
#define CRY_X509_EXTENDED_KEY_USAGE_SSL_CLIENT ((cryX509ExtendedKeyUsage)2)
#define CRY_X509_EXTENDED_KEY_USAGE_SMIME ((cryX509ExtendedKeyUsage)4)
#define CRY_X509_EXTENDED_KEY_USAGE_CODE_SIGN ((cryX509ExtendedKeyUsage)8)
#define CRY_X509_EXTENDED_KEY_USAGE_OCSP_SIGN ((cryX509ExtendedKeyUsage)16)
#define CRY_X509_EXTENDED_KEY_USAGE_TIMESTAMP ((cryX509ExtendedKeyUsage)32)
#define CRY_X509_EXTENDED_KEY_USAGE_DVCS ((cryX509ExtendedKeyUsage)64)
#define CRY_X509_EXTENDED_KEY_USAGE_ANYEKU ((cryX509ExtendedKeyUsage)128)
#define CRY_X509_EXTENDED_KEY_USAGE_MS_SGC ((cryX509ExtendedKeyUsage)256)
#define CRY_X509_EXTENDED_KEY_USAGE_NS_SGC ((cryX509ExtendedKeyUsage)512)

cryX509ExtendedKeyUsage cryX509ExtendedKeyUsageNormalize(cryX509ExtendedKeyUsage flags);
cryX509ExtendedKeyUsage cryX509ExtendedKeyUsageFromString(pbString *text);
pbString *cryX509ExtendedKeyUsageToString(cryX509ExtendedKeyUsage flags);

PB_EXTERN_C_END

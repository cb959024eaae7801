/* The flags of a validation policy: which checks the certificate validator skips or relaxes. */
#pragma once

#include "pb/base/pb_string.h"

PB_EXTERN_C_BEGIN

#define CRY_X509_POLICY_FLAG_DISABLE_VALIDATION ((PB_INT)1)
#define CRY_X509_POLICY_FLAG_DISABLE_SUBJECT_CHECKS ((PB_INT)2)
#define CRY_X509_POLICY_FLAG_DISABLE_WILDCARD_PROCESSING ((PB_INT)4)
#define CRY_X509_POLICY_FLAG_LENIENT_IP_ADDRESS_SUBJECT_CHECKS ((PB_INT)8)

PB_INT cryX509PolicyFlagsNormalize(PB_INT flags);
PB_INT cryX509PolicyFlagsFromString(pbString *text);
pbString *cryX509PolicyFlagsToString(PB_INT flags);

PB_EXTERN_C_END

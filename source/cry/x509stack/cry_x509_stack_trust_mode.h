/* Which certificates an X.509 stack trusts beyond those of its options: none, the system's CA
   certificates or the synchronized ones of the options. */
#pragma once

#include "pb/base/pb_string.h"

PB_EXTERN_C_BEGIN

#define CRY_X509_STACK_TRUST_MODE_FIXED ((PB_INT)0)
#define CRY_X509_STACK_TRUST_MODE_SYSTEM ((PB_INT)1)
#define CRY_X509_STACK_TRUST_MODE_SYNCHRONIZED ((PB_INT)2)

#define CRY_X509_STACK_TRUST_MODE_OK(mode) ((mode) >= 0 && (mode) <= CRY_X509_STACK_TRUST_MODE_SYNCHRONIZED)

/* The value of an enumerant name or of a decimal number that is a value; -1 otherwise. */
PB_INT cryX509StackTrustModeFromString(pbString *text);
pbString *cryX509StackTrustModeToString(PB_INT mode);

PB_EXTERN_C_END

/* The kinds of subject alternative name the system reads and matches. */
#pragma once

#include "pb/base/pb_string.h"

PB_EXTERN_C_BEGIN

#define CRY_X509_SAN_TYPE_DNS_NAME ((PB_INT)0)
#define CRY_X509_SAN_TYPE_IP_ADDRESS ((PB_INT)1)

#define CRY_X509_SAN_TYPE_OK(type) ((type) >= 0 && (type) <= CRY_X509_SAN_TYPE_IP_ADDRESS)

/* The value of an enumerant name or of a decimal number that is a value; -1 otherwise. */
PB_INT cryX509SanTypeFromString(pbString *text);
pbString *cryX509SanTypeToString(PB_INT type);

PB_EXTERN_C_END

/* The kinds of key the system names: RSA and EC. Other keys libcrypto reads have no type. */
#pragma once

#include "pb/base/pb_string.h"

PB_EXTERN_C_BEGIN

typedef PB_INT cryPkeyType;

#define CRY_PKEY_TYPE_RSA ((cryPkeyType)0)
#define CRY_PKEY_TYPE_EC ((cryPkeyType)1)

#define CRY_PKEY_TYPE_OK(type) ((type) >= CRY_PKEY_TYPE_RSA && (type) <= CRY_PKEY_TYPE_EC)

/* The value of an enumerant name or of a decimal number that is a value; -1 otherwise. */
cryPkeyType cryPkeyTypeFromString(pbString *text);
pbString *cryPkeyTypeToString(cryPkeyType type);

PB_EXTERN_C_END

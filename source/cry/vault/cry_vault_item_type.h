/* The kinds of item the identity vault keeps. */
#pragma once

#include "pb/base/pb_string.h"

PB_EXTERN_C_BEGIN

#define CRY_VAULT_ITEM_TYPE_IDENTITY ((PB_INT)0)

#define CRY_VAULT_ITEM_TYPE_OK(type) ((type) == CRY_VAULT_ITEM_TYPE_IDENTITY)

/* The value of an enumerant name or of a decimal number that is a value; -1 otherwise. */
PB_INT cryVaultItemTypeFromString(pbString *text);
pbString *cryVaultItemTypeToString(PB_INT type);

PB_EXTERN_C_END

/* The variant field of a UUID, from the high bits of its byte 8. */
#pragma once

#include "pb/base/pb_string.h"

PB_EXTERN_C_BEGIN

#define CRY_UUID_VARIANT_RESERVED_FOR_NCS ((PB_INT)0)
#define CRY_UUID_VARIANT_STANDARD ((PB_INT)1)
#define CRY_UUID_VARIANT_RESERVED_FOR_MICROSOFT ((PB_INT)2)
#define CRY_UUID_VARIANT_RESERVED_FOR_FUTURE ((PB_INT)3)

#define CRY_UUID_VARIANT_OK(variant) ((variant) >= 0 && (variant) <= CRY_UUID_VARIANT_RESERVED_FOR_FUTURE)

/* The value of an enumerant name or of a decimal number that is a value; -1 otherwise. */
PB_INT cryUuidVariantFromString(pbString *text);
pbString *cryUuidVariantToString(PB_INT variant);

PB_EXTERN_C_END

/* The version field of a UUID: the RFC 4122 versions 1 to 5, counted from 0. */
#pragma once

#include "pb/base/pb_string.h"

PB_EXTERN_C_BEGIN

#define CRY_UUID_VERSION_TIME_BASED ((PB_INT)0)
#define CRY_UUID_VERSION_RESERVED_FOR_DCE ((PB_INT)1)
#define CRY_UUID_VERSION_NAME_BASED_MD5 ((PB_INT)2)
#define CRY_UUID_VERSION_RANDOM_NUMBER_BASED ((PB_INT)3)
#define CRY_UUID_VERSION_NAME_BASED_SHA1 ((PB_INT)4)

#define CRY_UUID_VERSION_OK(version) ((version) >= 0 && (version) <= CRY_UUID_VERSION_NAME_BASED_SHA1)

/* The value of an enumerant name or of a decimal number that is a value; -1 otherwise. */
PB_INT cryUuidVersionFromString(pbString *text);
pbString *cryUuidVersionToString(PB_INT version);

PB_EXTERN_C_END

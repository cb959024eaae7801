/* The block modes of cryAes: ECB only. */
#pragma once

#include "pb/base/pb_string.h"

PB_EXTERN_C_BEGIN

#define CRY_AES_MODE_ECB ((PB_INT)0)

#define CRY_AES_MODE_OK(mode) ((mode) == CRY_AES_MODE_ECB)

PB_INT cryAesModeFromString(pbString *text);
pbString *cryAesModeToString(PB_INT mode);

PB_EXTERN_C_END

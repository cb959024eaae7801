/* The directions of cryAes. */
#pragma once

#include "pb/base/pb_string.h"

/* Numbers the two directions 0 and 1 without a gap, so CRY_AES_OPERATION_OK can test a plain
   range; it evaluates its argument twice. */
PB_EXTERN_C_BEGIN

#define CRY_AES_OPERATION_ENCRYPT ((PB_INT)0)
#define CRY_AES_OPERATION_DECRYPT ((PB_INT)1)

#define CRY_AES_OPERATION_OK(op) ((op) >= 0 && (op) <= CRY_AES_OPERATION_DECRYPT)

PB_INT cryAesOperationFromString(pbString *text);
pbString *cryAesOperationToString(PB_INT op);

PB_EXTERN_C_END

/* Header decode error codes, with a fixed message text each. */
#pragma once

#include "pb/sys/pb_types.h"

/* Numbers the ways a header can fail to decode, from 0 without gaps, because the message table is
   indexed by code. */
PB_EXTERN_C_BEGIN

typedef struct pbString pbString;

#define PB_HEADER_DECODE_ERROR_CODE_HEADER_START ((PB_INT)0)
#define PB_HEADER_DECODE_ERROR_CODE_HEADER_END ((PB_INT)1)
#define PB_HEADER_DECODE_ERROR_CODE_HEADER_END_NLF ((PB_INT)2)
#define PB_HEADER_DECODE_ERROR_CODE_INDICATOR ((PB_INT)3)
#define PB_HEADER_DECODE_ERROR_CODE_TYPE ((PB_INT)4)
#define PB_HEADER_DECODE_ERROR_CODE_MODULE_VERSION ((PB_INT)5)
#define PB_HEADER_DECODE_ERROR_CODE_STORE ((PB_INT)6)

/* The bound is the last code and must move when one is added. The argument is evaluated twice, so
   it should have no side effects. */
#define PB_HEADER_DECODE_ERROR_CODE_OK(code) ((code) >= 0 && (code) <= 6)

PB_INT pbHeaderDecodeErrorCodeFromString(pbString *pbs);
pbString *pbHeaderDecodeErrorCodeToString(PB_INT code);
pbString *pbHeaderDecodeErrorCodeMessageText(PB_INT code);

PB_EXTERN_C_END

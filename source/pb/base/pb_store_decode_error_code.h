/* Store decode error codes: what went wrong in a store decode, with a fixed message text each. */
#pragma once

#include "pb/sys/pb_types.h"

PB_EXTERN_C_BEGIN

typedef struct pbString pbString;

#define PB_STORE_DECODE_ERROR_CODE_HEADER ((PB_INT)0)
#define PB_STORE_DECODE_ERROR_CODE_ENCODING ((PB_INT)1)
#define PB_STORE_DECODE_ERROR_CODE_CHARSET ((PB_INT)2)
#define PB_STORE_DECODE_ERROR_CODE_TRAILING ((PB_INT)3)
#define PB_STORE_DECODE_ERROR_CODE_END ((PB_INT)4)
#define PB_STORE_DECODE_ERROR_CODE_TOKEN ((PB_INT)5)
#define PB_STORE_DECODE_ERROR_CODE_UNEXPECTED ((PB_INT)6)
#define PB_STORE_DECODE_ERROR_CODE_NLF ((PB_INT)7)
#define PB_STORE_DECODE_ERROR_CODE_ADDRESS ((PB_INT)8)
#define PB_STORE_DECODE_ERROR_CODE_DUPLICATE ((PB_INT)9)
#define PB_STORE_DECODE_ERROR_CODE_ESCAPE ((PB_INT)10)
#define PB_STORE_DECODE_ERROR_CODE_DEPTH ((PB_INT)11)
#define PB_STORE_DECODE_ERROR_CODE_JSON_ENCODING ((PB_INT)12)
#define PB_STORE_DECODE_ERROR_CODE_JSON_VALUE ((PB_INT)13)
#define PB_STORE_DECODE_ERROR_CODE_LEGACY_BINARY_ENCODING ((PB_INT)14)

#define PB_STORE_DECODE_ERROR_CODE_OK(code) ((code) >= 0 && (code) <= 14)

/* The code a name (or a number naming a code) stands for, or -1. */
PB_INT pbStoreDecodeErrorCodeFromString(pbString *pbs);
pbString *pbStoreDecodeErrorCodeToString(PB_INT code);
pbString *pbStoreDecodeErrorCodeMessageText(PB_INT code);

PB_EXTERN_C_END

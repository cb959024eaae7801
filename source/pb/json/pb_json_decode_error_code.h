/* JSON decode error codes: what went wrong in a JSON decode, with a fixed message text each. */
#pragma once

#include "pb/sys/pb_types.h"

PB_EXTERN_C_BEGIN

typedef struct pbString pbString;

#define PB_JSON_DECODE_ERROR_CODE_CHARSET ((PB_INT)0)
#define PB_JSON_DECODE_ERROR_CODE_TRAILING ((PB_INT)1)
#define PB_JSON_DECODE_ERROR_CODE_END ((PB_INT)2)
#define PB_JSON_DECODE_ERROR_CODE_TOKEN ((PB_INT)3)
#define PB_JSON_DECODE_ERROR_CODE_UNEXPECTED ((PB_INT)4)
#define PB_JSON_DECODE_ERROR_CODE_DUPLICATE ((PB_INT)5)
#define PB_JSON_DECODE_ERROR_CODE_ESCAPE ((PB_INT)6)
#define PB_JSON_DECODE_ERROR_CODE_DEPTH ((PB_INT)7)

#define PB_JSON_DECODE_ERROR_CODE_OK(ec) ((ec) >= 0 && (ec) <= 7)

/* The code a name (or a number naming a code) stands for, or -1. */
PB_INT pbJsonDecodeErrorCodeFromString(pbString *pbs);
pbString *pbJsonDecodeErrorCodeToString(PB_INT ec);
pbString *pbJsonDecodeErrorCodeMessageText(PB_INT ec);

PB_EXTERN_C_END

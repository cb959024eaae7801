/* JSON decode results: the decoded value or the error, exactly one of them. Compared by identity. */
#pragma once

#include "pb/json/pb_json_decode_error.h"
#include "pb/json/pb_json_value.h"

/* Lets a caller take the outcome of a decode apart: ask whether it succeeded, then fetch the value
   or the error. */
PB_EXTERN_C_BEGIN

typedef struct pbJsonDecodeResult pbJsonDecodeResult;

pbJsonDecodeResult *pbJsonDecodeResultCreateSuccess(pbJsonValue *value);
pbJsonDecodeResult *pbJsonDecodeResultCreateError(pbJsonDecodeError *error);
PB_BOOL pbJsonDecodeResultIsSuccess(pbJsonDecodeResult *result);
PB_BOOL pbJsonDecodeResultHasValue(pbJsonDecodeResult *result);
PB_BOOL pbJsonDecodeResultIsError(pbJsonDecodeResult *result);
PB_BOOL pbJsonDecodeResultHasError(pbJsonDecodeResult *result);
/* Gives null when the result holds an error; otherwise the caller gets a reference of its own to
   release. */
pbJsonValue *pbJsonDecodeResultValue(pbJsonDecodeResult *result);
pbJsonDecodeError *pbJsonDecodeResultError(pbJsonDecodeResult *result);

PB_EXTERN_C_END

PB_TYPE_DECLARE(pb, PB_JSON_DECODE_RESULT, pbJsonDecodeResult, pbJsonDecodeResult);

/* JSON decode errors: a code and where it was found. Immutable; compared by identity. */
#pragma once

#include "pb/json/pb_json_decode_error_code.h"
#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct pbLocation pbLocation;
typedef struct pbMessage pbMessage;

typedef struct pbJsonDecodeError pbJsonDecodeError;

pbJsonDecodeError *pbJsonDecodeErrorCreate(PB_INT errCode, pbLocation *location);
PB_INT pbJsonDecodeErrorCode(pbJsonDecodeError *error);
pbLocation *pbJsonDecodeErrorLocation(pbJsonDecodeError *error);
PB_BOOL pbJsonDecodeErrorHasLocation(pbJsonDecodeError *error);
/* A message of level error with the location and the code's message text. */
pbMessage *pbJsonDecodeErrorToMessage(pbJsonDecodeError *error);

PB_EXTERN_C_END

PB_TYPE_DECLARE(pb, PB_JSON_DECODE_ERROR, pbJsonDecodeError, pbJsonDecodeError);

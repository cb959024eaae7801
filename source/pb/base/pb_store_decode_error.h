/* Store decode errors: the code, the location of the problem and, where the failure came from
   the header or JSON reader, that reader's own error. Immutable; compared by identity. */
#pragma once

#include "pb/base/pb_store_decode_error_code.h"
#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct pbLocation pbLocation;
typedef struct pbMessage pbMessage;
typedef struct pbParserLocationMap pbParserLocationMap;
typedef struct pbHeaderDecodeError pbHeaderDecodeError;
typedef struct pbJsonDecodeError pbJsonDecodeError;

typedef struct pbStoreDecodeError pbStoreDecodeError;

pbStoreDecodeError *pbStoreDecodeErrorCreate(PB_INT code, pbLocation *location);
/* Code HEADER, with the header error and its location. */
pbStoreDecodeError *pbStoreDecodeErrorCreateWithHeaderDecodeError(pbHeaderDecodeError *headerDecodeError);
/* Code JSON_ENCODING, located where the JSON error is. */
pbStoreDecodeError *pbStoreDecodeErrorCreateWithJsonDecodeError(pbJsonDecodeError *jsonDecodeError);

PB_INT pbStoreDecodeErrorCode(pbStoreDecodeError *error);
pbLocation *pbStoreDecodeErrorLocation(pbStoreDecodeError *error);
PB_BOOL pbStoreDecodeErrorHasLocation(pbStoreDecodeError *error);
pbHeaderDecodeError *pbStoreDecodeErrorHeaderDecodeError(pbStoreDecodeError *error);
PB_BOOL pbStoreDecodeErrorHasHeaderDecodeError(pbStoreDecodeError *error);
pbJsonDecodeError *pbStoreDecodeErrorJsonDecodeError(pbStoreDecodeError *error);
PB_BOOL pbStoreDecodeErrorHasJsonDecodeError(pbStoreDecodeError *error);

/* The nested error's message, else a message of level error with the location and the code's
   message text. */
pbMessage *pbStoreDecodeErrorToMessage(pbStoreDecodeError *error);

PB_EXTERN_C_END

PB_TYPE_DECLARE(pb, PB_STORE_DECODE_ERROR, pbStoreDecodeError, pbStoreDecodeError);

/* Header decode errors: the code, where the fault was found and, for a header whose store did
   not decode, the store decoder's error. Immutable; compared by identity. */
#pragma once

#include "pb/io/pb_header_decode_error_code.h"
#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct pbLocation pbLocation;
typedef struct pbMessage pbMessage;
typedef struct pbStoreDecodeError pbStoreDecodeError;

typedef struct pbHeaderDecodeError pbHeaderDecodeError;

/* Any code but STORE, which only the form with a store decode error makes. */
pbHeaderDecodeError *pbHeaderDecodeErrorCreate(PB_INT code, pbLocation *location);
pbHeaderDecodeError *pbHeaderDecodeErrorCreateWithStoreDecodeError(pbStoreDecodeError *storeDecodeError);

PB_INT pbHeaderDecodeErrorCode(pbHeaderDecodeError *error);
pbLocation *pbHeaderDecodeErrorLocation(pbHeaderDecodeError *error);
PB_BOOL pbHeaderDecodeErrorHasLocation(pbHeaderDecodeError *error);
pbStoreDecodeError *pbHeaderDecodeErrorStoreDecodeError(pbHeaderDecodeError *error);
PB_BOOL pbHeaderDecodeErrorHasStoreDecodeError(pbHeaderDecodeError *error);
/* The store decode error's own message, else the location and the code's message text. */
pbMessage *pbHeaderDecodeErrorToMessage(pbHeaderDecodeError *error);

PB_EXTERN_C_END

PB_TYPE_DECLARE(pb, PB_HEADER_DECODE_ERROR, pbHeaderDecodeError, pbHeaderDecodeError);

/* Store decode results: the decoded store with the file's header record, or the error; never
   both. Immutable; compared by identity. */
#pragma once

#include "pb/base/pb_store_decode_error.h"

/* Declares the outcome object of a store decode: a store with an optional header record, or an
   error. Callers test it with the success or error function and then take out the parts. A getter
   returns null for a part that is absent, and otherwise a reference that the caller has to
   release. */
PB_EXTERN_C_BEGIN

typedef struct pbStore pbStore;
typedef struct pbStoreHeader pbStoreHeader;

typedef struct pbStoreDecodeResult pbStoreDecodeResult;

pbStoreDecodeResult *pbStoreDecodeResultCreateSuccess(pbStore *store, pbStoreHeader *header);
pbStoreDecodeResult *pbStoreDecodeResultCreateError(pbStoreDecodeError *error);

PB_BOOL pbStoreDecodeResultIsSuccess(pbStoreDecodeResult *result);
PB_BOOL pbStoreDecodeResultIsError(pbStoreDecodeResult *result);
pbStore *pbStoreDecodeResultStore(pbStoreDecodeResult *result);
PB_BOOL pbStoreDecodeResultHasStore(pbStoreDecodeResult *result);
pbStoreHeader *pbStoreDecodeResultHeader(pbStoreDecodeResult *result);
PB_BOOL pbStoreDecodeResultHasHeader(pbStoreDecodeResult *result);
pbStoreDecodeError *pbStoreDecodeResultError(pbStoreDecodeResult *result);
PB_BOOL pbStoreDecodeResultHasError(pbStoreDecodeResult *result);

PB_EXTERN_C_END

PB_TYPE_DECLARE(pb, PB_STORE_DECODE_RESULT, pbStoreDecodeResult, pbStoreDecodeResult);

/* The object layout of pb_store_decode_result.h, shared by the library's own files and its tests only. */
#pragma once

#include "pb/base/pb_store_decode_result.h"

PB_EXTERN_C_BEGIN

typedef struct pbStoreDecodeResult {
    pbObj obj;
    pbStore *store;
    pbStoreHeader *header;
    pbStoreDecodeError *error;
} pbStoreDecodeResult;

PB_EXTERN_C_END

/* The internal functions and object layout of pb_header_decode_result.h, shared by the library's own files and
   its tests only. */
#pragma once

#include "pb/io/pb_header_decode_result.h"

PB_EXTERN_C_BEGIN

/* The decoder's shorthands. */
pbHeaderDecodeResult *pb___HeaderDecodeResultCreateErrorWithCode(PB_INT code, pbLocation *location);
pbHeaderDecodeResult *pb___HeaderDecodeResultCreateErrorWithStoreDecodeError(pbStoreDecodeError *storeDecodeError);

typedef struct pbHeaderDecodeResult {
    pbObj obj;
    pbHeader *header;
    pbBuffer *trailing;
    pbLocation *trailingBaseLocation;
    pbHeaderDecodeError *error;
} pbHeaderDecodeResult;

PB_EXTERN_C_END

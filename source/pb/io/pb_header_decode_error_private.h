/* The object layout of pb_header_decode_error.h, shared by the library's own files and its tests only. */
#pragma once

#include "pb/io/pb_header_decode_error.h"

PB_EXTERN_C_BEGIN

typedef struct pbHeaderDecodeError {
    pbObj obj;
    PB_INT code;
    pbLocation *location;
    pbStoreDecodeError *storeDecodeError;
} pbHeaderDecodeError;

PB_EXTERN_C_END

/* The object layout of pb_json_decode_error.h, shared by the library's own files and its tests only. */
#pragma once

#include "pb/json/pb_json_decode_error.h"

PB_EXTERN_C_BEGIN

typedef struct pbJsonDecodeError {
    pbObj obj;
    PB_INT code;
    pbLocation *location;
} pbJsonDecodeError;

PB_EXTERN_C_END

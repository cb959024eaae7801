/* The object layout of pb_json_decode_result.h, shared by the library's own files and its tests only. */
#pragma once

#include "pb/json/pb_json_decode_result.h"

PB_EXTERN_C_BEGIN

typedef struct pbJsonDecodeResult {
    pbObj obj;
    pbJsonValue *value;
    pbJsonDecodeError *error;
} pbJsonDecodeResult;

PB_EXTERN_C_END

/* The internal functions of pb_json_convert.h, shared by the library's own files and its tests only. */
#pragma once

#include "pb/json/pb_json_convert.h"

PB_EXTERN_C_BEGIN

pbJsonValue *pb___JsonConvertValueFromStoreValue(pb___StoreVal *value);
pb___StoreVal *pb___JsonConvertValueToStoreValue(pbJsonValue *value);
pbStore *pb___JsonConvertObjectToStore(pbJsonValue *value);
pbStore *pb___JsonConvertArrayToStore(pbJsonValue *value);

PB_EXTERN_C_END

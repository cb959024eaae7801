/* The internal functions of pb_store_encode.h, shared by the library's own files and its tests only. */
#pragma once

#include "pb/base/pb_store_encode.h"

PB_EXTERN_C_BEGIN

/* The JSON form of the store, written to the sink. */
void pb___StoreEncodeJson(pbStore *store, pbByteSink *sink);

PB_EXTERN_C_END

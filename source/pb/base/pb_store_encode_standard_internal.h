/* The internal functions of pb_store_encode_standard.h that other libraries' tests bind. */
#pragma once

#include "pb/base/pb_store_encode_standard.h"

PB_EXTERN_C_BEGIN

/* The same text in a new buffer, or null when the store is nested deeper than 100 levels. */
pbBuffer *pb___StoreEncodeStandardToBuffer(pbStore *store);

PB_EXTERN_C_END

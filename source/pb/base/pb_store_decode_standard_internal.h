/* The internal functions of pb_store_decode_standard.h that other libraries' tests and fuzz targets
   bind. */
#pragma once

#include "pb/base/pb_store_decode_standard.h"

PB_EXTERN_C_BEGIN

pbStoreDecodeResult *pb___StoreDecodeStandardBytes(const void *bytes, PB_INT length, pbLocation *base);

PB_EXTERN_C_END

/* Reading a store from bytes in any store encoding: the file header first when there is one,
   then the encoding it names, or a guess. */
#pragma once

#include "pb/base/pb_store_decode_result.h"
#include "pb/base/pb_store_encoding.h"

PB_EXTERN_C_BEGIN

typedef struct pbBuffer pbBuffer;
typedef struct pbLocation pbLocation;

/* Never null; errors name lines counted from the buffer's start (from the base location). */
pbStoreDecodeResult *pbStoreDecode(pbBuffer *buffer, pbLocation *baseLocation);
/* The store or null; *header (optional) is set to null first and to the header record found. */
pbStore *pbStoreTryDecode(pbBuffer *buffer, pbLocation *baseLocation, pbStoreHeader **header);
/* One encoding of 4 to 7, without header. */
pbStoreDecodeResult *pbStoreDecodeHeaderless(pbBuffer *buffer, pbLocation *baseLocation, PB_INT encoding);

PB_EXTERN_C_END

/* Helpers of the main fuzz targets. */
#pragma once

#include "fuzz_support.h"
#include "pb/base/pb_buffer.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_store_decode.h"
#include "pb/base/pb_store_decode_result.h"
#include "pb/base/pb_store_encoding.h"
#include "pb/runtime/pb_ref.h"

namespace mainfuzz {

/* The store the input decodes to as headerless standard store text, or null. */
inline pb::Ref<pbStore> store(const uint8_t *data, size_t size)
{
    auto input = pb::adopt(pbBufferCreateFromBytesCopy(data, (PB_INT)size));
    auto result = pb::adopt(pbStoreDecodeHeaderless(input.get(), nullptr, PB_STORE_ENCODING_HEADERLESS_STANDARD));
    return pb::adopt(pbStoreDecodeResultStore(result.get()));
}

}  // namespace mainfuzz

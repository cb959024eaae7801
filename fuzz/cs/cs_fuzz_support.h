/* Shared by the cs fuzz targets: the module brought up and the input read as store text. */
#pragma once

#include "fuzz_support.h"
#include "pb/base/pb_buffer.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_store_decode.h"
#include "pb/base/pb_store_decode_result.h"
#include "pb/base/pb_store_encoding.h"
#include "pb/runtime/pb_ref.h"

namespace csfuzz {

/* Starts the runtime with "cs" once, records the input, and gives the store its standard text
   decodes to, or null. */
inline pb::Ref<pbStore> storeInput(const uint8_t *data, size_t size)
{
    pbfuzz::ensureRuntime("cs");
    pbfuzz::setInput(data, size);
    auto input = pb::adopt(pbBufferCreateFromBytesCopy(data, (PB_INT)size));
    auto result = pb::adopt(pbStoreDecodeHeaderless(input.get(), nullptr, PB_STORE_ENCODING_HEADERLESS_STANDARD));
    return pb::adopt(pbStoreDecodeResultStore(result.get()));
}

}  // namespace csfuzz

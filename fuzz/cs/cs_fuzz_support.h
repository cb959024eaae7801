/* Shared by the cs fuzz targets: the module brought up by name and the input decoded as store
   text, the form in which configurations reach the restore functions. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "fuzz_support.h"
#include "pb/base/pb_buffer.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_store_decode.h"
#include "pb/base/pb_store_decode_result.h"
#include "pb/base/pb_store_encoding.h"
#include "pb/runtime/pb_ref.h"

namespace csfuzz {

/* The store the input decodes to, or null. */
inline pb::Ref<pbStore> storeFromInput(const uint8_t *data, size_t size)
{
    pbfuzz::ensureRuntime("cs");
    pbfuzz::setInput(data, size);
    auto input = pb::adopt(pbBufferCreateFromBytesCopy(data, (PB_INT)size));
    auto result = pb::adopt(pbStoreDecodeHeaderless(input.get(), nullptr, PB_STORE_ENCODING_HEADERLESS_STANDARD));
    return pb::adopt(pbStoreDecodeResultStore(result.get()));
}

}  // namespace csfuzz

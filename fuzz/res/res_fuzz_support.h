/* Shared by the res fuzz targets: the module brought up and the input read as text or as store
   text. */
#pragma once

#include "fuzz_support.h"
#include "pb/base/pb_buffer.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_store_decode.h"
#include "pb/base/pb_store_decode_result.h"
#include "pb/base/pb_store_encoding.h"
#include "pb/base/pb_string.h"
#include "pb/runtime/pb_ref.h"

namespace resfuzz {

/* Starts the runtime with "res" once and records the input. */
inline void start(const uint8_t *data, size_t size)
{
    pbfuzz::ensureRuntime("res");
    pbfuzz::setInput(data, size);
}

/* The input as UTF-8 text (invalid stretches become U+FFFD). */
inline pb::Ref<pbString> textInput(const uint8_t *data, size_t size)
{
    start(data, size);
    return pb::adopt(pbStringCreateFromCstr((const char *)data, (PB_INT)size));
}

/* The store the input's standard text decodes to, or null. */
inline pb::Ref<pbStore> storeInput(const uint8_t *data, size_t size)
{
    start(data, size);
    auto input = pb::adopt(pbBufferCreateFromBytesCopy(data, (PB_INT)size));
    auto result = pb::adopt(pbStoreDecodeHeaderless(input.get(), nullptr, PB_STORE_ENCODING_HEADERLESS_STANDARD));
    return pb::adopt(pbStoreDecodeResultStore(result.get()));
}

}  // namespace resfuzz

/* Shared by the ipc fuzz targets: the module is brought up by name (its dependencies first) and
   the input read as headerless store text. */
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

namespace ipcfuzz {

/* The store the input decodes to, or null. */
inline pb::Ref<pbStore> begin(const uint8_t *data, size_t size)
{
    pbfuzz::ensureRuntime("ipc");
    pbfuzz::setInput(data, size);
    auto input = pb::adopt(pbBufferCreateFromBytesCopy(data, (PB_INT)size));
    auto result = pb::adopt(pbStoreDecodeHeaderless(input.get(), nullptr, PB_STORE_ENCODING_HEADERLESS_STANDARD));
    return pb::adopt(pbStoreDecodeResultStore(result.get()));
}

}  // namespace ipcfuzz

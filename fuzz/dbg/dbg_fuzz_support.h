/* Shared by the dbg fuzz targets: the module brought up and the input read as a legacy binary
   store. */
#pragma once

#include "fuzz_support.h"
#include "pb/base/pb_buffer.h"
#include "pb/base/pb_store.h"
#include "pb/deprecated/pb_deprecated_store.h"
#include "pb/runtime/pb_ref.h"

namespace dbgfuzz {

/* Starts the runtime with "dbg" once and records the input. */
inline void start(const uint8_t *data, size_t size)
{
    pbfuzz::ensureRuntime("dbg");
    pbfuzz::setInput(data, size);
}

inline pb::Ref<pbBuffer> bufferOf(const uint8_t *data, size_t size)
{
    return pb::adopt(pbBufferCreateFromBytesCopy(data, (PB_INT)size));
}

/* The legacy binary store the bytes decode to, or null. */
inline pb::Ref<pbStore> legacyStoreOf(const uint8_t *data, size_t size)
{
    return pb::adopt(pbStoreLegacyBinaryTryDecodeFromBuffer(bufferOf(data, size).get()));
}

}  // namespace dbgfuzz

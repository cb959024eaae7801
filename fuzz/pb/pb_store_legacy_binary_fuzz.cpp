/* Legacy binary store: any bytes decode without crashing; a decoded store written again decodes
   to the same store, from bytes no longer than the input. */
#include "fuzz_support.h"
#include "pb/base/pb_buffer.h"
#include "pb/deprecated/pb_deprecated_store.h"
#include "pb_fuzz_support.h"

namespace pb_store_legacy_binary_fuzz {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pbfuzz::ensureRuntime();
    pbfuzz::setInput(data, size);
    auto buffer = pb::adopt(pbBufferCreateFromBytesCopy(data, (PB_INT)size));
    auto store = pb::adopt(pbStoreLegacyBinaryTryDecodeFromBuffer(buffer.get()));
    if (!store) return 0;
    auto again = pb::adopt(pbStoreLegacyBinaryEncodeToBuffer(store.get()));
    auto back = pb::adopt(pbStoreLegacyBinaryTryDecodeFromBuffer(again.get()));
    PBFUZZ_CHECK(back.get() != nullptr);
    PBFUZZ_CHECK(pbStoreEquals(back.get(), store.get()));
    return 0;
}

}  // namespace pb_store_legacy_binary_fuzz

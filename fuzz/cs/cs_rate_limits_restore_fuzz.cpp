/* Rate limits from store text: any bytes that decode as a store restore without an abort; the
   limits' store restores to limits that store the same again, and every present limit is >= 0. */
#include "cs/rate/cs_rate_limits.h"
#include "fuzz_support.h"
#include "pb/base/pb_buffer.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_store_decode.h"
#include "pb/base/pb_store_decode_result.h"
#include "pb/base/pb_store_encoding.h"
#include "pb/runtime/pb_ref.h"

namespace cs_rate_limits_restore_fuzz {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pbfuzz::ensureRuntime("cs");
    pbfuzz::setInput(data, size);
    auto input = pb::adopt(pbBufferCreateFromBytesCopy(data, (PB_INT)size));
    auto result = pb::adopt(pbStoreDecodeHeaderless(input.get(), nullptr, PB_STORE_ENCODING_HEADERLESS_STANDARD));
    auto store = pb::adopt(pbStoreDecodeResultStore(result.get()));
    if (!store) return 0;
    auto limits = pb::adopt(csRateLimitsRestore(store.get()));
    PBFUZZ_CHECK(csRateLimitsMinSecond(limits.get()) >= 0 && csRateLimitsMaxHour(limits.get()) >= 0);
    auto stored = pb::adopt(csRateLimitsStore(limits.get()));
    auto again = pb::adopt(csRateLimitsRestore(stored.get()));
    auto storedAgain = pb::adopt(csRateLimitsStore(again.get()));
    PBFUZZ_CHECK(pbStoreCompare(storedAgain.get(), stored.get()) == 0);
    return 0;
}

}  // namespace cs_rate_limits_restore_fuzz

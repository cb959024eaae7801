/* Scheduler options from store text: any bytes that decode as a store restore without an abort to
   options whose slot length is at least 1; their store restores to options that store the same. */
#include "cs/scheduler/cs_scheduler_interval.h"
#include "cs/scheduler/cs_scheduler_interval_private.h"
#include "cs/scheduler/cs_scheduler_options.h"
#include "fuzz_support.h"
#include "pb/base/pb_buffer.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_store_decode.h"
#include "pb/base/pb_store_decode_result.h"
#include "pb/base/pb_store_encoding.h"
#include "pb/runtime/pb_ref.h"

namespace cs_scheduler_options_restore_fuzz {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pbfuzz::ensureRuntime("cs");
    pbfuzz::setInput(data, size);
    auto input = pb::adopt(pbBufferCreateFromBytesCopy(data, (PB_INT)size));
    auto result = pb::adopt(pbStoreDecodeHeaderless(input.get(), nullptr, PB_STORE_ENCODING_HEADERLESS_STANDARD));
    auto store = pb::adopt(pbStoreDecodeResultStore(result.get()));
    if (!store) return 0;
    auto options = pb::adopt(csSchedulerOptionsRestore(store.get()));
    PBFUZZ_CHECK(csSchedulerOptionsEvents(options.get()) >= 1);
    PBFUZZ_CHECK(cs___SchedulerIntervalSlotLength(csSchedulerOptionsInterval(options.get()),
                                                  csSchedulerOptionsEvents(options.get())) >= 1);
    auto stored = pb::adopt(csSchedulerOptionsStore(options.get()));
    auto again = pb::adopt(csSchedulerOptionsRestore(stored.get()));
    auto storedAgain = pb::adopt(csSchedulerOptionsStore(again.get()));
    PBFUZZ_CHECK(pbStoreCompare(storedAgain.get(), stored.get()) == 0);
    return 0;
}

}  // namespace cs_scheduler_options_restore_fuzz

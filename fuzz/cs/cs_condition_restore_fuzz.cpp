/* Condition options and counter limits from store text: any bytes that decode as a store restore
   without an abort, and what they store restores to values that store the same again (both store
   forms of the options). */
#include "cs/condition/cs_condition_options.h"
#include "cs/counter/cs_counter_limits.h"
#include "cs_fuzz_support.h"
#include "pb/base/pb_store.h"

namespace cs_condition_restore_fuzz {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    auto store = csfuzz::storeInput(data, size);
    if (!store) return 0;
    auto options = pb::adopt(csConditionOptionsRestore(store.get()));
    for (PB_BOOL full : {PB_FALSE, PB_TRUE}) {
        auto stored = pb::adopt(csConditionOptionsStore(options.get(), full));
        auto again = pb::adopt(csConditionOptionsRestore(stored.get()));
        auto storedAgain = pb::adopt(csConditionOptionsStore(again.get(), full));
        PBFUZZ_CHECK(pbStoreCompare(storedAgain.get(), stored.get()) == 0);
    }
    auto limits = pb::adopt(csCounterLimitsRestore(store.get()));
    auto stored = pb::adopt(csCounterLimitsStore(limits.get()));
    auto again = pb::adopt(csCounterLimitsRestore(stored.get()));
    PBFUZZ_CHECK(pbStoreCompare(pb::adopt(csCounterLimitsStore(again.get())).get(), stored.get()) == 0);
    return 0;
}

}  // namespace cs_condition_restore_fuzz

/* QoS options from store text: any store restores without an abort, and what it stores restores to
   equal options (marks included), plain and full. */
#include "in/qos/in_qos_options.h"
#include "in_fuzz_support.h"

namespace in_qos_options_restore_fuzz {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pbfuzz::ensureRuntime("in");
    pbfuzz::setInput(data, size);
    auto store = infuzz::store(data, size);
    if (!store) return 0;
    auto options = pb::adopt(inQosOptionsRestore(store.get()));
    for (PB_BOOL full : {PB_FALSE, PB_TRUE}) {
        auto stored = pb::adopt(inQosOptionsStore(options.get(), full));
        auto back = pb::adopt(inQosOptionsRestore(stored.get()));
        PBFUZZ_CHECK(pbStoreEquals(pb::adopt(inQosOptionsStore(back.get(), full)).get(), stored.get()));
        if (!full) PBFUZZ_CHECK(inQosOptionsEquals(back.get(), options.get()));
    }
    return 0;
}

}  // namespace in_qos_options_restore_fuzz

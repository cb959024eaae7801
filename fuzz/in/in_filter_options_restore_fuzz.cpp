/* Filter options (and through them filter entries) from store text: any store restores without an
   abort, and what it stores restores to the same store, plain and full. */
#include "in/filter/in_filter_options.h"
#include "in_fuzz_support.h"

namespace in_filter_options_restore_fuzz {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pbfuzz::ensureRuntime("in");
    pbfuzz::setInput(data, size);
    auto store = infuzz::store(data, size);
    if (!store) return 0;
    if (auto entry = pb::adopt(inFilterEntryTryRestore(store.get()))) {
        auto stored = pb::adopt(inFilterEntryStore(entry.get()));
        auto back = pb::adopt(inFilterEntryTryRestore(stored.get()));
        PBFUZZ_CHECK(back);
        PBFUZZ_CHECK(pbStoreEquals(pb::adopt(inFilterEntryStore(back.get())).get(), stored.get()));
    }
    auto options = pb::adopt(inFilterOptionsRestore(store.get()));
    for (PB_BOOL full : {PB_FALSE, PB_TRUE}) {
        auto stored = pb::adopt(inFilterOptionsStore(options.get(), full));
        auto back = pb::adopt(inFilterOptionsRestore(stored.get()));
        PBFUZZ_CHECK(pbStoreEquals(pb::adopt(inFilterOptionsStore(back.get(), full)).get(), stored.get()));
    }
    return 0;
}

}  // namespace in_filter_options_restore_fuzz

/* NW stack options from store text: any store restores without an abort, and what its store gives
   stores and restores to equal options. */
#include "in/nw/in_nw_options.h"
#include "in_fuzz_support.h"

namespace in_nw_options_restore_fuzz {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pbfuzz::ensureRuntime("in");
    pbfuzz::setInput(data, size);
    auto store = infuzz::store(data, size);
    if (!store) return 0;
    auto options = pb::adopt(inNwOptionsRestore(store.get()));
    auto stored = pb::adopt(inNwOptionsStore(options.get()));
    auto back = pb::adopt(inNwOptionsRestore(stored.get()));
    PBFUZZ_CHECK(inNwOptionsEquals(back.get(), options.get()));
    PBFUZZ_CHECK(pbStoreEquals(pb::adopt(inNwOptionsStore(back.get())).get(), stored.get()));
    return 0;
}

}  // namespace in_nw_options_restore_fuzz

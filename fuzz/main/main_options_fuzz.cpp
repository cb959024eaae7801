/* Main options from store text: any store restores without an abort, and the options restored
   from what they store equal them, path and flags alike. */
#include "main/base/main_options.h"
#include "main_fuzz_support.h"

namespace main_options_fuzz {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pbfuzz::ensureRuntime("main");
    pbfuzz::setInput(data, size);
    auto store = mainfuzz::store(data, size);
    if (!store) return 0;
    auto options = pb::adopt(mainOptionsRestore(store.get()));
    auto stored = pb::adopt(mainOptionsStore(options.get()));
    auto back = pb::adopt(mainOptionsRestore(stored.get()));
    PBFUZZ_CHECK(mainOptionsEquals(back.get(), options.get()));
    PBFUZZ_CHECK(pbStoreEquals(pb::adopt(mainOptionsStore(back.get())).get(), stored.get()));
    return 0;
}

}  // namespace main_options_fuzz

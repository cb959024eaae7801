/* Stack options from store text: any store restores without an abort, and what its store gives
   stores and restores to equal options, with the default marks (plain and full stores). */
#include "in/stack/in_options.h"
#include "in_fuzz_support.h"

namespace in_options_restore_fuzz {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pbfuzz::ensureRuntime("in");
    pbfuzz::setInput(data, size);
    auto store = infuzz::store(data, size);
    if (!store) return 0;
    auto options = pb::adopt(inOptionsRestore(store.get()));
    auto stored = pb::adopt(inOptionsStore(options.get(), PB_FALSE));
    auto back = pb::adopt(inOptionsRestore(stored.get()));
    PBFUZZ_CHECK(inOptionsEquals(back.get(), options.get()));
    auto full = pb::adopt(inOptionsStore(options.get(), PB_TRUE));
    auto fullBack = pb::adopt(inOptionsRestore(full.get()));
    PBFUZZ_CHECK(pbStoreEquals(pb::adopt(inOptionsStore(fullBack.get(), PB_TRUE)).get(), full.get()));
    return 0;
}

}  // namespace in_options_restore_fuzz

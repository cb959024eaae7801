/* Module options from store text: any bytes that decode as a store restore without an abort (or
   give null); the options' store restores to options that store the same again. */
#include "cs/base/cs_options.h"
#include "cs_fuzz_support.h"

namespace cs_options_restore_fuzz {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    auto store = csfuzz::storeInput(data, size);
    if (!store) return 0;
    auto options = pb::adopt(csOptionsTryRestore(store.get()));
    if (!options) return 0;
    auto stored = pb::adopt(csOptionsStore(options.get()));
    auto again = pb::adopt(csOptionsTryRestore(stored.get()));
    PBFUZZ_CHECK(again.get() != nullptr);
    auto storedAgain = pb::adopt(csOptionsStore(again.get()));
    PBFUZZ_CHECK(pbStoreCompare(storedAgain.get(), stored.get()) == 0);
    return 0;
}

}  // namespace cs_options_restore_fuzz

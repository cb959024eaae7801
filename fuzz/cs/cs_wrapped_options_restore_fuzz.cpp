/* Wrapped options from store text: any bytes that decode as a store restore without an abort; the
   options' store restores to options that store the same again. */
#include "cs/object/cs_wrapped_options.h"
#include "cs_fuzz_support.h"

namespace cs_wrapped_options_restore_fuzz {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    auto store = csfuzz::storeInput(data, size);
    if (!store) return 0;
    auto options = pb::adopt(csWrappedOptionsRestore(store.get()));
    PBFUZZ_CHECK(options.get() != nullptr);
    auto stored = pb::adopt(csWrappedOptionsStore(options.get()));
    auto again = pb::adopt(csWrappedOptionsRestore(stored.get()));
    auto storedAgain = pb::adopt(csWrappedOptionsStore(again.get()));
    PBFUZZ_CHECK(pbStoreCompare(storedAgain.get(), stored.get()) == 0);
    return 0;
}

}  // namespace cs_wrapped_options_restore_fuzz

/* Status item sets from store text: any bytes that decode as a store restore to a set without an
   abort; the set's store form restores to the same set, and stores the same again. */
#include "cs/status/cs_status_items.h"
#include "cs_fuzz_support.h"

namespace cs_status_items_restore_fuzz {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    auto store = csfuzz::storeInput(data, size);
    if (!store) return 0;
    auto items = pb::adopt(csStatusItemsRestore(store.get()));
    PBFUZZ_CHECK(items.get() != nullptr);
    auto stored = pb::adopt(csStatusItemsStore(items.get()));
    auto again = pb::adopt(csStatusItemsRestore(stored.get()));
    PBFUZZ_CHECK(csStatusItemsCompare(again.get(), items.get()) == 0);
    auto storedAgain = pb::adopt(csStatusItemsStore(again.get()));
    PBFUZZ_CHECK(pbStoreCompare(storedAgain.get(), stored.get()) == 0);
    return 0;
}

}  // namespace cs_status_items_restore_fuzz

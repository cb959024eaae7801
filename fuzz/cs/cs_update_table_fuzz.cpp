/* Migrating a configuration from store text: any store runs through the update table without an
   abort, every object it then lists writes back and reads again to the same entry, and a second
   run changes nothing. */
#include "cs/update/cs_update.h"
#include "cs/update/cs_update_table.h"
#include "cs_fuzz_support.h"

namespace cs_update_table_fuzz {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    auto store = csfuzz::storeInput(data, size);
    if (!store) return 0;
    auto update = pb::adopt(csUpdateCreate(store.get()));
    csUpdateTableUpdate(update.ptr());
    auto migrated = pb::adopt(csUpdateCurrent(update.get()));

    auto objects = pb::adopt(csUpdateObjects(update.get()));
    for (PB_INT i = 0; i < csUpdateObjectsLength(objects.get()); i++) {
        auto object = pb::adopt(csUpdateObjectsObjectAt(objects.get(), i));
        auto entry = pb::adopt(csUpdateObjectStore(object.get()));
        auto again = pb::adopt(csUpdateObjectTryRestore(entry.get()));
        PBFUZZ_CHECK(again.get() != nullptr);
        auto entryAgain = pb::adopt(csUpdateObjectStore(again.get()));
        PBFUZZ_CHECK(pbStoreCompare(entryAgain.get(), entry.get()) == 0);
    }

    csUpdateTableUpdate(update.ptr());
    auto second = pb::adopt(csUpdateCurrent(update.get()));
    PBFUZZ_CHECK(pbStoreCompare(second.get(), migrated.get()) == 0);
    return 0;
}

}  // namespace cs_update_table_fuzz

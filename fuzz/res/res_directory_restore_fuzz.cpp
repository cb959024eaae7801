/* Directory listings from store text: no abort, no leak; what restores stores to a store that
   restores to an equal listing (name text, components and entries in order), which stores the
   same again. */
#include "res/res_directory.h"
#include "res_fuzz_support.h"

namespace res_directory_restore_fuzz {

namespace {

bool sameListing(resDirectory *a, resDirectory *b)
{
    auto nameA = pb::adopt(resNameEncode(pb::adopt(resDirectoryName(a)).get()));
    auto nameB = pb::adopt(resNameEncode(pb::adopt(resDirectoryName(b)).get()));
    if (!pbStringEquals(nameA.get(), nameB.get()) || resDirectoryLength(a) != resDirectoryLength(b)) return false;
    for (PB_INT i = 0; i < resDirectoryLength(a); i++) {
        auto ncA = pb::adopt(resDirectoryNameComponentAt(a, i));
        auto ncB = pb::adopt(resDirectoryNameComponentAt(b, i));
        auto entryA = pb::adopt(resDirectoryEntryAt(a, i));
        auto entryB = pb::adopt(resDirectoryEntryAt(b, i));
        if (!pbStringEquals(ncA.get(), ncB.get()) ||
            resDirectoryEntryDirectory(entryA.get()) != resDirectoryEntryDirectory(entryB.get()))
            return false;
        if (i > 0 && pbStringCompare(pb::adopt(resDirectoryNameComponentAt(a, i - 1)).get(), ncA.get()) >= 0)
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    auto store = resfuzz::storeInput(data, size);
    if (!store) return 0;
    auto listing = pb::adopt(resDirectoryTryRestore(store.get()));
    if (!listing) return 0;
    auto stored = pb::adopt(resDirectoryStore(listing.get()));
    auto again = pb::adopt(resDirectoryTryRestore(stored.get()));
    PBFUZZ_CHECK(again);
    PBFUZZ_CHECK(sameListing(again.get(), listing.get()));
    PBFUZZ_CHECK(pbStoreCompare(pb::adopt(resDirectoryStore(again.get())).get(), stored.get()) == 0);
    return 0;
}

}  // namespace res_directory_restore_fuzz

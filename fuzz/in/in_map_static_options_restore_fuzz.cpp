/* Static map options from store text: any store restores without an abort, and what its store
   gives stores and restores to the same store again. */
#include "in/map_static/in_map_static_options.h"
#include "in_fuzz_support.h"

namespace in_map_static_options_restore_fuzz {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pbfuzz::ensureRuntime("in");
    pbfuzz::setInput(data, size);
    auto store = infuzz::store(data, size);
    if (!store) return 0;
    auto options = pb::adopt(inMapStaticOptionsRestore(store.get()));
    auto stored = pb::adopt(inMapStaticOptionsStore(options.get()));
    auto back = pb::adopt(inMapStaticOptionsRestore(stored.get()));
    PBFUZZ_CHECK(pbStoreEquals(pb::adopt(inMapStaticOptionsStore(back.get())).get(), stored.get()));
    return 0;
}

}  // namespace in_map_static_options_restore_fuzz

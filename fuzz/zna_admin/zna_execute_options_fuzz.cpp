/* Command options read from store text: options restored from any store store and restore to
   equal options, in part and in full; no input may abort. */
#include "fuzz_support.h"
#include "pb/base/pb_store_decode_result.h"
#include "pb/base/pb_store_decode_standard_internal.h"
#include "pb/runtime/pb_ref.h"
#include "zna_admin/execute/zna_admin_execute_options.h"

namespace zna_execute_options_fuzz {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pbfuzz::ensureRuntime("zna_admin");
    pbfuzz::setInput(data, size);
    auto result = pb::adopt(pb___StoreDecodeStandardBytes(data, (PB_INT)size, nullptr));
    auto store = pb::adopt(pbStoreDecodeResultStore(result.get()));
    if (!store) return 0;
    auto options = pb::adopt(znaAdminExecuteOptionsTryRestore(store.get()));
    if (!options) return 0;
    for (PB_BOOL full : {PB_FALSE, PB_TRUE}) {
        auto stored = pb::adopt(znaAdminExecuteOptionsStore(options.get(), full));
        auto back = pb::adopt(znaAdminExecuteOptionsTryRestore(stored.get()));
        PBFUZZ_CHECK(back);
        auto again = pb::adopt(znaAdminExecuteOptionsStore(back.get(), full));
        PBFUZZ_CHECK(pbStoreEquals(stored.get(), again.get()));
        if (!full) PBFUZZ_CHECK(pbObjEquals(znaAdminExecuteOptionsObj(back.get()), znaAdminExecuteOptionsObj(options.get())));
    }
    return 0;
}

}  // namespace zna_execute_options_fuzz

/* Any bytes as a vault file: the store decoder and the vault's restore never abort, and the
   vault's store, restored again, gives the same store. */
#include "cry/vault/cry_vault_private.h"
#include "cry_fuzz_support.h"
#include "pb/base/pb_store_decode.h"
#include "pb/base/pb_store_decode_result.h"
#include "pb/runtime/pb_ref.h"

namespace cry_vault_file_fuzz {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    cryfuzz::begin(data, size);
    auto bytes = pb::adopt(pbBufferCreateFromBytesCopy(data, (PB_INT)size));
    auto result = pb::adopt(pbStoreDecode(bytes.get(), nullptr));
    if (!pbStoreDecodeResultIsSuccess(result.get())) return 0;
    auto store = pb::adopt(pbStoreDecodeResultStore(result.get()));
    PBFUZZ_CHECK(cry___VaultTryRestore(store.get()));
    auto first = pb::adopt(cry___VaultStore());
    PBFUZZ_CHECK(cry___VaultTryRestore(first.get()));
    auto second = pb::adopt(cry___VaultStore());
    PBFUZZ_CHECK(pbStoreEquals(first.get(), second.get()));
    auto empty = pb::adopt(pbStoreCreate());
    PBFUZZ_CHECK(cry___VaultTryRestore(empty.get()));
    return 0;
}

}  // namespace cry_vault_file_fuzz

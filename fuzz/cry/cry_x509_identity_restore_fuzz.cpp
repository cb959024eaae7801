/* Any store text as an identity: restore never aborts, and the identity stored with its key
   restores to an equal one, stored without it to one without key. */
#include "cry/x509/cry_x509_identity.h"
#include "cry_fuzz_support.h"
#include "pb/base/pb_buffer.h"
#include "pb/base/pb_store_decode.h"
#include "pb/base/pb_store_decode_result.h"
#include "pb/runtime/pb_ref.h"

namespace cry_x509_identity_restore_fuzz {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    cryfuzz::begin(data, size);
    auto buffer = pb::adopt(pbBufferCreateFromBytesCopy(data, (PB_INT)size));
    auto result = pb::adopt(pbStoreDecode(buffer.get(), nullptr));
    auto store = pb::adopt(pbStoreDecodeResultStore(result.get()));
    if (!store) return 0;
    auto ident = pb::adopt(cryX509IdentityRestore(store.get()));
    auto withKey = pb::adopt(cryX509IdentityStore(ident.get(), PB_TRUE));
    auto again = pb::adopt(cryX509IdentityRestore(withKey.get()));
    PBFUZZ_CHECK(cryX509IdentityEquals(again.get(), ident.get()));
    auto withoutKey = pb::adopt(cryX509IdentityStore(ident.get(), PB_FALSE));
    auto keyless = pb::adopt(cryX509IdentityRestore(withoutKey.get()));
    PBFUZZ_CHECK(!cryX509IdentityHasPrivateKey(keyless.get()));
    cryX509IdentityDelPrivateKey(ident.ptr());
    PBFUZZ_CHECK(cryX509IdentityEquals(keyless.get(), ident.get()));
    return 0;
}

}  // namespace cry_x509_identity_restore_fuzz

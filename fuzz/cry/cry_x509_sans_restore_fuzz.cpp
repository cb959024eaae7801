/* Any store text as SANs and as a validation policy: restores never abort, a set's store restores
   to an equal set, every SAN matches itself, and the policy's acceptable SANs are matched with
   wildcards against the set and against themselves (a restored "*." must not abort the match). */
#include "cry/x509/cry_x509_policy.h"
#include "cry/x509/cry_x509_sans.h"
#include "cry_fuzz_support.h"
#include "pb/base/pb_buffer.h"
#include "pb/base/pb_store_decode.h"
#include "pb/base/pb_store_decode_result.h"
#include "pb/runtime/pb_ref.h"

namespace cry_x509_sans_restore_fuzz {

namespace {

void check(pbStore *store)
{
    auto sans = pb::adopt(cryX509SansRestore(store));
    auto again = pb::adopt(cryX509SansRestore(pb::adopt(cryX509SansStore(sans.get())).get()));
    PBFUZZ_CHECK(cryX509SansEquals(again.get(), sans.get()));
    for (PB_INT i = 0; i < cryX509SansLength(sans.get()); i++) {
        auto san = pb::adopt(cryX509SansAt(sans.get(), i));
        PBFUZZ_CHECK(cryX509SanEqualsWildcard(san.get(), san.get(), PB_TRUE));
    }
    auto pol = pb::adopt(cryX509PolicyRestore(store));
    auto polAgain = pb::adopt(cryX509PolicyRestore(pb::adopt(cryX509PolicyStore(pol.get())).get()));
    PBFUZZ_CHECK(cryX509PolicyFlags(polAgain.get()) == cryX509PolicyFlags(pol.get()));
    if (auto acceptable = pb::adopt(cryX509PolicyAcceptableSans(pol.get()))) {
        const PB_BOOL wildcards = !(cryX509PolicyFlags(pol.get()) & CRY_X509_POLICY_FLAG_DISABLE_WILDCARD_PROCESSING);
        const PB_BOOL forward = cryX509SansHasMatch(acceptable.get(), sans.get(), wildcards);
        PBFUZZ_CHECK(forward == cryX509SansHasMatch(sans.get(), acceptable.get(), wildcards));
        PBFUZZ_CHECK(cryX509SansHasMatch(acceptable.get(), acceptable.get(), PB_TRUE) ==
                     (cryX509SansLength(acceptable.get()) > 0));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    cryfuzz::begin(data, size);
    auto buffer = pb::adopt(pbBufferCreateFromBytesCopy(data, (PB_INT)size));
    auto result = pb::adopt(pbStoreDecode(buffer.get(), nullptr));
    auto store = pb::adopt(pbStoreDecodeResultStore(result.get()));
    if (!store) return 0;
    check(store.get());
    for (PB_INT i = 0; i < pbStoreLength(store.get()); i++)
        if (auto sub = pb::adopt(pbStoreStoreAt(store.get(), i))) check(sub.get());
    return 0;
}

}  // namespace cry_x509_sans_restore_fuzz

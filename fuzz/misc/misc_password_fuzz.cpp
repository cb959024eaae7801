/* Password policies read from store text, and passwords checked against them. The input is the
   store text, a NUL, then passwords separated by line feeds. A policy stored and restored again
   must store the same and judge every password alike; no input may abort. */
#include <cstring>

#include "fuzz_support.h"
#include "misc/password/misc_password_verify.h"
#include "pb/base/pb_store_decode_result.h"
#include "pb/base/pb_store_decode_standard_internal.h"
#include "pb/runtime/pb_ref.h"

namespace misc_password_fuzz {

namespace {

// Stores, restores and stores again in the requested form, then compares the full stores of both
// policies. The second comparison is needed because a member lost by the shorter form would be
// missing from both short stores, which would still be equal. The restored policy is returned so
// that the caller can judge passwords with it.
pb::Ref<miscPasswordPolicyOptions> roundTrip(miscPasswordPolicyOptions *opt, PB_BOOL full)
{
    auto store = pb::adopt(miscPasswordPolicyOptionsStore(opt, full));
    auto back = pb::adopt(miscPasswordPolicyOptionsRestore(store.get()));
    auto again = pb::adopt(miscPasswordPolicyOptionsStore(back.get(), full));
    PBFUZZ_CHECK(pbStoreEquals(store.get(), again.get()));
    auto all = pb::adopt(miscPasswordPolicyOptionsStore(opt, PB_TRUE));
    auto allBack = pb::adopt(miscPasswordPolicyOptionsStore(back.get(), PB_TRUE));
    PBFUZZ_CHECK(pbStoreEquals(all.get(), allBack.get()));
    return back;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pbfuzz::ensureRuntime("misc");
    pbfuzz::setInput(data, size);
    const auto *nul = (const uint8_t *)memchr(data, 0, size);
    const size_t textSize = nul ? (size_t)(nul - data) : size;
    auto result = pb::adopt(pb___StoreDecodeStandardBytes(data, (PB_INT)textSize, nullptr));
    auto store = pb::adopt(pbStoreDecodeResultStore(result.get()));
    // Text that yields no store is replaced by an empty store, so the passwords are still checked
    // against a policy.
    if (!store) store = pb::adopt(pbStoreCreate());

    auto opt = pb::adopt(miscPasswordPolicyOptionsRestore(store.get()));
    auto sparse = roundTrip(opt.get(), PB_FALSE);
    auto full = roundTrip(opt.get(), PB_TRUE);

    // Without a NUL, rest equals end and the loop checks one empty password.
    const uint8_t *rest = nul ? nul + 1 : data + size;
    const uint8_t *end = data + size;
    // The test is <= so that an empty last password counts: "a\nb\n" gives "a", "b" and "". At
    // most 64 passwords are checked.
    for (int count = 0; rest <= end && count < 64; count++) {
        const auto *lf = (const uint8_t *)memchr(rest, '\n', (size_t)(end - rest));
        const uint8_t *stop = lf ? lf : end;
        auto password = pb::adopt(pbStringCreateFromCstr((const char *)rest, (PB_INT)(stop - rest)));
        const PB_INT flags = miscPasswordVerify(opt.get(), password.get());
        // Normalizing must change nothing, so the verifier may return only flag sets that are
        // already in normal form.
        PBFUZZ_CHECK(flags == miscPasswordVerificationFlagsNormalize(flags));
        PBFUZZ_CHECK(miscPasswordVerify(sparse.get(), password.get()) == flags);
        PBFUZZ_CHECK(miscPasswordVerify(full.get(), password.get()) == flags);
        bool refused = false;
        // Works out the blacklist verdict item by item. The flag must be set exactly when at least
        // one item matches; after the first match the remaining items are fetched but no longer
        // verified.
        for (PB_INT i = 0; i < miscPasswordVerficationOptionsBlacklistLength(opt.get()); i++) {
            auto item = pb::adopt(miscPasswordVerficationOptionsBlacklistAt(opt.get(), i));
            refused = refused || miscPasswordBlacklistItemVerify(item.get(), password.get());
        }
        PBFUZZ_CHECK(refused == ((flags & MISC_PASSWORD_VERIFICATION_FLAG_BLACKLIST) != 0));
        if (!lf) break;
        rest = lf + 1;
    }
    return 0;
}

}  // namespace misc_password_fuzz

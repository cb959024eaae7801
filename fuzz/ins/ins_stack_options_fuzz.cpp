/* Any store text as TLS/DTLS stack options: restoring never aborts; the full store restores to
   options whose full store is the same, the plain store to options whose stores are both the same
   (a full store sets every member, so only its full form comes back). */
#include "ins/stack/ins_stack_options.h"
#include "ins_fuzz_support.h"

namespace ins_stack_options_fuzz {

namespace {

void check(pbStore *store)
{
    auto options = pb::adopt(insStackOptionsRestore(store));
    for (PB_BOOL full : {PB_FALSE, PB_TRUE}) {
        auto stored = pb::adopt(insStackOptionsStore(options.get(), full));
        auto again = pb::adopt(insStackOptionsRestore(stored.get()));
        if (!full)
            PBFUZZ_CHECK(pbStoreCompare(pb::adopt(insStackOptionsStore(again.get(), PB_FALSE)).get(),
                                        pb::adopt(insStackOptionsStore(options.get(), PB_FALSE)).get()) == 0);
        PBFUZZ_CHECK(pbStoreCompare(pb::adopt(insStackOptionsStore(again.get(), PB_TRUE)).get(),
                                    pb::adopt(insStackOptionsStore(options.get(), PB_TRUE)).get()) == 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    auto store = insfuzz::begin(data, size);
    if (!store) return 0;
    check(store.get());
    for (PB_INT i = 0; i < pbStoreLength(store.get()); i++)
        if (auto sub = pb::adopt(pbStoreStoreAt(store.get(), i))) check(sub.get());
    return 0;
}

}  // namespace ins_stack_options_fuzz

/* DNS options from store text: any store restores without an abort, and what its store gives
   stores and restores to equal options, with the default marks. */
#include "in/dns/in_dns_options.h"
#include "in_fuzz_support.h"

namespace in_dns_options_restore_fuzz {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pbfuzz::ensureRuntime("in");
    pbfuzz::setInput(data, size);
    auto store = infuzz::store(data, size);
    if (!store) return 0;
    auto options = pb::adopt(inDnsOptionsRestore(store.get()));
    auto back = pb::adopt(inDnsOptionsRestore(pb::adopt(inDnsOptionsStore(options.get(), PB_FALSE)).get()));
    PBFUZZ_CHECK(inDnsOptionsEquals(back.get(), options.get()));
    auto full = pb::adopt(inDnsOptionsStore(options.get(), PB_TRUE));
    auto fullBack = pb::adopt(inDnsOptionsRestore(full.get()));
    PBFUZZ_CHECK(pbStoreEquals(pb::adopt(inDnsOptionsStore(fullBack.get(), PB_TRUE)).get(), full.get()));
    return 0;
}

}  // namespace in_dns_options_restore_fuzz

/* Network texts: whatever parses prints and parses back equal, and contains its own address. */
#include "in/base/in_network.h"
#include "in_fuzz_support.h"

namespace in_network_fuzz {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pbfuzz::ensureRuntime("in");
    pbfuzz::setInput(data, size);
    auto net = pb::adopt(inNetworkTryCreateFromString(infuzz::text(data, size).get()));
    if (!net) return 0;
    auto back = pb::adopt(inNetworkTryCreateFromString(pb::adopt(inNetworkToString(net.get())).get()));
    PBFUZZ_CHECK(back && inNetworkEquals(back.get(), net.get()));
    auto address = pb::adopt(inNetworkAddress(net.get()));
    PBFUZZ_CHECK(inNetworkContainsAddress(net.get(), address.get()));
    PBFUZZ_CHECK(inNetworkContainsNetwork(net.get(), net.get()));
    return 0;
}

}  // namespace in_network_fuzz

/* MAC texts: whatever parses prints and parses back equal, also as a typed address's store. */
#include "in/nw/in_nw_address.h"
#include "in_fuzz_support.h"

namespace in_mac_fuzz {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pbfuzz::ensureRuntime("in");
    pbfuzz::setInput(data, size);
    auto ma = pb::adopt(inNwMacAddressTryCreateFromString(infuzz::text(data, size).get()));
    if (!ma) return 0;
    auto back = pb::adopt(inNwMacAddressTryCreateFromString(pb::adopt(inNwMacAddressToString(ma.get())).get()));
    PBFUZZ_CHECK(back && inNwMacAddressEquals(back.get(), ma.get()));
    auto nwa = pb::adopt(inNwAddressCreateMac(ma.get()));
    auto restored = pb::adopt(inNwAddressTryRestore(pb::adopt(inNwAddressStore(nwa.get())).get()));
    PBFUZZ_CHECK(restored && inNwAddressEquals(restored.get(), nwa.get()));
    return 0;
}

}  // namespace in_mac_fuzz

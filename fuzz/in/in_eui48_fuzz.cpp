/* EUI-48 texts: whatever parses prints (expanded and shrunk) and parses back equal. */
#include "in/eui48/in_eui48_address.h"
#include "in_fuzz_support.h"

namespace in_eui48_fuzz {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pbfuzz::ensureRuntime("in");
    pbfuzz::setInput(data, size);
    auto inea = pb::adopt(inEui48AddressTryCreateFromString(infuzz::text(data, size).get()));
    if (!inea) return 0;
    for (pbString *printed : {inEui48AddressToString(inea.get()), inEui48AddressToStringShrink(inea.get())}) {
        auto text = pb::adopt(printed);
        auto back = pb::adopt(inEui48AddressTryCreateFromString(text.get()));
        PBFUZZ_CHECK(back && inEui48AddressEquals(back.get(), inea.get()));
    }
    return 0;
}

}  // namespace in_eui48_fuzz

/* Address texts: the leading byte picks the parser (plain, IPv4, IPv6, URI host). Whatever parses
   prints (compressed, expanded and as a host) and parses back equal. */
#include "in/base/in_address.h"
#include "in_fuzz_support.h"

namespace in_address_fuzz {

namespace {

bool sameAfter(inAddress *ina, pbString *(*print)(inAddress *), inAddress *(*parse)(pbString *))
{
    auto printed = pb::adopt(print(ina));
    auto back = pb::adopt(parse(printed.get()));
    return back && inAddressEquals(back.get(), ina);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pbfuzz::ensureRuntime("in");
    pbfuzz::setInput(data, size);
    inAddress *(*const parsers[])(pbString *) = {inAddressTryCreateFromString, inAddressTryCreateV4FromString,
                                                 inAddressTryCreateV6FromString, inAddressTryCreateFromHost};
    auto parse = parsers[pbfuzz::take(data, size) % 4];
    auto ina = pb::adopt(parse(infuzz::text(data, size).get()));
    if (!ina) return 0;
    PBFUZZ_CHECK(sameAfter(ina.get(), inAddressToStringShrink, inAddressTryCreateFromString));
    PBFUZZ_CHECK(sameAfter(ina.get(), inAddressToStringExpand, inAddressTryCreateFromString));
    PBFUZZ_CHECK(sameAfter(ina.get(), inAddressToHost, inAddressTryCreateFromHost));
    return 0;
}

}  // namespace in_address_fuzz

/* IP networks: creation with the host bits cleared, the text form, order and containment. */
#include "in/base/in_network.h"

#include "pb/base/pb_string_format.h"
#include "pb/base/pb_vector.h"
#include "pb/runtime/pb_ref.h"

struct inNetwork {
    pbObj obj;
    inAddress *address;
    PB_INT prefixLength;
};

PB_TYPE_CREATE_DECLARE(inNetwork, inNetwork);

namespace {

void networkFree(pbObj *obj)
{
    auto *net = (inNetwork *)obj;
    if (net->address) inAddressRelease(net->address);
    net->address = nullptr;
}

PB_INT networkCompare(pbObj *objA, pbObj *objB)
{
    auto *a = (inNetwork *)objA, *b = (inNetwork *)objB;
    if (PB_INT c = inAddressCompare(a->address, b->address)) return c;
    return a->prefixLength < b->prefixLength ? -1 : a->prefixLength > b->prefixLength ? 1 : 0;
}

pbString *networkToString(pbObj *obj)
{
    auto *net = (inNetwork *)obj;
    if (net->prefixLength < 0) return inAddressToString(net->address);
    return pbStringCreateFromFormatCstr("%o/%i", -1, inAddressObj(net->address), net->prefixLength);
}

PB_INT bitLength(inAddress *ina) { return inAddressLength(ina) * 8; }

/* The address with every bit after the first prefixLength cleared (the same object when none is set). */
inAddress *masked(inAddress *ina, PB_INT prefixLength)
{
    auto result = pb::retain(ina);
    if (prefixLength < 0) return result.release();
    for (PB_INT i = prefixLength / 8; i < inAddressLength(ina); i++) {
        const PB_INT keep = i == prefixLength / 8 ? (0xFF << (8 - prefixLength % 8)) & 0xFF : 0;
        const PB_INT byte = inAddressByteAt(result.get(), i);
        if ((byte & keep) != byte) inAddressSetByteAt(result.ptr(), i, byte & keep);
    }
    return result.release();
}

void checkPrefixLength(inAddress *ina, PB_INT optionalPrefixLength)
{
    PB_ASSERT(ina);
    const PB_INT length = bitLength(ina);
    PB_ASSERT(optionalPrefixLength >= -1);
    PB_ASSERT(optionalPrefixLength <= length);
}

}  // namespace

PB_TYPE_DEFINE(in, IN_NETWORK, inNetwork, inNetwork, networkFree, networkCompare, networkToString);

extern "C" {

inNetwork *inNetworkCreate(inAddress *ina, PB_INT optionalPrefixLength)
{
    checkPrefixLength(ina, optionalPrefixLength);
    inNetwork *net = inNetworkCreateObj();
    net->address = masked(ina, optionalPrefixLength);
    net->prefixLength = optionalPrefixLength;
    return net;
}

inNetwork *inNetworkCreateFrom(inNetwork *source)
{
    PB_ASSERT(source);
    inNetwork *net = inNetworkCreateObj();
    net->address = inAddressRetain(source->address);
    net->prefixLength = source->prefixLength;
    return net;
}

void inNetworkSetAddressAndPrefixLength(inNetwork **net, inAddress *ina, PB_INT optionalPrefixLength)
{
    PB_ASSERT(net);
    PB_ASSERT(*net);
    checkPrefixLength(ina, optionalPrefixLength);
    inNetwork *own = pb::makePrivate(net, inNetworkCreateFrom);
    pb::replace(&own->address, masked(ina, optionalPrefixLength));
    own->prefixLength = optionalPrefixLength;
}

inNetwork *inNetworkTryCreateFromString(pbString *pbs)
{
    PB_ASSERT(pbs);
    auto parts = pb::adopt(pbStringSplitChar(pbs, '/', 3));
    const PB_INT count = pbVectorLength(parts.get());
    if (count > 2) return nullptr;
    auto ina = pb::adopt(inAddressTryCreateFromString(pbStringFrom(pbVectorBacking(parts.get())[0])));
    if (!ina) return nullptr;
    PB_INT prefixLength = -1;
    if (count == 2) {
        pbString *text = pbStringFrom(pbVectorBacking(parts.get())[1]);
        PB_INT consumed;
        if (!pbStringScanInt(text, 0, -1, 10, &prefixLength, &consumed) || consumed != pbStringLength(text))
            return nullptr;
        if (prefixLength < -1 || prefixLength > bitLength(ina.get())) return nullptr;
    }
    return inNetworkCreate(ina.get(), prefixLength);
}

inAddress *inNetworkAddress(inNetwork *net)
{
    PB_ASSERT(net);
    return inAddressRetain(net->address);
}

PB_BOOL inNetworkHasPrefixLength(inNetwork *net)
{
    PB_ASSERT(net);
    return PB_BOOL_FROM(net->prefixLength != -1);
}

PB_INT inNetworkPrefixLength(inNetwork *net)
{
    PB_ASSERT(net);
    return net->prefixLength;
}

PB_BOOL inNetworkContainsAddress(inNetwork *net, inAddress *ina)
{
    PB_ASSERT(net);
    PB_ASSERT(ina);
    if (net->prefixLength < 0) return inAddressEquals(net->address, ina);
    return PB_BOOL_FROM(inAddressMatchingBits(net->address, ina) >= net->prefixLength);
}

PB_BOOL inNetworkContainsNetwork(inNetwork *net, inNetwork *other)
{
    PB_ASSERT(net);
    PB_ASSERT(other);
    const PB_INT own = net->prefixLength < 0 ? bitLength(net->address) : net->prefixLength;
    const PB_INT others = other->prefixLength < 0 ? bitLength(other->address) : other->prefixLength;
    if (others < own) return PB_FALSE;
    return inNetworkContainsAddress(net, other->address);
}

}  // extern "C"

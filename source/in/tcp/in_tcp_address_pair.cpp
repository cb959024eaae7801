/* TCP address pairs: order, text and store form. */
#include "in/tcp/in_tcp_address_pair.h"

#include "pb/base/pb_string_format.h"
#include "pb/runtime/pb_ref.h"

// Holds the two ends of a TCP connection as one value that can be compared, printed and stored.
// Both addresses are set at creation and stay non-null, which comparison, text and store form rely
// on without testing. Setters write to a private object, so other holders of the pair keep the old
// ends.
struct inTcpAddressPair {
    pbObj obj;
    inTcpAddress *localAddress;
    inTcpAddress *remoteAddress;
};

namespace {

// Drops the pair's own references; an address that is also held elsewhere lives on.
void pairFree(pbObj *obj)
{
    auto *pair = (inTcpAddressPair *)obj;
    if (pair->localAddress) inTcpAddressRelease(pair->localAddress);
    if (pair->remoteAddress) inTcpAddressRelease(pair->remoteAddress);
    pair->localAddress = pair->remoteAddress = nullptr;
}

// Orders by local address first and looks at the remote one only on a tie. The ends are not
// interchangeable: A to B and B to A are different pairs when A and B differ.
PB_INT pairCompare(pbObj *objA, pbObj *objB)
{
    auto *a = (inTcpAddressPair *)objA, *b = (inTcpAddressPair *)objB;
    if (PB_INT c = inTcpAddressCompare(a->localAddress, b->localAddress)) return c;
    return inTcpAddressCompare(a->remoteAddress, b->remoteAddress);
}

pbString *pairToString(pbObj *obj)
{
    auto *pair = (inTcpAddressPair *)obj;
    return pbStringCreateFromFormatCstr("%o -> %o", -1, inTcpAddressObj(pair->localAddress),
                                        inTcpAddressObj(pair->remoteAddress));
}

// Gives an empty reference both when the key is missing and when its store is not a valid address,
// so the caller has one case to test.
pb::Ref<inTcpAddress> restoreMember(pbStore *store, const char *key)
{
    auto member = pb::adopt(pbStoreStoreCstr(store, key, -1));
    return member ? pb::adopt(inTcpAddressTryRestore(member.get())) : pb::Ref<inTcpAddress>();
}

}  // namespace

PB_TYPE_DEFINE(in, IN_TCP_ADDRESS_PAIR, inTcpAddressPair, inTcpAddressPair, pairFree, pairCompare, pairToString);

extern "C" {

inTcpAddressPair *inTcpAddressPairCreate(inTcpAddress *localAddress, inTcpAddress *remoteAddress)
{
    PB_ASSERT(localAddress);
    PB_ASSERT(remoteAddress);
    inTcpAddressPair *pair = inTcpAddressPairCreateObj();
    pair->localAddress = inTcpAddressRetain(localAddress);
    pair->remoteAddress = inTcpAddressRetain(remoteAddress);
    return pair;
}

// Shares both addresses with the source and copies only the pair around them.
inTcpAddressPair *inTcpAddressPairCreateFrom(inTcpAddressPair *source)
{
    PB_ASSERT(source);
    return inTcpAddressPairCreate(source->localAddress, source->remoteAddress);
}

// The caller owns the returned reference and must release it.
inTcpAddress *inTcpAddressPairLocalAddress(inTcpAddressPair *pair)
{
    PB_ASSERT(pair);
    return inTcpAddressRetain(pair->localAddress);
}

inTcpAddress *inTcpAddressPairRemoteAddress(inTcpAddressPair *pair)
{
    PB_ASSERT(pair);
    return inTcpAddressRetain(pair->remoteAddress);
}

void inTcpAddressPairSetLocalAddress(inTcpAddressPair **pair, inTcpAddress *localAddress)
{
    PB_ASSERT(pair);
    PB_ASSERT(*pair);
    PB_ASSERT(localAddress);
    // The new address is retained before the old one is let go, so setting the address already
    // held works.
    pb::replace(&pb::makePrivate(pair, inTcpAddressPairCreateFrom)->localAddress, inTcpAddressRetain(localAddress));
}

void inTcpAddressPairSetRemoteAddress(inTcpAddressPair **pair, inTcpAddress *remoteAddress)
{
    PB_ASSERT(pair);
    PB_ASSERT(*pair);
    PB_ASSERT(remoteAddress);
    pb::replace(&pb::makePrivate(pair, inTcpAddressPairCreateFrom)->remoteAddress, inTcpAddressRetain(remoteAddress));
}

pbStore *inTcpAddressPairStore(inTcpAddressPair *pair)
{
    PB_ASSERT(pair);
    auto store = pb::adopt(pbStoreCreate());
    // The temporary store lives until the end of the statement, long enough for the call. The
    // outer store is passed by the address of its pointer, which the setter may replace.
    pbStoreSetStoreCstr(store.ptr(), "localAddress", -1, pb::adopt(inTcpAddressStore(pair->localAddress)).get());
    pbStoreSetStoreCstr(store.ptr(), "remoteAddress", -1, pb::adopt(inTcpAddressStore(pair->remoteAddress)).get());
    return store.release();
}

inTcpAddressPair *inTcpAddressPairTryRestore(pbStore *store)
{
    PB_ASSERT(store);
    auto local = restoreMember(store, "localAddress");
    auto remote = restoreMember(store, "remoteAddress");
    // Both ends are needed: with only one restored the result is null, and the local references
    // release the one that was read.
    return local && remote ? inTcpAddressPairCreate(local.get(), remote.get()) : nullptr;
}

}  // extern "C"

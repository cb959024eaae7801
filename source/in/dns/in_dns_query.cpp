/* The blocking look-ups over the three query kinds: one wait serves them all. */
#include "in/dns/in_dns_query.h"

#include "in/dns/in_dns_query_addresses.h"
#include "in/dns/in_dns_query_domain_names.h"
#include "in/dns/in_dns_query_srv.h"
#include "pb/base/pb_barrier.h"
#include "pb/base/pb_signalable.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

namespace {

/* Waits for the query's end at most maxBlockDuration, or until the interrupt signal; the query is
   read by the caller afterwards, ended or not. */
template <class Query>
pb::Ref<Query> queryAndWait(inStack *stack, Query *(*create)(inStack *, pbObj *, trAnchor *), pbObj *key,
                            PB_BOOL (*end)(Query *), void (*endAdd)(Query *, pbSignalable *),
                            void (*endDel)(Query *, pbSignalable *), pbSignal *optionalSignal,
                            trAnchor *optionalAnchor)
{
    PB_ASSERT(stack);
    auto query = pb::adopt(create(stack, key, optionalAnchor));
    if (end(query.get())) return query;
    auto options = pb::adopt(inStackOptions(stack));
    auto dns = pb::adopt(inOptionsDnsOptions(options.get()));
    auto barrier = pb::adopt(pbBarrierCreate(PB_TRUE));
    auto unblock = pb::adopt(pbSignalableCreateWithBarrier(barrier.get()));
    endAdd(query.get(), unblock.get());
    if (optionalSignal) pbSignalAddSignalable(optionalSignal, unblock.get());
    pbBarrierPassTimed(barrier.get(), inDnsOptionsMaxBlockDuration(dns.get()));
    endDel(query.get(), unblock.get());
    if (optionalSignal) pbSignalDelSignalable(optionalSignal, unblock.get());
    return query;
}

pb::Ref<inDnsQueryAddresses> addresses(inStack *stack, pbString *domainName, pbSignal *signal, trAnchor *anchor)
{
    return queryAndWait<inDnsQueryAddresses>(
        stack, [](inStack *s, pbObj *k, trAnchor *a) { return inDnsQueryAddressesCreate(s, pbStringFrom(k), a); },
        pbStringObj(domainName), inDnsQueryAddressesEnd, inDnsQueryAddressesEndAddSignalable,
        inDnsQueryAddressesEndDelSignalable, signal, anchor);
}

pb::Ref<inDnsQueryDomainNames> domainNames(inStack *stack, inAddress *address, pbSignal *signal, trAnchor *anchor)
{
    return queryAndWait<inDnsQueryDomainNames>(
        stack, [](inStack *s, pbObj *k, trAnchor *a) { return inDnsQueryDomainNamesCreate(s, inAddressFrom(k), a); },
        inAddressObj(address), inDnsQueryDomainNamesEnd, inDnsQueryDomainNamesEndAddSignalable,
        inDnsQueryDomainNamesEndDelSignalable, signal, anchor);
}

pbVector *orEmpty(pbVector *vec) { return vec ? vec : pbVectorCreate(); }

}  // namespace

extern "C" {

inAddress *inDnsQueryAddressForDomainName(inStack *stack, pbString *domainName, pbSignal *optionalSignal,
                                          trAnchor *optionalAnchor)
{
    return inDnsQueryAddressesBestAddress(addresses(stack, domainName, optionalSignal, optionalAnchor).get());
}

pbVector *inDnsQueryAddressesVectorForDomainName(inStack *stack, pbString *domainName, pbSignal *optionalSignal,
                                                 trAnchor *optionalAnchor)
{
    return orEmpty(
        inDnsQueryAddressesAddressesVector(addresses(stack, domainName, optionalSignal, optionalAnchor).get()));
}

pbString *inDnsQueryDomainNameForAddress(inStack *stack, inAddress *address, pbSignal *optionalSignal,
                                         trAnchor *optionalAnchor)
{
    auto query = domainNames(stack, address, optionalSignal, optionalAnchor);
    if (inDnsQueryDomainNamesDomainNamesLength(query.get()) == 0) return nullptr;
    return inDnsQueryDomainNamesDomainNameAt(query.get(), 0);
}

pbVector *inDnsQueryDomainNamesVectorForAddress(inStack *stack, inAddress *address, pbSignal *optionalSignal,
                                                trAnchor *optionalAnchor)
{
    return orEmpty(
        inDnsQueryDomainNamesDomainNamesVector(domainNames(stack, address, optionalSignal, optionalAnchor).get()));
}

pbVector *inDnsQuerySrvsVectorForService(inStack *stack, pbString *service, pbSignal *optionalSignal, trAnchor *optionalAnchor)
{
    auto query = queryAndWait<inDnsQuerySrv>(
        stack, [](inStack *s, pbObj *k, trAnchor *a) { return inDnsQuerySrvCreate(s, pbStringFrom(k), a); },
        pbStringObj(service), inDnsQuerySrvEnd, inDnsQuerySrvEndAddSignalable, inDnsQuerySrvEndDelSignalable,
        optionalSignal, optionalAnchor);
    return orEmpty(inDnsQuerySrvDataInSrvsVector(query.get()));
}

}  // extern "C"

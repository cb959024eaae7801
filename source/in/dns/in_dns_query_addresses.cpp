/* The query handle: the stack it was made on and the shared look-up, both fixed at creation. */
#include "in/dns/in_dns_query_addresses.h"
#include "in/dns/in_dns_query_addresses_private.h"

#include "in/stack/in_stack_private.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"

// Lets a caller start a look-up of a domain name's addresses, follow it to its end and read either
// the results or the one that suits the stack best. Creation gets the look-up record from the
// stack, and the calls about progress, errors and results pass on to that record, which holds all
// of that state. The stack is kept as well because the best address is chosen by comparing the
// results with the stack's own address when asked.
struct inDnsQueryAddresses {
    pbObj obj;
    inStack *stack;
    in___DnsQueryAddressesImp *imp;
};

namespace {

// Gives back the query's own two references only; a look-up record that others still hold outlives
// this handle.
void addressesQueryFree(pbObj *obj)
{
    inDnsQueryAddresses *query = inDnsQueryAddressesFrom(obj);
    if (query->imp) in___DnsQueryAddressesImpRelease(query->imp);
    if (query->stack) inStackRelease(query->stack);
}

}  // namespace

PB_TYPE_DEFINE(in, IN_DNS_QUERY_ADDRESSES, inDnsQueryAddresses, inDnsQueryAddresses, addressesQueryFree, nullptr, nullptr);

extern "C" {

inDnsQueryAddresses *inDnsQueryAddressesCreate(inStack *stack, pbString *domainName, trAnchor *optionalAnchor)
{
    PB_ASSERT(stack);
    PB_ASSERT(domainName);
    inDnsQueryAddresses *query = inDnsQueryAddressesCreateObj();
    query->stack = inStackRetain(stack);
    query->imp = in___StackDnsQueryAddresses(stack, domainName, optionalAnchor);
    return query;
}

void inDnsQueryAddressesTraceCompleteAnchor(inDnsQueryAddresses *query, trAnchor *anchor)
{
    PB_ASSERT(query);
    in___DnsQueryAddressesImpTraceCompleteAnchor(query->imp, anchor);
}

inStack *inDnsQueryAddressesStack(inDnsQueryAddresses *query)
{
    PB_ASSERT(query);
    return inStackRetain(query->stack);
}

pbString *inDnsQueryAddressesDomainName(inDnsQueryAddresses *query)
{
    PB_ASSERT(query);
    return in___DnsQueryAddressesImpDomainName(query->imp);
}

// True after a failure as well as after success, so a caller checks the error before it takes an
// empty reading for an answer.
PB_BOOL inDnsQueryAddressesEnd(inDnsQueryAddresses *query)
{
    PB_ASSERT(query);
    return in___DnsQueryAddressesImpEnd(query->imp);
}

// The signalable fires in the thread that ends the look-up, while the record's lock is held. It
// may read the end, the error and the results, which take no lock; adding or removing an error
// signalable does take it.
void inDnsQueryAddressesEndAddSignalable(inDnsQueryAddresses *query, pbSignalable *signalable)
{
    PB_ASSERT(query);
    in___DnsQueryAddressesImpEndAddSignalable(query->imp, signalable);
}

void inDnsQueryAddressesEndDelSignalable(inDnsQueryAddresses *query, pbSignalable *signalable)
{
    PB_ASSERT(query);
    in___DnsQueryAddressesImpEndDelSignalable(query->imp, signalable);
}

PB_BOOL inDnsQueryAddressesError(inDnsQueryAddresses *query)
{
    PB_ASSERT(query);
    return in___DnsQueryAddressesImpError(query->imp);
}

PB_BOOL in___DnsQueryAddressesNotFound(inDnsQueryAddresses *query)
{
    PB_ASSERT(query);
    return in___DnsQueryAddressesImpNotFound(query->imp);
}

void inDnsQueryAddressesErrorAddSignalable(inDnsQueryAddresses *query, pbSignalable *signalable)
{
    PB_ASSERT(query);
    in___DnsQueryAddressesImpErrorAddSignalable(query->imp, signalable);
}

void inDnsQueryAddressesErrorDelSignalable(inDnsQueryAddresses *query, pbSignalable *signalable)
{
    PB_ASSERT(query);
    in___DnsQueryAddressesImpErrorDelSignalable(query->imp, signalable);
}

// The caller owns the returned reference. A look-up that succeeded with no items gives an empty
// vector, not null.
pbVector * inDnsQueryAddressesAddressesVector(inDnsQueryAddresses *query)
{
    PB_ASSERT(query);
    return in___DnsQueryAddressesImpAddressesVector(query->imp);
}

PB_INT inDnsQueryAddressesAddressesLength(inDnsQueryAddresses *query)
{
    PB_ASSERT(query);
    return in___DnsQueryAddressesImpAddressesLength(query->imp);
}

inAddress * inDnsQueryAddressesAddressAt(inDnsQueryAddresses *query, PB_INT index)
{
    PB_ASSERT(query);
    return in___DnsQueryAddressesImpAddressAt(query->imp, index);
}

/* Same version scores 1000 over any shared prefix; the first of equal scores wins. */
inAddress *in___DnsQueryAddressesBestOf(pbVector *results, inAddress *optionalLocal)
{
    if (!results || pbVectorLength(results) == 0) return nullptr;
    if (!optionalLocal) return inAddressFrom(pbVectorObjAt(results, 0));
    // Below the lowest possible score of 0, so the first result is taken even if no result has the
    // local address's version.
    PB_INT bestScore = -1;
    pb::Ref<inAddress> best;
    for (PB_INT i = 0; i < pbVectorLength(results); i++) {
        auto candidate = pb::adopt(inAddressFrom(pbVectorObjAt(results, i)));
        PB_INT score = 0;
        // Bits are compared within one version only. For an IPv4 local address, an IPv6 result, an
        // IPv4 one sharing 8 bits and an IPv4 one sharing 24 score 0, 1008 and 1024, and the third
        // wins.
        if (inAddressVersion(candidate.get()) == inAddressVersion(optionalLocal))
            score = 1000 + inAddressMatchingBits(candidate.get(), optionalLocal);
        if (score > bestScore) {
            bestScore = score;
            best = candidate;
        }
    }
    return best.release();
}

inAddress *inDnsQueryAddressesBestAddress(inDnsQueryAddresses *query)
{
    PB_ASSERT(query);
    // Null until the look-up has ended with results, which makes the choice null too.
    auto results = pb::adopt(in___DnsQueryAddressesImpAddressesVector(query->imp));
    auto local = pb::adopt(inStackAddress(query->stack));
    return in___DnsQueryAddressesBestOf(results.get(), local.get());
}

}  // extern "C"

/* The query handle: the stack it was made on and the shared look-up, both fixed at creation. */
#include "in/dns/in_dns_query_domain_names.h"

#include "in/stack/in_stack_private.h"
#include "pb/sys/pb_abort.h"

// Lets a caller start a reverse look-up, from an address to its domain names, and follow it to its
// end. Creation gets the look-up record from the stack; the later calls check the handle and pass
// on to that record, except for the stack, which the handle itself returns. A caller waits on the
// end signal or polls for the end, checks for an error and then reads the names.
struct inDnsQueryDomainNames {
    pbObj obj;
    inStack *stack;
    in___DnsQueryDomainNamesImp *imp;
};

namespace {

// Drops this handle's references only; the look-up itself is not cancelled here.
void domainNamesQueryFree(pbObj *obj)
{
    inDnsQueryDomainNames *query = inDnsQueryDomainNamesFrom(obj);
    if (query->imp) in___DnsQueryDomainNamesImpRelease(query->imp);
    if (query->stack) inStackRelease(query->stack);
}

}  // namespace

PB_TYPE_DEFINE(in, IN_DNS_QUERY_DOMAIN_NAMES, inDnsQueryDomainNames, inDnsQueryDomainNames, domainNamesQueryFree, nullptr, nullptr);

extern "C" {

inDnsQueryDomainNames *inDnsQueryDomainNamesCreate(inStack *stack, inAddress *address, trAnchor *optionalAnchor)
{
    PB_ASSERT(stack);
    PB_ASSERT(address);
    inDnsQueryDomainNames *query = inDnsQueryDomainNamesCreateObj();
    query->stack = inStackRetain(stack);
    query->imp = in___StackDnsQueryDomainNames(stack, address, optionalAnchor);
    return query;
}

// The anchor is required here, although it is optional at creation.
void inDnsQueryDomainNamesTraceCompleteAnchor(inDnsQueryDomainNames *query, trAnchor *anchor)
{
    PB_ASSERT(query);
    in___DnsQueryDomainNamesImpTraceCompleteAnchor(query->imp, anchor);
}

inStack *inDnsQueryDomainNamesStack(inDnsQueryDomainNames *query)
{
    PB_ASSERT(query);
    return inStackRetain(query->stack);
}

inAddress *inDnsQueryDomainNamesAddress(inDnsQueryDomainNames *query)
{
    PB_ASSERT(query);
    return in___DnsQueryDomainNamesImpAddress(query->imp);
}

// Once this is true the outcome is final, since a record ends only once.
PB_BOOL inDnsQueryDomainNamesEnd(inDnsQueryDomainNames *query)
{
    PB_ASSERT(query);
    return in___DnsQueryDomainNamesImpEnd(query->imp);
}

void inDnsQueryDomainNamesEndAddSignalable(inDnsQueryDomainNames *query, pbSignalable *signalable)
{
    PB_ASSERT(query);
    in___DnsQueryDomainNamesImpEndAddSignalable(query->imp, signalable);
}

void inDnsQueryDomainNamesEndDelSignalable(inDnsQueryDomainNames *query, pbSignalable *signalable)
{
    PB_ASSERT(query);
    in___DnsQueryDomainNamesImpEndDelSignalable(query->imp, signalable);
}

PB_BOOL inDnsQueryDomainNamesError(inDnsQueryDomainNames *query)
{
    PB_ASSERT(query);
    return in___DnsQueryDomainNamesImpError(query->imp);
}

// Fires on failure only. To wait for either outcome, register on the end signal, which is asserted
// after an error too.
void inDnsQueryDomainNamesErrorAddSignalable(inDnsQueryDomainNames *query, pbSignalable *signalable)
{
    PB_ASSERT(query);
    in___DnsQueryDomainNamesImpErrorAddSignalable(query->imp, signalable);
}

// Does nothing if no error signalable was ever added to the look-up record.
void inDnsQueryDomainNamesErrorDelSignalable(inDnsQueryDomainNames *query, pbSignalable *signalable)
{
    PB_ASSERT(query);
    in___DnsQueryDomainNamesImpErrorDelSignalable(query->imp, signalable);
}

pbVector * inDnsQueryDomainNamesDomainNamesVector(inDnsQueryDomainNames *query)
{
    PB_ASSERT(query);
    return in___DnsQueryDomainNamesImpDomainNamesVector(query->imp);
}

// A length of 0 can mean pending, failed or a success without names; the end and the error tell
// these apart.
PB_INT inDnsQueryDomainNamesDomainNamesLength(inDnsQueryDomainNames *query)
{
    PB_ASSERT(query);
    return in___DnsQueryDomainNamesImpDomainNamesLength(query->imp);
}

// The result never changes after the end, so indexes from 0 up to a length read then stay valid
// for a whole loop. The caller owns the returned string.
pbString * inDnsQueryDomainNamesDomainNameAt(inDnsQueryDomainNames *query, PB_INT index)
{
    PB_ASSERT(query);
    return in___DnsQueryDomainNamesImpDomainNameAt(query->imp, index);
}

}  // extern "C"

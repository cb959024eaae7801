/* The query handle: the stack it was made on and the shared look-up, both fixed at creation. */
#include "in/dns/in_dns_query_srv.h"
#include "in/dns/in_dns_query_srv_private.h"

#include "in/stack/in_stack_private.h"
#include "pb/sys/pb_abort.h"

// Gives each caller its own reference-counted handle on an SRV look-up that other callers may
// share. Creation retains the stack and asks it for the look-up record; neither pointer changes
// afterwards, so the functions here read them without a lock and pass every question about the
// outcome on to the record. A caller typically adds a signalable for the end, checks for an error
// once the query has ended and then reads the results.
struct inDnsQuerySrv {
    pbObj obj;
    inStack *stack;
    in___DnsQuerySrvImp *imp;
};

namespace {

// A field that is still null is skipped. Releasing the imp gives up only this handle's reference,
// so other handles on the same look-up are not disturbed.
void srvQueryFree(pbObj *obj)
{
    inDnsQuerySrv *query = inDnsQuerySrvFrom(obj);
    if (query->imp) in___DnsQuerySrvImpRelease(query->imp);
    if (query->stack) inStackRelease(query->stack);
}

}  // namespace

PB_TYPE_DEFINE(in, IN_DNS_QUERY_SRV, inDnsQuerySrv, inDnsQuerySrv, srvQueryFree, nullptr, nullptr);

extern "C" {

inDnsQuerySrv *inDnsQuerySrvCreate(inStack *stack, pbString *service, trAnchor *optionalAnchor)
{
    PB_ASSERT(stack);
    PB_ASSERT(service);
    inDnsQuerySrv *query = inDnsQuerySrvCreateObj();
    query->stack = inStackRetain(stack);
    // The reference that comes back is kept without a further retain; srvQueryFree gives it up.
    query->imp = in___StackDnsQuerySrv(stack, service, optionalAnchor);
    return query;
}

void inDnsQuerySrvTraceCompleteAnchor(inDnsQuerySrv *query, trAnchor *anchor)
{
    PB_ASSERT(query);
    in___DnsQuerySrvImpTraceCompleteAnchor(query->imp, anchor);
}

inStack *inDnsQuerySrvStack(inDnsQuerySrv *query)
{
    PB_ASSERT(query);
    // The caller gets a reference of its own and must release it.
    return inStackRetain(query->stack);
}

pbString *inDnsQuerySrvService(inDnsQuerySrv *query)
{
    PB_ASSERT(query);
    // The handle keeps no copy of the name; it is read from the key of the shared record.
    return in___DnsQuerySrvImpService(query->imp);
}

PB_BOOL inDnsQuerySrvEnd(inDnsQuerySrv *query)
{
    PB_ASSERT(query);
    return in___DnsQuerySrvImpEnd(query->imp);
}

void inDnsQuerySrvEndAddSignalable(inDnsQuerySrv *query, pbSignalable *signalable)
{
    PB_ASSERT(query);
    in___DnsQuerySrvImpEndAddSignalable(query->imp, signalable);
}

void inDnsQuerySrvEndDelSignalable(inDnsQuerySrv *query, pbSignalable *signalable)
{
    PB_ASSERT(query);
    in___DnsQuerySrvImpEndDelSignalable(query->imp, signalable);
}

PB_BOOL inDnsQuerySrvError(inDnsQuerySrv *query)
{
    PB_ASSERT(query);
    return in___DnsQuerySrvImpError(query->imp);
}

PB_BOOL in___DnsQuerySrvNotFound(inDnsQuerySrv *query)
{
    PB_ASSERT(query);
    return in___DnsQuerySrvImpNotFound(query->imp);
}

void inDnsQuerySrvErrorAddSignalable(inDnsQuerySrv *query, pbSignalable *signalable)
{
    PB_ASSERT(query);
    in___DnsQuerySrvImpErrorAddSignalable(query->imp, signalable);
}

void inDnsQuerySrvErrorDelSignalable(inDnsQuerySrv *query, pbSignalable *signalable)
{
    PB_ASSERT(query);
    in___DnsQuerySrvImpErrorDelSignalable(query->imp, signalable);
}

pbVector * inDnsQuerySrvDataInSrvsVector(inDnsQuerySrv *query)
{
    PB_ASSERT(query);
    return in___DnsQuerySrvImpDataInSrvsVector(query->imp);
}

PB_INT inDnsQuerySrvDataInSrvsLength(inDnsQuerySrv *query)
{
    PB_ASSERT(query);
    return in___DnsQuerySrvImpDataInSrvsLength(query->imp);
}

// The first end fixes the result, so a length read after the end stays valid for later calls: with
// length 2, indexes 0 and 1 can be read.
inDnsDataInSrv * inDnsQuerySrvDataInSrvAt(inDnsQuerySrv *query, PB_INT index)
{
    PB_ASSERT(query);
    return in___DnsQuerySrvImpDataInSrvAt(query->imp, index);
}

}  // extern "C"

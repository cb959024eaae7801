/* in___DnsQuerySrvImp: one kind of the shared query record; the code lives in in_dns_query_imp.cpp, this
   file checks the kind's key and result sorts and names its stream and properties. */
#include "in/dns/in_dns_query_srv_imp_private.h"

#include "in/dns/in_dns_idna.h"
#include "in/dns/in_dns_query_imp_private.h"
#include "in/in_private.h"

// Wraps the shared query fields in a reference-counted object and forwards to the common query
// code, adding the checks that depend on the kind. The key must be a valid domain name and the
// results must be inDnsDataInSrv items. A record starts out pending and is ended by one of EndSet,
// ErrorSet and NotFoundSet; whichever comes first decides the outcome and the later ones do
// nothing. Callers wait on the end signal or the error signal and then read the result through the
// getters.
struct in___DnsQuerySrvImp {
    pbObj obj;
    in::dns::QueryImpFields f;
};

namespace {

// The cast works because obj is the first member, so both pointers hold the same address.
void querySrvImpFree(pbObj *obj) { in::dns::queryImpFree(&((in___DnsQuerySrvImp *)obj)->f); }

// Does the null check for the functions that forward through it, so they need no assertion of
// their own.
in::dns::QueryImpFields *srvFields(in___DnsQuerySrvImp *imp)
{
    PB_ASSERT(imp);
    return &imp->f;
}

}  // namespace

PB_TYPE_DEFINE(in, IN___DNS_QUERY_SRV_IMP, in___DnsQuerySrvImp, in___DnsQuerySrvImp, querySrvImpFree, nullptr, nullptr);

extern "C" {

in___DnsQuerySrvImp *in___DnsQuerySrvImpCreate(inDnsOptions *options, pbString *service, trAnchor *anchor)
{
    PB_ASSERT(options);
    PB_ASSERT(service);
    // Checked here because queryImpInit takes the options and the key as already checked.
    PB_ASSERT(inDnsIdnaDomainNameOk( service ));
    // The holder owns the new object while it is being filled; release() then hands that one
    // reference to the caller.
    auto imp = pb::adopt(in___DnsQuerySrvImpCreateObj());
    // The service goes in twice: as an object it becomes the key, as a string it is the text of
    // the stream's key property.
    in::dns::queryImpInit(&imp->f, in::dns::kSrvKind, options, pbStringObj(service), service, anchor);
    return imp.release();
}

void in___DnsQuerySrvImpTraceCompleteAnchor(in___DnsQuerySrvImp *imp, trAnchor *anchor)
{
    in::dns::queryImpTraceCompleteAnchor(srvFields(imp), anchor);
}

inDnsOptions *in___DnsQuerySrvImpOptions(in___DnsQuerySrvImp *imp)
{
    return inDnsOptionsRetain(srvFields(imp)->options);
}

pbString *in___DnsQuerySrvImpService(in___DnsQuerySrvImp *imp)
{
    // The key is stored as a plain pbObj. Creation put a pbString there, so converting it back is
    // valid, and the caller must release the reference it gets.
    return pbStringFrom(pbObjRetain(srvFields(imp)->key));
}

PB_BOOL in___DnsQuerySrvImpEnd(in___DnsQuerySrvImp *imp) { return in::dns::queryImpEnd(srvFields(imp)); }

// The end signal is used directly, whereas the error signal is reached through the common code,
// because it stays null until a signalable is first added to it.
void in___DnsQuerySrvImpEndAddSignalable(in___DnsQuerySrvImp *imp, pbSignalable *signalable)
{
    pbSignalAddSignalable(srvFields(imp)->endSignal, signalable);
}

void in___DnsQuerySrvImpEndDelSignalable(in___DnsQuerySrvImp *imp, pbSignalable *signalable)
{
    pbSignalDelSignalable(srvFields(imp)->endSignal, signalable);
}

PB_BOOL in___DnsQuerySrvImpError(in___DnsQuerySrvImp *imp) { return in::dns::queryImpError(srvFields(imp)); }

PB_BOOL in___DnsQuerySrvImpNotFound(in___DnsQuerySrvImp *imp) { return in::dns::queryImpNotFound(srvFields(imp)); }

void in___DnsQuerySrvImpErrorAddSignalable(in___DnsQuerySrvImp *imp, pbSignalable *signalable)
{
    in::dns::queryImpErrorAddSignalable(srvFields(imp), signalable);
}

void in___DnsQuerySrvImpErrorDelSignalable(in___DnsQuerySrvImp *imp, pbSignalable *signalable)
{
    in::dns::queryImpErrorDelSignalable(srvFields(imp), signalable);
}

void in___DnsQuerySrvImpEndSet(in___DnsQuerySrvImp *imp, pbVector *dataInSrvsVector)
{
    PB_ASSERT(imp);
    PB_ASSERT(dataInSrvsVector);
    // queryImpEndSet relies on this check, and so does the getter below, which converts an item to
    // inDnsDataInSrv without looking at its sort.
    PB_ASSERT(pbVectorContainsOnly( dataInSrvsVector, inDnsDataInSrvSort() ));
    in::dns::queryImpEndSet(&imp->f, in::dns::kSrvKind, dataInSrvsVector);
}

// Leaves notFound at its default of false: the look-up failed, which says nothing about whether
// the name has records.
void in___DnsQuerySrvImpErrorSet(in___DnsQuerySrvImp *imp) { in::dns::queryImpErrorSet(srvFields(imp)); }

void in___DnsQuerySrvImpNotFoundSet(in___DnsQuerySrvImp *imp) { in::dns::queryImpErrorSet(srvFields(imp), true); }

pbVector *in___DnsQuerySrvImpDataInSrvsVector(in___DnsQuerySrvImp *imp)
{
    return in::dns::queryImpResult(srvFields(imp));
}

PB_INT in___DnsQuerySrvImpDataInSrvsLength(in___DnsQuerySrvImp *imp)
{
    return in::dns::queryImpResultLength(srvFields(imp));
}

inDnsDataInSrv *in___DnsQuerySrvImpDataInSrvAt(in___DnsQuerySrvImp *imp, PB_INT idx)
{
    // The item arrives already retained, so the caller owns one reference to it.
    return inDnsDataInSrvFrom(in::dns::queryImpResultAt(srvFields(imp), idx));
}

}  // extern "C"

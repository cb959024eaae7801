/* in___DnsQueryDomainNamesImp: one kind of the shared query record; the code lives in in_dns_query_imp.cpp, this
   file checks the kind's key and result sorts and names its stream and properties. */
#include "in/dns/in_dns_query_domain_names_imp_private.h"

#include "in/dns/in_dns_query_imp_private.h"
#include "in/in_private.h"

// Gives the shared query record its form for reverse look-ups: the key is an inAddress and the
// results are pbString domain names. The functions check their arguments and hand the common
// fields to the shared code, which does the locking, signalling and tracing. A record starts
// pending and is ended by setting either names or an error; whichever comes first stands, and the
// later call is ignored.
struct in___DnsQueryDomainNamesImp {
    pbObj obj;
    in::dns::QueryImpFields f;
};

namespace {

void queryDomainNamesImpFree(pbObj *obj) { in::dns::queryImpFree(&((in___DnsQueryDomainNamesImp *)obj)->f); }

// The accessors go through here so that a null record is caught before its fields are touched.
in::dns::QueryImpFields *domainNamesFields(in___DnsQueryDomainNamesImp *imp)
{
    PB_ASSERT(imp);
    return &imp->f;
}

}  // namespace

PB_TYPE_DEFINE(in, IN___DNS_QUERY_DOMAIN_NAMES_IMP, in___DnsQueryDomainNamesImp, in___DnsQueryDomainNamesImp,
               queryDomainNamesImpFree, nullptr, nullptr);

extern "C" {

in___DnsQueryDomainNamesImp *in___DnsQueryDomainNamesImpCreate(inDnsOptions *options, inAddress *address,
                                                               trAnchor *anchor)
{
    PB_ASSERT(options);
    PB_ASSERT(address);
    // Only the trace stream needs the address as text; the record keeps the address object itself
    // as its key, which is what the address getter relies on.
    auto text = pb::adopt(inAddressToString(address));
    auto imp = pb::adopt(in___DnsQueryDomainNamesImpCreateObj());
    in::dns::queryImpInit(&imp->f, in::dns::kDomainNamesKind, options, inAddressObj(address), text.get(), anchor);
    return imp.release();
}

void in___DnsQueryDomainNamesImpTraceCompleteAnchor(in___DnsQueryDomainNamesImp *imp, trAnchor *anchor)
{
    in::dns::queryImpTraceCompleteAnchor(domainNamesFields(imp), anchor);
}

// The options are set at creation and kept until the record is freed, so no lock is needed to read
// them. The caller owns the new reference.
inDnsOptions *in___DnsQueryDomainNamesImpOptions(in___DnsQueryDomainNamesImp *imp)
{
    return inDnsOptionsRetain(domainNamesFields(imp)->options);
}

inAddress *in___DnsQueryDomainNamesImpAddress(in___DnsQueryDomainNamesImp *imp)
{
    return inAddressFrom(pbObjRetain(domainNamesFields(imp)->key));
}

// The error flag counts as an end by itself: it is set just before the end signal, so this can
// turn true a moment before the end signalables fire.
PB_BOOL in___DnsQueryDomainNamesImpEnd(in___DnsQueryDomainNamesImp *imp)
{
    return in::dns::queryImpEnd(domainNamesFields(imp));
}

void in___DnsQueryDomainNamesImpEndAddSignalable(in___DnsQueryDomainNamesImp *imp, pbSignalable *signalable)
{
    pbSignalAddSignalable(domainNamesFields(imp)->endSignal, signalable);
}

void in___DnsQueryDomainNamesImpEndDelSignalable(in___DnsQueryDomainNamesImp *imp, pbSignalable *signalable)
{
    pbSignalDelSignalable(domainNamesFields(imp)->endSignal, signalable);
}

PB_BOOL in___DnsQueryDomainNamesImpError(in___DnsQueryDomainNamesImp *imp)
{
    return in::dns::queryImpError(domainNamesFields(imp));
}

void in___DnsQueryDomainNamesImpErrorAddSignalable(in___DnsQueryDomainNamesImp *imp, pbSignalable *signalable)
{
    in::dns::queryImpErrorAddSignalable(domainNamesFields(imp), signalable);
}

// Takes the record's lock to fetch the error signal, then removes the signalable outside it.
void in___DnsQueryDomainNamesImpErrorDelSignalable(in___DnsQueryDomainNamesImp *imp, pbSignalable *signalable)
{
    in::dns::queryImpErrorDelSignalable(domainNamesFields(imp), signalable);
}

void in___DnsQueryDomainNamesImpEndSet(in___DnsQueryDomainNamesImp *imp, pbVector *domainNamesVector)
{
    PB_ASSERT(imp);
    PB_ASSERT(domainNamesVector);
    // The reader by index converts items to pbString on the strength of this check.
    PB_ASSERT(pbVectorContainsOnly( domainNamesVector, pbStringSort() ));
    // The record retains this vector and gives the same one to its readers. The item texts for the
    // trace are built before the lock is taken, and only while the trace system accepts messages.
    in::dns::queryImpEndSet(&imp->f, in::dns::kDomainNamesKind, domainNamesVector);
}

// Leaves the result null, so the names read as null and their length as 0 although the look-up has
// ended.
void in___DnsQueryDomainNamesImpErrorSet(in___DnsQueryDomainNamesImp *imp)
{
    in::dns::queryImpErrorSet(domainNamesFields(imp));
}

pbVector *in___DnsQueryDomainNamesImpDomainNamesVector(in___DnsQueryDomainNamesImp *imp)
{
    return in::dns::queryImpResult(domainNamesFields(imp));
}

PB_INT in___DnsQueryDomainNamesImpDomainNamesLength(in___DnsQueryDomainNamesImp *imp)
{
    return in::dns::queryImpResultLength(domainNamesFields(imp));
}

// The index is asserted against the length, which is 0 until names are set; with two names only 0
// and 1 pass.
pbString *in___DnsQueryDomainNamesImpDomainNameAt(in___DnsQueryDomainNamesImp *imp, PB_INT idx)
{
    return pbStringFrom(in::dns::queryImpResultAt(domainNamesFields(imp), idx));
}

}  // extern "C"

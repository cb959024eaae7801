/* in___DnsQueryAddressesImp: one kind of the shared query record; the code lives in in_dns_query_imp.cpp, this
   file checks the kind's key and result sorts and names its stream and properties. */
#include "in/dns/in_dns_query_addresses_imp_private.h"

#include "in/dns/in_dns_idna.h"
#include "in/dns/in_dns_query_imp_private.h"
#include "in/in_private.h"

// Gives the shared query record its form for address look-ups: the key is a domain name and the
// results are inAddress items. Each function checks its arguments, reaches the common fields and
// leaves locking, signalling and tracing to the shared code. A record starts pending and is ended
// by one of three setters: results, plain error or not found. Readers see results only after the
// end signal is asserted, so they can call at any time.
struct in___DnsQueryAddressesImp {
    pbObj obj;
    in::dns::QueryImpFields f;
};

namespace {

// The cast relies on obj being the first member of the struct.
void queryAddressesImpFree(pbObj *obj) { in::dns::queryImpFree(&((in___DnsQueryAddressesImp *)obj)->f); }

in::dns::QueryImpFields *addressesFields(in___DnsQueryAddressesImp *imp)
{
    PB_ASSERT(imp);
    return &imp->f;
}

}  // namespace

PB_TYPE_DEFINE(in, IN___DNS_QUERY_ADDRESSES_IMP, in___DnsQueryAddressesImp, in___DnsQueryAddressesImp,
               queryAddressesImpFree, nullptr, nullptr);

extern "C" {

// The domain name serves both as the key and as the text shown in the trace.
// in___DnsQueryImpStartup must have run before, because the stream's title and property names come
// from the table it fills.
in___DnsQueryAddressesImp *in___DnsQueryAddressesImpCreate(inDnsOptions *options, pbString *domainName,
                                                           trAnchor *anchor)
{
    PB_ASSERT(options);
    PB_ASSERT(domainName);
    PB_ASSERT(inDnsIdnaDomainNameOk( domainName ));
    auto imp = pb::adopt(in___DnsQueryAddressesImpCreateObj());
    in::dns::queryImpInit(&imp->f, in::dns::kAddressesKind, options, pbStringObj(domainName), domainName, anchor);
    return imp.release();
}

void in___DnsQueryAddressesImpTraceCompleteAnchor(in___DnsQueryAddressesImp *imp, trAnchor *anchor)
{
    in::dns::queryImpTraceCompleteAnchor(addressesFields(imp), anchor);
}

inDnsOptions *in___DnsQueryAddressesImpOptions(in___DnsQueryAddressesImp *imp)
{
    return inDnsOptionsRetain(addressesFields(imp)->options);
}

// The key is stored as a plain pbObj and is this kind's domain name by construction. It stays the
// same for the record's life, so it is read without the lock; the caller owns the new reference.
pbString *in___DnsQueryAddressesImpDomainName(in___DnsQueryAddressesImp *imp)
{
    return pbStringFrom(pbObjRetain(addressesFields(imp)->key));
}

PB_BOOL in___DnsQueryAddressesImpEnd(in___DnsQueryAddressesImp *imp)
{
    return in::dns::queryImpEnd(addressesFields(imp));
}

// The end signal exists from creation on, so it needs neither the lock nor a null check, unlike
// the error signal, which is made at the first registration.
void in___DnsQueryAddressesImpEndAddSignalable(in___DnsQueryAddressesImp *imp, pbSignalable *signalable)
{
    pbSignalAddSignalable(addressesFields(imp)->endSignal, signalable);
}

void in___DnsQueryAddressesImpEndDelSignalable(in___DnsQueryAddressesImp *imp, pbSignalable *signalable)
{
    pbSignalDelSignalable(addressesFields(imp)->endSignal, signalable);
}

PB_BOOL in___DnsQueryAddressesImpError(in___DnsQueryAddressesImp *imp)
{
    return in::dns::queryImpError(addressesFields(imp));
}

PB_BOOL in___DnsQueryAddressesImpNotFound(in___DnsQueryAddressesImp *imp)
{
    return in::dns::queryImpNotFound(addressesFields(imp));
}

// Registering after the failure still works: an error signal made late is asserted at once, and
// the signalable then fires in the calling thread. After a success it never fires, so a waiter
// that needs either outcome uses the end signal.
void in___DnsQueryAddressesImpErrorAddSignalable(in___DnsQueryAddressesImp *imp, pbSignalable *signalable)
{
    in::dns::queryImpErrorAddSignalable(addressesFields(imp), signalable);
}

void in___DnsQueryAddressesImpErrorDelSignalable(in___DnsQueryAddressesImp *imp, pbSignalable *signalable)
{
    in::dns::queryImpErrorDelSignalable(addressesFields(imp), signalable);
}

void in___DnsQueryAddressesImpEndSet(in___DnsQueryAddressesImp *imp, pbVector *addressesVector)
{
    PB_ASSERT(imp);
    PB_ASSERT(addressesVector);
    // This check is what lets the reader by index convert an item to inAddress without testing it.
    PB_ASSERT(pbVectorContainsOnly( addressesVector, inAddressSort() ));
    in::dns::queryImpEndSet(&imp->f, in::dns::kAddressesKind, addressesVector);
}

void in___DnsQueryAddressesImpErrorSet(in___DnsQueryAddressesImp *imp)
{
    in::dns::queryImpErrorSet(addressesFields(imp));
}

// Ends the look-up as an error too, so the error reads true along with not found. If the record
// has already ended, the call changes nothing.
void in___DnsQueryAddressesImpNotFoundSet(in___DnsQueryAddressesImp *imp)
{
    in::dns::queryImpErrorSet(addressesFields(imp), true);
}

pbVector *in___DnsQueryAddressesImpAddressesVector(in___DnsQueryAddressesImp *imp)
{
    return in::dns::queryImpResult(addressesFields(imp));
}

PB_INT in___DnsQueryAddressesImpAddressesLength(in___DnsQueryAddressesImp *imp)
{
    return in::dns::queryImpResultLength(addressesFields(imp));
}

// The index must lie below the current length: with three results 0 to 2 are valid, and while
// pending even 0 fails the assertion.
inAddress *in___DnsQueryAddressesImpAddressAt(in___DnsQueryAddressesImp *imp, PB_INT idx)
{
    return inAddressFrom(in::dns::queryImpResultAt(addressesFields(imp), idx));
}

}  // extern "C"

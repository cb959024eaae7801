/* The IP stack handle: forwards to its implementation and halts it when the last reference goes. */
#include "in/stack/in_stack.h"

#include "in/stack/in_stack_imp_private.h"
#include "in/stack/in_stack_private.h"
#include "pb/sys/pb_abort.h"

// A thin handle that owns one reference to an implementation object, where the options, the
// addresses, the interfaces and the blacklist are kept. Public calls check the handle through
// impOf and pass their arguments on unchanged, returning what the implementation returns.
// Separating the two lets the end of the handle stop the work: freeing it halts the
// implementation, even if others still hold references to that.
struct inStack {
    pbObj obj;
    in___StackImp *imp;
};

namespace {

void stackFree(pbObj *obj)
{
    inStack *stack = inStackFrom(obj);
    // The object exists before inStackCreate assigns imp, so a handle without an implementation
    // has nothing to halt.
    if (!stack->imp) return;
    // Halting comes first, while the reference is still held. Releasing alone would only drop this
    // handle's share and would not stop an implementation kept alive by other references.
    in___StackImpHalt(stack->imp);
    in___StackImpRelease(stack->imp);
}

// Returns a borrowed pointer without retaining it, so the caller must keep its stack reference for
// the length of the call.
in___StackImp *impOf(inStack *stack)
{
    PB_ASSERT(stack);
    return stack->imp;
}

}  // namespace

PB_TYPE_DEFINE(in, IN_STACK, inStack, inStack, stackFree, nullptr, nullptr);

extern "C" {

inStack *inStackCreate(inOptions *options, trAnchor *optionalAnchor)
{
    inStack *stack = inStackCreateObj();
    // The implementation receives the caller's options and anchor as they are; this function
    // checks neither.
    stack->imp = in___StackImpCreate(options, optionalAnchor);
    return stack;
}

void inStackTraceCompleteAnchor(inStack *stack, trAnchor *anchor)
{
    in___StackImpTraceCompleteAnchor(impOf(stack), anchor);
}
csStatus *inStackCsStatus(inStack *stack) { return in___StackImpCsStatus(impOf(stack)); }
void inStackUpdateAddSignalable(inStack *stack, pbSignalable *signalable)
{
    in___StackImpUpdateAddSignalable(impOf(stack), signalable);
}
void inStackUpdateDelSignalable(inStack *stack, pbSignalable *signalable)
{
    in___StackImpUpdateDelSignalable(impOf(stack), signalable);
}
inOptions *inStackOptions(inStack *stack) { return in___StackImpOptions(impOf(stack)); }
void inStackSetOptions(inStack *stack, inOptions *options) { in___StackImpSetOptions(impOf(stack), options); }
inAddress *inStackAddress(inStack *stack) { return in___StackImpAddress(impOf(stack)); }
PB_BOOL inStackHasAddress(inStack *stack) { return in___StackImpHasAddress(impOf(stack)); }
inNwInterface *inStackPrimaryInterface(inStack *stack) { return in___StackImpPrimaryInterface(impOf(stack)); }
PB_BOOL inStackHasPrimaryInterface(inStack *stack) { return in___StackImpHasPrimaryInterface(impOf(stack)); }
pbVector *inStackInterfacesVector(inStack *stack) { return in___StackImpInterfacesVector(impOf(stack)); }
PB_BOOL inStackUp(inStack *stack) { return in___StackImpUp(impOf(stack)); }

void inStackConfiguration(inStack *stack, inOptions **options, inAddress **address, inNwInterface **primaryInterface,
                          pbVector **interfaces, PB_BOOL *up)
{
    // Fetches several pieces of state in one call to the implementation, in place of separate
    // getter calls between which the state could change.
    in___StackImpConfiguration(impOf(stack), options, address, primaryInterface, interfaces, up);
}

in___DnsQueryAddressesImp *in___StackDnsQueryAddresses(inStack *stack, pbString *domainName,
                                                       trAnchor *optionalAnchor)
{
    // The query object is handed straight to the caller; the handle keeps no record of it.
    return in___StackImpDnsQueryAddresses(impOf(stack), domainName, optionalAnchor);
}

in___DnsQueryDomainNamesImp *in___StackDnsQueryDomainNames(inStack *stack, inAddress *address,
                                                           trAnchor *optionalAnchor)
{
    return in___StackImpDnsQueryDomainNames(impOf(stack), address, optionalAnchor);
}

in___DnsQuerySrvImp *in___StackDnsQuerySrv(inStack *stack, pbString *service, trAnchor *optionalAnchor)
{
    return in___StackImpDnsQuerySrv(impOf(stack), service, optionalAnchor);
}

void in___StackTcpBlacklist(inStack *stack, inTcpAddress *tcpAddress)
{
    // The entry is kept by the implementation, so in___StackTcpIsBlacklisted on the same handle
    // consults the same object.
    in___StackImpTcpBlacklist(impOf(stack), tcpAddress);
}

PB_BOOL in___StackTcpIsBlacklisted(inStack *stack, inTcpAddress *tcpAddress)
{
    return in___StackImpTcpIsBlacklisted(impOf(stack), tcpAddress);
}

}  // extern "C"

/* The implementation behind an IP stack handle: its update pass (options, address choice, status,
   update signal), the shared and cached DNS look-ups, and the TCP blacklist. */
#pragma once

#include "in/stack/in_stack_private.h"

/* Separates the stack's work from its public handle: a caller creates the implementation, asks it
   for settings, state and look-ups, and halts it when done. Results come from the last update
   pass, and callers learn of a newer one by registering a signalable. */
PB_EXTERN_C_BEGIN

typedef struct in___StackImp in___StackImp;

/* Runs the first pass before it returns. */
in___StackImp *in___StackImpCreate(inOptions *options, trAnchor *optionalAnchor);
/* Stops further passes; releasing the object is a separate step. */
void in___StackImpHalt(in___StackImp *imp);
void in___StackImpTraceCompleteAnchor(in___StackImp *imp, trAnchor *anchor);
csStatus *in___StackImpCsStatus(in___StackImp *imp);

/* Register again after each wake-up to hear of the next pass. */
void in___StackImpUpdateAddSignalable(in___StackImp *imp, pbSignalable *signalable);
void in___StackImpUpdateDelSignalable(in___StackImp *imp, pbSignalable *signalable);

inOptions *in___StackImpOptions(in___StackImp *imp);
/* Returns before the new options take effect; a scheduled pass applies them. */
void in___StackImpSetOptions(in___StackImp *imp, inOptions *options);

inAddress *in___StackImpAddress(in___StackImp *imp);
PB_BOOL in___StackImpHasAddress(in___StackImp *imp);
inNwInterface *in___StackImpPrimaryInterface(in___StackImp *imp);
PB_BOOL in___StackImpHasPrimaryInterface(in___StackImp *imp);
pbVector *in___StackImpInterfacesVector(in___StackImp *imp);
PB_BOOL in___StackImpUp(in___StackImp *imp);
/* Use this when several values must belong together, since separate getters may straddle a pass. */
void in___StackImpConfiguration(in___StackImp *imp, inOptions **options, inAddress **address,
                                inNwInterface **primaryInterface, pbVector **interfaces, PB_BOOL *up);

/* A disabled kind returns a look-up that has already failed, not null. */
in___DnsQueryAddressesImp *in___StackImpDnsQueryAddresses(in___StackImp *imp, pbString *domainName,
                                                          trAnchor *optionalAnchor);
in___DnsQueryDomainNamesImp *in___StackImpDnsQueryDomainNames(in___StackImp *imp, inAddress *address,
                                                              trAnchor *optionalAnchor);
in___DnsQuerySrvImp *in___StackImpDnsQuerySrv(in___StackImp *imp, pbString *service, trAnchor *optionalAnchor);

/* Does nothing when the options disable the blacklist. */
void in___StackImpTcpBlacklist(in___StackImp *imp, inTcpAddress *tcpAddress);
PB_BOOL in___StackImpTcpIsBlacklisted(in___StackImp *imp, inTcpAddress *tcpAddress);

PB_EXTERN_C_END

PB_TYPE_DECLARE(in, IN___STACK_IMP, in___StackImp, in___StackImp);

/* Blocking look-ups: each makes a query and waits for it at most the stack's maxBlockDuration,
   cut short by the optional interrupt signal. For tools and threads that may block, never for a
   process function. A look-up still pending when the wait ends goes on and is cached by the stack. */
#pragma once

#include "in/stack/in_stack.h"
#include "pb/base/pb_signal.h"

PB_EXTERN_C_BEGIN

/* The best address, or null. */
inAddress *inDnsQueryAddressForDomainName(inStack *stack, pbString *domainName, pbSignal *optionalSignal,
                                          trAnchor *optionalAnchor);
/* The results, or a new empty vector. */
pbVector *inDnsQueryAddressesVectorForDomainName(inStack *stack, pbString *domainName, pbSignal *optionalSignal,
                                                 trAnchor *optionalAnchor);
/* The first domain name, or null. */
pbString *inDnsQueryDomainNameForAddress(inStack *stack, inAddress *address, pbSignal *optionalSignal,
                                         trAnchor *optionalAnchor);
pbVector *inDnsQueryDomainNamesVectorForAddress(inStack *stack, inAddress *address, pbSignal *optionalSignal,
                                                trAnchor *optionalAnchor);
/* The ordered SRV records, or a new empty vector. Named apart from the query type inDnsQuerySrv. */
pbVector *inDnsQuerySrvsVectorForService(inStack *stack, pbString *service, pbSignal *optionalSignal, trAnchor *optionalAnchor);

PB_EXTERN_C_END

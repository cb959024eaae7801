/* What the stack lends the rest of the library and nothing outside may bind to: the shared and
   cached DNS look-ups the queries run on, and the TCP blacklist the channels consult. */
#pragma once

#include "in/dns/in_dns_query_addresses_imp_private.h"
#include "in/dns/in_dns_query_domain_names_imp_private.h"
#include "in/dns/in_dns_query_srv_imp_private.h"
#include "in/stack/in_stack.h"
#include "in/tcp/in_tcp_address.h"

PB_EXTERN_C_BEGIN

/* The shared look-up for the question, pending or cached (retained). */
in___DnsQueryAddressesImp *in___StackDnsQueryAddresses(inStack *stack, pbString *domainName,
                                                              trAnchor *optionalAnchor);
in___DnsQueryDomainNamesImp *in___StackDnsQueryDomainNames(inStack *stack, inAddress *address,
                                                                  trAnchor *optionalAnchor);
in___DnsQuerySrvImp *in___StackDnsQuerySrv(inStack *stack, pbString *service, trAnchor *optionalAnchor);

void in___StackTcpBlacklist(inStack *stack, inTcpAddress *tcpAddress);
PB_BOOL in___StackTcpIsBlacklisted(inStack *stack, inTcpAddress *tcpAddress);

PB_EXTERN_C_END

/* The system resolver: carries out the look-ups of the query imps with the C library's resolver
   (getaddrinfo, getnameinfo, and res_nmkquery with res_nsend for SRV records, whose answer is
   decoded here) on the process domain "IN_DNS", never on the system's process threads. Each
   look-up is a work item that runs once and ends its imp either way. */
#pragma once

#include "in/dns/in_dns_query_addresses_imp_private.h"
#include "in/dns/in_dns_query_domain_names_imp_private.h"
#include "in/dns/in_dns_query_srv_imp_private.h"
#include "tr/tr_stream.h"

PB_EXTERN_C_BEGIN

/* Queue the look-up of the imp and return at once; the result arrives through the imp. Abort
   before the module's start-up. */
void in___ImpDnsQueryAddresses(in___DnsQueryAddressesImp *imp);
void in___ImpDnsQueryDomainNames(in___DnsQueryDomainNamesImp *imp);
void in___ImpDnsQuerySrv(in___DnsQuerySrvImp *imp);

/* The handling of an SRV answer in wire form: decoded, each SRV record of the answer section
   taken once, ordered for a client; null (with the reason in the trace, if any, notable) when it
   does not decode or holds no SRV record. *optionalNotFound tells whether such a null is the answer
   that the name has no SRV records (no such name, or no error and none). */
pbVector *in___ImpDnsSrvAnswerTryOrder(const uint8_t *answer, PB_INT length, trStream *trace,
                                       PB_BOOL *optionalNotFound);

PB_EXTERN_C_END

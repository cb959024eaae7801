/* in___DnsQueryAddressesImp: the shared record of one look-up of the addresses of a domain name, which the IP stack
   hands to every caller asking the same question and the resolver ends once, with inAddress results or with an error.
   Internal to the networking library, its tests and its stack. */
#pragma once

#include "in/base/in_address.h"
#include "in/dns/in_dns_options.h"
#include "pb/base/pb_signal.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_vector.h"
#include "tr/tr_anchor.h"

PB_EXTERN_C_BEGIN

typedef struct in___DnsQueryAddressesImp in___DnsQueryAddressesImp;

/* A pending imp for a domain name that passes inDnsIdnaDomainNameOk; the optional anchor is completed with its stream.
 */
in___DnsQueryAddressesImp *in___DnsQueryAddressesImpCreate(inDnsOptions *options, pbString *domainName,
                                                           trAnchor *anchor);
void in___DnsQueryAddressesImpTraceCompleteAnchor(in___DnsQueryAddressesImp *imp, trAnchor *anchor);

inDnsOptions *in___DnsQueryAddressesImpOptions(in___DnsQueryAddressesImp *imp);
pbString *in___DnsQueryAddressesImpDomainName(in___DnsQueryAddressesImp *imp);

PB_BOOL in___DnsQueryAddressesImpEnd(in___DnsQueryAddressesImp *imp);
void in___DnsQueryAddressesImpEndAddSignalable(in___DnsQueryAddressesImp *imp, pbSignalable *signalable);
void in___DnsQueryAddressesImpEndDelSignalable(in___DnsQueryAddressesImp *imp, pbSignalable *signalable);
PB_BOOL in___DnsQueryAddressesImpError(in___DnsQueryAddressesImp *imp);
/* After an error: whether it is the answer that the name has no such records (see queryImpNotFound). */
PB_BOOL in___DnsQueryAddressesImpNotFound(in___DnsQueryAddressesImp *imp);
void in___DnsQueryAddressesImpErrorAddSignalable(in___DnsQueryAddressesImp *imp, pbSignalable *signalable);
void in___DnsQueryAddressesImpErrorDelSignalable(in___DnsQueryAddressesImp *imp, pbSignalable *signalable);

/* The first end wins; the vector holds inAddress items only. */
void in___DnsQueryAddressesImpEndSet(in___DnsQueryAddressesImp *imp, pbVector *addressesVector);
void in___DnsQueryAddressesImpErrorSet(in___DnsQueryAddressesImp *imp);
/* An error that is a definite answer: no such name, or no records of the kind. */
void in___DnsQueryAddressesImpNotFoundSet(in___DnsQueryAddressesImp *imp);

/* Null, 0 and no valid index while pending and after an error. */
pbVector *in___DnsQueryAddressesImpAddressesVector(in___DnsQueryAddressesImp *imp);
PB_INT in___DnsQueryAddressesImpAddressesLength(in___DnsQueryAddressesImp *imp);
inAddress *in___DnsQueryAddressesImpAddressAt(in___DnsQueryAddressesImp *imp, PB_INT idx);

PB_EXTERN_C_END

PB_TYPE_DECLARE(in, IN___DNS_QUERY_ADDRESSES_IMP, in___DnsQueryAddressesImp, in___DnsQueryAddressesImp);

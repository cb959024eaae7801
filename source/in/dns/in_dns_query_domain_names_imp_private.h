/* in___DnsQueryDomainNamesImp: the shared record of one look-up of the domain names of an address (reverse look-up),
   which the IP stack hands to every caller asking the same question and the resolver ends once, with pbString domain
   name results or with an error. Internal to the networking library, its tests and its stack. */
#pragma once

#include "in/base/in_address.h"
#include "in/dns/in_dns_options.h"
#include "pb/base/pb_signal.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_vector.h"
#include "tr/tr_anchor.h"

PB_EXTERN_C_BEGIN

typedef struct in___DnsQueryDomainNamesImp in___DnsQueryDomainNamesImp;

/* A pending imp for an address; the optional anchor is completed with its stream. */
in___DnsQueryDomainNamesImp *in___DnsQueryDomainNamesImpCreate(inDnsOptions *options, inAddress *address,
                                                               trAnchor *anchor);
void in___DnsQueryDomainNamesImpTraceCompleteAnchor(in___DnsQueryDomainNamesImp *imp, trAnchor *anchor);

inDnsOptions *in___DnsQueryDomainNamesImpOptions(in___DnsQueryDomainNamesImp *imp);
inAddress *in___DnsQueryDomainNamesImpAddress(in___DnsQueryDomainNamesImp *imp);

PB_BOOL in___DnsQueryDomainNamesImpEnd(in___DnsQueryDomainNamesImp *imp);
void in___DnsQueryDomainNamesImpEndAddSignalable(in___DnsQueryDomainNamesImp *imp, pbSignalable *signalable);
void in___DnsQueryDomainNamesImpEndDelSignalable(in___DnsQueryDomainNamesImp *imp, pbSignalable *signalable);
PB_BOOL in___DnsQueryDomainNamesImpError(in___DnsQueryDomainNamesImp *imp);
void in___DnsQueryDomainNamesImpErrorAddSignalable(in___DnsQueryDomainNamesImp *imp, pbSignalable *signalable);
void in___DnsQueryDomainNamesImpErrorDelSignalable(in___DnsQueryDomainNamesImp *imp, pbSignalable *signalable);

/* The first end wins; the vector holds pbString domain name items only. */
void in___DnsQueryDomainNamesImpEndSet(in___DnsQueryDomainNamesImp *imp, pbVector *domainNamesVector);
void in___DnsQueryDomainNamesImpErrorSet(in___DnsQueryDomainNamesImp *imp);

/* Null, 0 and no valid index while pending and after an error. */
pbVector *in___DnsQueryDomainNamesImpDomainNamesVector(in___DnsQueryDomainNamesImp *imp);
PB_INT in___DnsQueryDomainNamesImpDomainNamesLength(in___DnsQueryDomainNamesImp *imp);
pbString *in___DnsQueryDomainNamesImpDomainNameAt(in___DnsQueryDomainNamesImp *imp, PB_INT idx);

PB_EXTERN_C_END

PB_TYPE_DECLARE(in, IN___DNS_QUERY_DOMAIN_NAMES_IMP, in___DnsQueryDomainNamesImp, in___DnsQueryDomainNamesImp);

/* in___DnsQuerySrvImp: the shared record of one look-up of the SRV records of a service name, which the IP stack hands
   to every caller asking the same question and the resolver ends once, with inDnsDataInSrv
   results or with an error. Internal to the networking library, its tests and its stack. */
#pragma once

#include "in/dns/in_dns_data_in_srv.h"
#include "in/dns/in_dns_options.h"
#include "pb/base/pb_signal.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_vector.h"
#include "tr/tr_anchor.h"

PB_EXTERN_C_BEGIN

typedef struct in___DnsQuerySrvImp in___DnsQuerySrvImp;

/* A pending imp for a service name that passes inDnsIdnaDomainNameOk; the optional anchor is completed with its stream.
 */
in___DnsQuerySrvImp *in___DnsQuerySrvImpCreate(inDnsOptions *options, pbString *service, trAnchor *anchor);
void in___DnsQuerySrvImpTraceCompleteAnchor(in___DnsQuerySrvImp *imp, trAnchor *anchor);

inDnsOptions *in___DnsQuerySrvImpOptions(in___DnsQuerySrvImp *imp);
pbString *in___DnsQuerySrvImpService(in___DnsQuerySrvImp *imp);

PB_BOOL in___DnsQuerySrvImpEnd(in___DnsQuerySrvImp *imp);
void in___DnsQuerySrvImpEndAddSignalable(in___DnsQuerySrvImp *imp, pbSignalable *signalable);
void in___DnsQuerySrvImpEndDelSignalable(in___DnsQuerySrvImp *imp, pbSignalable *signalable);
PB_BOOL in___DnsQuerySrvImpError(in___DnsQuerySrvImp *imp);
/* After an error: whether it is the answer that the name has no such records (see queryImpNotFound). */
PB_BOOL in___DnsQuerySrvImpNotFound(in___DnsQuerySrvImp *imp);
void in___DnsQuerySrvImpErrorAddSignalable(in___DnsQuerySrvImp *imp, pbSignalable *signalable);
void in___DnsQuerySrvImpErrorDelSignalable(in___DnsQuerySrvImp *imp, pbSignalable *signalable);

/* The first end wins; the vector holds inDnsDataInSrv items only. */
void in___DnsQuerySrvImpEndSet(in___DnsQuerySrvImp *imp, pbVector *dataInSrvsVector);
void in___DnsQuerySrvImpErrorSet(in___DnsQuerySrvImp *imp);
/* An error that is a definite answer: no such name, or no records of the kind. */
void in___DnsQuerySrvImpNotFoundSet(in___DnsQuerySrvImp *imp);

/* Null, 0 and no valid index while pending and after an error. */
pbVector *in___DnsQuerySrvImpDataInSrvsVector(in___DnsQuerySrvImp *imp);
PB_INT in___DnsQuerySrvImpDataInSrvsLength(in___DnsQuerySrvImp *imp);
inDnsDataInSrv *in___DnsQuerySrvImpDataInSrvAt(in___DnsQuerySrvImp *imp, PB_INT idx);

PB_EXTERN_C_END

PB_TYPE_DECLARE(in, IN___DNS_QUERY_SRV_IMP, in___DnsQuerySrvImp, in___DnsQuerySrvImp);

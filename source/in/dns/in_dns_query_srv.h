/* inDnsQuerySrv: one caller's look-up of the SRV records of a service name on an IP stack, a handle on the
   look-up the stack shares among every caller asking the same question. */
#pragma once

#include "in/dns/in_dns_data_in_srv.h"
#include "in/stack/in_stack.h"

PB_EXTERN_C_BEGIN

typedef struct inDnsQuerySrv inDnsQuerySrv;

/* Never null; the optional anchor is completed with the shared look-up's stream. */
inDnsQuerySrv *inDnsQuerySrvCreate(inStack *stack, pbString *service, trAnchor *optionalAnchor);
void inDnsQuerySrvTraceCompleteAnchor(inDnsQuerySrv *query, trAnchor *anchor);

inStack *inDnsQuerySrvStack(inDnsQuerySrv *query);
pbString *inDnsQuerySrvService(inDnsQuerySrv *query);

PB_BOOL inDnsQuerySrvEnd(inDnsQuerySrv *query);
void inDnsQuerySrvEndAddSignalable(inDnsQuerySrv *query, pbSignalable *signalable);
void inDnsQuerySrvEndDelSignalable(inDnsQuerySrv *query, pbSignalable *signalable);
PB_BOOL inDnsQuerySrvError(inDnsQuerySrv *query);
void inDnsQuerySrvErrorAddSignalable(inDnsQuerySrv *query, pbSignalable *signalable);
void inDnsQuerySrvErrorDelSignalable(inDnsQuerySrv *query, pbSignalable *signalable);

/* Null, 0 and no valid index while pending and after an error. */
pbVector *inDnsQuerySrvDataInSrvsVector(inDnsQuerySrv *query);
PB_INT inDnsQuerySrvDataInSrvsLength(inDnsQuerySrv *query);
inDnsDataInSrv *inDnsQuerySrvDataInSrvAt(inDnsQuerySrv *query, PB_INT index);


PB_EXTERN_C_END

PB_TYPE_DECLARE(in, IN_DNS_QUERY_SRV, inDnsQuerySrv, inDnsQuerySrv);

/* inDnsQueryDomainNames: one caller's look-up of the domain names of an address on an IP stack, a handle on the
   look-up the stack shares among every caller asking the same question. */
#pragma once

#include "in/stack/in_stack.h"
#include "pb/base/pb_string.h"

PB_EXTERN_C_BEGIN

typedef struct inDnsQueryDomainNames inDnsQueryDomainNames;

/* Never null; the optional anchor is completed with the shared look-up's stream. */
inDnsQueryDomainNames *inDnsQueryDomainNamesCreate(inStack *stack, inAddress *address, trAnchor *optionalAnchor);
void inDnsQueryDomainNamesTraceCompleteAnchor(inDnsQueryDomainNames *query, trAnchor *anchor);

inStack *inDnsQueryDomainNamesStack(inDnsQueryDomainNames *query);
inAddress *inDnsQueryDomainNamesAddress(inDnsQueryDomainNames *query);

PB_BOOL inDnsQueryDomainNamesEnd(inDnsQueryDomainNames *query);
void inDnsQueryDomainNamesEndAddSignalable(inDnsQueryDomainNames *query, pbSignalable *signalable);
void inDnsQueryDomainNamesEndDelSignalable(inDnsQueryDomainNames *query, pbSignalable *signalable);
PB_BOOL inDnsQueryDomainNamesError(inDnsQueryDomainNames *query);
void inDnsQueryDomainNamesErrorAddSignalable(inDnsQueryDomainNames *query, pbSignalable *signalable);
void inDnsQueryDomainNamesErrorDelSignalable(inDnsQueryDomainNames *query, pbSignalable *signalable);

/* Null, 0 and no valid index while pending and after an error. */
pbVector *inDnsQueryDomainNamesDomainNamesVector(inDnsQueryDomainNames *query);
PB_INT inDnsQueryDomainNamesDomainNamesLength(inDnsQueryDomainNames *query);
pbString *inDnsQueryDomainNamesDomainNameAt(inDnsQueryDomainNames *query, PB_INT index);


PB_EXTERN_C_END

PB_TYPE_DECLARE(in, IN_DNS_QUERY_DOMAIN_NAMES, inDnsQueryDomainNames, inDnsQueryDomainNames);

/* inDnsQueryAddresses: one caller's look-up of the addresses of a domain name on an IP stack, a handle on the
   look-up the stack shares among every caller asking the same question. */
#pragma once

#include "in/base/in_address.h"
#include "in/stack/in_stack.h"

PB_EXTERN_C_BEGIN

typedef struct inDnsQueryAddresses inDnsQueryAddresses;

/* Never null; the optional anchor is completed with the shared look-up's stream. */
inDnsQueryAddresses *inDnsQueryAddressesCreate(inStack *stack, pbString *domainName, trAnchor *optionalAnchor);
void inDnsQueryAddressesTraceCompleteAnchor(inDnsQueryAddresses *query, trAnchor *anchor);

inStack *inDnsQueryAddressesStack(inDnsQueryAddresses *query);
pbString *inDnsQueryAddressesDomainName(inDnsQueryAddresses *query);

PB_BOOL inDnsQueryAddressesEnd(inDnsQueryAddresses *query);
void inDnsQueryAddressesEndAddSignalable(inDnsQueryAddresses *query, pbSignalable *signalable);
void inDnsQueryAddressesEndDelSignalable(inDnsQueryAddresses *query, pbSignalable *signalable);
PB_BOOL inDnsQueryAddressesError(inDnsQueryAddresses *query);
void inDnsQueryAddressesErrorAddSignalable(inDnsQueryAddresses *query, pbSignalable *signalable);
void inDnsQueryAddressesErrorDelSignalable(inDnsQueryAddresses *query, pbSignalable *signalable);

/* Null, 0 and no valid index while pending and after an error. */
pbVector *inDnsQueryAddressesAddressesVector(inDnsQueryAddresses *query);
PB_INT inDnsQueryAddressesAddressesLength(inDnsQueryAddresses *query);
inAddress *inDnsQueryAddressesAddressAt(inDnsQueryAddresses *query, PB_INT index);

/* The result that suits the stack's local address best, or null. */
inAddress *inDnsQueryAddressesBestAddress(inDnsQueryAddresses *query);

PB_EXTERN_C_END

PB_TYPE_DECLARE(in, IN_DNS_QUERY_ADDRESSES, inDnsQueryAddresses, inDnsQueryAddresses);

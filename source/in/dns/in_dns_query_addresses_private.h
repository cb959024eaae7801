/* The internal functions of in_dns_query_addresses.h, shared by the library's own files and
   its tests only. */
#pragma once

#include "in/dns/in_dns_query_addresses.h"

PB_EXTERN_C_BEGIN

/* After an error: whether the answer was that the name has no addresses (no such name, no
   data), rather than no answer at all. */
PB_BOOL in___DnsQueryAddressesNotFound(inDnsQueryAddresses *query);

/* The choice itself: the best of the results (retained) for the local address, the first without one. */
inAddress *in___DnsQueryAddressesBestOf(pbVector *results, inAddress *optionalLocal);

PB_EXTERN_C_END

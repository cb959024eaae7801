/* The internal functions of in_dns_query_srv.h, shared by the library's own files and its tests
   only. */
#pragma once

#include "in/dns/in_dns_query_srv.h"

PB_EXTERN_C_BEGIN

/* After an error: whether the answer was that the service name has no SRV records (no such name,
   no data), rather than no answer at all. */
PB_BOOL in___DnsQuerySrvNotFound(inDnsQuerySrv *query);

PB_EXTERN_C_END

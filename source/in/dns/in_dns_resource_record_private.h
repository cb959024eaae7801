/* The internal functions of in_dns_resource_record.h, shared by the library's own files and
   its tests only. */
#pragma once

#include "in/dns/in_dns_resource_record.h"

PB_EXTERN_C_BEGIN

/* A record without data, as the decoder makes every record before it sets the data. */
inDnsResourceRecord *in___DnsResourceRecordCreate(pbString *optionalIdn, PB_INT type, PB_INT cls, PB_INT ttl);

PB_EXTERN_C_END

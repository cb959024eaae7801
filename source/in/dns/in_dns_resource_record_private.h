/* The internal functions of in_dns_resource_record.h, shared by the library's own files and
   its tests only. */
#pragma once

#include "in/dns/in_dns_resource_record.h"

PB_EXTERN_C_BEGIN

/* A record without data, as the decoder makes every record before it sets the data. */
inDnsResourceRecord *in___DnsResourceRecordCreate(pbString *optionalIdn, PB_INT type, PB_INT cls, PB_INT ttl);
/* A record as the decoder reads it, with the datum of its type (null for a type without one),
   whose reference it takes: the decoder has checked the names, the codes and the datum, so they
   are not checked again. */
inDnsResourceRecord *in___DnsResourceRecordCreateDecoded(pbString *optionalIdn, PB_INT type, PB_INT cls, PB_INT ttl,
                                                         pbObj *optionalAdoptedDatum);

PB_EXTERN_C_END

/* The internal functions of in_dns_message.h, shared by the library's own files and its tests
   only. */
#pragma once

#include "in/dns/in_dns_message.h"

PB_EXTERN_C_BEGIN

/* A message as the decoder reads it: the id, the second header word as on the wire and the four
   sections, whose records the caller has made of the right sorts. */
inDnsMessage *in___DnsMessageCreateDecoded(PB_INT id, PB_INT flags, pbVector *const sections[4]);

PB_EXTERN_C_END

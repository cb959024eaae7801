/* The internal functions of in_dns_idna.h that other libraries bind: the checks and forms of
   domain names with the two flags, for names that reach a certificate or a TLS server name. */
#pragma once

#include "in/dns/in_dns_idna.h"

PB_EXTERN_C_BEGIN

/* The labels of a name (one trailing separator dropped), or null when the name is not valid. */
pbVector *in___DnsIdnaLabelsTrySplit(pbString *maybeIdn, PB_BOOL allowUnassigned, PB_BOOL useStd3AsciiRules);
PB_BOOL in___DnsIdnaDomainNameOk(pbString *idn, PB_BOOL allowUnassigned, PB_BOOL useStd3AsciiRules);
pbString *in___DnsIdnaDomainNameToAscii(pbString *idn, PB_BOOL allowUnassigned, PB_BOOL useStd3AsciiRules);
/* The text of each element, joined by "."; at least one element. */
pbString *in___DnsIdnaLabelsCompose(pbVector *idnLabels);

PB_EXTERN_C_END

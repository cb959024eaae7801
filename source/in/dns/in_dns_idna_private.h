/* The internal functions of in_dns_idna.h, shared by the library's own files and its tests only. */
#pragma once

#include "in/dns/in_dns_idna_internal.h"

PB_EXTERN_C_BEGIN

/* The same with the two flags. With useStd3AsciiRules true every label's ASCII form holds letters,
   digits and hyphens only and no hyphen at either end: the form for names that reach a file, a
   command or a certificate. */
pbString *in___DnsIdnaLabelTryToAscii(pbString *idnLabel, PB_BOOL allowUnassigned, PB_BOOL useStd3AsciiRules);
/* The checks of in___DnsIdnaLabelOk for a label of ASCII code points, which is its own ASCII
   form; false for any other code point. */
PB_BOOL in___DnsIdnaAsciiLabelOk(const PB_CHAR *chars, PB_INT length, PB_BOOL useStd3AsciiRules);
PB_BOOL in___DnsIdnaLabelOk(pbString *idnLabel, PB_BOOL allowUnassigned, PB_BOOL useStd3AsciiRules);
pbString *in___DnsIdnaLabelToUnicode(pbString *adnLabel, PB_BOOL allowUnassigned, PB_BOOL useStd3AsciiRules);
pbString *in___DnsIdnaDomainNameToUnicode(pbString *adn, PB_BOOL allowUnassigned, PB_BOOL useStd3AsciiRules);

PB_EXTERN_C_END

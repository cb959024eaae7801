/* Internationalised domain names (IDNA, RFC 3490): ToASCII and ToUnicode per label through Nameprep
   and Punycode, and the system's notion of a valid domain name built on them. Pure functions. */
#pragma once

#include "pb/base/pb_string.h"
#include "pb/base/pb_vector.h"

PB_EXTERN_C_BEGIN

/* The public forms allow unassigned code points and leave the STD 3 host-name rules off. Names
   from outside are checked with the ...Ok functions first: the conversions abort on invalid input. */
PB_BOOL inDnsIdnaLabelOk(pbString *idnLabel);
pbString *inDnsIdnaLabelToAscii(pbString *idnLabel);
pbString *inDnsIdnaLabelToUnicode(pbString *adnLabel);
PB_BOOL inDnsIdnaDomainNameOk(pbString *idn);
pbString *inDnsIdnaDomainNameToAscii(pbString *idn);
pbString *inDnsIdnaDomainNameToUnicode(pbString *adn);
/* Same name whatever the separators, a trailing dot, letter case or ACE against Unicode labels. */
PB_BOOL inDnsIdnaDomainNameEquals(pbString *idnA, pbString *idnB);

PB_EXTERN_C_END

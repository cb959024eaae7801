/* cryX509San: one subject alternative name, a DNS name (which may begin with the wildcard label
   "*.") or an IP address; immutable. */
#pragma once

#include "cry/x509/cry_x509_san_type.h"
#include "in/base/in_address.h"
#include "pb/base/pb_store.h"

PB_EXTERN_C_BEGIN

typedef struct cryX509San cryX509San;

/* idn must pass inDnsIdnaDomainNameOk; it is kept as given. */
cryX509San *cryX509SanCreateDnsName(pbString *idn);
cryX509San *cryX509SanCreateIpAddress(inAddress *address);
/* An IP SAN for an address literal (dotted IPv4, IPv6 in square brackets), else a DNS SAN of
   the text when it is a valid domain name, else null. */
cryX509San *cryX509SanTryCreateFromHost(pbString *host);

PB_INT cryX509SanType(cryX509San *san);
/* Null for the other type. */
pbString *cryX509SanDnsName(cryX509San *san);
inAddress *cryX509SanIpAddress(cryX509San *san);

/* {"type": name, "dnsName" or "ipAddress": text}. Restore gives null on a missing or bad member. */
pbStore *cryX509SanStore(cryX509San *san);
cryX509San *cryX509SanTryRestore(pbStore *store);

/* Equal SANs; with the switch on, a leading "*." in either stands for one whole label of the
   other, and at least two labels must follow it. */
PB_BOOL cryX509SanEqualsWildcard(cryX509San *sanA, cryX509San *sanB, PB_BOOL wildcardSwitch);

PB_EXTERN_C_END

PB_TYPE_DECLARE(cry, CRY_X509_SAN, cryX509San, cryX509San);

/* The server name a TLS or DTLS client sends: the ASCII form of a host name, or none. */
#pragma once

#include "pb/base/pb_string.h"
#include "tr/tr_stream.h"

PB_EXTERN_C_BEGIN

/* Whether name is a host name under the strict IDNA rules (no wildcards, blanks, hyphens at a
   label's ends or other characters a host name cannot hold), the names a policy holds. */
PB_BOOL ins___ServerNameHostOk(pbString *name);
/* Whether name can go out as a server name: a host name that is no IP literal (RFC 6066 section 3). */
PB_BOOL ins___ServerNameOk(pbString *name);

/* The ASCII form (new reference) when ins___ServerNameOk(name); else null, with a notable line on
   trs. */
pbString *ins___ServerNameTryAscii(pbString *name, trStream *trs);

PB_EXTERN_C_END

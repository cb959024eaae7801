/* The server name a TLS or DTLS client sends: the ASCII form of a host name, or none. */
#pragma once

#include "pb/base/pb_string.h"
#include "tr/tr_stream.h"

PB_EXTERN_C_BEGIN

/* The ASCII form (new reference) when name is a host name under the strict IDNA rules (no
   wildcards, blanks or other characters a host name cannot hold); else null, with a notable line
   on trs. */
pbString *ins___ServerNameTryAscii(pbString *name, trStream *trs);

PB_EXTERN_C_END

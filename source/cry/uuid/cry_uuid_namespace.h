/* The well-known namespaces of name-based UUIDs (RFC 4122 Appendix C). Each call returns a new
   reference. */
#pragma once

#include "cry/uuid/cry_uuid.h"

PB_EXTERN_C_BEGIN

cryUuid *cryUuidNamespaceDns(void);
cryUuid *cryUuidNamespaceUrl(void);
cryUuid *cryUuidNamespaceOid(void);
cryUuid *cryUuidNamespaceX500(void);

PB_EXTERN_C_END

/* The well-known namespaces, parsed from their texts. */
#include "cry/uuid/cry_uuid_namespace.h"

#include "pb/sys/pb_abort.h"

namespace {

// Parses a namespace text into a new UUID that the caller owns. The texts are constants of this
// source, so a null from the parser means a mistyped constant and is asserted, not returned.
cryUuid *fromText(const char *text)
{
    cryUuid *uuid = cryUuidTryCreateFromStringCstr(text, -1);
    PB_ASSERT(uuid);
    return uuid;
}

}  // namespace

extern "C" {

cryUuid *cryUuidNamespaceDns(void) { return fromText("6ba7b810-9dad-11d1-80b4-00c04fd430c8"); }
cryUuid *cryUuidNamespaceUrl(void) { return fromText("6ba7b811-9dad-11d1-80b4-00c04fd430c8"); }
cryUuid *cryUuidNamespaceOid(void) { return fromText("6ba7b812-9dad-11d1-80b4-00c04fd430c8"); }
cryUuid *cryUuidNamespaceX500(void) { return fromText("6ba7b814-9dad-11d1-80b4-00c04fd430c8"); }

}  // extern "C"

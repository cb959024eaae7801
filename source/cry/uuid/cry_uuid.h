/* RFC 4122 UUIDs: immutable values of 16 bytes in network order, random (version 4) or
   name-based over SHA-1 (version 5), with their binary and text forms. They compare by their
   bytes as unsigned values and print as the text form with no flags. */
#pragma once

#include "cry/uuid/cry_uuid_string_flags.h"
#include "cry/uuid/cry_uuid_variant.h"
#include "cry/uuid/cry_uuid_version.h"
#include "pb/base/pb_buffer.h"
#include "pb/base/pb_string.h"
#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct cryUuid cryUuid;

/* Version 4 from libcrypto's generator, the runtime's kernel source standing in where it fails. */
cryUuid *cryUuidCreate(void);
cryUuid *cryUuidCreateNil(void);
cryUuid *cryUuidCreateFrom(cryUuid *uuid);

/* Version 5 over the namespace's bytes and the name; null where SHA-1 is not available. */
cryUuid *cryUuidTryCreateNameBased(cryUuid *nameSpace, pbBuffer *name);
/* The same over the name's UTF-8 bytes. */
cryUuid *cryUuidTryCreateNameBasedStringName(cryUuid *nameSpace, pbString *name);

/* Exactly 16 bytes, else null; bytes may be null only for 0 bytes. */
cryUuid *cryUuidTryCreateFromBinaryBytes(const void *bytes, PB_INT length);
cryUuid *cryUuidTryCreateFromBinary(pbBuffer *buffer);
pbBuffer *cryUuidToBinary(cryUuid *uuid);

/* The 8-4-4-4-12 groups of hexadecimal pairs, either case, each separator "-" or "_", inside any
   number of "{...}", "'...'" and quotation mark layers and white space; null otherwise. */
cryUuid *cryUuidTryCreateFromString(pbString *text);
/* UTF-8; length -1 reads up to the NUL. */
cryUuid *cryUuidTryCreateFromStringCstr(const char *text, PB_INT length);
/* Length -1 reads up to the NUL. */
cryUuid *cryUuidTryCreateFromStringWcstr(const PB_CHAR *text, PB_INT length);
/* Unnamed flag bits are ignored. */
pbString *cryUuidToStringWithFlags(cryUuid *uuid, cryUuidStringFlags flags);

/* A CRY_UUID_VARIANT_... value; every UUID has one. */
PB_INT cryUuidVariant(cryUuid *uuid);
/* A CRY_UUID_VERSION_... value, -1 for a version field outside 1 to 5. */
PB_INT cryUuidVersion(cryUuid *uuid);

PB_EXTERN_C_END

PB_TYPE_DECLARE(cry, CRY_UUID, cryUuid, cryUuid);

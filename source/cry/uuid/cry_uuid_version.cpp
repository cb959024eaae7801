/* The UUID version enum. */
#include "cry/uuid/cry_uuid_version.h"

#include "cry/cry_private.h"
#include "pb/base/pb_enum.h"
#include "pb/base/pb_named_value.h"

// Pairs each version value with its name for the conversions to and from text. The values are one
// below the number stored in the UUID: NAME_BASED_SHA1 is 4 for version 5.
constexpr pb::NamedValue kUuidVersions[] = {
    PB_NAMED(CRY_UUID_VERSION_TIME_BASED),      PB_NAMED(CRY_UUID_VERSION_RESERVED_FOR_DCE),
                                                         PB_NAMED(CRY_UUID_VERSION_NAME_BASED_MD5),  PB_NAMED(CRY_UUID_VERSION_RANDOM_NUMBER_BASED),
                                                                                                              PB_NAMED(CRY_UUID_VERSION_NAME_BASED_SHA1),
};
PB_ENUM_DEFINE(cryUuidVersion, cry___UuidVersion, kUuidVersions, CRY_UUID_VERSION_OK, version);

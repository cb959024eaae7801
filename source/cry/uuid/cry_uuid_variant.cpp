/* The UUID variant enum. */
#include "cry/uuid/cry_uuid_variant.h"

#include "cry/cry_private.h"
#include "pb/base/pb_enum.h"
#include "pb/base/pb_named_value.h"

// Pairs each variant value with its name for the conversions to and from text. A further variant
// needs a row here and a wider CRY_UUID_VARIANT_OK, which now accepts 0 to 3.
constexpr pb::NamedValue kUuidVariants[] = {
    PB_NAMED(CRY_UUID_VARIANT_RESERVED_FOR_NCS), PB_NAMED(CRY_UUID_VARIANT_STANDARD),
                                                          PB_NAMED(CRY_UUID_VARIANT_RESERVED_FOR_MICROSOFT),
                                                                   PB_NAMED(CRY_UUID_VARIANT_RESERVED_FOR_FUTURE),
};
PB_ENUM_DEFINE(cryUuidVariant, cry___UuidVariant, kUuidVariants, CRY_UUID_VARIANT_OK, variant);

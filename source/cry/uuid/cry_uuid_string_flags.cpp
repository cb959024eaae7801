/* The UUID text flags: one table of names; normalisation and the text form come with it. */
#include "cry/uuid/cry_uuid_string_flags.h"

#include "cry/cry_private.h"
#include "pb/base/pb_flagset.h"
#include "pb/base/pb_named_value.h"

constexpr pb::NamedValue kUuidStringFlags[] = {
    PB_NAMED(CRY_UUID_STRING_FLAG_UPPERCASE),      PB_NAMED(CRY_UUID_STRING_FLAG_LOW_LINE),
                                                            PB_NAMED(CRY_UUID_STRING_FLAG_CURLY_BRACKET),  PB_NAMED(CRY_UUID_STRING_FLAG_APOSTROPHE),
                                                                                                                    PB_NAMED(CRY_UUID_STRING_FLAG_QUOTATION_MARK),
};
PB_FLAGSET_DEFINE(cryUuidStringFlags, cry___UuidStringFlags, kUuidStringFlags, nullptr);

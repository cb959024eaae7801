/* The AES mode names. */
#include "cry/aes/cry_aes_mode.h"

#include "cry/cry_private.h"
#include "pb/base/pb_enum.h"
#include "pb/base/pb_named_value.h"

// Hands the mode table and its validity check to PB_ENUM_DEFINE; both must cover the same modes.
constexpr pb::NamedValue kModes[] = {PB_NAMED(CRY_AES_MODE_ECB)};
PB_ENUM_DEFINE(cryAesMode, cry___AesMode, kModes, CRY_AES_MODE_OK, mode);

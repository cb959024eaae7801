/* How a UUID's text form is written: letter case, the group separator and the enclosures. */
#pragma once

#include "pb/base/pb_string.h"

PB_EXTERN_C_BEGIN

typedef PB_INT cryUuidStringFlags;

#define CRY_UUID_STRING_FLAG_UPPERCASE ((cryUuidStringFlags)1)
#define CRY_UUID_STRING_FLAG_LOW_LINE ((cryUuidStringFlags)2)
#define CRY_UUID_STRING_FLAG_CURLY_BRACKET ((cryUuidStringFlags)4)
#define CRY_UUID_STRING_FLAG_APOSTROPHE ((cryUuidStringFlags)8)
#define CRY_UUID_STRING_FLAG_QUOTATION_MARK ((cryUuidStringFlags)16)

cryUuidStringFlags cryUuidStringFlagsNormalize(cryUuidStringFlags flags);
cryUuidStringFlags cryUuidStringFlagsFromString(pbString *text);
pbString *cryUuidStringFlagsToString(cryUuidStringFlags flags);

PB_EXTERN_C_END

/* The check of RFC 3454 table C.3, private use. */
#pragma once

#include "pb/base/pb_string.h"

PB_EXTERN_C_BEGIN

/* False when source holds a private-use code point. */
PB_BOOL rfcStringprepProhibitPrivateUse(pbString *source);

PB_EXTERN_C_END

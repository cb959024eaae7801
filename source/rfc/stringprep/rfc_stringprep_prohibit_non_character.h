/* The check of RFC 3454 table C.4, non-character code points. */
#pragma once

#include "pb/base/pb_string.h"

PB_EXTERN_C_BEGIN

/* False when source holds a non-character. */
PB_BOOL rfcStringprepProhibitNonCharacter(pbString *source);

PB_EXTERN_C_END

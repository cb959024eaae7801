/* The check of RFC 3454 table C.8, code points that change display properties or are deprecated. */
#pragma once

#include "pb/base/pb_string.h"

PB_EXTERN_C_BEGIN

/* False when source holds a code point of table C.8. */
PB_BOOL rfcStringprepProhibitDisplayOrDeprecated(pbString *source);

PB_EXTERN_C_END

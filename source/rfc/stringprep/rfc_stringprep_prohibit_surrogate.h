/* The check of RFC 3454 table C.5, surrogate code points. */
#pragma once

#include "pb/base/pb_string.h"

PB_EXTERN_C_BEGIN

/* False when source holds a surrogate. */
PB_BOOL rfcStringprepProhibitSurrogate(pbString *source);

PB_EXTERN_C_END

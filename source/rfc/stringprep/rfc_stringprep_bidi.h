/* The check of bidirectional text of RFC 3454 section 6 (items 2 and 3; item 1, the prohibition of
   table C.8, is a step of the profiles). */
#pragma once

#include "pb/base/pb_string.h"

PB_EXTERN_C_BEGIN

/* True when source holds no right-to-left character (table D.1), or when it holds no left-to-right
   one (table D.2) and begins and ends with a right-to-left one. */
PB_BOOL rfcStringprepBidiCheck(pbString *source);

PB_EXTERN_C_END

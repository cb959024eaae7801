/* The small hand-written character ranges: White_Space, the newline functions and hexadecimal
   digits. The callers check the code point first. */
#pragma once

#include "pb/sys/pb_types.h"

PB_EXTERN_C_BEGIN

PB_BOOL pb___UnicodeWhiteSpaceDbLookup(PB_CHAR ch);
PB_BOOL pb___UnicodeNlfDbLookup(PB_CHAR ch);
/* 0..15, or -1. */
PB_INT pb___UnicodeHexDigitDbLookup(PB_CHAR ch);

PB_EXTERN_C_END

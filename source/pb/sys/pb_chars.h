/* Plain arrays of code points and their conversion to and from the external text forms:
   ASCII bytes, UTF-8 (Cstr) and wide texts of 32-bit units (Wcstr).

   Every converter follows one contract: (dest, destLength, src, srcLength[, addNul]) returns the
   number of units the whole conversion produces and writes at most destLength of them, so a call
   with a null dest and destLength 0 sizes the result and a second call converts. Content never
   fails: invalid input is replaced or dropped. */
#pragma once

#include "pb/sys/pb_types.h"

PB_EXTERN_C_BEGIN

/* True when every value is at most U+10FFFF (surrogate values pass). */
PB_BOOL pbCharsAllOk(const PB_CHAR *src, PB_INT srcLength);

/* Drops surrogates and values above U+10FFFF and combines surrogate pairs; dest may be src. */
PB_INT pbCharsSanitize(PB_CHAR *dest, PB_INT destLength, const PB_CHAR *src, PB_INT srcLength);

PB_EXTERN_C_END

#include "pb/sys/pb_chars_cs_ascii.h"
#include "pb/sys/pb_chars_cs_utf8.h"
#include "pb/sys/pb_chars_wecs_utf32.h"

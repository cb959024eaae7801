/* Code points to and from wide texts of 32-bit units (the Wcstr form). */
#pragma once

#include "pb/sys/pb_types.h"

PB_EXTERN_C_BEGIN

/* U+0000 and values above U+10FFFF become U+FFFD, so the text never holds a zero unit.
   Returns srcLength (+1 with addNul). */
PB_INT pbCharsConvertToWcstr(PB_CHAR *dest, PB_INT destLength, const PB_CHAR *src, PB_INT srcLength,
                             PB_BOOL addNul);

/* Units above U+10FFFF become U+FFFD; srcLength -1 reads up to the zero unit. Returns the unit
   count. */
PB_INT pbCharsConvertFromWcstr(PB_CHAR *dest, PB_INT destLength, const PB_CHAR *src, PB_INT srcLength);

PB_EXTERN_C_END

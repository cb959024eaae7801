/* Code points to and from ASCII bytes. */
#pragma once

#include "pb/sys/pb_types.h"

PB_EXTERN_C_BEGIN

/* Code points above 0x7F become "?". Returns srcLength (+1 with addNul). */
PB_INT pbCharsConvertToAscii(char *dest, PB_INT destLength, const PB_CHAR *src, PB_INT srcLength,
                             PB_BOOL addNul);

/* Bytes 0x80..0xFF become U+FFFD; srcLength -1 reads up to the NUL. Returns the byte count. */
PB_INT pbCharsConvertFromAscii(PB_CHAR *dest, PB_INT destLength, const char *src, PB_INT srcLength);

PB_EXTERN_C_END

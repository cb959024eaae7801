/* Code points to and from UTF-8, the system's Cstr form. */
#pragma once

#include "pb/sys/pb_types.h"

PB_EXTERN_C_BEGIN

/* Surrogate code points and values above U+10FFFF, which have no UTF-8 form, are encoded as U+FFFD. Returns the byte
   count (+1 with addNul); a destination too small may end inside a sequence. */
PB_INT pbCharsConvertToUtf8(char *dest, PB_INT destLength, const PB_CHAR *src, PB_INT srcLength,
                            PB_BOOL addNul);

/* Decodes by RFC 3629 (pb/sys/pb_utf8_decoder.h): each invalid stretch (a cut, overlong, surrogate
   or too large sequence, a byte that cannot start one, with the continuation bytes right after it)
   becomes one U+FFFD, also at the end of the data. srcLength -1 reads up to the NUL. Returns the
   code-point count. */
PB_INT pbCharsConvertFromUtf8(PB_CHAR *dest, PB_INT destLength, const char *src, PB_INT srcLength);

PB_INT pbCharsConvertToCstr(char *dest, PB_INT destLength, const PB_CHAR *src, PB_INT srcLength,
                            PB_BOOL addNul);
PB_INT pbCharsConvertFromCstr(PB_CHAR *dest, PB_INT destLength, const char *src, PB_INT srcLength);

PB_EXTERN_C_END

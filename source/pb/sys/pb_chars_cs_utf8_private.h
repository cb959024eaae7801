/* The internal functions of pb_chars_cs_utf8.h, shared by the library's own files and its tests only. */
#pragma once

#include "pb/sys/pb_chars_cs_utf8.h"

PB_EXTERN_C_BEGIN

/* Well-formed UTF-8 only (Unicode's table of byte sequences): the code-point count, or -1 for any
   ill-formed or incomplete sequence. With dest null it only checks and counts; else dest must have
   room for the count. */
PB___HIDDEN PB_INT pb___CharsDecodeWellFormedUtf8(PB_CHAR *dest, PB_INT destLength, const uint8_t *src,
                                                  PB_INT srcLength);

PB_EXTERN_C_END

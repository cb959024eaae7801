/* Encoders and decoders of booleans, integers and reals in any base from 2 to 36, and the shared
   "true"/"false" strings. The formatter's directives use the encoders; scanning, options and the
   store use the decoders. */
#pragma once

#include "pb/base/pb_format_flags.h"

PB_EXTERN_C_BEGIN

/* "true"/"false" ("TRUE"/"FALSE" with UPPERCASE), blank-padded to minWidth. */
pbString *pbFormatEncodeBool(PB_BOOL value, PB_INT minWidth, pbFormatFlags flags);
/* value in base 2..36 with sign, base prefix and padding as the flags say. */
pbString *pbFormatEncodeInt(PB_INT value, PB_INT base, PB_INT minWidth, pbFormatFlags flags);
/* value in base 2..36 with precision fraction digits (-1 means 6); the digits are cut, not rounded.
   In base 10 they are those of the shortest text that reads back as the same double, in other bases
   those of the double's exact value. */
pbString *pbFormatEncodeReal(PB_REAL value, PB_INT base, PB_INT minWidth, PB_INT precision, pbFormatFlags flags);
/* The code points, blank-padded to minWidth. */
pbString *pbFormatEncodeChars(const PB_CHAR *chars, PB_INT length, PB_INT minWidth, pbFormatFlags flags);

/* The decoders read the longest prefix that forms a number and report how many code points they
   consumed (trailing white space included); a caller that needs the whole text to be a number
   compares consumed with the length. value and consumed may be null; both start at 0.
   base is -1 (a prefix such as "0x" or "16:" chooses, else decimal) or 2..36. A real is read
   exactly and rounded once to the nearest double (ties to even): too large gives infinity, too
   small 0; zero has no sign. */
PB_BOOL pbFormatTryDecodeIntChars(const PB_CHAR *chars, PB_INT length, PB_INT base, PB_INT *value, PB_INT *consumed);
PB_BOOL pbFormatTryDecodeRealChars(const PB_CHAR *chars, PB_INT length, PB_INT base, PB_REAL *value,
                                   PB_INT *consumed);
PB_BOOL pbFormatTryDecodeBoolChars(const PB_CHAR *chars, PB_INT length, PB_BOOL allowNumber, PB_BOOL *value,
                                   PB_INT *consumed);

PB_BOOL pbFormatTryDecodeInt(pbString *src, PB_INT srcOffset, PB_INT srcLength, PB_INT base, PB_INT *value,
                             PB_INT *consumed);
PB_BOOL pbFormatTryDecodeReal(pbString *src, PB_INT srcOffset, PB_INT srcLength, PB_INT base, PB_REAL *value,
                              PB_INT *consumed);
PB_BOOL pbFormatTryDecodeBool(pbString *src, PB_INT srcOffset, PB_INT srcLength, PB_BOOL allowNumber,
                              PB_BOOL *value, PB_INT *consumed);

PB_EXTERN_C_END

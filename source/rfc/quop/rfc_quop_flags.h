/* Flags of the quoted-printable encoder and decoder. */
#pragma once

#include "pb/base/pb_string.h"

/* Gives each encoder and decoder choice its own bit, so that they combine with OR. For example, 2
   | 8 = 10 makes the decoder accept lowercase hex digits and drop control characters. */
PB_EXTERN_C_BEGIN

typedef PB_INT rfcQuopFlags;

#define RFC_QUOP_FLAG_ENCODE_ENSURE_TRAILING_NLF ((rfcQuopFlags)1)
#define RFC_QUOP_FLAG_DECODE_ACCEPT_SMALL_HEX_DIGITS ((rfcQuopFlags)2)
#define RFC_QUOP_FLAG_DECODE_ACCEPT_INVALID_ENCODING ((rfcQuopFlags)4)
#define RFC_QUOP_FLAG_DECODE_IGNORE_CONTROL ((rfcQuopFlags)8)
#define RFC_QUOP_FLAG_DECODE_IGNORE_NON_ASCII ((rfcQuopFlags)16)
#define RFC_QUOP_FLAG_DECODE_ENSURE_TRAILING_NLF ((rfcQuopFlags)32)

rfcQuopFlags rfcQuopFlagsNormalize(rfcQuopFlags flags);
rfcQuopFlags rfcQuopFlagsFromString(pbString *text);
pbString *rfcQuopFlagsToString(rfcQuopFlags flags);

PB_EXTERN_C_END

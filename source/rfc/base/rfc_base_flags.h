/* Flags of the base encoder and decoders. */
#pragma once

#include "pb/base/pb_string.h"

/* Declares independent bits that callers combine with OR, together with functions that normalise a
   combination and turn it into text and back. */
PB_EXTERN_C_BEGIN

typedef PB_INT rfcBaseFlags;

#define RFC_BASE_FLAG_ENCODE_OMIT_PADDING ((rfcBaseFlags)1)
#define RFC_BASE_FLAG_ENCODE_ENSURE_TRAILING_NLF ((rfcBaseFlags)2)
/* Bits 1 and 2 concern encoding, and from here on the bits concern decoding; 4 | 8 gives 12, both
   ignore flags at once. */
#define RFC_BASE_FLAG_DECODE_IGNORE_NLF ((rfcBaseFlags)4)
#define RFC_BASE_FLAG_DECODE_IGNORE_WHITE_SPACE ((rfcBaseFlags)8)
#define RFC_BASE_FLAG_DECODE_IGNORE_NON_ALPHABET ((rfcBaseFlags)16)
#define RFC_BASE_FLAG_DECODE_IGNORE_PADDING ((rfcBaseFlags)32)
#define RFC_BASE_FLAG_DECODE_ACCEPT_INVALID_PAD_BITS ((rfcBaseFlags)64)
#define RFC_BASE_FLAG_DECODE_ACCEPT_INVALID_PADDING ((rfcBaseFlags)128)
#define RFC_BASE_FLAG_DECODE_ACCEPT_INVALID_LENGTH ((rfcBaseFlags)256)

rfcBaseFlags rfcBaseFlagsNormalize(rfcBaseFlags flags);
rfcBaseFlags rfcBaseFlagsFromString(pbString *text);
pbString *rfcBaseFlagsToString(rfcBaseFlags flags);

PB_EXTERN_C_END

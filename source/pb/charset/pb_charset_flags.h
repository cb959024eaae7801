/* Character-set conversion flags: what a decoder or encoder does with invalid input and with
   byte order marks. */
#pragma once

#include "pb/sys/pb_types.h"

PB_EXTERN_C_BEGIN

typedef struct pbString pbString;

typedef PB_INT pbCharsetFlags;

/* Invalid bytes (decoding) or unrepresentable characters (encoding) make the call fail. */
#define PB_CHARSET_FLAG_ABORT_ON_INVALID_CHARACTER ((pbCharsetFlags)1)
/* Such input is dropped; wins over failing. */
#define PB_CHARSET_FLAG_IGNORE_INVALID_CHARACTERS ((pbCharsetFlags)2)
/* Decoders neither look for nor remove a byte order mark. */
#define PB_CHARSET_FLAG_IGNORE_BYTE_ORDER_MARK ((pbCharsetFlags)4)
/* Encoders write a byte order mark first. */
#define PB_CHARSET_FLAG_INSERT_BYTE_ORDER_MARK ((pbCharsetFlags)8)

/* Keeps the four flags; 2 clears 1. */
pbCharsetFlags pbCharsetFlagsNormalize(pbCharsetFlags flags);
pbCharsetFlags pbCharsetFlagsFromString(pbString *pbs);
pbString *pbCharsetFlagsToString(pbCharsetFlags flags);

PB_EXTERN_C_END

/* The RFC 4648 base encodings: enumerant names and the lower-case RFC names. */
#pragma once

#include "pb/base/pb_string.h"

PB_EXTERN_C_BEGIN

typedef PB_INT rfcBaseEncoding;

#define RFC_BASE_ENCODING_BASE16 ((rfcBaseEncoding)0)
#define RFC_BASE_ENCODING_BASE32 ((rfcBaseEncoding)1)
#define RFC_BASE_ENCODING_BASE32HEX ((rfcBaseEncoding)2)
#define RFC_BASE_ENCODING_BASE64 ((rfcBaseEncoding)3)
#define RFC_BASE_ENCODING_BASE64URL ((rfcBaseEncoding)4)

#define RFC_BASE_ENCODING_OK(enc) ((enc) >= 0 && (enc) <= RFC_BASE_ENCODING_BASE64URL)

/* The value of an enumerant name or of a decimal number that is a value; -1 otherwise. */
rfcBaseEncoding rfcBaseEncodingFromString(pbString *text);
pbString *rfcBaseEncodingToString(rfcBaseEncoding enc);

/* "base16" .. "base64url", exact and case-sensitive; -1 for any other text. */
rfcBaseEncoding rfcBaseEncodingFromRfc4648Name(pbString *name);
pbString *rfcBaseEncodingToRfc4648Name(rfcBaseEncoding enc);

PB_EXTERN_C_END

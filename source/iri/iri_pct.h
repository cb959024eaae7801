/* Percent-encoding of whole strings: the UTF-8 bytes of a string, each byte outside the kept set
   written as "%" and two upper-case hexadecimal digits; decoding accepts either case. */
#pragma once

#include "pb/base/pb_string.h"

PB_EXTERN_C_BEGIN

typedef PB_BOOL (*iri___PctClassifier)(PB_CHAR ch);

/* Keeps the unreserved bytes (letters, digits, "-", ".", "_", "~"). */
pbString *iriPctEncode(pbString *string);
/* Replaces every "%" with two hexadecimal digits by its byte and decodes the bytes as UTF-8
   (invalid sequences become U+FFFD). The result may hold "/", NUL, ".." or line ends. */
pbString *iriPctDecode(pbString *string);

PB_EXTERN_C_END

/* The mapping of the non-ASCII spaces (RFC 3454 table C.1.2) to U+0020, as SASLprep maps them. */
#pragma once

#include "pb/base/pb_string.h"

PB_EXTERN_C_BEGIN

/* source with every code point of table C.1.2 replaced by U+0020. A new string the caller releases. */
pbString *rfcStringprepMapSpaceNonAsciiToSpace(pbString *source);

PB_EXTERN_C_END

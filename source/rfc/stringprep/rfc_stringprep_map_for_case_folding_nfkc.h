/* Case folding for use with NFKC (RFC 3454 table B.2, Unicode 3.2). */
#pragma once

#include "pb/base/pb_string.h"

PB_EXTERN_C_BEGIN

/* Every code point of source replaced by its mapping in table B.2 (one to four code points). A
   new string the caller releases. */
pbString *rfcStringprepMapForCaseFoldingNFKC(pbString *source);

PB_EXTERN_C_END

/* Case folding with no normalisation (RFC 3454 table B.3, the full case folding of Unicode 3.2). */
#pragma once

#include "pb/base/pb_string.h"

PB_EXTERN_C_BEGIN

/* Every code point of source replaced by its mapping in table B.3 (one to three code points). A
   new string the caller releases. */
pbString *rfcStringprepMapForCaseFoldingNoNormalization(pbString *source);

PB_EXTERN_C_END

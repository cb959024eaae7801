/* The mapping of RFC 3454 table B.1: the code points commonly mapped to nothing are removed. */
#pragma once

#include "pb/base/pb_string.h"

PB_EXTERN_C_BEGIN

/* source without the code points of table B.1. A new string the caller releases. */
pbString *rfcStringprepMapToNothing(pbString *source);

PB_EXTERN_C_END

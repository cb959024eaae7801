/* The trace profile of RFC 4505 (anonymous SASL): checks only, no mapping and no normalisation. */
#pragma once

#include "pb/base/pb_string.h"

PB_EXTERN_C_BEGIN

/* source itself with one more reference when the profile accepts it, else null. Table C.7 is
   not checked, and unassigned code points are allowed. */
pbString *rfcStringprepProfileTrace(pbString *source);

PB_EXTERN_C_END

/* The flags of the stack options, as a flag word and as names joined by "|". */
#pragma once

#include "pb/base/pb_string.h"

PB_EXTERN_C_BEGIN

/* The stack may use loopback addresses only. */
#define IN_FLAG_LOOPBACK_ONLY ((PB_INT)1)

PB_INT inFlagsNormalize(PB_INT flags);
pbString *inFlagsToString(PB_INT flags);
PB_INT inFlagsFromString(pbString *pbs);

PB_EXTERN_C_END

/* The flags of every trace output: which streams and messages the trace system hands over. Also
   written as text into each trace header. */
#pragma once

#include "pb/base/pb_string.h"

PB_EXTERN_C_BEGIN

typedef PB_INT trioFlags;

/* Only marked streams and their events. */
#define TRIO_FLAG_MARKED ((trioFlags)1)
/* Both ask the trace system to withhold high-volume messages; under the second one a high-volume
   message that still arrives is a programming error. */
#define TRIO_FLAG_IGNORE_ALL_MESSAGES ((trioFlags)2)
#define TRIO_FLAG_IGNORE_HIGH_VOLUME_MESSAGES ((trioFlags)4)

trioFlags trioFlagsNormalize(trioFlags flags);
trioFlags trioFlagsFromString(pbString *pbs);
pbString *trioFlagsToString(trioFlags flags);

PB_EXTERN_C_END

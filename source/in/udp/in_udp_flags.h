/* The flags of UDP channels and multicast receivers, as a flag word and as names joined by "|". */
#pragma once

#include "pb/base/pb_string.h"

PB_EXTERN_C_BEGIN

#define IN_UDP_FLAGS_NONE ((PB_INT)0)
/* The socket never receives: a receive buffer of 0 bytes, nothing read, no read alerts. */
#define IN_UDP_FLAG_NO_RECEIVE ((PB_INT)1)

PB_INT inUdpFlagsNormalize(PB_INT flags);
pbString *inUdpFlagsToString(PB_INT flags);
PB_INT inUdpFlagsFromString(pbString *pbs);

PB_EXTERN_C_END

/* The TCP flags of a channel or listener: socket options and trace payloads, as a flag word and as
   names joined by "|". */
#pragma once

#include "pb/base/pb_string.h"

PB_EXTERN_C_BEGIN

#define IN_TCP_FLAGS_NONE ((PB_INT)0)
/* The socket gets TCP_NODELAY. */
#define IN_TCP_FLAG_NO_DELAY ((PB_INT)1)
/* The socket gets keep-alive even when the stack's TCP options leave it off. */
#define IN_TCP_FLAG_KEEP_ALIVE ((PB_INT)2)
/* Traffic messages carry no payload in either direction. */
#define IN_TCP_FLAG_SUPPRESS_TRACE ((PB_INT)4)

PB_INT inTcpFlagsNormalize(PB_INT flags);
pbString *inTcpFlagsToString(PB_INT flags);
PB_INT inTcpFlagsFromString(pbString *pbs);

PB_EXTERN_C_END

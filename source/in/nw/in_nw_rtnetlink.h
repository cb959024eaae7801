/* The bytes of the rtnetlink address exchange, apart from any socket so tests and the fuzzer reach
   them: the RTM_NEWADDR/RTM_DELADDR request and the walk over the kernel's reply. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "pb/sys/pb_types.h"

PB_EXTERN_C_BEGIN

#define IN___NW_RTNETLINK_REQUEST_MAX 280

typedef enum in___NwRtnetlinkVerdict {
    IN___NW_RTNETLINK_NONE = 0,  // no acknowledgement of ours in these bytes: receive again
    IN___NW_RTNETLINK_ACK = 1,
    IN___NW_RTNETLINK_ERROR = 2,
} in___NwRtnetlinkVerdict;

PB_EXTERN_C_END

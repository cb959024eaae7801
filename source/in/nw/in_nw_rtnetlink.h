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

/* Writes the request into buf (IN___NW_RTNETLINK_REQUEST_MAX bytes): header, ifaddrmsg, then the
   address as IFA_LOCAL and as IFA_ADDRESS; its length, or 0 when the attributes do not fit. */
size_t in___NwRtnetlinkBuildAddressRequest(uint8_t *buf, uint16_t type, uint16_t flags, uint32_t seq, uint8_t family,
                                           uint8_t prefixLength, uint32_t index, const uint8_t *address,
                                           size_t addressLength);

/* Walks the messages of one datagram (the caller checks that the kernel sent it: sender port 0);
   only an NLMSG_ERROR with our sequence number and room for its error field decides. *error gets
   its errno (positive) when it refuses. */
in___NwRtnetlinkVerdict in___NwRtnetlinkWalkReply(const uint8_t *bytes, size_t length, uint32_t seq, int *error);

PB_EXTERN_C_END

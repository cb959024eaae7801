/* The internal functions of in_nw_rtnetlink.h, shared by the library's own files and its tests only. */
#pragma once

#include "in/nw/in_nw_rtnetlink.h"

PB_EXTERN_C_BEGIN

/* Writes the request into buf (IN___NW_RTNETLINK_REQUEST_MAX bytes); its length, or 0 when the
   attribute does not fit. */
size_t in___NwRtnetlinkBuildAddressRequest(uint8_t *buf, uint16_t type, uint16_t flags, uint32_t seq, uint8_t family,
                                           uint8_t prefixLength, uint32_t index, const uint8_t *address,
                                           size_t addressLength);

/* Walks the messages of one datagram (the caller checks that the kernel sent it: sender port 0);
   only an NLMSG_ERROR with our sequence number and room for its error field decides. *error gets
   its errno (positive) when it refuses. */
in___NwRtnetlinkVerdict in___NwRtnetlinkWalkReply(const uint8_t *bytes, size_t length, uint32_t seq, int *error);

PB_EXTERN_C_END

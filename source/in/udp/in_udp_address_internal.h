/* The internal functions of in_udp_address.h that other libraries bind: the socket address forms. */
#pragma once

#include "in/udp/in_udp_address.h"

PB_EXTERN_C_BEGIN

/* The socket address of the address and port (scope id 0). */
void in___UdpAddressConvertToSockaddr(inUdpAddress *udpa, void *dest, PB_INT *length);
/* Reads a socket address into *udpa (null or an address; kept when nothing changed). A family
   other than IPv4 and IPv6, or port 0, empties the variable and gives false. */
PB_BOOL in___UdpAddressTryConvertFromSockaddr(inUdpAddress **udpa, const void *sa, PB_INT salen);

PB_EXTERN_C_END

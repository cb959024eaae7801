/* The internal functions of in_address.h, shared by the library's own files and its tests only. */
#pragma once

#include "in/base/in_address.h"

PB_EXTERN_C_BEGIN

/* The socket address (sockaddr_in or sockaddr_in6) of an address and port, its first *length bytes
   copied to dest when given; the scope id is kept for link-local IPv6 addresses only. */
void in___AddressConvertToSockaddrWithScopeId(inAddress *ina, void *dest, PB_INT *length, PB_INT port,
                                              PB_INT scopeId);
void in___AddressConvertToSockaddr(inAddress *ina, void *dest, PB_INT *length, PB_INT port);
/* Reads an AF_INET or AF_INET6 socket address into *ina (null or an address; the object is kept
   when version and bytes are unchanged) and the port. Another family: *ina null, port -1, false. */
PB_BOOL in___AddressTryConvertFromSockaddr(inAddress **ina, const void *sa, PB_INT salen, PB_INT *port);

PB_EXTERN_C_END

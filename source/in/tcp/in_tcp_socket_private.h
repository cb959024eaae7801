/* The addresses of a TCP socket as the Unix closures read them: its own through getsockname, its
   peer's through the kernel table's getpeername or accept4, so a test can hand out one that cannot
   be converted. */
#pragma once

#include "in/tcp/in_tcp_address.h"
#include "tr/tr_stream.h"

namespace in {

/* The socket's own address (remote false) or its peer's (remote true) into *out; false after a
   notable "[function] getsockname()/getpeername(): ..." on stream. An own address that cannot be
   converted aborts; a peer's (port 0, which a raw socket can send) fails with "port 0". */
bool tcpSocketTryAddress(int fd, bool remote, inTcpAddress **out, trStream *stream, const char *function);

/* A peer's address as accept gave it into *out; false after the notable "[function] getpeername():
   port 0" of tcpSocketTryAddress when it cannot be converted. */
bool tcpPeerTryAddress(const void *address, PB_INT length, inTcpAddress **out, trStream *stream, const char *function);

/* The address's text as the stream's property name; nothing for null. */
void tcpTraceAddressProperty(trStream *stream, const char *name, inTcpAddress *address);

}  // namespace in

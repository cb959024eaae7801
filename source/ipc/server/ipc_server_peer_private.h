/* The checks of a peer: the TLS stack flags that spare clients their certificate, and who is at
   the other end of a loopback TCP connection, as the kernel knows the peer's socket. */
#pragma once

#include "in/tcp/in_tcp_address.h"
#include "pb/sys/pb_types.h"

struct insStackOptions;

PB_EXTERN_C_BEGIN

/* Whether a TLS stack with these options lets no client in without a certificate that its trust
   validated. The server listens only with such a stack and serves only a channel made with such
   options: the stack's options may change between its listener's start and a handshake. */
PB___HIDDEN PB_BOOL ipc___ServerPeerCertificateChecked(struct insStackOptions *options);

/* The owner of the socket whose local address is remote and whose peer is local (both on this
   host), or -1 when the kernel names none. */
PB___HIDDEN PB_INT ipc___ServerPeerUid(inTcpAddress *local, inTcpAddress *remote);

/* Whether a peer of that owner may be served over plain TCP: this process's effective user or
   root. */
PB___HIDDEN PB_BOOL ipc___ServerPeerUidAllowed(PB_INT uid);

PB_EXTERN_C_END

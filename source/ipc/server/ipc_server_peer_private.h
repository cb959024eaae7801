/* The checks of a peer: the TLS stack flags that spare clients their certificate, and who is at
   the other end of a loopback TCP connection, as the kernel knows the peer's socket. */
#pragma once

#include "in/tcp/in_tcp_address.h"
#include "ins/stack/ins_stack_certificate_flags.h"

PB_EXTERN_C_BEGIN

/* TLS stack certificate flags that let a client in without the pinned certificate: a server
   listens with none of them and serves no channel made with one. */
#define IPC___SERVER_UNCHECKED_CLIENT_FLAGS                                                        \
    (INS_STACK_CERTIFICATE_FLAG_DONT_REQUEST_CLIENT | INS_STACK_CERTIFICATE_FLAG_DONT_DEMAND_CLIENT | \
     INS_STACK_CERTIFICATE_FLAG_DONT_VALIDATE_CLIENT)

/* The owner of the socket whose local address is remote and whose peer is local (both on this
   host), or -1 when the kernel names none. */
PB___HIDDEN PB_INT ipc___ServerPeerUid(inTcpAddress *local, inTcpAddress *remote);

/* Whether a peer of that owner may be served over plain TCP: this process's effective user or
   root. */
PB___HIDDEN PB_BOOL ipc___ServerPeerUidAllowed(PB_INT uid);

PB_EXTERN_C_END

/* Loopback TCP for the tests that run TLS peers in the test program or beside it. */
#pragma once

#include <openssl/ssl.h>

namespace crytest {

/* A socket listening on 127.0.0.1 at a free port, which *port receives. */
int listenLoopback(int *port);
/* Accepts one connection on the listener and serves it as an SSL server of the context: after
   the handshake it writes "served" and closes with a close_notify. False when accept fails (the
   listener was shut down). */
bool serveOnce(SSL_CTX *ctx, int listener);

}  // namespace crytest

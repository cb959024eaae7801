/* Loopback TCP listeners for the TLS tests. */
#include "cry/support/cry_loopback_test_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace crytest {

// Opens a loopback listener and serves TLS peers on it one at a time; closing the listener is left
// to the caller.
int listenLoopback(int *port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(fd, (sockaddr *)&addr, sizeof addr), 0);
    EXPECT_EQ(listen(fd, 4), 0);
    socklen_t len = sizeof addr;
    // sin_port was left 0, so bind let the kernel pick a free port; asking the socket tells which.
    getsockname(fd, (sockaddr *)&addr, &len);
    *port = ntohs(addr.sin_port);
    return fd;
}

bool serveOnce(SSL_CTX *ctx, int listener)
{
    const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return false;
    SSL *ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) == 1) {
        SSL_write(ssl, "served\n", 7);
        SSL_shutdown(ssl);
    }
    SSL_free(ssl);
    // SSL_set_fd leaves the descriptor with its caller, so SSL_free does not close it.
    close(fd);
    return true;
}

}  // namespace crytest

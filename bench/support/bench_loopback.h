/* Loopback set-up the networking benchmarks share: an IP stack bound to loopback, up before it is
   used, and a plain listening socket on 127.0.0.1. */
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "in/stack/in_stack.h"
#include "pb/runtime/pb_ref.h"

namespace znbench {

inline pb::Ref<inStack> loopbackStack()
{
    auto options = pb::adopt(inOptionsCreate());
    inOptionsSetFlags(options.ptr(), IN_FLAG_LOOPBACK_ONLY);
    auto stack = pb::adopt(inStackCreate(options.get(), nullptr));
    for (int i = 0; i < 1000 && !inStackUp(stack.get()); i++) usleep(10000);
    return stack;
}

/* A listening socket on 127.0.0.1 and its port. */
inline int listenLoopback(PB_INT *port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(fd, (struct sockaddr *)&address, length);
    listen(fd, 4);
    getsockname(fd, (struct sockaddr *)&address, &length);
    *port = ntohs(address.sin_port);
    return fd;
}

}  // namespace znbench

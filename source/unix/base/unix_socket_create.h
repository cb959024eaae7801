/* The one way the libraries make a socket: close-on-exec from the moment the descriptor exists, so
   a program that another thread starts meanwhile inherits nothing. */
#pragma once

#include <sys/socket.h>

namespace unix_base {

/* What makes the descriptor: the system's socket(2) unless a caller names a call of its own (the
   networking library's kernel table, which tests replace). */
using SocketFunc = int (*)(int domain, int type, int protocol);

enum class Blocking { yes, no };

/* A new socket descriptor, or -1 with errno set. SOCK_CLOEXEC is always added to type, and
   SOCK_NONBLOCK with Blocking::no; optionalMake receives the type with them. */
inline int createSocket(int domain, int type, int protocol, Blocking blocking = Blocking::yes,
                        SocketFunc optionalMake = nullptr)
{
    type |= SOCK_CLOEXEC;
    if (blocking == Blocking::no) type |= SOCK_NONBLOCK;
    return optionalMake ? optionalMake(domain, type, protocol) : socket(domain, type, protocol);
}

}  // namespace unix_base

/* The kernel calls of the network interface code, as one table a test can replace in-process:
   getifaddrs, the control socket, its ioctl calls and the line source of "/proc/net/dev". Every
   call goes through the current table; without a replacement it is the system's. */
#pragma once

#include "pb/io/pb_line_source.h"

PB_EXTERN_C_BEGIN

struct ifaddrs;
struct msghdr;
struct sockaddr;

typedef struct in___NwKernel {
    int (*getifaddrs)(struct ifaddrs **ifap);
    void (*freeifaddrs)(struct ifaddrs *ifa);
    /* Called through unix_base::createSocket, which puts SOCK_CLOEXEC into type; the system's adds it
       itself as well. */
    int (*socket)(int domain, int type, int protocol);
    int (*ioctl)(int fd, unsigned long request, void *argument);
    int (*close)(int fd);
    /* The lines of "/proc/net/dev", or null when it cannot be opened. */
    pbLineSource *(*procNetDevLineSource)(void);
    /* The calls of interface changes. A replaced table that leaves one null gets a call failing
       with ENOSYS, never the system's: a test's fake interface must not reach the host. */
    int (*bind)(int fd, const struct sockaddr *address, unsigned addressLength);
    int (*setsockopt)(int fd, int level, int name, const void *value, unsigned valueLength);
    long (*sendmsg)(int fd, const struct msghdr *message, int flags);
    long (*recvmsg)(int fd, struct msghdr *message, int flags);
    long (*sendto)(int fd, const void *bytes, unsigned long length, int flags, const struct sockaddr *address,
                   unsigned addressLength);
    unsigned (*if_nametoindex)(const char *name);
    /* The pending error of a TCP channel's connect. */
    int (*getsockopt)(int fd, int level, int name, void *value, unsigned *valueLength);
    /* The remote address of a TCP connection taken over from elsewhere. */
    int (*getpeername)(int fd, struct sockaddr *address, unsigned *addressLength);
    /* A TCP listener's accept, which gives the remote address as well. */
    int (*accept4)(int fd, struct sockaddr *address, unsigned *addressLength, int flags);
} in___NwKernel;

PB_EXTERN_C_END

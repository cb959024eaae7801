/* The checks of a peer. A TLS client must have shown a certificate its trust validated; the owner
   of a loopback TCP peer is asked of the kernel through NETLINK_SOCK_DIAG: plain TCP has no
   credentials of its own, and the socket's owner is what the kernel vouches for. */
#include "ipc/server/ipc_server_peer_private.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "in/base/in_address.h"
#include "ins/stack/ins_stack_certificate_flags.h"
#include "ins/stack/ins_stack_options.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "unix/base/unix_socket_create.h"

namespace {

struct Fd {
    int fd;
    ~Fd()
    {
        if (fd >= 0) close(fd);
    }
};

/* The flags that let a client in without the pinned certificate. */
constexpr PB_INT kUncheckedClientFlags = INS_STACK_CERTIFICATE_FLAG_DONT_REQUEST_CLIENT |
                                         INS_STACK_CERTIFICATE_FLAG_DONT_DEMAND_CLIENT |
                                         INS_STACK_CERTIFICATE_FLAG_DONT_VALIDATE_CLIENT;

void fillAddress(uint32_t (&out)[4], inAddress *address)
{
    memcpy(out, inAddressBacking(address), (size_t)inAddressLength(address));
}

}  // namespace

extern "C" {

PB_BOOL ipc___ServerPeerCertificateChecked(struct insStackOptions *options)
{
    PB_ASSERT(options);
    return (insStackOptionsCertificateFlags(options) & kUncheckedClientFlags) ? PB_FALSE : PB_TRUE;
}

PB_INT ipc___ServerPeerUid(inTcpAddress *local, inTcpAddress *remote)
{
    auto localAddress = pb::adopt(inTcpAddressAddress(local));
    auto remoteAddress = pb::adopt(inTcpAddressAddress(remote));
    if (inAddressVersion(localAddress.get()) != inAddressVersion(remoteAddress.get())) return -1;

    struct {
        nlmsghdr header;
        inet_diag_req_v2 req;
    } msg{};
    msg.header.nlmsg_len = sizeof msg;
    msg.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    msg.header.nlmsg_flags = NLM_F_REQUEST;
    msg.req.sdiag_family = inAddressIsV4(localAddress.get()) ? AF_INET : AF_INET6;
    msg.req.sdiag_protocol = IPPROTO_TCP;
    msg.req.idiag_states = ~0u;
    // The peer's socket: its local end is our remote one.
    msg.req.id.idiag_sport = htons((uint16_t)inTcpAddressPort(remote));
    msg.req.id.idiag_dport = htons((uint16_t)inTcpAddressPort(local));
    fillAddress(msg.req.id.idiag_src, remoteAddress.get());
    fillAddress(msg.req.id.idiag_dst, localAddress.get());
    msg.req.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    msg.req.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

    Fd sock{unix_base::createSocket(AF_NETLINK, SOCK_DGRAM, NETLINK_SOCK_DIAG)};
    if (sock.fd < 0) return -1;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (sendto(sock.fd, &msg, sizeof msg, 0, (sockaddr *)&kernel, sizeof kernel) != (ssize_t)sizeof msg) return -1;
    alignas(nlmsghdr) char reply[8192];
    ssize_t n = recv(sock.fd, reply, sizeof reply, 0);
    if (n < 0) return -1;
    for (auto *h = (nlmsghdr *)reply; NLMSG_OK(h, (size_t)n); h = NLMSG_NEXT(h, n)) {
        if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY) return -1;
        if (h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) return -1;
        return (PB_INT)((inet_diag_msg *)NLMSG_DATA(h))->idiag_uid;
    }
    return -1;
}

PB_BOOL ipc___ServerPeerUidAllowed(PB_INT uid)
{
    return uid == 0 || (uid >= 0 && (uid_t)uid == geteuid()) ? PB_TRUE : PB_FALSE;
}

}  // extern "C"

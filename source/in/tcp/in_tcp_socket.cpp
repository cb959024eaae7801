/* The addresses of a TCP socket. */
#include "in/tcp/in_tcp_address_private.h"
#include "in/tcp/in_tcp_socket_private.h"

#include <errno.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <string>

#include "in/nw/in_nw_kernel.h"
#include "in/nw/in_nw_kernel_private.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "unix/base/unix_error.h"

namespace in {

// Reads one end of a connected socket into an address object and reports failure on the caller's
// stream. Peer addresses are converted by tcpPeerTryAddress, which also serves addresses that came
// from accept, so both routes fail with the same text.
bool tcpSocketTryAddress(int fd, bool remote, inTcpAddress **out, trStream *stream, const char *function)
{
    // The call's text is made only for a failure's trace.
    auto call = [&] { return std::string("[") + function + (remote ? "] getpeername(): " : "] getsockname(): "); };
    // The IPv6 form is the larger one, so its 28 bytes also take an IPv4 address of 16.
    struct sockaddr_in6 address;
    static_assert(sizeof address == 28);
    socklen_t length = sizeof address;
    // The kernel table's call wants an unsigned pointer, hence a second length that is copied back
    // below.
    unsigned peerLength = sizeof address;
    const int result = remote ? in___NwKernelResolved().getpeername(fd, (struct sockaddr *)&address, &peerLength)
                              : getsockname(fd, (struct sockaddr *)&address, &length);
    if (remote) length = peerLength;
    if (result != 0) {
        // Saved first, because the trace calls that follow may change errno.
        const int error = errno;
        trStreamSetNotable(stream);
        trStreamTextFormatCstr(stream, (call() + "-1, error: %~s").c_str(), -1, unixErrorToString(error));
        return false;
    }
    if (remote) return tcpPeerTryAddress(&address, (PB_INT)length, out, stream, function);
    const bool converted = in___TcpAddressTryConvertFromSockaddr(out, &address, (PB_INT)length);
    // A peer can send from port 0, but the socket's own address is expected to convert, so failure
    // here halts.
    PB_ASSERT(converted);
    return true;
}

bool tcpPeerTryAddress(const void *address, PB_INT length, inTcpAddress **out, trStream *stream, const char *function)
{
    if (in___TcpAddressTryConvertFromSockaddr(out, address, length)) return true;
    trStreamSetNotable(stream);
    trStreamTextCstr(stream, (std::string("[") + function + "] getpeername(): port 0").c_str(), -1);
    return false;
}

void tcpTraceAddressProperty(trStream *stream, const char *name, inTcpAddress *address)
{
    if (!address) return;
    trStreamSetPropertyCstrString(stream, name, -1, pb::adopt(inTcpAddressToString(address)).get());
}

}  // namespace in

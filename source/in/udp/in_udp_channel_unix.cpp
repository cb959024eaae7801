/* The Unix socket closure of UDP channels. Sends run under the send monitor with the destination's
   socket address cached, receives under the receive monitor; the module-wide monitor makes pair
   creations run one at a time. */
#include "in/base/in_address_private.h"
#include "in/nw/in_nw_interface_private.h"
#include "in/udp/in_udp_address_internal.h"
#include "in/udp/in_udp_channel_unix_private.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "in/base/in_address_version.h"
#include "in/imp/in_imp_qos_unix_private.h"
#include "in/in_private.h"
#include "in/udp/in_udp_options.h"
#include "in/udp/in_udp_socket_private.h"
#include "pb/base/pb_monitor.h"
#include "pb/base/pb_random.h"
#include "tr/tr_stream.h"
#include "unix/base/unix_error.h"
#include "unix/base/unix_socket_create.h"
#include "unix/file/unix_file.h"

namespace {

// Opens a nonblocking UDP socket on a stack's local address, wraps it in a Unix file and hands it
// out as a channel peer whose functions share one closure. Creation reads the stack's
// configuration, binds the socket and asks the system which address it got; that address then
// stays fixed. For RTP and RTCP it creates single peers until the neighbouring port number is
// allowed too, then binds that one and sorts the two by parity. Sending and receiving lock
// separately, so neither waits for the other. Startup has to run before a pair is created.
constexpr PB_INT kFileFlags =
    UNIX_FILE_FLAG_POLL | UNIX_FILE_FLAG_POLL_AUTO | UNIX_FILE_FLAG_RECVFROM | UNIX_FILE_FLAG_SENDTO;
/* More held sockets than this and a pair is given up. */
constexpr size_t kMaxHeld = 100;

// Exists only between startup and shutdown. Only pair creation takes it, so a single channel
// created meanwhile can still get a port that a pair is after.
pbMonitor *rtpRtcpMonitor;
// Counts for the whole process, not per closure. It orders no other data, so a relaxed increment
// is enough.
std::atomic<PB_INT> sockaddrConversions;

// The closure owns a reference to each object it points to. After creation only the send address
// with its socket address and length, and the receive address, still change, each group under its
// own monitor. The other fields are therefore read without a lock.
struct UnixClosure {
    pbObj obj;
    trStream *trace;
    inStack *stack;
    inQosStack *qosStack;
    inOptions *options;
    // Holds what getsockname reported, so it carries the real port even when the system or a port
    // range chose it.
    inUdpAddress *fixLocalAddress;
    PB_INT flags;
    unixFile *intFile;
    pbMonitor *sendMonitor;
    // The address that sendSockaddr was built from, null before the first send. The two must
    // change together, or datagrams would go to an earlier destination.
    inUdpAddress *sendAddress;
    struct sockaddr_in6 sendSockaddr;
    PB_INT sendSockaddrLength;
    pbMonitor *receiveMonitor;
    // Stays here between receives, so receiveDatagram gets the previous sender's address back each
    // time.
    inUdpAddress *intReceiveAddress;
};

// Also runs for a closure whose creation stopped early, so options, fixLocalAddress and intFile
// may still be null here.
void unixClosureFree(pbObj *obj)
{
    auto *clo = (UnixClosure *)obj;
    pb::replace(&clo->trace, nullptr);
    pb::replace(&clo->stack, nullptr);
    pb::replace(&clo->qosStack, nullptr);
    pb::replace(&clo->options, nullptr);
    pb::replace(&clo->fixLocalAddress, nullptr);
    pb::replace(&clo->intFile, nullptr);
    pb::replace(&clo->sendMonitor, nullptr);
    pb::replace(&clo->sendAddress, nullptr);
    pb::replace(&clo->receiveMonitor, nullptr);
    pb::replace(&clo->intReceiveAddress, nullptr);
}

}  // namespace

PB_SORT_DEFINE(in, IN___UDP_CHANNEL_UNIX_CLOSURE, .free = unixClosureFree);
PB_OBJ_CREATE_DEFINE(unixClosureCreateObj, UnixClosure, in___sort_IN___UDP_CHANNEL_UNIX_CLOSURE);

namespace {

// The peer passes its closure as a plain pbObj. Comparing the sort before the cast catches an
// object of another kind before its memory is read with the wrong layout.
UnixClosure *unixClosureOf(pbObj *obj)
{
    PB_ASSERT(obj && pbObjSort(obj) == &in___sort_IN___UDP_CHANNEL_UNIX_CLOSURE);
    return (UnixClosure *)obj;
}

void unixNotable(trStream *trace, const char *text)
{
    trStreamSetNotable(trace);
    trStreamTextCstr(trace, text, -1);
}

// Port 0 leaves the choice of a free port to the system.
bool bindPort(int fd, inAddress *address, PB_INT scopeId, PB_INT port)
{
    struct sockaddr_in6 sa;
    PB_INT length = 0;
    in___AddressConvertToSockaddrWithScopeId(address, &sa, &length, port, scopeId);
    return bind(fd, (struct sockaddr *)&sa, (socklen_t)length) == 0;
}

/* A port of the range, tried from a random start on, wrapping from last to first. */
bool bindInRange(UnixClosure *clo, int fd, inAddress *address, PB_INT scopeId, inUdpPortRange *range)
{
    const PB_INT first = inUdpPortRangeFirstPort(range);
    const PB_INT count = inUdpPortRangeCount(range);
    // Cuts the range at the highest UDP port: first 65530 with count 10 would end at 65539 and
    // ends at 65535 instead.
    const PB_INT last = std::min(first + count - 1, (PB_INT)65535);
    if (count > 0) {
        // A random start spreads channels over the range, so that they do not all begin by probing
        // the same occupied ports.
        PB_INT port = pbRandomNonNegativeIntRange(first, std::max(first, last));
        // With first 5000, count 4 and a start at 5002, the ports tried are 5002, 5003, 5000 and
        // 5001. In a range that was cut at 65535 the count exceeds the ports left, so some are
        // tried twice before giving up.
        for (PB_INT tries = 0; tries < count; tries++) {
            if (bindPort(fd, address, scopeId, port)) return true;
            port = port >= last ? first : port + 1;
        }
    }
    trStreamSetNotable(clo->trace);
    trStreamTextFormatCstr(clo->trace, "[in___UdpChannelUnixClosureTryCreateSocket()] bind(): -1, portRange: %i-%i", -1,
                           first, last);
    return false;
}

bool trySocketScopeId(UnixClosure *clo, inAddress *address, inNwInterface *nwi, PB_INT *scopeId)
{
    *scopeId = 0;
    // A link-local IPv6 address is unique only on its link, so binding it needs the interface
    // index as scope. Other addresses, or a stack without an interface, succeed with scope 0.
    if (!nwi || !inAddressIsV6(address) || !inAddressIsLinkLocalUnicast(address)) return true;
    inNwInterfaceTraceCompleteAnchor(nwi, pb::adopt(trAnchorCreate(clo->trace, 9)).get());
    PB_INT index = 0;
    if (!in___NwInterfaceTryResolveInterfaceIndex(nwi, &index)) {
        unixNotable(clo->trace, "[in___UdpChannelUnixClosureTryCreateSocket()] in___NwInterfaceTryResolveInterfaceIndex(): false");
        return false;
    }
    // The scope id in a socket address is an unsigned 32-bit field, so 4294967295 is the largest
    // index it can hold; a larger one would be cut to a different interface.
    if (index < 0 || index > 4294967295LL) {
        unixNotable(clo->trace, "[in___UdpChannelUnixClosureTryCreateSocket()] IN_ADDRESS_SCOPE_ID_OK(): false");
        return false;
    }
    *scopeId = index;
    return true;
}

/* The socket, its settings, binding and the Unix file. */
bool in___UdpChannelUnixClosureTryCreateSocket(UnixClosure *clo, inAddress *address, inNwInterface *nwi,
                                               PB_INT optionalLocalPort)
{
    // The scope is settled before the socket exists, so a failure here leaves no descriptor to
    // close.
    PB_INT scopeId = 0;
    if (!trySocketScopeId(clo, address, nwi, &scopeId)) return false;
    const PB_INT version = inAddressVersion(address);
    // Close-on-exec from the start: a child started meanwhile must not hold the port.
    in::udp::Socket sock(
        unix_base::createSocket(version == IN_ADDRESS_VERSION_4 ? AF_INET : AF_INET6, SOCK_DGRAM, IPPROTO_UDP));
    if (sock.get() < 0) {
        trStreamSetNotable(clo->trace);
        trStreamTextFormatCstr(clo->trace, "[in___UdpChannelUnixClosureTryCreateSocket()] socket(): -1, error: %~s", -1,
                               unixErrorErrnoToString());
        return false;
    }
    // Only borrowed: sock owns the descriptor until release() hands it to the Unix file, which
    // covers the early returns in between.
    const int fd = sock.get();
    (void)fcntl(fd, F_SETFL, O_NONBLOCK);
    // The settings are best effort, their results ignored. SO_REUSEADDR is switched off so that
    // the port is not shared with another socket. off also serves as the zero size for the receive
    // buffer below.
    const int on = 1, off = 0;
    (void)setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    (void)setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &off, sizeof off);
    // Nothing will be read from such a socket, so it asks for the smallest buffer; the system may
    // still keep a minimum of its own.
    if (clo->flags & IN_UDP_FLAG_NO_RECEIVE) (void)setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &off, sizeof off);
    // The address version goes along because IPv4 and IPv6 sockets mark their traffic through
    // different options.
    if (clo->qosStack) in___ImpQosSocketApply(fd, version, clo->qosStack);

    auto udpOptions = pb::adopt(inOptionsUdpOptions(clo->options));
    auto range = pb::adopt(inUdpOptionsPortRange(udpOptions.get()));
    // A port given by the caller outweighs the configured range. The range serves only when the
    // choice is left open, and without one port 0 lets the system choose.
    if (optionalLocalPort == IN_UDP_PORT_INVALID && range) {
        if (!bindInRange(clo, fd, address, scopeId, range.get())) return false;
    } else if (!bindPort(fd, address, scopeId, optionalLocalPort == IN_UDP_PORT_INVALID ? 0 : optionalLocalPort)) {
        trStreamSetNotable(clo->trace);
        trStreamTextFormatCstr(clo->trace, "[in___UdpChannelUnixClosureTryCreateSocket()] bind(): -1, error: %~s", -1,
                               unixErrorErrnoToString());
        return false;
    }

    // The IPv6 structure is the larger of the two, so it has room for an IPv4 address as well;
    // salen tells which one came back.
    struct sockaddr_in6 sa;
    socklen_t salen = sizeof sa;
    if (getsockname(fd, (struct sockaddr *)&sa, &salen) != 0) {
        trStreamSetNotable(clo->trace);
        trStreamTextFormatCstr(clo->trace, "[in___UdpChannelUnixClosureTryCreateSocket()] getsockname(): -1, error: %~s",
                               -1, unixErrorErrnoToString());
        return false;
    }
    PB_ASSERT(in___UdpAddressTryConvertFromSockaddr( &clo->fixLocalAddress, &sa, (PB_INT)salen ));
    // Comes last, when nothing can fail any more: from here on the file owns the descriptor.
    clo->intFile = unixFileCreate(sock.release(), kFileFlags);
    return true;
}

// Nothing has to be stopped ahead of time; the file goes when unixClosureFree releases it.
void unixClosureHalt(pbObj *) {}

void unixClosureTraceCompleteAnchor(pbObj *closure, trAnchor *anchor)
{
    trAnchorComplete(anchor, unixClosureOf(closure)->trace);
}

// Needs no monitor, since these three values do not change after creation.
void unixClosureConfiguration(pbObj *closure, inStack **stack, inUdpAddress **localAddress, PB_INT *flags)
{
    UnixClosure *clo = unixClosureOf(closure);
    if (stack) pb::replace(stack, inStackRetain(clo->stack));
    if (localAddress) pb::replace(localAddress, inUdpAddressRetain(clo->fixLocalAddress));
    if (flags) *flags = clo->flags;
}

PB_BOOL unixClosureError(pbObj *closure) { return unixFilePollError(unixClosureOf(closure)->intFile); }

void unixClosureErrorAddSignalable(pbObj *closure, pbSignalable *signalable)
{
    unixFilePollErrorAddSignalable(unixClosureOf(closure)->intFile, signalable);
}

void unixClosureErrorDelSignalable(pbObj *closure, pbSignalable *signalable)
{
    unixFilePollErrorDelSignalable(unixClosureOf(closure)->intFile, signalable);
}

PB_BOOL unixClosureMapped(pbObj *) { return PB_TRUE; }

// A plain socket counts as mapped from the start, so the signal comes at once and nothing is
// registered. That is why the Del function below has nothing to do.
void unixClosureMappedAddSignalable(pbObj *, pbSignalable *signalable) { pb___SignalableSignal(signalable); }

void unixClosureMappedDelSignalable(pbObj *, pbSignalable *) {}

inUdpAddress *unixClosureMappedLocalAddress(pbObj *closure)
{
    return inUdpAddressRetain(unixClosureOf(closure)->fixLocalAddress);
}

void unixClosureSendBytes(pbObj *closure, inUdpAddress *remoteAddress, const void *bytes, PB_INT byteCount)
{
    UnixClosure *clo = unixClosureOf(closure);
    PB_ASSERT(remoteAddress);
    pb::MonitorGuard guard(clo->sendMonitor);
    // Comparing pointers is enough for the common case of repeated sends to one address object. It
    // is reliable because sendAddress holds a reference: the object cannot be freed and its memory
    // reused for another destination.
    if (remoteAddress != clo->sendAddress) {
        // A different object with an equal address keeps the converted socket address. Sending to
        // A, to A again and then to an equal copy B converts once.
        if (!clo->sendAddress || !inUdpAddressEquals(clo->sendAddress, remoteAddress)) {
            in___UdpAddressConvertToSockaddr(remoteAddress, &clo->sendSockaddr, &clo->sendSockaddrLength);
            sockaddrConversions.fetch_add(1, std::memory_order_relaxed);
        }
        // Done for an equal address too, so that the next send with this same object already
        // passes the pointer test.
        pb::replace(&clo->sendAddress, inUdpAddressRetain(remoteAddress));
    }
    // A full buffer or an error loses the datagram, as datagrams may be lost anywhere.
    PB_INT sent = 0;
    (void)unixFileSendto(clo->intFile, bytes, byteCount, &sent, (const struct sockaddr *)&clo->sendSockaddr,
                         clo->sendSockaddrLength, nullptr);
}

PB_BOOL unixClosureReceiveBytes(pbObj *closure, inUdpAddress **remoteAddress, void *bytes, PB_INT maxByteCount,
                                PB_INT *bytesReceived)
{
    UnixClosure *clo = unixClosureOf(closure);
    PB_ASSERT(remoteAddress);
    PB_ASSERT(bytesReceived);
    // Clearing both results before the first return means that a caller never sees an old sender
    // or length after a false result.
    pb::replace(remoteAddress, nullptr);
    *bytesReceived = 0;
    if (clo->flags & IN_UDP_FLAG_NO_RECEIVE) return PB_FALSE;
    // Concurrent readers share intReceiveAddress, so the monitor has to cover both the read and
    // the retain after it; otherwise a datagram could be paired with another one's sender.
    pb::MonitorGuard guard(clo->receiveMonitor);
    if (!in::udp::receiveDatagram(clo->intFile, &clo->intReceiveAddress, bytes, maxByteCount, bytesReceived))
        return PB_FALSE;
    *remoteAddress = inUdpAddressRetain(clo->intReceiveAddress);
    return PB_TRUE;
}

void unixClosureReceiveAddAlertable(pbObj *closure, pbAlertable *alertable)
{
    UnixClosure *clo = unixClosureOf(closure);
    // The receive function returns false at once for such a closure, so waking a reader would be
    // pointless.
    if (clo->flags & IN_UDP_FLAG_NO_RECEIVE) return;
    unixFilePollReadAddAlertable(clo->intFile, alertable);
}

void unixClosureReceiveDelAlertable(pbObj *closure, pbAlertable *alertable)
{
    unixFilePollReadDelAlertable(unixClosureOf(closure)->intFile, alertable);
}

/* The stack's options and local address when it is up with one, else null with the text. */
bool stackReady(inStack *stack, trStream *trace, const char *format, pb::Ref<inOptions> *options,
                pb::Ref<inAddress> *address, pb::Ref<inNwInterface> *nwi)
{
    PB_BOOL up = PB_FALSE;
    // nwi may be null, as pair creation passes it, because only the binding of a socket needs the
    // interface.
    inStackConfiguration(stack, options->ptr(), address->ptr(), nwi ? nwi->ptr() : nullptr, nullptr, &up);
    if (up && *address) return true;
    trStreamSetNotable(trace);
    // The format has to take the up flag and then the address object, in this order, as both
    // callers' texts do with %b and %o.
    trStreamTextFormatCstr(trace, format, -1, up, address->obj());
    return false;
}

}  // namespace

extern "C" {

void in___UdpChannelUnixStartup(void) { rtpRtcpMonitor = pbMonitorCreate(); }

// No pair creation may be running at this point, since it holds this monitor throughout.
void in___UdpChannelUnixShutdown(void) { pb::replace(&rtpRtcpMonitor, nullptr); }

// A running total, so the conversions of one stretch of work are the difference between two
// readings.
PB_INT in___UdpChannelUnixDbgSockaddrConversions(void) { return sockaddrConversions.load(); }

// On each failure the adopted reference frees the closure with all it has gathered so far. On
// success the peer holds its own reference and the local one is dropped on return.
struct inUdpChannelPeer *in___UdpChannelUnixTryCreate(inStack *stack, inQosStack *optionalQosStack, PB_INT optionalLocalPort,
                                               PB_INT flags, trAnchor *optionalAnchor)
{
    PB_ASSERT(stack);
    PB_ASSERT(optionalLocalPort == IN_UDP_PORT_INVALID || IN_UDP_PORT_OK( optionalLocalPort ));
    auto closure = pb::adopt(unixClosureCreateObj());
    UnixClosure *clo = closure.get();
    clo->stack = inStackRetain(stack);
    clo->qosStack = optionalQosStack ? inQosStackRetain(optionalQosStack) : nullptr;
    clo->flags = inUdpFlagsNormalize(flags);
    clo->sendMonitor = pbMonitorCreate();
    clo->receiveMonitor = pbMonitorCreate();
    // The trace and the anchor come before the stack is examined, so that a failed creation can
    // still be found in the trace.
    clo->trace = trStreamCreateCstr("IN___UDP_CHANNEL_UNIX", -1);
    if (optionalAnchor) trAnchorComplete(optionalAnchor, clo->trace);

    pb::Ref<inOptions> options;
    pb::Ref<inAddress> address;
    pb::Ref<inNwInterface> nwi;
    if (!stackReady(stack, clo->trace, "[in___UdpChannelUnixTryCreate()] inStackConfiguration(), up: %b, localAddress: %o",
                    &options, &address, &nwi))
        return nullptr;
    // Has to be stored before the socket is created, because the port range is read from the
    // closure's options.
    clo->options = options.release();
    if (!in___UdpChannelUnixClosureTryCreateSocket(clo, address.get(), nwi.get(), optionalLocalPort)) return nullptr;

    trStreamSetPropertyCstrString(clo->trace, "inLocalUdpAddress", -1,
                                  pb::adopt(inUdpAddressToString(clo->fixLocalAddress)).get());
    trStreamSetPropertyCstrString(clo->trace, "inUdpFlags", -1, pb::adopt(inUdpFlagsToString(clo->flags)).get());
    // The functions are matched by position, and those with equal signatures would be swapped
    // without a compile error.
    return inUdpChannelPeerCreate(
        closure.obj(), unixClosureHalt, unixClosureTraceCompleteAnchor, unixClosureConfiguration, unixClosureError,
        unixClosureErrorAddSignalable, unixClosureErrorDelSignalable, unixClosureMapped, unixClosureMappedAddSignalable,
        unixClosureMappedDelSignalable, unixClosureMappedLocalAddress, unixClosureSendBytes, unixClosureReceiveBytes,
        unixClosureReceiveAddAlertable, unixClosureReceiveDelAlertable);
}

PB_BOOL in___UdpChannelUnixTryCreateRtpRtcp(struct inUdpChannelPeer **rtp, struct inUdpChannelPeer **rtcp, inStack *stack,
                                            inQosStack *optionalQosStack, PB_INT flags, trAnchor *optionalAnchor)
{
    PB_ASSERT(rtp);
    PB_ASSERT(rtcp);
    PB_ASSERT(stack);
    pb::replace(rtp, nullptr);
    pb::replace(rtcp, nullptr);
    // Without this, two pair creations running at once could each take the port that the other
    // needs as its partner.
    pb::MonitorGuard guard(rtpRtcpMonitor);
    auto trace = pb::adopt(trStreamCreateCstr("in___UdpChannelUnixTryCreateRtpRtcp()", -1));
    if (optionalAnchor) trAnchorComplete(optionalAnchor, trace.get());

    pb::Ref<inOptions> options;
    pb::Ref<inAddress> stackAddress;
    if (!stackReady(stack, trace.get(),
                    "[in___UdpChannelUnixTryCreateRtpRtcp()] inStackConfiguration(), up: %b, localAddress: %o",
                    &options, &stackAddress, nullptr))
        return PB_FALSE;
    auto range = pb::adopt(inUdpOptionsPortRange(pb::adopt(inOptionsUdpOptions(options.get())).get()));

    // A peer on the stack's address, or null with the text.
    auto create = [&](PB_INT port) -> pb::Ref<struct inUdpChannelPeer> {
        auto peer = pb::adopt(in___UdpChannelUnixTryCreate(stack, optionalQosStack, port, flags,
                                                           pb::adopt(trAnchorCreate(trace.get(), 10)).get()));
        if (!peer) {
            unixNotable(trace.get(), "[in___UdpChannelUnixTryCreateRtpRtcp()] in___UdpChannelUnixTryCreate(): null");
            return nullptr;
        }
        auto local = pb::adopt(inUdpChannelPeerMappedLocalAddress(peer.get()));
        // Each peer reads the stack's configuration anew, and the address may have changed since
        // it was read above. This check keeps both halves of a pair on one address.
        if (!inAddressEquals(pb::adopt(inUdpAddressAddress(local.get())).get(), stackAddress.get())) {
            unixNotable(trace.get(), "[in___UdpChannelUnixTryCreateRtpRtcp()] ina != stackAddress");
            return nullptr;
        }
        return peer;
    };
    // Held sockets stay bound, so that each try gets another port; released on return.
    std::vector<pb::Ref<struct inUdpChannelPeer>> held;
    for (;;) {
        // Tested before each new socket: the loop goes on with 100 held and gives up at 101.
        if (held.size() > kMaxHeld) {
            unixNotable(trace.get(),
                        "[in___UdpChannelUnixTryCreateRtpRtcp()] Failed to set up consecutive RTP/RTCP ports.");
            return PB_FALSE;
        }
        auto peer = create(IN_UDP_PORT_INVALID);
        if (!peer) return PB_FALSE;
        const PB_INT port = inUdpAddressPort(pb::adopt(inUdpChannelPeerMappedLocalAddress(peer.get())).get());
        // The pair always starts at the even number: port 5004 looks for 5005, and port 5005 looks
        // for 5004.
        const PB_INT partner = (port & 1) ? port - 1 : port + 1;
        bool inRange = IN_UDP_PORT_OK(partner);
        if (inRange && range) {
            const PB_INT first = inUdpPortRangeFirstPort(range.get());
            // With first 5000 and count 5 the range ends at 5004. Port 5004 would need 5005, which
            // is outside, so that socket is held and another port tried.
            inRange = partner >= first && partner <= first + inUdpPortRangeCount(range.get()) - 1;
        }
        if (!inRange) {
            held.push_back(std::move(peer));
            continue;
        }
        auto other = create(partner);
        if (!other) return PB_FALSE;
        // The socket bound first may be either half. If it got 5005, the partner on 5004 becomes
        // the even one; if it got 5004, it is the even one itself.
        auto even = (port & 1) ? std::move(other) : std::move(peer);
        auto odd = (port & 1) ? std::move(peer) : std::move(other);
        inUdpChannelPeerTraceCompleteAnchor(
            even.get(), pb::adopt(trAnchorCreateWithAnnotationCstr(trace.get(), 10, "inUdpChannelRtp", -1)).get());
        inUdpChannelPeerTraceCompleteAnchor(
            odd.get(), pb::adopt(trAnchorCreateWithAnnotationCstr(trace.get(), 10, "inUdpChannelRtcp", -1)).get());
        *rtp = even.release();
        *rtcp = odd.release();
        return PB_TRUE;
    }
}

}  // extern "C"

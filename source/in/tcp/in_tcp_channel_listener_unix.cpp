/* TCP channel listeners on Unix sockets. A closure has no lock of its own: its functions read
   fields fixed at creation and call the Unix file, which is safe from any thread. Pair allocation
   is serialised process-wide by its own monitor, so two allocations never race for neighbouring
   ports. */
#include "in/base/in_address_private.h"
#include "in/nw/in_nw_interface_private.h"
#include "in/tcp/in_tcp_channel_listener_unix_private.h"

#include <errno.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "in/base/in_address_version.h"
#include "in/in_private.h"
#include "in/nw/in_nw_kernel.h"
#include "in/nw/in_nw_kernel_private.h"
#include "in/tcp/in_tcp_channel_proposal_unix_private.h"
#include "in/tcp/in_tcp_flags.h"
#include "in/tcp/in_tcp_options.h"
#include "in/tcp/in_tcp_socket_private.h"
#include "pb/base/pb_monitor.h"
#include "pb/base/pb_random.h"
#include "tr/tr_stream.h"
#include "unix/base/unix_error.h"
#include "unix/base/unix_socket_create.h"
#include "unix/file/unix_file.h"
#include "unix/file/unix_file_internal.h"

namespace {

// Opens a listening TCP socket on a stack's local address and offers it as a listener peer whose
// functions share one closure. Creation reads the stack configuration, binds a port, reads back
// the bound address and hands the descriptor to a polled Unix file. Accepting then turns a
// connection into a proposal peer, made with the stack, QoS stack, flags and accepted address held
// here; an accept that finds nothing asks the file for another read report. The pair function
// builds on the single creator under a process-wide monitor, so the startup function must have run
// before it.
struct ListenerUnixClosure {
    pbObj obj;
    trStream *traceStream;
    inStack *stack;
    inQosStack *qosStack;
    inOptions *options;
    inTcpAddress *fixLocalAddress;
    // The local address of every accepted connection when bound to one address; null on a wildcard.
    inTcpAddress *fixAcceptedLocalAddress;
    PB_INT flags;
    unixFile *intFile;
};

constexpr PB_INT kListenerFileFlags = UNIX_FILE_FLAG_POLL | UNIX_FILE_FLAG_POLL_AUTO | UNIX_FILE_FLAG_ACCEPT;
// Pins the combined value, so a renumbered flag stops the build here instead of silently changing
// what the Unix file is created with.
static_assert(kListenerFileFlags == 7);
constexpr PB_INT kLinkAnchorFlags = 9;
constexpr PB_INT kChildAnchorFlags = 10;
// Upper limit the kernel is given for connections that are established but not yet accepted; the
// system may cap it lower.
constexpr int kBacklog = 256;
// Compared with "greater than" before each try, so tries run with 0 to 100 listeners held and the
// pair function gives up once 101 are held.
constexpr size_t kMaxHeld = 100;

// Null before startup and again after shutdown; pair allocation may run only in between.
pbMonitor *rtpRtcpMonitor = nullptr;

void listenerUnixClosureFree(pbObj *obj);

}  // namespace

PB_SORT_DEFINE(in, IN___TCP_CHANNEL_LISTENER_UNIX_CLOSURE, .free = listenerUnixClosureFree);
PB_OBJ_CREATE_DEFINE(listenerUnixClosureCreateObj, ListenerUnixClosure,
                     in___sort_IN___TCP_CHANNEL_LISTENER_UNIX_CLOSURE);

namespace {

// The peer's functions receive a plain object pointer; comparing its sort first keeps a foreign
// object from being read as this struct.
ListenerUnixClosure *listenerClosureOf(pbObj *obj)
{
    PB_ASSERT(obj && pbObjSort(obj) == &in___sort_IN___TCP_CHANNEL_LISTENER_UNIX_CLOSURE);
    return (ListenerUnixClosure *)obj;
}

// Also runs for a closure that creation gave up half way, where fields such as the file were never
// assigned, so it relies on unset fields being null. Releasing the file is what lets go of the
// listening socket.
void listenerUnixClosureFree(pbObj *obj)
{
    auto *clo = (ListenerUnixClosure *)obj;
    pb::replace(&clo->intFile, nullptr);
    pb::replace(&clo->traceStream, nullptr);
    pb::replace(&clo->stack, nullptr);
    pb::replace(&clo->qosStack, nullptr);
    pb::replace(&clo->options, nullptr);
    pb::replace(&clo->fixLocalAddress, nullptr);
    pb::replace(&clo->fixAcceptedLocalAddress, nullptr);
}

void notable(trStream *stream, const char *text)
{
    trStreamSetNotable(stream);
    trStreamTextCstr(stream, text, -1);
}

// format holds one "%~s", which receives the error's name.
void notableErrno(trStream *stream, const char *format, int error)
{
    // The error number arrives by value, so the trace calls here cannot disturb it even if they
    // change errno.
    trStreamSetNotable(stream);
    trStreamTextFormatCstr(stream, format, -1, unixErrorToString(error));
}

// Leaves only a trace entry; the socket goes when the closure's file reference is released in the
// free function.
void in___TcpChannelListenerUnixClosureHaltFunc(pbObj *closure)
{
    trStreamTextCstr(listenerClosureOf(closure)->traceStream, "[in___TcpChannelListenerUnixClosureHaltFunc()]", -1);
}

void listenerUnixTraceCompleteAnchorFunc(pbObj *closure, trAnchor *anchor)
{
    trAnchorComplete(anchor, listenerClosureOf(closure)->traceStream);
}

// Hands out retained references, which the caller must release. Replacing also drops what the
// variable held before, so it must be null or an owned reference on entry.
void listenerUnixConfigurationFunc(pbObj *closure, inStack **stack, inTcpAddress **localAddress, PB_INT *flags)
{
    ListenerUnixClosure *clo = listenerClosureOf(closure);
    if (stack) pb::replace(stack, inStackRetain(clo->stack));
    if (localAddress) pb::replace(localAddress, in::retained(clo->fixLocalAddress));
    if (flags) *flags = clo->flags;
}

PB_BOOL listenerUnixErrorFunc(pbObj *closure) { return unixFilePollError(listenerClosureOf(closure)->intFile); }
void listenerUnixErrorAddSignalableFunc(pbObj *closure, pbSignalable *signalable)
{
    unixFilePollErrorAddSignalable(listenerClosureOf(closure)->intFile, signalable);
}
void listenerUnixErrorDelSignalableFunc(pbObj *closure, pbSignalable *signalable)
{
    unixFilePollErrorDelSignalable(listenerClosureOf(closure)->intFile, signalable);
}

// No mapping step: mapped from the start.
PB_BOOL listenerUnixMappedFunc(pbObj *closure)
{
    // Called only for its check of the closure's sort; the result is not needed.
    listenerClosureOf(closure);
    return PB_TRUE;
}
void listenerUnixMappedAddSignalableFunc(pbObj *closure, pbSignalable *signalable)
{
    listenerClosureOf(closure);
    // The state holds from the start and will not change again, so the signal is given now; a
    // waiter that was merely registered would never wake.
    pb___SignalableSignal(signalable);
}
// Adding registers nothing, so there is nothing to remove.
void listenerUnixMappedDelSignalableFunc(pbObj *closure, pbSignalable *) { listenerClosureOf(closure); }
inTcpAddress *listenerUnixMappedLocalAddressFunc(pbObj *closure)
{
    // With no mapping step, the mapped address is simply the bound one.
    return in::retained(listenerClosureOf(closure)->fixLocalAddress);
}

// Accepts until a proposal or a failure; a failed accept leaves the listener as it was. A connection
// whose peer address cannot be converted is closed and the next one taken, so none stays pending
// unnoticed behind it. The accepted descriptor is non-blocking and close-on-exec from the start,
// and accept gives the peer's address.
struct inTcpChannelProposalPeer *in___TcpChannelListenerUnixClosureListenFunc(pbObj *closure)
{
    ListenerUnixClosure *clo = listenerClosureOf(closure);
    for (;;) {
        struct sockaddr_in6 peer;
        // Set anew on each pass, because accept overwrites it with the actual length: an IPv4 peer
        // leaves 16 here, too small for an IPv6 peer on the next pass.
        unsigned peerLength = sizeof peer;
        // Before the call: a connection reported after it must not be waited for again.
        const PB_INT reportsBefore = unix___FileReports(clo->intFile, UNIX_FILE_POLL_STATUS_READ);
        const int fd = in___NwKernelResolved().accept4(unixFileDescriptor(clo->intFile), (struct sockaddr *)&peer,
                                                       &peerLength, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd == -1) {
            // Copied at once, before another call can overwrite errno.
            const int error = errno;
            if (error == EAGAIN) {
                // The queue is empty, so a new read report is requested. Passing the earlier count
                // lets a connection reported between that reading and this request be noticed
                // instead of being waited for.
                unix___FileRequestAfterEagain(clo->intFile, UNIX_FILE_POLL_STATUS_READ, reportsBefore);
                return nullptr;
            }
            notableErrno(clo->traceStream,
                         "[in___TcpChannelListenerUnixClosureListenFunc()] unixFileAccept(): false, error: %~s", error);
            return nullptr;
        }
        // Made per connection, so that the proposal's trace hangs below this listener's; it is
        // released at the end of the pass, also when no proposal results.
        auto anchor = pb::adopt(trAnchorCreate(clo->traceStream, kChildAnchorFlags));
        if (auto *proposal = in___TcpChannelProposalUnixTryCreateWithSocket(
                clo->stack, clo->qosStack, fd, &peer, (PB_INT)peerLength, clo->fixAcceptedLocalAddress, clo->flags,
                anchor.get()))
            return proposal;
    }
}
void listenerUnixListenAddAlertableFunc(pbObj *closure, pbAlertable *alertable)
{
    unixFilePollReadAddAlertable(listenerClosureOf(closure)->intFile, alertable);
}
void listenerUnixListenDelAlertableFunc(pbObj *closure, pbAlertable *alertable)
{
    unixFilePollReadDelAlertable(listenerClosureOf(closure)->intFile, alertable);
}

constexpr const char *kSocketFunction = "in___TcpChannelListenerUnixClosureTryCreateSocketAndListen()";

// On failure errno is still the one set by bind, which the caller traces. The length comes from
// the conversion, as it differs between IPv4 and IPv6.
bool tryBind(int fd, inAddress *address, PB_INT port, PB_INT scopeId)
{
    struct sockaddr_in6 local;
    PB_INT length = 0;
    in___AddressConvertToSockaddrWithScopeId(address, &local, &length, port, scopeId);
    return bind(fd, (const struct sockaddr *)&local, (socklen_t)length) == 0;
}

// Bound to a port of the range, the asked port or any; false after a trace (fd still open).
bool tryBindPort(ListenerUnixClosure *clo, int fd, inAddress *address, PB_INT scopeId, PB_INT optionalLocalPort)
{
    pb::Ref<inTcpPortRange> range;
    // The configured range applies only when no port was asked for. An explicit port is bound even
    // outside the range, so the pair function has to check its partner port itself.
    if (optionalLocalPort == IN_TCP_PORT_INVALID) {
        auto tcpOptions = pb::adopt(inOptionsTcpOptions(clo->options));
        range = pb::adopt(inTcpOptionsPortRange(tcpOptions.get()));
    }
    if (range) {
        const PB_INT first = inTcpPortRangeFirstPort(range.get());
        const PB_INT count = inTcpPortRangeCount(range.get());
        // Keeps the end within valid port numbers: first 65530 with count 10 would reach 65539 and
        // is cut to 65535.
        const PB_INT last = std::min<PB_INT>(first + count - 1, 65535);
        // An empty range has a last port below its first, so no random port is drawn for it; the
        // loop then makes no attempt and the failure is traced.
        PB_INT port = count > 0 ? pbRandomNonNegativeIntRange(first, last) : first;
        // Starts at a random port and wraps round, so one taken port does not end the search. For
        // the range 5000-5003 with start 5002 the order is 5002, 5003, 5000, 5001. Any bind error
        // moves on to the next port.
        for (PB_INT attempt = 0; attempt < count; attempt++, port = port == last ? first : port + 1)
            if (tryBind(fd, address, port, scopeId)) return true;
        trStreamSetNotable(clo->traceStream);
        trStreamTextFormatCstr(clo->traceStream,
                               "[in___TcpChannelListenerUnixClosureTryCreateSocketAndListen()] bind(): -1, portRange: %i-%i",
                               -1, first, last);
        return false;
    }
    // Port 0 lets the kernel choose a free port; the real number is read back from the socket
    // later.
    const PB_INT port = optionalLocalPort == IN_TCP_PORT_INVALID ? 0 : optionalLocalPort;
    if (tryBind(fd, address, port, scopeId)) return true;
    notableErrno(clo->traceStream, "[in___TcpChannelListenerUnixClosureTryCreateSocketAndListen()] bind(): -1, error: %~s",
                 errno);
    return false;
}

// The listening socket, bound and owned by the closure's Unix file; false after a trace.
bool in___TcpChannelListenerUnixClosureTryCreateSocketAndListen(ListenerUnixClosure *clo, inAddress *address,
                                                                inNwInterface *primaryInterface,
                                                                PB_INT optionalLocalPort)
{
    PB_INT scopeId = 0;
    // A link-local address is only unique on its own link, so the interface index has to go into
    // the socket address as scope. In other cases the scope stays 0.
    if (inAddressIsLinkLocalUnicast(address) && primaryInterface) {
        auto anchor = pb::adopt(trAnchorCreate(clo->traceStream, kLinkAnchorFlags));
        inNwInterfaceTraceCompleteAnchor(primaryInterface, anchor.get());
        PB_INT index = 0;
        if (!in___NwInterfaceTryResolveInterfaceIndex(primaryInterface, &index)) {
            notable(clo->traceStream,
                    "[in___TcpChannelListenerUnixClosureTryCreateSocketAndListen()] in___NwInterfaceTryResolveInterfaceIndex(): false");
            return false;
        }
        // The scope field of an IPv6 socket address has 32 bits; a larger index would be cut off
        // and could name another interface.
        if (index < 0 || index > 4294967295LL) {
            notable(clo->traceStream,
                    "[in___TcpChannelListenerUnixClosureTryCreateSocketAndListen()] IN_ADDRESS_SCOPE_ID_OK(): false");
            return false;
        }
        scopeId = index;
    }
    const int family = inAddressVersion(address) == IN_ADDRESS_VERSION_4 ? AF_INET : AF_INET6;
    // Close-on-exec from the start: a child started by the server must not keep the port open.
    const int fd = unix_base::createSocket(family, SOCK_STREAM, IPPROTO_TCP, unix_base::Blocking::no);
    if (fd == -1) {
        notableErrno(clo->traceStream, "[in___TcpChannelListenerUnixClosureTryCreateSocketAndListen()] socket(): -1, error: %~s",
                     errno);
        return false;
    }
    // Must be set before bind to have an effect there: it lets a restarted server take its port
    // again while old connections are still in TIME_WAIT. A failure is ignored, as bind may
    // succeed without it.
    const int one = 1;
    (void)setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (!tryBindPort(clo, fd, address, scopeId, optionalLocalPort)) {
        // Until the Unix file is created at the end, this function owns the descriptor, so each
        // failure from here on has to close it.
        close(fd);
        return false;
    }
    // Comes after bind, since only then does the socket have its final port, which matters when
    // the kernel chose it.
    if (!in::tcpSocketTryAddress(fd, false, &clo->fixLocalAddress, clo->traceStream, kSocketFunction)) {
        close(fd);
        return false;
    }
    if (listen(fd, kBacklog) != 0) {
        notableErrno(clo->traceStream, "[in___TcpChannelListenerUnixClosureTryCreateSocketAndListen()] listen(): -1, error: %~s",
                     errno);
        close(fd);
        return false;
    }
    // On a wildcard the local address differs by connection, so it is left unset and cannot be
    // shared among proposals.
    if (!inAddressIsAllZero(address)) clo->fixAcceptedLocalAddress = inTcpAddressRetain(clo->fixLocalAddress);
    // The file takes over the descriptor, so no close may follow. It is created only after listen
    // succeeded, so polling starts on a socket that can already accept.
    clo->intFile = unixFileCreate(fd, kListenerFileFlags);
    return true;
}

// Compares the addresses alone and leaves the port out, as the stack's address has none.
bool sameAddress(inTcpAddress *bound, inAddress *stackAddress)
{
    auto address = pb::adopt(inTcpAddressAddress(bound));
    return pbObjEquals(inAddressObj(address.get()), inAddressObj(stackAddress));
}

// The partner of a first listener's port: one below an odd port, one above an even one.
PB_INT partnerPort(PB_INT port) { return port % 2 ? port - 1 : port + 1; }

}  // namespace

extern "C" {

// Has to run before the first pair allocation, which enters this monitor without creating it on
// demand.
void in___TcpChannelListenerUnixStartup(void) { rtpRtcpMonitor = pbMonitorCreate(); }

void in___TcpChannelListenerUnixShutdown(void) { pb::replace(&rtpRtcpMonitor, nullptr); }

// Returns a peer already bound and listening, or null after a notable trace. The peer keeps the
// closure alive; on failure the adopted reference is the last one and frees whatever had been set
// up.
struct inTcpChannelListenerPeer *in___TcpChannelListenerUnixTryCreate(inStack *stack, inQosStack *optionalQosStack,
                                                                      PB_INT optionalLocalPort, PB_INT flags,
                                                                      trAnchor *optionalAnchor)
{
    PB_ASSERT(stack);
    PB_ASSERT(optionalLocalPort == IN_TCP_PORT_INVALID || IN_TCP_PORT_OK( optionalLocalPort ));
    ListenerUnixClosure *clo = listenerUnixClosureCreateObj();
    auto closure = pb::adopt((pbObj *)clo);
    clo->traceStream = trStreamCreateCstr("IN___TCP_CHANNEL_LISTENER_UNIX", -1);
    // Linked before the first step that can fail, so that the trace of a failed creation can still
    // be found from the caller's.
    if (optionalAnchor) trAnchorComplete(optionalAnchor, clo->traceStream);
    clo->stack = inStackRetain(stack);
    clo->qosStack = in::retained(optionalQosStack);
    clo->flags = inTcpFlagsNormalize(flags);
    trStreamSetPropertyCstrString(clo->traceStream, "inTcpFlags", -1, pb::adopt(inTcpFlagsToString(clo->flags)).get());

    inAddress *address = nullptr;
    inNwInterface *primary = nullptr;
    PB_BOOL up = PB_FALSE;
    inStackConfiguration(stack, &clo->options, &address, &primary, nullptr, &up);
    // The configuration call fills raw pointers; adopting them right away releases them on each of
    // the returns below.
    auto localAddress = pb::adopt(address);
    auto primaryInterface = pb::adopt(primary);
    if (!up || !localAddress) {
        trStreamSetNotable(clo->traceStream);
        trStreamTextFormatCstr(clo->traceStream,
                               "[in___TcpChannelListenerUnixTryCreate()] inStackConfiguration(), up: %b, localAddress: %o",
                               -1, up, localAddress ? inAddressObj(localAddress.get()) : nullptr);
        return nullptr;
    }
    if (!in___TcpChannelListenerUnixClosureTryCreateSocketAndListen(clo, localAddress.get(), primaryInterface.get(),
                                                                    optionalLocalPort))
        return nullptr;
    in::tcpTraceAddressProperty(clo->traceStream, "inLocalTcpAddress", clo->fixLocalAddress);
    return inTcpChannelListenerPeerCreate(
        closure.get(), in___TcpChannelListenerUnixClosureHaltFunc, listenerUnixTraceCompleteAnchorFunc,
        listenerUnixConfigurationFunc, listenerUnixErrorFunc, listenerUnixErrorAddSignalableFunc,
        listenerUnixErrorDelSignalableFunc, listenerUnixMappedFunc, listenerUnixMappedAddSignalableFunc,
        listenerUnixMappedDelSignalableFunc, listenerUnixMappedLocalAddressFunc,
        in___TcpChannelListenerUnixClosureListenFunc, listenerUnixListenAddAlertableFunc,
        listenerUnixListenDelAlertableFunc);
}

// Lets the first listener take any allowed port, then asks for the neighbour that completes an
// even/odd pair. Both results are handed over together at the end, so a false return leaves both
// variables null.
PB_BOOL in___TcpChannelListenerUnixTryCreateRtpRtcp(struct inTcpChannelListenerPeer **rtp,
                                                    struct inTcpChannelListenerPeer **rtcp, inStack *stack,
                                                    inQosStack *optionalQosStack, PB_INT flags,
                                                    trAnchor *optionalAnchor)
{
    PB_ASSERT(rtp);
    PB_ASSERT(rtcp);
    PB_ASSERT(stack);
    pb::replace(rtp, nullptr);
    pb::replace(rtcp, nullptr);
    // Declared before the held listeners and so destroyed after them: their sockets are released
    // while the monitor is still held.
    pb::MonitorGuard guard(rtpRtcpMonitor);
    auto stream = pb::adopt(trStreamCreateCstr("in___TcpChannelListenerUnixTryCreateRtpRtcp()", -1));
    trStream *trs = stream.get();
    if (optionalAnchor) trAnchorComplete(optionalAnchor, trs);

    pb::Ref<inOptions> options;
    inAddress *address = nullptr;
    PB_BOOL up = PB_FALSE;
    inStackConfiguration(stack, options.ptr(), &address, nullptr, nullptr, &up);
    auto stackAddress = pb::adopt(address);
    if (!up || !stackAddress) {
        trStreamSetNotable(trs);
        trStreamTextFormatCstr(trs, "[in___TcpChannelListenerUnixTryCreateRtpRtcp()] inStackConfiguration(), up: %b, localAddress: %o",
                               -1, up, stackAddress ? inAddressObj(stackAddress.get()) : nullptr);
        return PB_FALSE;
    }
    auto tcpOptions = pb::adopt(inOptionsTcpOptions(options.get()));
    auto range = pb::adopt(inTcpOptionsPortRange(tcpOptions.get()));

    // Released on return, which closes every held socket.
    std::vector<pb::Ref<struct inTcpChannelListenerPeer>> held;
    constexpr const char *kCreateFailed = "[in___TcpChannelListenerUnixTryCreateRtpRtcp()] in___TcpChannelListenerUnixTryCreate(): null";
    constexpr const char *kOtherAddress = "[in___TcpChannelListenerUnixTryCreateRtpRtcp()] ina != stackAddress";
    // Each call reads the stack's configuration again, which is why the bound addresses are
    // compared with the one read above.
    auto create = [&](PB_INT port) {
        auto anchor = pb::adopt(trAnchorCreate(trs, kChildAnchorFlags));
        return pb::adopt(in___TcpChannelListenerUnixTryCreate(stack, optionalQosStack, port, flags, anchor.get()));
    };
    auto boundAddress = [](struct inTcpChannelListenerPeer *peer) {
        inTcpAddress *bound = nullptr;
        inTcpChannelListenerPeerConfiguration(peer, nullptr, &bound, nullptr);
        return pb::adopt(bound);
    };
    for (;;) {
        if (held.size() > kMaxHeld) {
            notable(trs, "[in___TcpChannelListenerUnixTryCreateRtpRtcp()] Failed to set up consecutive RTP/RTCP ports.");
            return PB_FALSE;
        }
        auto first = create(IN_TCP_PORT_INVALID);
        if (!first) {
            notable(trs, kCreateFailed);
            return PB_FALSE;
        }
        auto firstAddress = boundAddress(first.get());
        // The stack's address may have changed since it was read; the pair must not end up on two
        // different addresses.
        if (!sameAddress(firstAddress.get(), stackAddress.get())) {
            notable(trs, kOtherAddress);
            return PB_FALSE;
        }
        const PB_INT port = inTcpAddressPort(firstAddress.get());
        // Port 5004 gives partner 5005, and port 5005 gives 5004.
        const PB_INT partner = partnerPort(port);
        // Needed because an explicit port bypasses the range. With the range 5001-5010, first port
        // 5001 has partner 5000 and is rejected, as is 5010 with partner 5011.
        const bool inRange = !range || (partner >= inTcpPortRangeFirstPort(range.get()) &&
                                        partner <= inTcpPortRangeFirstPort(range.get()) + inTcpPortRangeCount(range.get()) - 1);
        // The validity test also covers what the range test does not: port 1 has partner 0, which
        // is no usable port.
        if (!IN_TCP_PORT_OK( partner ) || !inRange) {
            // Held, so the next listener gets another port.
            held.push_back(std::move(first));
            continue;
        }
        auto second = create(partner);
        if (!second) {
            notable(trs, kCreateFailed);
            return PB_FALSE;
        }
        if (!sameAddress(boundAddress(second.get()).get(), stackAddress.get())) {
            notable(trs, kOtherAddress);
            return PB_FALSE;
        }
        // The even port is RTP whichever listener came first: with first port 5005 the second
        // listener, on 5004, becomes RTP and the first RTCP.
        const bool firstIsRtp = port % 2 == 0;
        // References, not copies, so the releases below empty first and second themselves and
        // their destructors leave the returned peers alone.
        auto &rtpPeer = firstIsRtp ? first : second;
        auto &rtcpPeer = firstIsRtp ? second : first;
        auto rtpAnchor = pb::adopt(trAnchorCreateWithAnnotationCstr(trs, kChildAnchorFlags, "inTcpChannelListenerRtp", -1));
        inTcpChannelListenerPeerTraceCompleteAnchor(rtpPeer.get(), rtpAnchor.get());
        auto rtcpAnchor = pb::adopt(trAnchorCreateWithAnnotationCstr(trs, kChildAnchorFlags, "inTcpChannelListenerRtcp", -1));
        inTcpChannelListenerPeerTraceCompleteAnchor(rtcpPeer.get(), rtcpAnchor.get());
        *rtp = rtpPeer.release();
        *rtcp = rtcpPeer.release();
        return PB_TRUE;
    }
}

}  // extern "C"

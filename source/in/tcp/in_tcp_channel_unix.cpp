/* TCP channels on Unix sockets. The closure owns one non-blocking socket in a Unix file; its monitor
   serialises reading and asserting the three one-shot signals (active, end, error), so end and error
   appear together. Send and receive take no lock: callers serialise their own traffic. A socket
   that is connected (or failed) at creation is settled there; otherwise the connect watcher, the
   closure's process, runs until the connection is active or ended. The registry of
   local addresses keeps two outgoing connections of this process off one port of a range; its
   monitor is never taken while a closure's monitor is held. */
#include "in/base/in_address_private.h"
#include "in/nw/in_nw_interface_private.h"
#include "in/tcp/in_tcp_channel_unix_private.h"

#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

#include "in/base/in_address_version.h"
#include "in/imp/in_imp_qos_unix_private.h"
#include "in/in_private.h"
#include "in/nw/in_nw_kernel.h"
#include "in/nw/in_nw_kernel_private.h"
#include "in/tcp/in_tcp_flags.h"
#include "in/tcp/in_tcp_options.h"
#include "in/tcp/in_tcp_socket_private.h"
#include "pb/base/pb_dict.h"
#include "pb/base/pb_monitor.h"
#include "pb/base/pb_random.h"
#include "pb/base/pb_signal.h"
#include "pb/exec/pb_process.h"
#include "pb/exec/pb_process_priority.h"
#include "pb/sys/pb_int.h"
#include "tr/tr_stream.h"
#include "unix/base/unix_error.h"
#include "unix/base/unix_socket_create.h"
#include "unix/file/unix_file.h"
#include "unix/file/unix_file_internal.h"

#define PB_INT_TO_SIGNED_INT_CONV_OK(i) ((i) >= INT_MIN && (i) <= INT_MAX)

namespace {

struct TcpChannelUnixClosure {
    pbObj obj;
    trStream *traceStream;
    pbMonitor *monitor;
    pbProcess *process;
    pbSignalable *signalable;
    pbAlertable *alertable;
    inStack *stack;
    inQosStack *qosStack;
    inOptions *options;
    inTcpAddress *fixLocalAddress;
    inTcpAddress *fixRemoteAddress;
    PB_INT flags;
    pbSignal *end;
    pbSignal *error;
    pbSignal *active;
    unixFile *intFile;
};

constexpr PB_INT kFileFlags = UNIX_FILE_FLAG_POLL | UNIX_FILE_FLAG_POLL_AUTO | UNIX_FILE_FLAG_RECV | UNIX_FILE_FLAG_SEND;
static_assert(kFileFlags == 163);
constexpr PB_INT kInterfaceAnchorFlags = 9;
constexpr PB_INT kKernelMaxKeepAlive = 32767;

pbMonitor *registryMonitor = nullptr;
pbDict *registry = nullptr;

void registryEnter(inTcpAddress *address)
{
    pb::MonitorGuard guard(registryMonitor);
    pbDictSetObjKey(&registry, inTcpAddressObj(address), inTcpAddressObj(address));
}

void tcpUnixClosureFree(pbObj *obj);

}  // namespace

PB_SORT_DEFINE(in, IN___TCP_CHANNEL_UNIX_CLOSURE, .free = tcpUnixClosureFree);
PB_OBJ_CREATE_DEFINE(tcpUnixClosureCreateObj, TcpChannelUnixClosure, in___sort_IN___TCP_CHANNEL_UNIX_CLOSURE);

namespace {

TcpChannelUnixClosure *closureOf(pbObj *obj)
{
    PB_ASSERT(obj && pbObjSort(obj) == &in___sort_IN___TCP_CHANNEL_UNIX_CLOSURE);
    return (TcpChannelUnixClosure *)obj;
}

// The file first, which closes the socket, so its address is free before the registry lets it go.
void tcpUnixClosureFree(pbObj *obj)
{
    auto *clo = (TcpChannelUnixClosure *)obj;
    pb::replace(&clo->intFile, nullptr);
    if (clo->fixLocalAddress) {
        pb::MonitorGuard guard(registryMonitor);
        pbDictDelObjKey(&registry, inTcpAddressObj(clo->fixLocalAddress));
    }
    pb::replace(&clo->traceStream, nullptr);
    pb::replace(&clo->monitor, nullptr);
    pb::replace(&clo->process, nullptr);
    pb::replace(&clo->signalable, nullptr);
    pb::replace(&clo->alertable, nullptr);
    pb::replace(&clo->stack, nullptr);
    pb::replace(&clo->qosStack, nullptr);
    pb::replace(&clo->options, nullptr);
    pb::replace(&clo->fixLocalAddress, nullptr);
    pb::replace(&clo->fixRemoteAddress, nullptr);
    pb::replace(&clo->end, nullptr);
    pb::replace(&clo->error, nullptr);
    pb::replace(&clo->active, nullptr);
}

void notable(TcpChannelUnixClosure *clo, const char *text)
{
    trStreamSetNotable(clo->traceStream);
    trStreamTextCstr(clo->traceStream, text, -1);
}

// format holds one "%~s", which receives the error's name.
void notableErrno(TcpChannelUnixClosure *clo, const char *format, int error)
{
    trStreamSetNotable(clo->traceStream);
    trStreamTextFormatCstr(clo->traceStream, format, -1, unixErrorToString(error));
}

// Under the monitor: a failure ends the connection.
void assertEndWithError(TcpChannelUnixClosure *clo)
{
    pbSignalAssert(clo->end);
    pbSignalAssert(clo->error);
}

// Whether the socket is writable or failed now, asked directly: an accepted connection (or one
// that completed at once) is decided without waiting for the poll thread's first report.
bool settledNow(int fd)
{
    struct pollfd probe = {fd, POLLOUT, 0};
    return poll(&probe, 1, 0) == 1 && (probe.revents & (POLLOUT | POLLERR | POLLHUP));
}

// Under the monitor: asserts active, or end with error, once the connection is settled; false
// while it is still connecting. A connection our listener accepted is settled from the start: it
// has no connect whose outcome to ask for, and its file is not asked either, so that it registers
// only when first waited on (a reset before that shows at the first receive).
bool trySettle(TcpChannelUnixClosure *clo, bool probe, bool accepted = false)
{
    if (accepted) {
        trStreamTextCstr(clo->traceStream, "[in___TcpChannelUnixClosureProcessFunc()] active: true", -1);
        pbSignalAssert(clo->active);
        return true;
    }
    if (unixFilePollError(clo->intFile)) {
        notable(clo, "[in___TcpChannelUnixClosureProcessFunc()] unixFilePollError(): true");
        assertEndWithError(clo);
        return true;
    }
    if (!unixFilePollWrite(clo->intFile) && !(probe && settledNow(unixFileDescriptor(clo->intFile)))) return false;
    int pending = 0;
    unsigned length = sizeof pending;
    if (in___NwKernelResolved().getsockopt(unixFileDescriptor(clo->intFile), SOL_SOCKET, SO_ERROR, &pending,
                                           &length) != 0) {
        // A socket whose state is unknown is not a connection.
        notableErrno(clo, "[in___TcpChannelUnixClosureProcessFunc()] getsockopt(): -1, error: %~s", errno);
        assertEndWithError(clo);
        return true;
    }
    if (pending != 0) {
        notable(clo, "[in___TcpChannelUnixClosureProcessFunc()] SO_ERROR: true");
        assertEndWithError(clo);
        return true;
    }
    trStreamTextCstr(clo->traceStream, "[in___TcpChannelUnixClosureProcessFunc()] active: true", -1);
    pbSignalAssert(clo->active);
    return true;
}

void in___TcpChannelUnixClosureProcessFunc(pbObj *argument);

// Under the monitor, once settled: the watcher's registrations go, so a socket nobody else waits on
// may leave the poll loop before its shutdown.
void unwatch(TcpChannelUnixClosure *clo)
{
    if (!clo->process) return;
    unixFilePollErrorDelSignalable(clo->intFile, clo->signalable);
    unixFilePollWriteDelAlertable(clo->intFile, clo->alertable);
}

// Connect watcher: done once active or ended; otherwise woken by the file's error and writability.
// Its first run, at creation, asks the socket itself; only a connect still in progress gets the
// process that waits for it.
void watchConnect(TcpChannelUnixClosure *clo, bool first, bool accepted = false)
{
    pb::MonitorGuard guard(clo->monitor);
    if (pbSignalAsserted(clo->active) || pbSignalAsserted(clo->end)) {
        unwatch(clo);
        return;
    }
    if (first && trySettle(clo, true, accepted)) return;
    if (!clo->process) {
        clo->process = pb___ProcessCreate(PB_PROCESS_PRIORITY_LOW, in___TcpChannelUnixClosureProcessFunc, (pbObj *)clo,
                                          "in___TcpChannelUnixClosureProcessFunc");
        clo->signalable = pbSignalableCreateWithProcess(clo->process);
        clo->alertable = pbAlertableCreateWithProcess(clo->process);
    }
    unixFilePollErrorAddSignalable(clo->intFile, clo->signalable);
    unixFilePollWriteAddAlertable(clo->intFile, clo->alertable);
    if (trySettle(clo, false)) unwatch(clo);
}

void in___TcpChannelUnixClosureProcessFunc(pbObj *argument) { watchConnect(closureOf(argument), false); }

// The keep-alive seconds of a time in milliseconds: 1 to 43200.
PB_INT keepAliveSeconds(PB_INT milliseconds)
{
    const PB_INT clamped = std::clamp<PB_INT>(milliseconds, 1000, 43200000);
    return (clamped + 999) / 1000;
}

void setIntOption(int fd, int level, int name, int value) { (void)setsockopt(fd, level, name, &value, sizeof value); }

// Results ignored: a socket the system will not tune still carries traffic. One our listener
// accepted is non-blocking and close-on-exec already and has SO_REUSEADDR from the listener.
void configureSocket(TcpChannelUnixClosure *clo, int fd, PB_INT addressVersion, bool accepted = false)
{
    if (!accepted) {
        const int status = fcntl(fd, F_GETFL);
        if (status != -1) (void)fcntl(fd, F_SETFL, status | O_NONBLOCK);
        // A descriptor handed over may come from a plain accept().
        (void)fcntl(fd, F_SETFD, FD_CLOEXEC);
        setIntOption(fd, SOL_SOCKET, SO_REUSEADDR, 1);
    }
    if (clo->flags & IN_TCP_FLAG_NO_DELAY) setIntOption(fd, IPPROTO_TCP, TCP_NODELAY, 1);
    if (clo->qosStack) in___ImpQosSocketApply(fd, addressVersion, clo->qosStack);
    auto tcpOptions = pb::adopt(inOptionsTcpOptions(clo->options));
    if ((clo->flags & IN_TCP_FLAG_KEEP_ALIVE) || inTcpOptionsKeepAliveEnabled(tcpOptions.get())) {
        const PB_INT keepAliveTime = keepAliveSeconds(inTcpOptionsKeepAliveTime(tcpOptions.get()));
        PB_ASSERT(PB_INT_TO_SIGNED_INT_CONV_OK( keepAliveTime ));
        // Linux refuses more than 32767 s and would keep its default of 7200 s instead.
        const int seconds = (int)std::min<PB_INT>(keepAliveTime, kKernelMaxKeepAlive);
        setIntOption(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
        setIntOption(fd, IPPROTO_TCP, TCP_KEEPIDLE, seconds);
        setIntOption(fd, IPPROTO_TCP, TCP_KEEPINTVL, seconds);
    }
}

// Close-on-exec and non-blocking from the start; -1 after a trace.
int in___TcpChannelUnixClosureTryCreateSocket(TcpChannelUnixClosure *clo, PB_INT addressVersion)
{
    const int family = addressVersion == IN_ADDRESS_VERSION_4 ? AF_INET : AF_INET6;
    const int fd = unix_base::createSocket(family, SOCK_STREAM, IPPROTO_TCP, unix_base::Blocking::no);
    if (fd == -1) notableErrno(clo, "[in___TcpChannelUnixClosureTryCreateSocket()] socket(): -1, error: %~s", errno);
    return fd;
}

// The socket's own address and the peer's, each when not known yet; the file owns fd from here.
bool tryInternalizeSocket(TcpChannelUnixClosure *clo, int fd)
{
    PB_ASSERT(!clo->intFile);
    PB_ASSERT(UNIX_FILE_DESCRIPTOR_OK( fd ));
    clo->intFile = unixFileCreate(fd, kFileFlags);
    constexpr const char *kFunction = "in___TcpChannelUnixClosureTryInternalizeSocket()";
    if (!clo->fixLocalAddress && !in::tcpSocketTryAddress(fd, false, &clo->fixLocalAddress, clo->traceStream, kFunction))
        return false;
    return clo->fixRemoteAddress || in::tcpSocketTryAddress(fd, true, &clo->fixRemoteAddress, clo->traceStream, kFunction);
}

struct Outgoing {
    inAddress *localAddress;
    PB_INT scopeId;
    inTcpPortRange *range;  // null without one
    PB_INT port;            // 0 for any
};

PB_INT socketAddress(inAddress *address, PB_INT port, PB_INT scopeId, struct sockaddr_in6 *out)
{
    PB_INT length = 0;
    in___AddressConvertToSockaddrWithScopeId(address, out, &length, port, scopeId);
    return length;
}

PB_INT remoteSocketAddress(inTcpAddress *remote, struct sockaddr_in6 *out)
{
    auto address = pb::adopt(inTcpAddressAddress(remote));
    return socketAddress(address.get(), inTcpAddressPort(remote), 0, out);
}

// Port-range search; the socket of the connection, or -1 after a trace.
int connectFromRange(TcpChannelUnixClosure *clo, const Outgoing &out)
{
    const PB_INT version = inAddressVersion(out.localAddress);
    const PB_INT first = inTcpPortRangeFirstPort(out.range);
    const PB_INT count = inTcpPortRangeCount(out.range);
    const PB_INT last = std::min<PB_INT>(first + count - 1, 65535);
    struct sockaddr_in6 remote;
    const PB_INT remoteLength = remoteSocketAddress(clo->fixRemoteAddress, &remote);
    PB_INT port = count > 0 ? pbRandomNonNegativeIntRange(first, last) : first;
    for (PB_INT attempt = 0; attempt < count; attempt++, port = port == last ? first : port + 1) {
        auto held = pb::adopt(inTcpAddressCreate(out.localAddress, port));
        if (pbDictHasObjKey(registry, inTcpAddressObj(held.get()))) continue;
        const int fd = in___TcpChannelUnixClosureTryCreateSocket(clo, version);
        if (fd == -1) return -1;
        configureSocket(clo, fd, version);
        struct sockaddr_in6 local;
        const PB_INT localLength = socketAddress(out.localAddress, port, out.scopeId, &local);
        if (bind(fd, (const struct sockaddr *)&local, (socklen_t)localLength) != 0) {
            close(fd);
            continue;
        }
        if (connect(fd, (const struct sockaddr *)&remote, (socklen_t)remoteLength) == 0 || errno == EINPROGRESS)
            return fd;
        const int error = errno;
        close(fd);
        if (error == EADDRNOTAVAIL) continue;
        notableErrno(clo, "[in___TcpChannelUnixClosureTrySetupOutgoing()] error: %~s", error);
        return -1;
    }
    trStreamSetNotable(clo->traceStream);
    trStreamTextFormatCstr(clo->traceStream, "[in___TcpChannelUnixClosureTrySetupOutgoing()] port range exhausted (%i-%i)",
                           -1, first, last);
    return -1;
}

// The asked port (0: any); false after a trace.
bool in___TcpChannelUnixClosureTryBindSocket(TcpChannelUnixClosure *clo, int fd, const Outgoing &out)
{
    struct sockaddr_in6 local;
    const PB_INT localLength = socketAddress(out.localAddress, out.port, out.scopeId, &local);
    if (bind(fd, (const struct sockaddr *)&local, (socklen_t)localLength) == 0) return true;
    notableErrno(clo, "[in___TcpChannelUnixClosureTryBindSocket()] bind(): -1, error: %~s", errno);
    return false;
}

// Connected or connecting; false after a trace.
bool in___TcpChannelUnixClosureTryConnectSocket(TcpChannelUnixClosure *clo, int fd)
{
    struct sockaddr_in6 remote;
    const PB_INT remoteLength = remoteSocketAddress(clo->fixRemoteAddress, &remote);
    if (connect(fd, (const struct sockaddr *)&remote, (socklen_t)remoteLength) == 0 || errno == EINPROGRESS)
        return true;
    notableErrno(clo, "[in___TcpChannelUnixClosureTryConnectSocket()] connect(): -1, error: %~s", errno);
    return false;
}

// One asked port or any port; the socket of the connection, or -1 after a trace.
int connectFromPort(TcpChannelUnixClosure *clo, const Outgoing &out)
{
    const PB_INT version = inAddressVersion(out.localAddress);
    const int fd = in___TcpChannelUnixClosureTryCreateSocket(clo, version);
    if (fd == -1) return -1;
    configureSocket(clo, fd, version);
    if (in___TcpChannelUnixClosureTryBindSocket(clo, fd, out) && in___TcpChannelUnixClosureTryConnectSocket(clo, fd))
        return fd;
    close(fd);
    return -1;
}

// An outgoing connection's socket: bound, connecting and taken over by the closure; or false.
bool in___TcpChannelUnixClosureTrySetupOutgoing(TcpChannelUnixClosure *clo, inAddress *localAddress,
                                                inNwInterface *primaryInterface, PB_INT optionalLocalPort)
{
    pb::Ref<inNwInterface> interface;
    if (inAddressIsLinkLocalUnicast(localAddress) && primaryInterface) {
        interface = pb::retain(primaryInterface);
        auto anchor = pb::adopt(trAnchorCreate(clo->traceStream, kInterfaceAnchorFlags));
        inNwInterfaceTraceCompleteAnchor(interface.get(), anchor.get());
    }
    Outgoing out{localAddress, 0, nullptr, optionalLocalPort == IN_TCP_PORT_INVALID ? 0 : optionalLocalPort};
    pb::Ref<inTcpPortRange> range;
    if (optionalLocalPort == IN_TCP_PORT_INVALID) {
        auto tcpOptions = pb::adopt(inOptionsTcpOptions(clo->options));
        range = pb::adopt(inTcpOptionsPortRange(tcpOptions.get()));
        out.range = range.get();
    }
    if (interface) {
        PB_INT index = 0;
        if (!in___NwInterfaceTryResolveInterfaceIndex(interface.get(), &index)) {
            notable(clo, "[in___TcpChannelUnixClosureTrySetupOutgoing()] in___NwInterfaceTryResolveInterfaceIndex(): false");
            return false;
        }
        if (index < 0 || index > 4294967295LL) {
            notable(clo, "[in___TcpChannelUnixClosureTrySetupOutgoing()] IN_ADDRESS_SCOPE_ID_OK(): false");
            return false;
        }
        out.scopeId = index;
    }
    // Held from socket creation through take-over, so two connections never pick one port.
    pb::MonitorGuard guard(registryMonitor);
    const int fd = out.range ? connectFromRange(clo, out) : connectFromPort(clo, out);
    if (fd == -1) return false;
    if (!tryInternalizeSocket(clo, fd)) return false;
    pbDictSetObjKey(&registry, inTcpAddressObj(clo->fixLocalAddress), inTcpAddressObj(clo->fixLocalAddress));
    return true;
}

void in___TcpChannelUnixClosureHaltFunc(pbObj *closure)
{
    TcpChannelUnixClosure *clo = closureOf(closure);
    trStreamTextCstr(clo->traceStream, "[in___TcpChannelUnixClosureHaltFunc()]", -1);
    // Set at creation or never.
    if (clo->process) pbProcessHalt(clo->process);
}

void tcpUnixTraceCompleteAnchorFunc(pbObj *closure, trAnchor *anchor)
{
    trAnchorComplete(anchor, closureOf(closure)->traceStream);
}

void tcpUnixConfigurationFunc(pbObj *closure, inStack **stack, inTcpAddress **localAddress,
                              inTcpAddress **remoteAddress, PB_INT *flags)
{
    TcpChannelUnixClosure *clo = closureOf(closure);
    if (stack) pb::replace(stack, inStackRetain(clo->stack));
    if (localAddress) pb::replace(localAddress, in::retained(clo->fixLocalAddress));
    if (remoteAddress) pb::replace(remoteAddress, in::retained(clo->fixRemoteAddress));
    if (flags) *flags = clo->flags;
}

PB_BOOL assertedUnderMonitor(TcpChannelUnixClosure *clo, pbSignal *signal)
{
    pb::MonitorGuard guard(clo->monitor);
    return pbSignalAsserted(signal);
}

PB_BOOL tcpUnixEndFunc(pbObj *closure)
{
    TcpChannelUnixClosure *clo = closureOf(closure);
    return assertedUnderMonitor(clo, clo->end);
}
void tcpUnixEndAddSignalableFunc(pbObj *closure, pbSignalable *signalable)
{
    pbSignalAddSignalable(closureOf(closure)->end, signalable);
}
void tcpUnixEndDelSignalableFunc(pbObj *closure, pbSignalable *signalable)
{
    pbSignalDelSignalable(closureOf(closure)->end, signalable);
}
PB_BOOL tcpUnixErrorFunc(pbObj *closure)
{
    TcpChannelUnixClosure *clo = closureOf(closure);
    return assertedUnderMonitor(clo, clo->error);
}
void tcpUnixErrorAddSignalableFunc(pbObj *closure, pbSignalable *signalable)
{
    pbSignalAddSignalable(closureOf(closure)->error, signalable);
}
void tcpUnixErrorDelSignalableFunc(pbObj *closure, pbSignalable *signalable)
{
    pbSignalDelSignalable(closureOf(closure)->error, signalable);
}
PB_BOOL tcpUnixActiveFunc(pbObj *closure)
{
    TcpChannelUnixClosure *clo = closureOf(closure);
    return assertedUnderMonitor(clo, clo->active);
}
void tcpUnixActiveAddSignalableFunc(pbObj *closure, pbSignalable *signalable)
{
    pbSignalAddSignalable(closureOf(closure)->active, signalable);
}
void tcpUnixActiveDelSignalableFunc(pbObj *closure, pbSignalable *signalable)
{
    pbSignalDelSignalable(closureOf(closure)->active, signalable);
}

// No mapping step: mapped from the start.
PB_BOOL tcpUnixMappedFunc(pbObj *closure)
{
    closureOf(closure);
    return PB_TRUE;
}
void tcpUnixMappedAddSignalableFunc(pbObj *closure, pbSignalable *signalable)
{
    closureOf(closure);
    pb___SignalableSignal(signalable);
}
void tcpUnixMappedDelSignalableFunc(pbObj *closure, pbSignalable *) { closureOf(closure); }
inTcpAddress *tcpUnixMappedLocalAddressFunc(pbObj *closure)
{
    return in::retained(closureOf(closure)->fixLocalAddress);
}

PB_INT in___TcpChannelUnixClosureSendBytesFunc(pbObj *closure, const void *bytes, PB_INT byteCount)
{
    TcpChannelUnixClosure *clo = closureOf(closure);
    if (pbSignalAsserted(clo->end) || byteCount == 0) return 0;
    PB_INT sent = 0;
    int error = 0;
    if (unixFileSend(clo->intFile, bytes, byteCount, &sent, &error)) return sent;
    if (error == EAGAIN) return 0;
    pb::MonitorGuard guard(clo->monitor);
    notableErrno(clo, "[in___TcpChannelUnixClosureSendBytesFunc()] unixFileSend(): false, error: %~s", error);
    assertEndWithError(clo);
    return 0;
}
void tcpUnixSendAddAlertableFunc(pbObj *closure, pbAlertable *alertable)
{
    TcpChannelUnixClosure *clo = closureOf(closure);
    if (pbSignalAsserted(clo->end)) return;
    unixFilePollWriteAddAlertable(clo->intFile, alertable);
}
void tcpUnixSendDelAlertableFunc(pbObj *closure, pbAlertable *alertable)
{
    unixFilePollWriteDelAlertable(closureOf(closure)->intFile, alertable);
}

PB_INT in___TcpChannelUnixClosureReceiveBytesFunc(pbObj *closure, void *bytes, PB_INT maxByteCount)
{
    TcpChannelUnixClosure *clo = closureOf(closure);
    if (maxByteCount == 0 || pbSignalAsserted(clo->end)) return 0;
    PB_INT received = 0;
    int error = 0;
    if (unixFileRecv(clo->intFile, bytes, maxByteCount, &received, &error)) {
        if (received > 0) return received;
        pb::MonitorGuard guard(clo->monitor);
        trStreamTextCstr(clo->traceStream, "[in___TcpChannelUnixClosureReceiveBytesFunc()] unixFileRecv(): true, received: 0",
                         -1);
        pbSignalAssert(clo->end);
        return 0;
    }
    if (error == EAGAIN) return 0;
    pb::MonitorGuard guard(clo->monitor);
    notableErrno(clo, "[in___TcpChannelUnixClosureReceiveBytesFunc()] unixFileRecv(): false, error: %~s", error);
    assertEndWithError(clo);
    return 0;
}
void tcpUnixReceiveAddAlertableFunc(pbObj *closure, pbAlertable *alertable)
{
    TcpChannelUnixClosure *clo = closureOf(closure);
    if (pbSignalAsserted(clo->end)) return;
    unixFilePollReadAddAlertable(clo->intFile, alertable);
}
void tcpUnixReceiveDelAlertableFunc(pbObj *closure, pbAlertable *alertable)
{
    unixFilePollReadDelAlertable(closureOf(closure)->intFile, alertable);
}

void in___TcpChannelUnixClosureTerminateFunc(pbObj *closure)
{
    TcpChannelUnixClosure *clo = closureOf(closure);
    if (pbSignalAsserted(clo->end)) return;
    int error = 0;
    if (unix___FileShutdown(clo->intFile, SHUT_WR, &error) || error == ENOTCONN) return;
    pb::MonitorGuard guard(clo->monitor);
    notableErrno(clo, "[in___TcpChannelUnixClosureTerminateFunc()] shutdown(): -1, error: %~s", error);
    assertEndWithError(clo);
}

// The closure with everything but its socket, which the caller sets up next.
pb::Ref<pbObj> makeClosure(inStack *stack, inQosStack *qosStack, PB_INT flags, trAnchor *anchor,
                           TcpChannelUnixClosure **out)
{
    TcpChannelUnixClosure *clo = tcpUnixClosureCreateObj();
    auto held = pb::adopt((pbObj *)clo);
    clo->traceStream = trStreamCreateCstr("IN___TCP_CHANNEL_UNIX", -1);
    if (anchor) trAnchorComplete(anchor, clo->traceStream);
    clo->monitor = pbMonitorCreate();
    clo->stack = inStackRetain(stack);
    clo->qosStack = in::retained(qosStack);
    clo->flags = inTcpFlagsNormalize(flags);
    clo->end = pbSignalCreate();
    clo->error = pbSignalCreate();
    clo->active = pbSignalCreate();
    trStreamSetPropertyCstrString(clo->traceStream, "inTcpFlags", -1, pb::adopt(inTcpFlagsToString(clo->flags)).get());
    *out = clo;
    return held;
}

void setAddressProperty(trStream *stream, const char *name, inTcpAddress *address)
{
    trStreamSetPropertyCstrString(stream, name, -1, pb::adopt(inTcpAddressToString(address)).get());
}

}  // namespace

extern "C" {

void in___TcpChannelUnixStartup(void)
{
    registryMonitor = pbMonitorCreate();
    registry = pbDictCreate();
}

void in___TcpChannelUnixShutdown(void)
{
    pb::replace(&registry, nullptr);
    pb::replace(&registryMonitor, nullptr);
}

PB_BOOL in___TcpChannelUnixRegistryHas(inTcpAddress *localAddress)
{
    PB_ASSERT(localAddress);
    pb::MonitorGuard guard(registryMonitor);
    return pbDictHasObjKey(registry, inTcpAddressObj(localAddress));
}

}  // extern "C"

namespace {

// Both ways of making a channel; an accepted socket may come with the addresses its proposal read.
struct inTcpChannelPeer *tryCreate(inStack *stack, inQosStack *optionalQosStack, PB_INT optionalLocalPort,
                                   inTcpAddress *remoteAddress, int sock, inTcpAddress *acceptedLocal,
                                   inTcpAddress *acceptedRemote, PB_INT flags, trAnchor *optionalAnchor)
{
    TcpChannelUnixClosure *clo = nullptr;
    pb::Ref<pbObj> closure = makeClosure(stack, optionalQosStack, flags, optionalAnchor, &clo);
    // A given descriptor is closed here until a Unix file owns it. No process exists yet (the
    // connect watcher makes it), so nothing else holds the closure.
    auto fail = [&]() -> struct inTcpChannelPeer * {
        if (sock >= 0 && !clo->intFile) close(sock);
        return nullptr;
    };

    inAddress *address = nullptr;
    inNwInterface *primary = nullptr;
    PB_BOOL up = PB_FALSE;
    inStackConfiguration(stack, &clo->options, &address, &primary, nullptr, &up);
    auto localAddress = pb::adopt(address);
    auto primaryInterface = pb::adopt(primary);
    if (!up || !localAddress) {
        trStreamSetNotable(clo->traceStream);
        trStreamTextFormatCstr(clo->traceStream, "[in___TcpChannelUnixTryCreate()] inStackConfiguration(), up: %b, localAddress: %o",
                               -1, up, localAddress ? inAddressObj(localAddress.get()) : nullptr);
        return fail();
    }

    // Addresses given with the descriptor: our listener accepted it.
    const bool accepted = acceptedRemote != nullptr;
    if (sock >= 0) {
        configureSocket(clo, sock, inAddressVersion(localAddress.get()), accepted);
        clo->fixLocalAddress = in::retained(acceptedLocal);
        clo->fixRemoteAddress = in::retained(acceptedRemote);
        if (!tryInternalizeSocket(clo, sock)) return fail();
        registryEnter(clo->fixLocalAddress);
    } else {
        clo->fixRemoteAddress = inTcpAddressRetain(remoteAddress);
        setAddressProperty(clo->traceStream, "inRemoteTcpAddress", remoteAddress);
        if (!in___TcpChannelUnixClosureTrySetupOutgoing(clo, localAddress.get(), primaryInterface.get(),
                                                        optionalLocalPort))
            return fail();
    }

    setAddressProperty(clo->traceStream, "inLocalTcpAddress", clo->fixLocalAddress);
    setAddressProperty(clo->traceStream, "inRemoteTcpAddress", clo->fixRemoteAddress);
    watchConnect(clo, true, accepted);
    return inTcpChannelPeerCreate(
        closure.get(), in___TcpChannelUnixClosureHaltFunc, tcpUnixTraceCompleteAnchorFunc, tcpUnixConfigurationFunc,
        tcpUnixEndFunc, tcpUnixEndAddSignalableFunc, tcpUnixEndDelSignalableFunc, tcpUnixErrorFunc,
        tcpUnixErrorAddSignalableFunc, tcpUnixErrorDelSignalableFunc, tcpUnixMappedFunc, tcpUnixMappedAddSignalableFunc,
        tcpUnixMappedDelSignalableFunc, tcpUnixMappedLocalAddressFunc, tcpUnixActiveFunc,
        tcpUnixActiveAddSignalableFunc, tcpUnixActiveDelSignalableFunc, in___TcpChannelUnixClosureSendBytesFunc,
        tcpUnixSendAddAlertableFunc, tcpUnixSendDelAlertableFunc, in___TcpChannelUnixClosureReceiveBytesFunc,
        tcpUnixReceiveAddAlertableFunc, tcpUnixReceiveDelAlertableFunc, in___TcpChannelUnixClosureTerminateFunc);
}

}  // namespace

extern "C" {

struct inTcpChannelPeer *in___TcpChannelUnixTryCreate(inStack *stack, inQosStack *optionalQosStack,
                                                      PB_INT optionalLocalPort,
                                                      inTcpAddress *optionalRemoteAddress, int sock, PB_INT flags,
                                                      trAnchor *optionalAnchor)
{
    inTcpAddress *remoteAddress = optionalRemoteAddress;
    PB_ASSERT(stack);
    PB_ASSERT(optionalLocalPort == IN_TCP_PORT_INVALID || IN_TCP_PORT_OK( optionalLocalPort ));
    PB_ASSERT(PB_BOOL_FROM( remoteAddress ) != UNIX_FILE_DESCRIPTOR_OK( sock ));
    PB_ASSERT(sock == UNIX_FILE_DESCRIPTOR_INVALID || optionalLocalPort == IN_TCP_PORT_INVALID);
    return tryCreate(stack, optionalQosStack, optionalLocalPort, remoteAddress, sock, nullptr, nullptr, flags,
                     optionalAnchor);
}

struct inTcpChannelPeer *in___TcpChannelUnixTryCreateAccepted(inStack *stack, inQosStack *optionalQosStack, int sock,
                                                              inTcpAddress *localAddress, inTcpAddress *remoteAddress,
                                                              PB_INT flags, trAnchor *optionalAnchor)
{
    PB_ASSERT(stack);
    PB_ASSERT(UNIX_FILE_DESCRIPTOR_OK( sock ));
    PB_ASSERT(localAddress);
    PB_ASSERT(remoteAddress);
    return tryCreate(stack, optionalQosStack, IN_TCP_PORT_INVALID, nullptr, sock, localAddress, remoteAddress, flags,
                     optionalAnchor);
}

}  // extern "C"

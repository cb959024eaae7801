/* The Unix socket closure of multicast receivers. Its process watches the socket's poll error and
   the primary interface; the error it sets is final: the group is not joined again. */
#include "in/udp/in_udp_address_internal.h"
#include "in/udp/in_udp_mcast_unix_private.h"

#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>

#include <string>

#include "in/base/in_address_version.h"
#include "in/in_private.h"
#include "in/udp/in_udp_socket_private.h"
#include "pb/base/pb_signal.h"
#include "pb/exec/pb_process.h"
#include "pb/exec/pb_process_priority.h"
#include "unix/base/unix_error.h"
#include "unix/base/unix_socket_create.h"

namespace {

// Opens a UDP socket joined to a multicast group and offers it as a multicast peer. Creation fills
// a closure, reads the stack's configuration, joins the group on the primary interface and then
// schedules a process. That process registers itself for poll errors and interface changes and
// asserts the error signal when either ends reception. Receives run on the caller's side, directly
// on the Unix file and under the closure's monitor. The closure and its process refer to each
// other, so the process must be halted before either can go away.
constexpr PB_INT kMcastFileFlags = UNIX_FILE_FLAG_POLL | UNIX_FILE_FLAG_POLL_AUTO | UNIX_FILE_FLAG_RECVFROM;

struct McastClosure {
    pbObj obj;
    trStream *trace;
    pbProcess *process;
    // Wraps the process, so that a poll error or an interface change runs it again.
    pbSignalable *signalable;
    inStack *stack;
    inOptions *options;
    inNwInterface *primaryInterface;
    inUdpAddress *address;
    PB_INT flags;
    // Asserted by the process function and not reset here, which makes an error final.
    pbSignal *errorSignal;
    // Null until the socket is bound and joined. The process and the receive functions need it
    // set.
    unixFile *file;
    pbMonitor *monitor;
    // Sender address kept from one receive to the next; touched under the monitor.
    inUdpAddress *intReceiveAddress;
};

// Reached after the process was halted, because the process holds the closure until then. Fields
// may still be null when the setup failed early.
void mcastClosureFree(pbObj *obj)
{
    auto *clo = (McastClosure *)obj;
    pb::replace(&clo->trace, nullptr);
    pb::replace(&clo->process, nullptr);
    pb::replace(&clo->signalable, nullptr);
    pb::replace(&clo->stack, nullptr);
    pb::replace(&clo->options, nullptr);
    pb::replace(&clo->primaryInterface, nullptr);
    pb::replace(&clo->address, nullptr);
    pb::replace(&clo->errorSignal, nullptr);
    pb::replace(&clo->file, nullptr);
    pb::replace(&clo->monitor, nullptr);
    pb::replace(&clo->intReceiveAddress, nullptr);
}

}  // namespace

PB_SORT_DEFINE(in, IN___UDP_MCAST_UNIX_CLOSURE, .free = mcastClosureFree);
PB_OBJ_CREATE_DEFINE(mcastClosureCreateObj, McastClosure, in___sort_IN___UDP_MCAST_UNIX_CLOSURE);

namespace {

// The peer hands back a bare pbObj, so the sort's address is compared before the cast.
McastClosure *mcastClosureOf(pbObj *obj)
{
    PB_ASSERT(obj && pbObjSort(obj) == &in___sort_IN___UDP_MCAST_UNIX_CLOSURE);
    return (McastClosure *)obj;
}

void mcastNotable(McastClosure *clo, const char *text)
{
    trStreamSetNotable(clo->trace);
    trStreamTextCstr(clo->trace, text, -1);
}

/* A failed system call's text with the errno name; false for the caller to return. */
bool mcastFailed(McastClosure *clo, const char *format)
{
    trStreamSetNotable(clo->trace);
    // The format must contain exactly one conversion, which takes the errno name.
    trStreamTextFormatCstr(clo->trace, format, -1, unixErrorErrnoToString());
    return false;
}

// Runs once after setup and again whenever a watched signal fires, and registers anew on each run.
// With the error already set it returns at once, so the cause is traced a single time and no new
// registrations are made.
void in___UdpMcastUnixClosureProcessFunc(pbObj *obj)
{
    McastClosure *clo = mcastClosureOf(obj);
    if (pbSignalAsserted(clo->errorSignal)) return;
    if (unixFilePollError(clo->file)) {
        mcastNotable(clo, "[in___UdpMcastUnixClosureProcessFunc()] unixFilePollError(): true");
        pbSignalAssert(clo->errorSignal);
        return;
    }
    unixFilePollErrorAddSignalable(clo->file, clo->signalable);
    // Registered before the state is read. A change that falls between the two steps then runs the
    // process again and is not missed.
    inNwInterfaceUpdateAddSignalable(clo->primaryInterface, clo->signalable);
    auto state = pb::adopt(inNwInterfaceGetState(clo->primaryInterface));
    if (inNwInterfaceStateEnd(state.get())) {
        mcastNotable(clo, "[in___UdpMcastUnixClosureProcessFunc()] inNwInterfaceStateEnd(): true");
        // An interface that has ended counts as an error even when its state carries no status. A
        // state that has not ended and has no status is no error.
        pbSignalAssert(clo->errorSignal);
    } else if (inNwInterfaceStateHasStatus(state.get()) &&
               inNwInterfaceStateStatus(state.get()) == IN_NW_INTERFACE_STATUS_DOWN) {
        mcastNotable(clo, "[in___UdpMcastUnixClosureProcessFunc()] inNwInterfaceStateStatus(): IN_NW_INTERFACE_STATUS_DOWN");
        pbSignalAssert(clo->errorSignal);
    }
}

/* A socket bound to the group and joined on the primary interface. */
bool in___UdpMcastUnixClosureTryCreateSocket(McastClosure *clo)
{
    auto group = pb::adopt(inUdpAddressAddress(clo->address));
    // Selects both the socket's family and, further down, the protocol level of the join, which
    // have to agree.
    const bool v4 = inAddressVersion(group.get()) == IN_ADDRESS_VERSION_4;
    // Close-on-exec from the start: a child started meanwhile must not stay in the group.
    in::udp::Socket sock(unix_base::createSocket(v4 ? AF_INET : AF_INET6, SOCK_DGRAM, 17));
    if (sock.get() < 0) return mcastFailed(clo, "[in___UdpMcastUnixClosureTryCreateSocket()] socket(): -1, error: %~s");
    // A borrowed copy: sock stays the owner until release(), so the early returns below do not
    // leak the descriptor.
    const int fd = sock.get();
    (void)fcntl(fd, F_SETFL, O_NONBLOCK);
    // Has to be set before bind(), so that several sockets on this host can bind the same group
    // and port.
    const int on = 1;
    (void)setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);

    // One structure serves two calls: its gr_group is the address for bind(), and with
    // gr_interface added it is the join request.
    struct group_req request;
    memset(&request, 0, sizeof request);
    PB_INT salen = 0;
    in___UdpAddressConvertToSockaddr(clo->address, &request.gr_group, &salen);
    // Binding to the group address instead of the wildcard keeps out datagrams sent to the same
    // port but to other addresses of the host.
    if (bind(fd, (struct sockaddr *)&request.gr_group, (socklen_t)salen) != 0)
        return mcastFailed(clo, "[in___UdpMcastUnixClosureTryCreateSocket()] bind(): -1, error: %~s");

    auto identifier = pb::adopt(inNwInterfaceIdentifier(clo->primaryInterface));
    std::string name;
    // if_nametoindex() wants a C string, so each element is narrowed to a char; a name like eth0
    // comes through unchanged.
    for (PB_INT i = 0; i < pbStringLength(identifier.get()); i++) name += (char)pbStringBacking(identifier.get())[i];
    request.gr_interface = if_nametoindex(name.c_str());
    // Index 0 means that no such interface exists. It must not reach the join, where 0 would let
    // the system choose an interface.
    if (request.gr_interface == 0) {
        mcastNotable(clo, "[in___UdpMcastUnixClosureTryCreateSocket()] if_nametoindex(): 0");
        return false;
    }
    if (setsockopt(fd, v4 ? IPPROTO_IP : IPPROTO_IPV6, MCAST_JOIN_GROUP, &request, sizeof request) != 0)
        return mcastFailed(clo, "[in___UdpMcastUnixClosureTryCreateSocket()] setsockopt(): -1, error: %~s");
    // Ownership of the descriptor passes to the file, and the group membership lasts as long as
    // the socket is open. The flags ask for polling and recvfrom, as nothing is sent here.
    clo->file = unixFileCreate(sock.release(), kMcastFileFlags);
    return true;
}

// Called when the peer is freed. The process is halted before the registrations are removed, since
// a run in between would add them again.
void in___UdpMcastUnixClosureHaltFunc(pbObj *closure)
{
    McastClosure *clo = mcastClosureOf(closure);
    trStreamTextCstr(clo->trace, "[in___UdpMcastUnixClosureHaltFunc()]", -1);
    pbProcessHalt(clo->process);
    // The registrations would hold the halted process until the signals fire.
    unixFilePollErrorDelSignalable(clo->file, clo->signalable);
    inNwInterfaceUpdateDelSignalable(clo->primaryInterface, clo->signalable);
}

void mcastClosureTraceCompleteAnchor(pbObj *closure, trAnchor *anchor)
{
    trAnchorComplete(anchor, mcastClosureOf(closure)->trace);
}

// Each variable is optional. One that is given must hold null or a valid object, because its old
// value is released.
void mcastClosureConfiguration(pbObj *closure, inStack **stack, inNwInterface **nwInterface, inUdpAddress **address,
                               PB_INT *flags)
{
    McastClosure *clo = mcastClosureOf(closure);
    if (stack) pb::replace(stack, inStackRetain(clo->stack));
    if (nwInterface) pb::replace(nwInterface, inNwInterfaceRetain(clo->primaryInterface));
    if (address) pb::replace(address, inUdpAddressRetain(clo->address));
    if (flags) *flags = clo->flags;
}

PB_BOOL mcastClosureError(pbObj *closure) { return pbSignalAsserted(mcastClosureOf(closure)->errorSignal); }

void mcastClosureErrorAddSignalable(pbObj *closure, pbSignalable *signalable)
{
    pbSignalAddSignalable(mcastClosureOf(closure)->errorSignal, signalable);
}

void mcastClosureErrorDelSignalable(pbObj *closure, pbSignalable *signalable)
{
    pbSignalDelSignalable(mcastClosureOf(closure)->errorSignal, signalable);
}

// Does not check the error signal; the receiver does that before it calls.
PB_BOOL mcastClosureReceiveBytes(pbObj *closure, inUdpAddress **remoteAddress, void *bytes, PB_INT maxByteCount,
                                 PB_INT *bytesReceived)
{
    McastClosure *clo = mcastClosureOf(closure);
    PB_ASSERT(remoteAddress);
    PB_ASSERT(bytesReceived);
    // Cleared before the read, so a false result leaves a null address and a count of 0.
    pb::replace(remoteAddress, nullptr);
    *bytesReceived = 0;
    // Held until the address has been retained. Otherwise a receive on another thread could
    // replace intReceiveAddress between the read and the retain.
    pb::MonitorGuard guard(clo->monitor);
    if (!in::udp::receiveDatagram(clo->file, &clo->intReceiveAddress, bytes, maxByteCount, bytesReceived))
        return PB_FALSE;
    *remoteAddress = inUdpAddressRetain(clo->intReceiveAddress);
    return PB_TRUE;
}

// Registers directly with the file's read poll, so read alerts do not pass through the process.
void mcastClosureReceiveAddAlertable(pbObj *closure, pbAlertable *alertable)
{
    unixFilePollReadAddAlertable(mcastClosureOf(closure)->file, alertable);
}

void mcastClosureReceiveDelAlertable(pbObj *closure, pbAlertable *alertable)
{
    unixFilePollReadDelAlertable(mcastClosureOf(closure)->file, alertable);
}

/* The stack's configuration, the socket and its Unix file; false with the text written. */
bool mcastClosureTrySetUp(McastClosure *clo)
{
    PB_BOOL up = PB_FALSE;
    // Options and primary interface are stored straight into the closure, which releases them when
    // it is freed, also if a later step fails.
    inStackConfiguration(clo->stack, &clo->options, nullptr, &clo->primaryInterface, nullptr, &up);
    if (!up) {
        mcastNotable(clo, "[in___UdpMcastUnixTryCreate()] inStackConfiguration(), up: false");
        return false;
    }
    // Checked separately from up, because both the join and the process function use the interface
    // without a test.
    if (!clo->primaryInterface) {
        mcastNotable(clo, "[in___UdpMcastUnixTryCreate()] inStackConfiguration(), primaryInterface: null");
        return false;
    }
    inNwInterfaceTraceCompleteAnchor(clo->primaryInterface, pb::adopt(trAnchorCreate(clo->trace, 9)).get());
    if (!in___UdpMcastUnixClosureTryCreateSocket(clo)) return false;
    trStreamSetPropertyCstrString(clo->trace, "inMcastUdpAddress", -1,
                                  pb::adopt(inUdpAddressToString(clo->address)).get());
    trStreamSetPropertyCstrString(clo->trace, "inUdpFlags", -1, pb::adopt(inUdpFlagsToString(clo->flags)).get());
    // Scheduled last: the process function uses the file and the interface, which are in place
    // only now. Its first run sets up the watches.
    pbProcessSchedule(clo->process);
    return true;
}

}  // namespace

extern "C" {

struct inUdpMcastPeer *in___UdpMcastUnixTryCreate(inStack *stack, inUdpAddress *address, PB_INT flags,
                                                  trAnchor *optionalAnchor)
{
    PB_ASSERT(stack);
    PB_ASSERT(address);
    auto ina = pb::adopt(inUdpAddressAddress(address));
    PB_ASSERT(inAddressIsMulticast( ina.get() ));
    PB_ASSERT(!( inUdpFlagsNormalize( flags ) & IN_UDP_FLAG_NO_RECEIVE ));
    auto closure = pb::adopt(mcastClosureCreateObj());
    McastClosure *clo = closure.get();
    // The process gets the closure while the closure stores the process. This cycle lasts until
    // pbProcessHalt(), called below on failure and otherwise by the halt function.
    clo->process = pb___ProcessCreate(PB_PROCESS_PRIORITY_LOW, in___UdpMcastUnixClosureProcessFunc, closure.obj(),
                                      "in___UdpMcastUnixClosureProcessFunc");
    clo->signalable = pbSignalableCreateWithProcess(clo->process);
    clo->stack = inStackRetain(stack);
    clo->address = inUdpAddressRetain(address);
    clo->flags = inUdpFlagsNormalize(flags);
    clo->errorSignal = pbSignalCreate();
    clo->monitor = pbMonitorCreate();
    // Needed before the setup, whose failures are written to this trace.
    clo->trace = trStreamCreateCstr("IN___UDP_MCAST_UNIX", -1);
    if (optionalAnchor) trAnchorComplete(optionalAnchor, clo->trace);
    // On failure the process is halted directly and not through the halt function, which needs a
    // file. There are no registrations to remove either, as the process has not been scheduled.
    if (!mcastClosureTrySetUp(clo)) {
        // The process holds the closure until it is halted.
        pbProcessHalt(clo->process);
        return nullptr;
    }
    // The peer retains the closure, and the local reference ends with this return. From here on,
    // freeing the peer is what halts the process.
    return inUdpMcastPeerCreate(closure.obj(), in___UdpMcastUnixClosureHaltFunc, mcastClosureTraceCompleteAnchor,
                                mcastClosureConfiguration, mcastClosureError, mcastClosureErrorAddSignalable,
                                mcastClosureErrorDelSignalable, mcastClosureReceiveBytes,
                                mcastClosureReceiveAddAlertable, mcastClosureReceiveDelAlertable);
}

}  // extern "C"

/* The temporary address at work: its thread opens a NETLINK_ROUTE socket, adds the address,
   waits until the object ends, removes it and closes the socket. Each exchange with the kernel
   waits a bounded time for the answer, so a lost reply fails the step instead of holding the
   thread, and with it the object and the module's unload, for ever. */
#include <errno.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <vector>

#include "cs/status/cs_status_reporter.h"
#include "in/nw/in_nw_rtnetlink.h"
#include "pb/base/pb_monitor.h"
#include "pb/base/pb_signal.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "pb/sys/pb_mem.h"
#include "tr/tr_anchor.h"
#include "tr/tr_anchor_flags.h"
#include "tr/tr_stream.h"
#include "zna_admin/temporary/zna_admin_temporary_in_address_private.h"

// Adds an address to an interface from a dedicated thread and takes it away again when the object
// ends. Creation prepares all shared objects and then spawns the thread, which opens the socket,
// adds the address, reports up and sleeps on the update signal. A halt sets the end flag and
// asserts that signal, whereupon the thread deletes the address and closes the socket. The three
// flags and the update pointer are shared and change under the monitor once the thread runs; the
// fields set at creation stay fixed.
struct znaAdmin___TemporaryInAddressImp {
    pbObj obj;
    znaAdminTemporaryInAddressOptions *options;
    inAddress *address;
    pbString *interfaceName;
    trStream *trace;
    csStatusReporter *reporter;
    pbMonitor *monitor;
    pbThread *thread;
    pbSignal *update;  // asserted and replaced at every change of the flags
    // Set after the kernel acknowledged the address; up and end are never true together.
    bool up;
    // Set in failed() alone, always along with end; an ordinary halt leaves it false.
    bool error;
    bool end;
    // The rtnetlink handle; the thread's alone.
    int fd;
    struct sockaddr_nl local;
    // Number of the last request sent; change() raises it before each exchange so that answers can
    // be matched.
    uint32_t seq;
    // A copy, so replacing the table later does not affect an object that already exists.
    znaAdmin___TemporaryInAddressKernel kernel;
};

namespace {

pbThread *systemThreadTrySpawn(const char *name, PB_INT priority, pbThreadFunc func, pbObj *argument)
{
    return pbThreadTrySpawnCstr(name, priority, func, argument);
}

ssize_t systemSendmsg(int fd, const struct msghdr *message, int flags) { return sendmsg(fd, message, flags); }
ssize_t systemRecvmsg(int fd, struct msghdr *message, int flags) { return recvmsg(fd, message, flags); }
int systemPoll(struct pollfd *fds, nfds_t count, int timeoutMs) { return poll(fds, count, timeoutMs); }

// The entries are positional and must keep the order of the table's fields.
constexpr znaAdmin___TemporaryInAddressKernel kSystemKernel = {
    ::socket, ::bind, ::getsockname, systemSendmsg, systemRecvmsg, systemPoll, ::close, ::if_nametoindex,
    systemThreadTrySpawn,
};

/* The table objects take at creation; a replacement lives until the next one. */
std::atomic<const znaAdmin___TemporaryInAddressKernel *> currentKernel{&kSystemKernel};
// Holds a copy of the caller's table, which therefore need not outlive the call that sets it.
znaAdmin___TemporaryInAddressKernel replacedKernel;

void impFree(pbObj *obj)
{
    auto *imp = znaAdmin___TemporaryInAddressImpFrom(obj);
    // No join: the thread's reference goes last in its function, so a free off that thread finds
    // it finished, and the runtime joins threads whose object went.
    if (imp->thread) pbThreadRelease(imp->thread);
    // Each field is tested because an object may be freed before creation has filled them all.
    if (imp->options) znaAdminTemporaryInAddressOptionsRelease(imp->options);
    if (imp->address) inAddressRelease(imp->address);
    if (imp->interfaceName) pbStringRelease(imp->interfaceName);
    if (imp->reporter) csStatusReporterRelease(imp->reporter);
    if (imp->trace) trStreamRelease(imp->trace);
    if (imp->monitor) pbMonitorRelease(imp->monitor);
    if (imp->update) pbSignalRelease(imp->update);
}

}  // namespace

PB_TYPE_DEFINE(zna_admin, ZNA_ADMIN___TEMPORARY_IN_ADDRESS_IMP, znaAdmin___TemporaryInAddressImp,
               znaAdmin___TemporaryInAddressImp, impFree, nullptr, nullptr);

namespace {

/* Under the monitor: the flags changed. */
void changed(znaAdmin___TemporaryInAddressImp *imp)
{
    csStatusReporterSetUp(imp->reporter, PB_BOOL_FROM(imp->up));
    // Asserting wakes those waiting on the old signal; the fresh one stands for the next change.
    // Waiters keep their own reference, so the replacement does not free a signal under them.
    // Without the replacement every later wait would return at once.
    pbSignalAssert(imp->update);
    pb::replace(&imp->update, pbSignalCreate());
}

void failed(znaAdmin___TemporaryInAddressImp *imp)
{
    // Runs on the thread, or in the creator when no thread could start; the reporter, monitor and
    // signal must exist by then.
    pb::MonitorGuard guard(imp->monitor);
    imp->end = true;
    imp->up = false;
    imp->error = true;
    changed(imp);
}

PB_INT monotonicMs()
{
    // The monotonic clock keeps deadlines unaffected by changes of the wall clock. For example, 12
    // s and 345678901 ns give 12000 + 345 = 12345 ms.
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (PB_INT)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

bool znaAdmin___TemporaryInAddressImpOpenNetlink(znaAdmin___TemporaryInAddressImp *imp)
{
    const znaAdmin___TemporaryInAddressKernel &k = imp->kernel;
    memset(&imp->local, 0, sizeof imp->local);
    imp->seq = 0;
    // SOCK_CLOEXEC keeps the descriptor out of programs the process executes. The failure returns
    // further down leave the descriptor open, since the thread function closes it on every path.
    imp->fd = k.socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (imp->fd < 0) {
        trStreamSetNotable(imp->trace);
        trStreamTextFormatCstr(imp->trace, "[znaAdmin___TemporaryInAddressImpOpenNetlink()] creating socket failed: %i",
                               -1, (PB_INT)errno);
        return false;
    }
    // The port id stays zero, which asks the kernel to assign one at bind.
    struct sockaddr_nl address;
    memset(&address, 0, sizeof address);
    address.nl_family = AF_NETLINK;
    if (k.bind(imp->fd, (struct sockaddr *)&address, sizeof address) < 0) {
        trStreamSetNotable(imp->trace);
        trStreamTextFormatCstr(imp->trace, "[znaAdmin___TemporaryInAddressImpOpenNetlink()] binding socket failed: %i",
                               -1, (PB_INT)errno);
        return false;
    }
    socklen_t length = sizeof imp->local;
    if (k.getsockname(imp->fd, (struct sockaddr *)&imp->local, &length) < 0) {
        trStreamSetNotable(imp->trace);
        trStreamTextFormatCstr(imp->trace, "[znaAdmin___TemporaryInAddressImpOpenNetlink()] getsockname failed: %i", -1,
                               (PB_INT)errno);
        return false;
    }
    // The length goes in as the buffer size and comes back as the address size; a different size
    // means local is not a full netlink address.
    if (length != sizeof imp->local) {
        trStreamSetNotable(imp->trace);
        trStreamTextFormatCstr(imp->trace, "[znaAdmin___TemporaryInAddressImpOpenNetlink()] wrong address length: %i",
                               -1, (PB_INT)length);
        return false;
    }
    if (imp->local.nl_family != AF_NETLINK) {
        trStreamSetNotable(imp->trace);
        trStreamTextFormatCstr(imp->trace, "[znaAdmin___TemporaryInAddressImpOpenNetlink()] wrong address family: %i",
                               -1, (PB_INT)imp->local.nl_family);
        return false;
    }
    // Seeded from the clock, so numbers differ between sockets opened at different seconds. With a
    // seed of 1000 the add uses 1001 and the removal 1002.
    imp->seq = (uint32_t)time(nullptr);
    return true;
}

/* Sends the request and waits for the kernel's acknowledgement: 0, a positive errno of a local
   failure (ETIMEDOUT when no answer came in time), or the kernel's negative error. */
int znaAdmin___TemporaryInAddressTalk(znaAdmin___TemporaryInAddressImp *imp, const uint8_t *request, size_t length,
                                      uint32_t seq)
{
    const znaAdmin___TemporaryInAddressKernel &k = imp->kernel;
    // Port id zero and no groups address the message to the kernel itself.
    struct sockaddr_nl kernelAddress;
    memset(&kernelAddress, 0, sizeof kernelAddress);
    kernelAddress.nl_family = AF_NETLINK;
    struct iovec out = {(void *)request, length};
    struct msghdr message;
    memset(&message, 0, sizeof message);
    message.msg_name = &kernelAddress;
    message.msg_namelen = sizeof kernelAddress;
    message.msg_iov = &out;
    message.msg_iovlen = 1;
    if (k.sendmsg(imp->fd, &message, 0) < 0) return errno;

    std::vector<uint8_t> reply(16384);
    // Fixed once for the whole exchange, so interruptions and unrelated messages use up the time
    // rather than extend it. If the limit were 5000 ms and a signal interrupted after 2000, the
    // next poll would get 3000.
    const PB_INT deadline = monotonicMs() + ZNA_ADMIN___TEMPORARY_IN_ADDRESS_ANSWER_MS;
    for (;;) {
        const PB_INT left = deadline - monotonicMs();
        if (left <= 0) return ETIMEDOUT;
        struct pollfd ready = {imp->fd, POLLIN, 0};
        // The socket is a blocking one, so recvmsg alone could wait without limit; poll puts the
        // bound on it.
        const int polled = k.poll(&ready, 1, (int)left);
        if (polled < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (polled == 0) return ETIMEDOUT;
        struct sockaddr_nl from;
        memset(&from, 0, sizeof from);
        struct iovec in = {reply.data(), reply.size()};
        struct msghdr answer;
        memset(&answer, 0, sizeof answer);
        answer.msg_name = &from;
        answer.msg_namelen = sizeof from;
        answer.msg_iov = &in;
        answer.msg_iovlen = 1;
        const ssize_t got = k.recvmsg(imp->fd, &answer, 0);
        if (got < 0) {
            // Nothing was read, so the loop polls again with whatever time is left.
            if (errno == EINTR || errno == EAGAIN) continue;
            return errno;
        }
        if (got == 0) return ENODATA;
        // The sender's port id is read next, which needs a complete address from recvmsg.
        if (answer.msg_namelen != sizeof from) return ENOMSG;
        if (from.nl_pid != 0) continue;  // only the kernel answers
        int error = 0;
        // Keeps the walk inside the buffer even if the table's recvmsg reports more than it holds:
        // 20000 would be cut to 16384.
        const size_t walked = (size_t)got < reply.size() ? (size_t)got : reply.size();
        switch (in___NwRtnetlinkWalkReply(reply.data(), walked, seq, &error)) {
        case IN___NW_RTNETLINK_ACK:
            return 0;
        case IN___NW_RTNETLINK_ERROR:
            fprintf(stderr, "RTNETLINK answers: %s\n", strerror(error));
            // The sign tells the kernel's refusal from a local failure: EEXIST, 17, from the
            // kernel becomes -17, while a failed send returns its errno as a positive number.
            return -error;
        // Nothing here settled the request with this number, so the wait goes on until the
        // deadline.
        case IN___NW_RTNETLINK_NONE:
            break;
        }
    }
}

/* One RTM_NEWADDR or RTM_DELADDR exchange; true when the kernel acknowledged it. */
bool change(znaAdmin___TemporaryInAddressImp *imp, uint16_t type, uint16_t flags, const char *indexFailed,
            const char *talkFailed)
{
    char *name = pbStringConvertToCstr(imp->interfaceName, PB_TRUE, nullptr);
    // Looked up for every exchange, because the interface may have gone or come back with another
    // index since the add. Zero means that no interface has the name.
    const unsigned index = imp->kernel.if_nametoindex(name);
    pbMemFree(name);
    if (index == 0) {
        trStreamSetNotable(imp->trace);
        trStreamTextFormatCstr(imp->trace, indexFailed, -1, imp->interfaceName);
        return false;
    }
    const PB_INT bits = znaAdminTemporaryInAddressOptionsMatchingBits(imp->options);
    uint8_t request[IN___NW_RTNETLINK_REQUEST_MAX];
    const uint32_t seq = ++imp->seq;
    // NLM_F_ACK makes the kernel confirm a success too; without it a successful change would bring
    // no answer and end in ETIMEDOUT. The cast of the prefix length loses nothing, as the options
    // admit at most 32 for IPv4 and 128 for IPv6.
    const size_t length = in___NwRtnetlinkBuildAddressRequest(
        request, type, (uint16_t)(flags | NLM_F_ACK), seq, inAddressIsV4(imp->address) ? AF_INET : AF_INET6,
        (uint8_t)bits, index, inAddressBacking(imp->address), (size_t)inAddressLength(imp->address));
    PB_ASSERT(length);
    const int result = znaAdmin___TemporaryInAddressTalk(imp, request, length, seq);
    if (result != 0) {
        trStreamSetNotable(imp->trace);
        // The traced number keeps its sign, so a negative one points to the kernel and a positive
        // one to the local exchange.
        trStreamTextFormatCstr(imp->trace, talkFailed, -1, (PB_INT)result);
    }
    return result == 0;
}

bool znaAdmin___TemporaryInAddressImpAddAddress(znaAdmin___TemporaryInAddressImp *imp)
{
    // With NLM_F_EXCL an address already on the interface is an error. The object then fails
    // instead of adopting an address it did not add and deleting it at the end.
    return change(imp, RTM_NEWADDR, NLM_F_REQUEST | NLM_F_CREATE | NLM_F_EXCL,
                  "[znaAdmin___TemporaryInAddressImpAddAddress()] if_nametoindex failed for: %s",
                  "[znaAdmin___TemporaryInAddressImpAddAddress()] znaAdmin___TemporaryInAddressTalk failed: %i");
}

void znaAdmin___TemporaryInAddressImpDelAddress(znaAdmin___TemporaryInAddressImp *imp)
{
    // The result is dropped: the object has ended by now, so a failed removal shows in the trace
    // alone.
    change(imp, RTM_DELADDR, NLM_F_REQUEST,
           "[znaAdmin___TemporaryInAddressImpDelAddress()] if_nametoindex failed for: %s",
           "[znaAdmin___TemporaryInAddressImpDelAddress()] znaAdmin___TemporaryInAddressTalk failed: %i");
}

void run(znaAdmin___TemporaryInAddressImp *imp)
{
    // The add needs the open socket, hence the order. After a failure of either the function
    // returns without a removal.
    if (!znaAdmin___TemporaryInAddressImpOpenNetlink(imp) || !znaAdmin___TemporaryInAddressImpAddAddress(imp)) {
        failed(imp);
        return;
    }
    trStreamTextFormatCstr(imp->trace, "[znaAdmin___TemporaryInAddressImpThread()] temporary address %o created", -1,
                           inAddressObj(imp->address));
    {
        pb::MonitorGuard guard(imp->monitor);
        // A halt during the add keeps the object ended; the address still goes below.
        if (!imp->end) {
            imp->up = true;
            changed(imp);
        }
    }
    for (;;) {
        pb::Ref<pbSignal> update;
        {
            // Flags and signal are read under one guard. A change made after the guard goes
            // asserts the very signal retained here, so the wait below returns and no change is
            // missed.
            pb::MonitorGuard guard(imp->monitor);
            if (imp->error || imp->end) break;
            update = pb::retain(imp->update);
        }
        // Waits outside the monitor, since a halt must enter it to set end and assert the signal.
        pbSignalWait(update.get());
    }
    znaAdmin___TemporaryInAddressImpDelAddress(imp);
}

void znaAdmin___TemporaryInAddressImpThread(void)
{
    auto thread = pb::adopt(pbThreadThis());
    // Declared after thread and so released before it: if this is the last reference, impFree
    // drops its thread reference while the local one still holds the thread object.
    auto imp = pb::adopt(znaAdmin___TemporaryInAddressImpFrom(pbThreadUnlatchArgument(thread.get())));
    run(imp.get());
    // Covers a failed open as well; the descriptor is still negative when no socket was created.
    if (imp->fd >= 0) imp->kernel.close(imp->fd);
    imp->fd = -1;
}

}  // namespace

extern "C" {

const znaAdmin___TemporaryInAddressKernel *znaAdmin___TemporaryInAddressKernelSystem(void) { return &kSystemKernel; }

void znaAdmin___TemporaryInAddressSetKernel(const znaAdmin___TemporaryInAddressKernel *kernel)
{
    if (!kernel) {
        currentKernel = &kSystemKernel;
        return;
    }
    // The copy is complete before the pointer to it is published.
    replacedKernel = *kernel;
    currentKernel = &replacedKernel;
}

znaAdmin___TemporaryInAddressImp *znaAdmin___TemporaryInAddressImpCreate(znaAdminTemporaryInAddressOptions *options,
                                                                        trAnchor *anchor)
{
    PB_ASSERT(options);
    auto imp = pb::adopt(znaAdmin___TemporaryInAddressImpCreateObj());
    // Zero is a valid descriptor, so "none" has to be set explicitly.
    imp->fd = -1;
    // Read once, so the object closes its socket through the same table that opened it.
    imp->kernel = *currentKernel.load();
    imp->options = znaAdminTemporaryInAddressOptionsRetain(options);
    imp->address = znaAdminTemporaryInAddressOptionsAddress(options);
    imp->interfaceName = znaAdminTemporaryInAddressOptionsInterface(options);
    imp->update = pbSignalCreate();
    imp->monitor = pbMonitorCreate();
    imp->trace = trStreamCreateCstr("ZNA_ADMIN_TEMPORARY_IN_ADDRESS", -1);
    if (anchor) trAnchorComplete(anchor, imp->trace);
    trStreamSetConfiguration(imp->trace, pb::adopt(znaAdminTemporaryInAddressOptionsStore(options)).get());
    imp->reporter = csStatusReporterCreate(
        pb::adopt(trAnchorCreate(imp->trace, TR_ANCHOR_FLAG_OUTGOING | TR_LINK_FLAG_FORWARD)).get());
    csStatusReporterSetUp(imp->reporter, PB_FALSE);
    // Everything the thread uses has to be set before this call, as it may run at once. It may
    // even finish before the result is stored, which does no harm: the thread leaves that field
    // alone, and the reference held here keeps the object alive.
    imp->thread = imp->kernel.threadTrySpawn("ZNA_ADMIN_TEMPORARY_IN_ADDRESS", PB_THREAD_PRIORITY_LOW,
                                             znaAdmin___TemporaryInAddressImpThread,
                                             znaAdmin___TemporaryInAddressImpObj(imp.get()));
    if (!imp->thread) {
        trStreamSetNotable(imp->trace);
        trStreamTextCstr(imp->trace, "[znaAdmin___TemporaryInAddressImpCreate()] pbThreadTrySpawnCstr failed", -1);
        failed(imp.get());
    }
    return imp.release();
}

void znaAdmin___TemporaryInAddressImpHalt(znaAdmin___TemporaryInAddressImp *imp)
{
    PB_ASSERT(imp);
    pb::MonitorGuard guard(imp->monitor);
    // A second halt, or one after a failure, changes nothing and wakes nobody; an error already
    // set stays.
    if (imp->end) return;
    // Up turns false here, before the thread has removed the address, which may remain on the
    // interface a little longer.
    imp->up = false;
    imp->end = true;
    changed(imp);
}

void znaAdmin___TemporaryInAddressImpTraceCompleteAnchor(znaAdmin___TemporaryInAddressImp *imp, trAnchor *anchor)
{
    PB_ASSERT(imp);
    PB_ASSERT(anchor);
    trAnchorComplete(anchor, imp->trace);
}

znaAdminTemporaryInAddressOptions *znaAdmin___TemporaryInAddressImpOptions(znaAdmin___TemporaryInAddressImp *imp)
{
    PB_ASSERT(imp);
    // Needs no monitor, because the pointer does not change after creation.
    return znaAdminTemporaryInAddressOptionsRetain(imp->options);
}

csStatus *znaAdmin___TemporaryInAddressImpCsStatus(znaAdmin___TemporaryInAddressImp *imp)
{
    PB_ASSERT(imp);
    return csStatusReporterStatus(imp->reporter);
}

void znaAdmin___TemporaryInAddressImpUpdateAddSignalable(znaAdmin___TemporaryInAddressImp *imp,
                                                         pbSignalable *signalable)
{
    PB_ASSERT(imp);
    PB_ASSERT(signalable);
    pb::MonitorGuard guard(imp->monitor);
    // The monitor ensures that the signalable joins the current signal and not one that a change
    // is just replacing.
    pbSignalAddSignalable(imp->update, signalable);
}

void znaAdmin___TemporaryInAddressImpUpdateDelSignalable(znaAdmin___TemporaryInAddressImp *imp,
                                                         pbSignalable *signalable)
{
    PB_ASSERT(imp);
    PB_ASSERT(signalable);
    pb::MonitorGuard guard(imp->monitor);
    // A change replaces the signal, so this reaches a registration made since the last change.
    pbSignalDelSignalable(imp->update, signalable);
}

PB_BOOL znaAdmin___TemporaryInAddressImpUp(znaAdmin___TemporaryInAddressImp *imp)
{
    PB_ASSERT(imp);
    pb::MonitorGuard guard(imp->monitor);
    return PB_BOOL_FROM(imp->up);
}

PB_BOOL znaAdmin___TemporaryInAddressImpEnd(znaAdmin___TemporaryInAddressImp *imp)
{
    PB_ASSERT(imp);
    pb::MonitorGuard guard(imp->monitor);
    return PB_BOOL_FROM(imp->end);
}

PB_BOOL znaAdmin___TemporaryInAddressImpError(znaAdmin___TemporaryInAddressImp *imp)
{
    PB_ASSERT(imp);
    pb::MonitorGuard guard(imp->monitor);
    return PB_BOOL_FROM(imp->error);
}

}  // extern "C"

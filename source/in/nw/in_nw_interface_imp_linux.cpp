/* The Linux interface implementation: a poll of four ioctl calls on a close-on-exec control
   socket and one getifaddrs walk. A speed of all ones (SPEED_UNKNOWN: link down or a driver
   without speed) is left absent rather than published as 4294967295 Mb/s. */
#include "in/nw/in_nw_interface_imp_linux.h"

#include <errno.h>
#include <ifaddrs.h>
#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>

#include "in/nw/in_nw_kernel.h"
#include "in/nw/in_nw_mac_address.h"
#include "in/in_private.h"
#include "pb/base/pb_monitor.h"
#include "pb/exec/pb_process_priority.h"
#include "pb/exec/pb_timer.h"
#include "pb/sys/pb_mem.h"
#include "tr/tr_stream.h"
#include "unix/base/unix_error.h"

struct in___NwInterfaceImp {
    pbObj obj;
    trStream *traceStream;
    pbProcess *process;
    pbSignalable *signalable;
    pbTimer *timer;
    pbMonitor *monitor;
    pbString *identifier;
    char *name;
    PB_INT nameLength;
    int controlSocket;
    int (*closeSocket)(int fd);  // of the table that opened it, which may be replaced since
    PB_BOOL endRequested;
    pbSignal *updateSignal;
    inNwInterfaceState *extState;
};

namespace {

constexpr PB_INT kPollMilliseconds = 5000;

void impFree(pbObj *obj)
{
    auto *imp = (in___NwInterfaceImp *)obj;
    pb::replace(&imp->traceStream, nullptr);
    pb::replace(&imp->process, nullptr);
    pb::replace(&imp->signalable, nullptr);
    pb::replace(&imp->timer, nullptr);
    pb::replace(&imp->monitor, nullptr);
    pb::replace(&imp->identifier, nullptr);
    pb::replace(&imp->updateSignal, nullptr);
    pb::replace(&imp->extState, nullptr);
    if (imp->name) pbMemFree(imp->name);
    imp->name = nullptr;
    if (imp->controlSocket >= 0) imp->closeSocket(imp->controlSocket);
    imp->controlSocket = -1;
}

in___NwInterfaceImp *checked(in___NwInterfaceImp *imp)
{
    PB_ASSERT(imp);
    return imp;
}

/* Under the monitor: wakes the watchers once and arms a fresh signal for the next change. */
void fireUpdate(in___NwInterfaceImp *imp)
{
    pbSignalAssert(imp->updateSignal);
    pb::replace(&imp->updateSignal, pbSignalCreate());
}

/* An ioctl on the control socket for this interface; false without a socket or for a name the
   kernel would not take. */
bool interfaceIoctl(in___NwInterfaceImp *imp, unsigned long request, struct ifreq *ifr)
{
    if (imp->controlSocket < 0 || imp->nameLength > IFNAMSIZ - 1) return false;
    memset(ifr, 0, sizeof *ifr);
    memcpy(ifr->ifr_name, imp->name, (size_t)imp->nameLength);
    return in___NwKernelCurrent()->ioctl(imp->controlSocket, request, ifr) == 0;
}

socklen_t sockaddrLength(const struct sockaddr *sa)
{
    if (sa->sa_family == AF_INET) return sizeof(struct sockaddr_in);
    if (sa->sa_family == AF_INET6) return sizeof(struct sockaddr_in6);
    return 0;
}

/* The prefix length of a contiguous netmask with at least one zero bit, else -1. */
PB_INT prefixLength(inAddress *mask)
{
    const PB_INT bytes = inAddressLength(mask);
    const uint8_t *b = inAddressBacking(mask);
    PB_INT firstZero = -1;
    for (PB_INT bit = 0; bit < bytes * 8; bit++) {
        const bool one = (b[bit / 8] >> (7 - bit % 8)) & 1;
        if (!one && firstZero < 0) firstZero = bit;
        if (one && firstZero >= 0) return -1;
    }
    return firstZero;
}

void pollLayer2(in___NwInterfaceImp *imp, inNwInterfaceState **state)
{
    struct ifreq ifr;
    if (interfaceIoctl(imp, SIOCGIFFLAGS, &ifr))
        inNwInterfaceStateSetStatus(state, (ifr.ifr_flags & IFF_UP) ? IN_NW_INTERFACE_STATUS_UP
                                                                     : IN_NW_INTERFACE_STATUS_DOWN);
    if (interfaceIoctl(imp, SIOCGIFHWADDR, &ifr) && ifr.ifr_hwaddr.sa_family == ARPHRD_ETHER) {
        auto mac = pb::adopt(inNwMacAddressCreateFromBytes((const uint8_t *)ifr.ifr_hwaddr.sa_data));
        inNwInterfaceStateLayer2SetAddress(state, pb::adopt(inNwAddressCreateMac(mac.get())).get());
    }
    if (interfaceIoctl(imp, SIOCGIFMTU, &ifr) && ifr.ifr_mtu > 0) inNwInterfaceStateLayer2SetMtu(state, ifr.ifr_mtu);
    struct ethtool_cmd cmd;
    memset(&cmd, 0, sizeof cmd);
    cmd.cmd = ETHTOOL_GSET;
    if (imp->controlSocket >= 0 && imp->nameLength <= IFNAMSIZ - 1) {
        memset(&ifr, 0, sizeof ifr);
        memcpy(ifr.ifr_name, imp->name, (size_t)imp->nameLength);
        ifr.ifr_data = (char *)&cmd;
        if (in___NwKernelCurrent()->ioctl(imp->controlSocket, SIOCETHTOOL, &ifr) == 0) {
            const uint32_t megabits = ((uint32_t)cmd.speed_hi << 16) | cmd.speed;
            if (megabits != (uint32_t)SPEED_UNKNOWN) {
                inNwInterfaceStateLayer2SetSpeedReceive(state, (PB_INT)megabits * 1000000);
                inNwInterfaceStateLayer2SetSpeedTransmit(state, (PB_INT)megabits * 1000000);
            }
        }
    }
}

void pollLayer3(in___NwInterfaceImp *imp, inNwInterfaceState **state)
{
    const in___NwKernel *kernel = in___NwKernelCurrent();
    struct ifaddrs *list = nullptr;
    if (kernel->getifaddrs(&list) != 0) return;
    for (struct ifaddrs *ifa = list; ifa; ifa = ifa->ifa_next) {
        if (!ifa->ifa_name || strcmp(ifa->ifa_name, imp->name) != 0 || !ifa->ifa_addr) continue;
        if (!sockaddrLength(ifa->ifa_addr)) continue;
        pb::Ref<inAddress> address;
        if (!in___AddressTryConvertFromSockaddr(address.ptr(), ifa->ifa_addr, sockaddrLength(ifa->ifa_addr), nullptr))
            continue;
        if (!inAddressIsUnicast(address.get())) continue;
        inNwInterfaceStateLayer3SetUnicastAddress(state, address.get());
        pb::Ref<inAddress> mask;
        if (!ifa->ifa_netmask || ifa->ifa_netmask->sa_family != ifa->ifa_addr->sa_family ||
            !in___AddressTryConvertFromSockaddr(mask.ptr(), ifa->ifa_netmask, sockaddrLength(ifa->ifa_netmask),
                                                nullptr))
            continue;
        const PB_INT prefix = prefixLength(mask.get());
        if (prefix >= 0)
            inNwInterfaceStateLayer3SetNetwork(state, pb::adopt(inNetworkCreate(address.get(), prefix)).get());
    }
    kernel->freeifaddrs(list);
}

void impProcessFunc(pbObj *argument)
{
    auto *imp = in___NwInterfaceImpFrom(argument);
    pb::MonitorGuard guard(imp->monitor);
    PB_ASSERT(!inNwInterfaceStateEnd( imp->extState ));
    if (imp->endRequested) {
        inNwInterfaceStateSetEnd(&imp->extState, PB_TRUE);
        fireUpdate(imp);
        pbProcessHalt(imp->process);
        return;
    }
    if (pbTimerScheduled(imp->timer)) return;
    auto state = pb::adopt(inNwInterfaceStateCreate());
    inNwInterfaceStateSetDisplayName(state.ptr(), imp->identifier);
    pollLayer2(imp, state.ptr());
    pollLayer3(imp, state.ptr());
    if (!inNwInterfaceStateEquals(state.get(), imp->extState)) {
        pb::replace(&imp->extState, state.release());
        trStreamSetPropertyCstrStore(imp->traceStream, "inNwInterfaceState", -1,
                                     pb::adopt(inNwInterfaceStateStore(imp->extState)).get());
        fireUpdate(imp);
    }
    pbTimerSchedule(imp->timer, kPollMilliseconds);
}

}  // namespace

PB_TYPE_DEFINE(in, IN___NW_INTERFACE_IMP, in___NwInterfaceImp, in___NwInterfaceImp, impFree, nullptr, nullptr)

extern "C" {

in___NwInterfaceImp *in___NwInterfaceImpCreate(pbString *identifier, PB_BOOL canSetStatus, trAnchor *anchor)
{
    PB_ASSERT(canSetStatus);
    PB_ASSERT(identifier);
    auto imp = pb::adopt(in___NwInterfaceImpCreateObj());
    imp->controlSocket = -1;
    imp->traceStream = trStreamCreateCstr("IN_NW_INTERFACE", -1);
    trStreamSetPropertyCstrString(imp->traceStream, "inNwIdentifier", -1, identifier);
    if (anchor) trAnchorComplete(anchor, imp->traceStream);
    imp->process = pb___ProcessCreate(PB_PROCESS_PRIORITY_LOW, impProcessFunc, in___NwInterfaceImpObj(imp.get()),
                                      "in___NwInterfaceImpProcessFunc");
    imp->signalable = pbSignalableCreateWithProcess(imp->process);
    imp->timer = pbTimerCreateWithProcess(imp->process);
    imp->monitor = pbMonitorCreate();
    imp->updateSignal = pbSignalCreate();
    imp->extState = inNwInterfaceStateCreate();
    imp->identifier = pbStringRetain(identifier);
    imp->name = pbStringConvertToUtf8(identifier, PB_TRUE, nullptr);
    imp->nameLength = (PB_INT)strlen(imp->name);
    const in___NwKernel *kernel = in___NwKernelCurrent();
    imp->closeSocket = kernel->close;
    imp->controlSocket = kernel->socket(AF_INET, SOCK_STREAM, 0);
    if (imp->controlSocket < 0) {
        trStreamSetNotable(imp->traceStream);
        trStreamTextFormatCstr(imp->traceStream, "[in___NwInterfaceImpCreate()] socket(): -1 (%~s)", -1,
                               unixErrorToString(errno));
        imp->controlSocket = -1;
    }
    impProcessFunc(in___NwInterfaceImpObj(imp.get()));
    return imp.release();
}

void in___NwInterfaceImpHalt(in___NwInterfaceImp *imp) { pbProcessHalt(checked(imp)->process); }

void in___NwInterfaceImpSetEnd(in___NwInterfaceImp *imp)
{
    pb::MonitorGuard guard(checked(imp)->monitor);
    if (imp->endRequested || inNwInterfaceStateEnd(imp->extState)) return;
    trStreamTextCstr(imp->traceStream, "[in___NwInterfaceImpSetEnd()]", -1);
    imp->endRequested = PB_TRUE;
    pbProcessSchedule(imp->process);
}

pbString *in___NwInterfaceImpIdentifier(in___NwInterfaceImp *imp) { return pbStringRetain(checked(imp)->identifier); }

inNwInterfaceState *in___NwInterfaceImpState(in___NwInterfaceImp *imp)
{
    pb::MonitorGuard guard(checked(imp)->monitor);
    return inNwInterfaceStateRetain(imp->extState);
}

void in___NwInterfaceImpUpdateAddSignalable(in___NwInterfaceImp *imp, pbSignalable *signalable)
{
    PB_ASSERT(signalable);
    pb::MonitorGuard guard(checked(imp)->monitor);
    pbSignalAddSignalable(imp->updateSignal, signalable);
}

void in___NwInterfaceImpUpdateDelSignalable(in___NwInterfaceImp *imp, pbSignalable *signalable)
{
    PB_ASSERT(signalable);
    pb::MonitorGuard guard(checked(imp)->monitor);
    pbSignalDelSignalable(imp->updateSignal, signalable);
}

void in___NwInterfaceImpTraceCompleteAnchor(in___NwInterfaceImp *imp, trAnchor *anchor)
{
    PB_ASSERT(anchor);
    trAnchorComplete(anchor, checked(imp)->traceStream);
}

PB_BOOL in___NwInterfaceImpTryResolveInterfaceIndex(in___NwInterfaceImp *imp, PB_INT *index)
{
    if (index) *index = -1;
    pb::MonitorGuard guard(checked(imp)->monitor);
    if (inNwInterfaceStateEnd(imp->extState)) return PB_FALSE;
    struct ifreq ifr;
    if (!interfaceIoctl(imp, SIOCGIFINDEX, &ifr) || ifr.ifr_ifindex < 0) return PB_FALSE;
    if (index) *index = ifr.ifr_ifindex;
    return PB_TRUE;
}

}  // extern "C"

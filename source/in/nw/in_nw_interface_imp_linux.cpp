/* The Linux interface implementation: a poll of four ioctl calls on a close-on-exec control
   socket and the entries of its name in the getifaddrs list the pass shares. A speed of all ones
   (SPEED_UNKNOWN: link down or a driver without speed) is left absent rather than published as
   4294967295 Mb/s. */
#include "in/base/in_address_private.h"
#include "in/nw/in_nw_interface_linux_private.h"
#include "in/nw/in_nw_ifaddrs_private.h"

#include <errno.h>
#include <ifaddrs.h>
#include <linux/ethtool.h>
#include <linux/if_packet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "in/nw/in_nw_kernel.h"
#include "in/nw/in_nw_kernel_private.h"
#include "in/nw/in_nw_mac_address.h"
#include "in/nw/in_nw_rtnetlink.h"
#include "in/base/in_address_version.h"
#include "in/nw/in_nw_interface_status.h"
#include "in/in_private.h"
#include "pb/base/pb_monitor.h"
#include "pb/exec/pb_process_priority.h"
#include "pb/exec/pb_timer.h"
#include "pb/sys/pb_mem.h"
#include "tr/tr_stream.h"
#include "unix/base/unix_error.h"
#include "unix/base/unix_socket_create.h"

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
    // The prefix length the last poll saw for each address (its bytes), for deleting it again.
    std::vector<std::pair<std::string, PB_INT>> *prefixes;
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
    delete imp->prefixes;
    imp->prefixes = nullptr;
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

std::string addressKey(inAddress *address)
{
    return std::string((const char *)inAddressBacking(address), (size_t)inAddressLength(address));
}

void pollLayer3(in___NwInterfaceImp *imp, inNwInterfaceState **state)
{
    imp->prefixes->clear();
    const auto snapshot = in::nw::ifaddrsSnapshot();
    for (const struct ifaddrs *ifa : snapshot->entries(imp->name)) {
        if (!ifa->ifa_addr || !sockaddrLength(ifa->ifa_addr)) continue;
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
        if (prefix >= 0) imp->prefixes->emplace_back(addressKey(address.get()), prefix);
        if (prefix >= 0)
            inNwInterfaceStateLayer3SetNetwork(state, pb::adopt(inNetworkCreate(address.get(), prefix)).get());
    }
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

/* Polls at once with a fresh list: a change shows in the state without waiting for the timer. */
void pollNow(in___NwInterfaceImp *imp)
{
    in::nw::ifaddrsInvalidate();
    pbTimerUnschedule(imp->timer);
    pbProcessSchedule(imp->process);
}

void traceErrno(in___NwInterfaceImp *imp, const char *format, int error)
{
    trStreamTextFormatCstr(imp->traceStream, format, -1, unixErrorToString(error));
}

std::atomic<uint32_t> nextSequence{1};

/* Non-zero, so a stray message with sequence 0 never passes for our acknowledgement. */
uint32_t takeSequence()
{
    for (;;) {
        const uint32_t seq = nextSequence.fetch_add(1, std::memory_order_relaxed);
        if (seq) return seq;
    }
}

constexpr int kAckTimeoutSeconds = 5;
constexpr int kMaxReceives = 64;  // datagrams that are not our acknowledgement, before giving up

bool in___NwInterfaceImpRtnetlinkTalk(in___NwInterfaceImp *imp, const uint8_t *request, size_t length, uint32_t seq)
{
    const in___NwKernel k = in___NwKernelResolved();
    const int fd = unix_base::createSocket(AF_NETLINK, SOCK_DGRAM, NETLINK_ROUTE, unix_base::Blocking::yes, k.socket);
    if (fd < 0) {
        traceErrno(imp, "[in___NwInterfaceImpRtnetlinkTalk()] socket(): %~s", errno);
        return false;
    }
    bool ok = false;
    struct sockaddr_nl nl;
    memset(&nl, 0, sizeof nl);
    nl.nl_family = AF_NETLINK;
    struct timeval timeout = {kAckTimeoutSeconds, 0};
    struct iovec iov = {(void *)request, length};
    struct msghdr message;
    memset(&message, 0, sizeof message);
    message.msg_name = &nl;
    message.msg_namelen = sizeof nl;
    message.msg_iov = &iov;
    message.msg_iovlen = 1;
    if (k.bind(fd, (const struct sockaddr *)&nl, sizeof nl) != 0) {
        traceErrno(imp, "[in___NwInterfaceImpRtnetlinkTalk()] bind(): %~s", errno);
    } else if (k.setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0) {
        traceErrno(imp, "[in___NwInterfaceImpRtnetlinkTalk()] setsockopt(): %~s", errno);
    } else if (k.sendmsg(fd, &message, 0) < 0) {
        traceErrno(imp, "[in___NwInterfaceImpRtnetlinkTalk()] sendmsg(): %~s", errno);
    } else {
        alignas(struct nlmsghdr) uint8_t reply[2048];
        for (int round = 0; round < kMaxReceives; round++) {
            struct sockaddr_nl from;
            memset(&from, 0, sizeof from);
            struct iovec riov = {reply, sizeof reply};
            struct msghdr in;
            memset(&in, 0, sizeof in);
            in.msg_name = &from;
            in.msg_namelen = sizeof from;
            in.msg_iov = &riov;
            in.msg_iovlen = 1;
            const long got = k.recvmsg(fd, &in, 0);
            if (got < 0) {
                if (errno == EINTR) continue;
                traceErrno(imp, "[in___NwInterfaceImpRtnetlinkTalk()] recvmsg(): %~s", errno);
                break;
            }
            if (in.msg_flags & MSG_TRUNC) {
                trStreamTextCstr(imp->traceStream, "[in___NwInterfaceImpRtnetlinkTalk()] MSG_TRUNC", -1);
                break;
            }
            if (from.nl_pid != 0) continue;  // only the kernel answers
            int error = 0;
            const auto verdict = in___NwRtnetlinkWalkReply(reply, (size_t)got, seq, &error);
            if (verdict == IN___NW_RTNETLINK_NONE) continue;
            ok = verdict == IN___NW_RTNETLINK_ACK;
            if (!ok) traceErrno(imp, "[in___NwInterfaceImpRtnetlinkTalk()] NLMSG_ERROR: %~s", error);
            break;
        }
    }
    k.close(fd);
    return ok;
}

/* Under the monitor. */
bool in___NwInterfaceImpRtnetlinkTryModifyAddress(in___NwInterfaceImp *imp, inAddress *address, PB_INT prefixLength,
                                                  uint16_t type, uint16_t extraFlags)
{
    PB_ASSERT(prefixLength >= 0 && prefixLength <= inAddressLength( address ) * 8);
    if (imp->controlSocket < 0) {
        trStreamTextCstr(imp->traceStream, "[in___NwInterfaceImpRtnetlinkTryModifyAddress()] fixSockfd: null", -1);
        return false;
    }
    if (imp->nameLength > IFNAMSIZ - 1) {
        trStreamTextCstr(imp->traceStream, "[in___NwInterfaceImpRtnetlinkTryModifyAddress()] fixIfname: invalid", -1);
        return false;
    }
    struct ifreq ifr;
    if (!interfaceIoctl(imp, SIOCGIFINDEX, &ifr)) {
        traceErrno(imp, "[in___NwInterfaceImpRtnetlinkTryModifyAddress()] ioctl(): %~s", errno);
        return false;
    }
    uint8_t request[IN___NW_RTNETLINK_REQUEST_MAX];
    const uint32_t seq = takeSequence();
    const size_t length = in___NwRtnetlinkBuildAddressRequest(
        request, type, (uint16_t)(NLM_F_REQUEST | NLM_F_ACK | extraFlags), seq,
        inAddressIsV4(address) ? AF_INET : AF_INET6, (uint8_t)prefixLength, (uint32_t)ifr.ifr_ifindex,
        inAddressBacking(address), (size_t)inAddressLength(address));
    if (!length) {
        trStreamTextCstr(imp->traceStream,
                         "[in___NwInterfaceImpRtnetlinkTryModifyAddress()] "
                         "in___NwInterfaceImpRtnetlinkTryAddAttribute(): false",
                         -1);
        return false;
    }
    return in___NwInterfaceImpRtnetlinkTalk(imp, request, length, seq);
}

/* Under the monitor; its outcome never decides anything. */
void in___NwInterfaceImpTrySendGratuitousArp(in___NwInterfaceImp *imp, inAddress *address)
{
    if (!inAddressIsV4(address)) {
        trStreamTextFormatCstr(imp->traceStream, "[in___NwInterfaceImpTrySendGratuitousArp()] inAddressVersion(): %~s",
                               -1, inAddressVersionToString(inAddressVersion(address)));
        return;
    }
    pb::Ref<inNwMacAddress> mac;
    for (PB_INT i = 0; !mac && i < inNwInterfaceStateLayer2AddressesLength(imp->extState); i++) {
        auto l2 = pb::adopt(inNwInterfaceStateLayer2AddressAt(imp->extState, i));
        mac = pb::adopt(inNwAddressMac(l2.get()));
    }
    if (!mac) {
        trStreamTextCstr(imp->traceStream, "[in___NwInterfaceImpTrySendGratuitousArp()] macAddress: null", -1);
        return;
    }
    uint8_t frame[42];
    memset(frame, 0, sizeof frame);
    const uint8_t *macBytes = inNwMacAddressBacking(mac.get());
    const uint8_t *ip = inAddressBacking(address);
    memset(frame, 0xff, 6);
    memcpy(frame + 6, macBytes, 6);
    frame[12] = 0x08, frame[13] = 0x06;
    frame[14] = 0x00, frame[15] = 0x01;
    frame[16] = 0x08, frame[17] = 0x00;
    frame[18] = 6, frame[19] = 4;
    frame[20] = 0x00, frame[21] = 0x01;
    memcpy(frame + 22, macBytes, 6);
    memcpy(frame + 28, ip, 4);
    memcpy(frame + 38, ip, 4);
    const in___NwKernel k = in___NwKernelResolved();
    const unsigned index = imp->nameLength <= IFNAMSIZ - 1 ? k.if_nametoindex(imp->name) : 0;
    if (!index) {
        traceErrno(imp, "[in___NwInterfaceImpTrySendGratuitousArp()] if_nametoindex(): %~s", errno);
        return;
    }
    const int fd = unix_base::createSocket(AF_PACKET, SOCK_RAW, 0x0300, unix_base::Blocking::yes, k.socket);
    if (fd < 0) {
        traceErrno(imp, "[in___NwInterfaceImpTrySendGratuitousArp()] socket(): %~s", errno);
        return;
    }
    struct sockaddr_ll to;
    memset(&to, 0, sizeof to);
    to.sll_family = AF_PACKET;
    to.sll_ifindex = (int)index;
    to.sll_halen = 6;
    for (int i = 0; i < 3; i++) {
        if (i) pbSleepTimed(nullptr, 5);
        if (k.sendto(fd, frame, sizeof frame, 0, (const struct sockaddr *)&to, sizeof to) < 0)
            traceErrno(imp, "[in___NwInterfaceImpTrySendGratuitousArp()] sendto(): %~s", errno);
    }
    k.close(fd);
}

}  // namespace

PB_TYPE_DEFINE(in, IN___NW_INTERFACE_IMP, in___NwInterfaceImp, in___NwInterfaceImp, impFree, nullptr, nullptr);

extern "C" {

in___NwInterfaceImp *in___NwInterfaceImpCreate(pbString *identifier, PB_BOOL canSetStatus, trAnchor *anchor)
{
    PB_ASSERT(canSetStatus);
    PB_ASSERT(identifier);
    auto imp = pb::adopt(in___NwInterfaceImpCreateObj());
    imp->controlSocket = -1;
    imp->prefixes = new std::vector<std::pair<std::string, PB_INT>>();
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
    imp->controlSocket = unix_base::createSocket(AF_INET, SOCK_STREAM, 0, unix_base::Blocking::yes, kernel->socket);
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

extern "C" {

PB_BOOL in___NwInterfaceImpTrySetStatus(in___NwInterfaceImp *imp, PB_INT status)
{
    PB_ASSERT(IN_NW_INTERFACE_STATUS_OK( status ));
    pb::MonitorGuard guard(checked(imp)->monitor);
    trStreamTextFormatCstr(imp->traceStream, "[in___NwInterfaceImpTrySetStatus()] %~o", -1,
                           inNwInterfaceStatusToString(status));
    if (inNwInterfaceStateEnd(imp->extState)) return PB_FALSE;
    struct ifreq ifr;
    if (!interfaceIoctl(imp, SIOCGIFFLAGS, &ifr)) return PB_FALSE;
    const bool up = status == IN_NW_INTERFACE_STATUS_UP;
    if (((ifr.ifr_flags & IFF_UP) != 0) == up) return PB_TRUE;
    const short flags = up ? (short)(ifr.ifr_flags | IFF_UP) : (short)(ifr.ifr_flags & ~IFF_UP);
    memset(&ifr, 0, sizeof ifr);
    memcpy(ifr.ifr_name, imp->name, (size_t)imp->nameLength);
    ifr.ifr_flags = flags;
    if (in___NwKernelCurrent()->ioctl(imp->controlSocket, SIOCSIFFLAGS, &ifr) != 0) return PB_FALSE;
    if (!interfaceIoctl(imp, SIOCGIFFLAGS, &ifr)) return PB_FALSE;
    return ((ifr.ifr_flags & IFF_UP) != 0) == up;
}

PB_BOOL in___NwInterfaceImpTrySetLayer3UnicastAddress(in___NwInterfaceImp *imp, inAddress *address,
                                                      inNetwork *optionalNetwork)
{
    PB_ASSERT(address);
    PB_ASSERT(!optionalNetwork || inNetworkContainsAddress( optionalNetwork, address ));
    pb::MonitorGuard guard(checked(imp)->monitor);
    trStreamTextFormatCstr(imp->traceStream, "[in___NwInterfaceImpTrySetLayer3UnicastAddress()] inAddress: %o", -1,
                           address);
    trStreamTextFormatCstr(imp->traceStream, "[in___NwInterfaceImpTrySetLayer3UnicastAddress()] optionalInNetwork: %o",
                           -1, optionalNetwork);
    if (inNwInterfaceStateEnd(imp->extState)) return PB_FALSE;
    const PB_INT prefix = optionalNetwork && inNetworkHasPrefixLength(optionalNetwork)
                              ? inNetworkPrefixLength(optionalNetwork)
                              : inAddressLength(address) * 8;
    if (!in___NwInterfaceImpRtnetlinkTryModifyAddress(imp, address, prefix, RTM_NEWADDR, NLM_F_REPLACE | NLM_F_CREATE))
        return PB_FALSE;
    in___NwInterfaceImpTrySendGratuitousArp(imp, address);
    pollNow(imp);
    return PB_TRUE;
}

PB_BOOL in___NwInterfaceImpTryDelLayer3UnicastAddress(in___NwInterfaceImp *imp, inAddress *address)
{
    PB_ASSERT(address);
    pb::MonitorGuard guard(checked(imp)->monitor);
    trStreamTextFormatCstr(imp->traceStream, "[in___NwInterfaceImpTryDelLayer3UnicastAddress()] inAddress: %o", -1,
                           address);
    if (inNwInterfaceStateEnd(imp->extState)) return PB_FALSE;
    if (!inNwInterfaceStateLayer3HasUnicastAddress(imp->extState, address)) {
        trStreamTextCstr(imp->traceStream,
                         "[in___NwInterfaceImpTryDelLayer3UnicastAddress()] "
                         "inNwInterfaceStateLayer3HasUnicastAddress(): false",
                         -1);
        return PB_TRUE;
    }
    // The kernel refuses an IPv6 deletion whose length differs from the one the address was added with.
    PB_INT prefix = inAddressLength(address) * 8;
    const std::string key = addressKey(address);
    for (const auto &[bytes, length] : *imp->prefixes)
        if (bytes == key) prefix = length;
    if (!in___NwInterfaceImpRtnetlinkTryModifyAddress(imp, address, prefix, RTM_DELADDR, 0)) return PB_FALSE;
    pollNow(imp);
    return PB_TRUE;
}

}  // extern "C"

/* The fake kernel and helpers of the interface cases, the Concurrency case among them (so the
   ThreadSanitizer build takes this file too). */
#include "in/nw/in_nw_kernel_private.h"
#include "in_nw_test_support.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <linux/ethtool.h>
#include <linux/netlink.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "in/nw/in_nw_interfaces_linux.h"
#include "pb/base/pb_vector.h"
#include "pb/io/pb_nlf_line_source.h"
#include "pb/sys/pb_timestamp.h"
#include "pb/sys/pb_timestamp_internal.h"
#include "../in_test_support.h"
#include "support/pb_test_support.h"

// Handed to posix_spawn in ip(), so the child runs with the environment of the test.
extern char **environ;

namespace intest::nw {

namespace {

// What the fake calls answer from and what they record. The entries of the kernel table are plain
// functions without a context argument, so this state has to be global, and every access goes
// through the mutex because the monitor may poll while a test changes it.
struct Fake {
    std::mutex mutex;
    std::vector<FakeInterface> interfaces;
    bool getifaddrsFails = false;
    bool socketFails = false;
    // Kept apart from the text, so that a source with no text in it differs from having no source
    // at all.
    bool hasProcNetDev = false;
    std::string procNetDev;
    // Every name an ioctl asked about, also names that no fake interface has.
    std::set<std::string> ioctlNames;
    int getifaddrsCalls = 0;
};

// Built on first use and kept until the program ends, so a late call through the table still finds
// valid state after a FakeKernel is gone.
Fake &fake()
{
    static Fake f;
    return f;
}

/* One getifaddrs entry and the storage it points into, freed as one block. */
struct Entry {
    // Must stay the first member: freeifaddrs gets a pointer to it and frees the whole block
    // through that pointer.
    struct ifaddrs ifa;
    struct sockaddr_storage address;
    struct sockaddr_storage netmask;
    char name[64];
};

// Tries IPv4 and then IPv6, for addresses and netmasks alike: "ffff:ffff:ffff:ffff::" is parsed
// like any IPv6 address. A text that is neither leaves the family 0, so the entry carries no
// usable address.
void fillSockaddr(const std::string &text, struct sockaddr_storage *ss)
{
    memset(ss, 0, sizeof *ss);
    auto *v4 = (struct sockaddr_in *)ss;
    auto *v6 = (struct sockaddr_in6 *)ss;
    if (inet_pton(AF_INET, text.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
    } else if (inet_pton(AF_INET6, text.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
    }
}

}  // namespace

// The calls of interface changes stay null: they fail with ENOSYS and never reach the host.
const in___NwKernel FakeKernel::table_ = {.getifaddrs = FakeKernel::getifaddrs,
                                          .freeifaddrs = FakeKernel::freeifaddrs,
                                          .socket = FakeKernel::socket,
                                          .ioctl = FakeKernel::ioctl,
                                          .close = ::close,
                                          .procNetDevLineSource = FakeKernel::procNetDev,
                                          .bind = nullptr,
                                          .setsockopt = nullptr,
                                          .sendmsg = nullptr,
                                          .recvmsg = nullptr,
                                          .sendto = nullptr,
                                          .if_nametoindex = nullptr,
                                          .getsockopt = nullptr,
                                          .getpeername = nullptr};

// Clears what an earlier case left before the table goes in, so the first poll through it finds no
// interfaces and no failure switched on.
FakeKernel::FakeKernel()
{
    {
        std::lock_guard<std::mutex> lock(fake().mutex);
        fake().interfaces.clear();
        fake().getifaddrsFails = fake().socketFails = fake().hasProcNetDev = false;
        fake().procNetDev.clear();
        fake().ioctlNames.clear();
        fake().getifaddrsCalls = 0;
    }
    in___NwKernelSet(&table_);
}

// Null takes the fake table out of use; SeamTest::TearDown relies on this when it then waits for
// the host's interfaces.
FakeKernel::~FakeKernel() { in___NwKernelSet(nullptr); }

// Changes only what the next poll will read. A test that needs the monitor to have seen it goes
// through SeamTest::use or pass.
void FakeKernel::set(const std::vector<FakeInterface> &interfaces)
{
    std::lock_guard<std::mutex> lock(fake().mutex);
    fake().interfaces = interfaces;
}

int FakeKernel::takeGetifaddrsCalls()
{
    std::lock_guard<std::mutex> lock(fake().mutex);
    // Reads and resets in one step under the lock, so a poll running meanwhile is counted either
    // now or in the next take, and never lost.
    return std::exchange(fake().getifaddrsCalls, 0);
}

// Drops only the records. The interfaces and the failure switches stay as the test set them.
void FakeKernel::forgetCalls()
{
    std::lock_guard<std::mutex> lock(fake().mutex);
    fake().ioctlNames.clear();
    fake().getifaddrsCalls = 0;
}

void FakeKernel::setGetifaddrsFails(bool fails)
{
    std::lock_guard<std::mutex> lock(fake().mutex);
    fake().getifaddrsFails = fails;
}

void FakeKernel::setProcNetDev(const std::string *text)
{
    std::lock_guard<std::mutex> lock(fake().mutex);
    // A null pointer means there is no source and procNetDev returns null; an empty string still
    // gives a source.
    fake().hasProcNetDev = text != nullptr;
    fake().procNetDev = text ? *text : "";
}

void FakeKernel::setSocketFails(bool fails)
{
    std::lock_guard<std::mutex> lock(fake().mutex);
    fake().socketFails = fails;
}

std::set<std::string> FakeKernel::ioctlNames()
{
    std::lock_guard<std::mutex> lock(fake().mutex);
    // Returns a copy, so the caller can look through it without the lock while polls go on adding
    // names.
    return fake().ioctlNames;
}

// Builds the list as the C library does, with one entry for each address, so an interface with two
// addresses appears twice under the same name.
int FakeKernel::getifaddrs(struct ifaddrs **ifap)
{
    std::lock_guard<std::mutex> lock(fake().mutex);
    // Counted before the failure switch is looked at, so failed calls count too.
    fake().getifaddrsCalls++;
    if (fake().getifaddrsFails) {
        errno = ENOMEM;
        return -1;
    }
    // tail points to the pointer to be filled next, first head and then the ifa_next of the last
    // entry. This keeps the order of the interfaces and leaves head null when there are none.
    struct ifaddrs *head = nullptr, **tail = &head;
    auto append = [&](const std::string &name) {
        // The zeroed block is what ends the list (ifa_next is null) and what leaves the address
        // and netmask pointers null until they are set.
        auto *e = (Entry *)calloc(1, sizeof(Entry));
        snprintf(e->name, sizeof e->name, "%s", name.c_str());
        e->ifa.ifa_name = e->name;
        *tail = &e->ifa;
        tail = &e->ifa.ifa_next;
        return e;
    };
    for (const FakeInterface &fi : fake().interfaces) {
        // Without this entry an interface that has no address would be missing from the list
        // altogether. The link-layer entry carries its name and no IP address.
        if (fi.addresses.empty()) {
            Entry *e = append(fi.name);
            e->address.ss_family = AF_PACKET;
            e->ifa.ifa_addr = (struct sockaddr *)&e->address;
        }
        for (const auto &[address, netmask] : fi.addresses) {
            Entry *e = append(fi.name);
            fillSockaddr(address, &e->address);
            e->ifa.ifa_addr = (struct sockaddr *)&e->address;
            // An empty netmask leaves ifa_netmask null, which lets a test show an address without
            // one.
            if (!netmask.empty()) {
                fillSockaddr(netmask, &e->netmask);
                e->ifa.ifa_netmask = (struct sockaddr *)&e->netmask;
            }
        }
    }
    *ifap = head;
    return 0;
}

void FakeKernel::freeifaddrs(struct ifaddrs *ifa)
{
    while (ifa) {
        // Read before the free, since the link lies inside the block being freed.
        struct ifaddrs *next = ifa->ifa_next;
        free(ifa);  // the entry starts with it
        ifa = next;
    }
}

// Opens a real datagram socket whatever type was asked for: the table's close is the real one and
// needs a real descriptor. Only the close-on-exec bit of the type is kept.
int FakeKernel::socket(int domain, int type, int protocol)
{
    {
        std::lock_guard<std::mutex> lock(fake().mutex);
        if (fake().socketFails) {
            errno = EMFILE;
            return -1;
        }
    }
    // The caller's close-on-exec flag goes through, so the seam's check sees a socket opened without it.
    return ::socket(domain, SOCK_DGRAM | (type & SOCK_CLOEXEC), protocol);
}

int FakeKernel::ioctl(int fd, unsigned long request, void *argument)
{
    (void)fd;
    auto *ifr = (struct ifreq *)argument;
    std::lock_guard<std::mutex> lock(fake().mutex);
    // A name may fill all IFNAMSIZ bytes without a terminating null, so the length is bounded.
    const std::string name(ifr->ifr_name, strnlen(ifr->ifr_name, IFNAMSIZ));
    fake().ioctlNames.insert(name);
    for (const FakeInterface &fi : fake().interfaces) {
        if (fi.name != name) continue;
        // A break inside the switch leaves only the switch; the break after it ends the loop, and
        // the call fails with ENODEV. Requests not listed here, such as setting the flags, take
        // the same way out.
        switch (request) {
        case SIOCGIFFLAGS:
            if (fi.flagsFail) break;
            // IFF_UP is the only flag ever reported; all others read as unset.
            ifr->ifr_flags = (short)(fi.up ? IFF_UP : 0);
            return 0;
        case SIOCGIFHWADDR:
            ifr->ifr_hwaddr.sa_family = fi.ether ? ARPHRD_ETHER : ARPHRD_LOOPBACK;
            memcpy(ifr->ifr_hwaddr.sa_data, fi.mac, 6);
            return 0;
        case SIOCGIFMTU:
            ifr->ifr_mtu = fi.mtu;
            return 0;
        // The speed is split over two 16-bit fields: 100000 is 0x186a0, so speed gets 0x86a0
        // (34464) and speed_hi gets 1. Two values are special: -1 makes the request fail, and -2
        // gives 0xffff in the low half with the high half the test chose in speedHi.
        case SIOCETHTOOL: {
            if (fi.speedMegabits == -1) break;
            auto *cmd = (struct ethtool_cmd *)ifr->ifr_data;
            if (cmd->cmd != ETHTOOL_GSET) break;
            if (fi.speedMegabits == -2) {
                cmd->speed = 0xffff;
                cmd->speed_hi = fi.speedHi;
            } else {
                cmd->speed = (uint16_t)(fi.speedMegabits & 0xffff);
                cmd->speed_hi = (uint16_t)(fi.speedMegabits >> 16);
            }
            return 0;
        }
        case SIOCGIFINDEX:
            ifr->ifr_ifindex = fi.index;
            return 0;
        }
        break;
    }
    errno = ENODEV;
    return -1;
}

// Every call makes a new line source from the current text, so each poll reads from the first
// line.
pbLineSource *FakeKernel::procNetDev(void)
{
    std::lock_guard<std::mutex> lock(fake().mutex);
    if (!fake().hasProcNetDev) return nullptr;
    auto text = pb::adopt(pbStringCreateFromUtf8(fake().procNetDev.data(), (PB_INT)fake().procNetDev.size()));
    auto nls = pb::adopt(pbNlfLineSourceCreateFromString(text.get(), PB_NLF_FLAG_LF));
    return pbNlfLineSourceLineSource(nls.get());
}

bool waitFor(const std::function<bool()> &done) { return static_cast<bool>(pbtest::waitFor(done, "the condition")); }

// Moves the debug clock by the 5000 ms between two passes and then waits in real time for the
// result. The clock moves even if the condition already holds, so each call brings the next pass
// about.
bool pass(const std::function<bool()> &done)
{
    pb___TimestampDbgAdvance(5000);
    return waitFor(done);
}

// Keeps the order of the vector. SeamTest::use compares the result with sorted names, so it
// depends on that order being sorted.
std::vector<std::string> identifiers()
{
    std::vector<std::string> out;
    auto vec = pb::adopt(inNwInterfacesVector());
    for (PB_INT i = 0; i < pbVectorLength(vec.get()); i++) {
        auto nwi = pb::adopt(inNwInterfaceFrom(pbVectorObjAt(vec.get(), i)));
        out.push_back(pbtest::textOf(inNwInterfaceIdentifier(nwi.get())));
    }
    return out;
}

pb::Ref<inNwInterface> lookup(const std::string &identifier)
{
    auto id = pb::adopt(pbStringCreateFromUtf8(identifier.data(), (PB_INT)identifier.size()));
    return pb::adopt(inNwInterfacesInterfaceByIdentifier(id.get()));
}

// Gives an empty reference when no interface has the name, so the state is asked only of an
// interface that exists.
pb::Ref<inNwInterfaceState> stateOf(const std::string &identifier)
{
    auto nwi = lookup(identifier);
    return nwi ? pb::adopt(inNwInterfaceGetState(nwi.get())) : pb::Ref<inNwInterfaceState>();
}

// Takes over the caller's reference to the vector, so the caller must not release it again. An
// empty vector gives an empty text, and no comma follows the last element.
std::string joined(pbVector *adopted)
{
    auto vec = pb::adopt(adopted);
    std::string out;
    for (PB_INT i = 0; i < pbVectorLength(vec.get()); i++)
        out += (i ? "," : "") + pbtest::textOf(pbObjToString(pb::adopt(pbVectorObjAt(vec.get(), i)).get()));
    return out;
}

void SeamTest::SetUp()
{
    // Taken before the case opens anything, so that TearDown can tell the descriptors that were
    // there already from those of the case.
    inherited_ = intest::inheritedDescriptors();
    kernel_ = std::make_unique<FakeKernel>();
    // The monitor still knows the host's interfaces at this point. The case may start only after a
    // pass through the fake table has ended them, or they would mix with its own.
    ASSERT_TRUE(pass([] { return identifiers().empty(); }));
    // The host's interfaces polled through the fake table until they ended.
    kernel_->forgetCalls();
}

void SeamTest::TearDown()
{
    // The failure switches go off along with the interfaces: a poll whose getifaddrs fails would
    // not see the empty list, and the wait below depends on it.
    kernel_->set({});
    kernel_->setSocketFails(false);
    kernel_->setGetifaddrsFails(false);
    EXPECT_TRUE(pass([] { return identifiers().empty(); }));
    // Only after the fake interfaces have ended, so none of them is still polled once the fake
    // table is out of use.
    kernel_.reset();
    intest::expectAllCloseOnExec(inherited_);
    // The monitor is the module's own: left empty, it would show the host's interfaces only at
    // its next timer, and a later case's stack would see them come as a change of its address.
    // The monitor adds every name in one pass, each with its state polled.
    EXPECT_TRUE(pass([] { return !identifiers().empty(); })) << "the host's interfaces back";
}

// Waits for the names alone. New addresses or flags of an interface that is already shown do not
// hold it up, so a test that depends on those has to wait for them itself. A failed ASSERT here
// returns from this function, not from the test.
void SeamTest::use(const std::vector<FakeInterface> &interfaces)
{
    kernel_->set(interfaces);
    std::vector<std::string> names;
    for (const FakeInterface &fi : interfaces) names.push_back(fi.name);
    std::sort(names.begin(), names.end());
    ASSERT_TRUE(pass([&] { return identifiers() == names; }));
}

bool inNetns() { return getenv("ZN_IN_NETNS") != nullptr; }

/* The variable alone once let a case run on the host. A namespace of our own has loopback only
   before the case makes its pair (if_nameindex asks the kernel of this namespace, not sysfs), and
   is not init's where that can be read. */
bool ownNetns()
{
    if (!inNetns()) return false;
    struct if_nameindex *list = if_nameindex();
    if (!list) return false;
    bool onlyLoopback = true;
    // if_nameindex ends its array with an entry whose index is 0.
    for (struct if_nameindex *i = list; i->if_index; i++)
        if (strcmp(i->if_name, "lo") != 0) onlyLoopback = false;
    if_freenameindex(list);
    char self[64] = {0}, init[64] = {0};
    // True only if both links can be read and are equal. Where /proc/1 is closed to this process
    // it stays false, and the loopback check decides alone. readlink adds no terminating null, so
    // the buffers are zeroed and their last byte is kept free.
    const bool same = readlink("/proc/self/ns/net", self, sizeof self - 1) > 0 &&
                      readlink("/proc/1/ns/net", init, sizeof init - 1) > 0 && strcmp(self, init) == 0;
    return onlyLoopback && !same;
}

bool ip(const std::vector<std::string> &args, std::string *out)
{
    const char *program = nullptr;
    // The loop does not stop at a match, so the last executable candidate is used: with both
    // present, /bin/ip wins over /usr/sbin/ip.
    for (const char *candidate : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"})
        if (access(candidate, X_OK) == 0) program = candidate;
    if (!program) return false;
    std::vector<char *> argv;
    argv.push_back((char *)program);
    // The pointers refer to the strings in args, which outlive the spawn.
    for (const std::string &a : args) argv.push_back((char *)a.c_str());
    argv.push_back(nullptr);
    int pipeFds[2];
    // Close-on-exec keeps both pipe ends out of the program; the copy that adddup2 makes as
    // descriptor 1 does not carry the flag. Error output is not collected.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the write end must go, or reading the pipe would never reach its end.
    close(pipeFds[1]);
    // posix_spawn returns the error number itself; there is no child to collect in this case.
    if (rc != 0) {
        close(pipeFds[0]);
        return false;
    }
    std::string text;
    const int status = pbtest::collectChild(pipeFds[0], pid, &text);
    // Filled in before the status is judged, so a caller also gets the output of a command that
    // failed.
    if (out) *out = text;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The length field and the number of bytes are separate arguments so that they can contradict each
// other: length 36 with 30 bytes makes a truncated message, and length 0 can stand in front of 36
// bytes. The flags at offset 6 stay zero.
std::vector<uint8_t> netlinkMessage(uint32_t len, uint16_t type, uint32_t seq, uint32_t pid, int32_t error, size_t bytes)
{
    // The fixed writes reach up to byte 20, so the buffer starts at least that long and is cut
    // afterwards; a message of 15 bytes is first written in full.
    std::vector<uint8_t> out(bytes < 20 ? 20 : bytes, 0);
    memcpy(out.data(), &len, 4);
    memcpy(out.data() + 4, &type, 2);
    memcpy(out.data() + 8, &seq, 4);
    memcpy(out.data() + 12, &pid, 4);
    memcpy(out.data() + 16, &error, 4);
    out.resize(bytes);
    return out;
}

namespace {


int changeSocket(int domain, int type, int protocol)
{
    {
        std::lock_guard<std::mutex> lock(changes().mutex);
        // AF_INET sockets are left out, so the list holds just the netlink and packet sockets a
        // change opens. The type is recorded as the caller gave it, before FakeKernel::socket
        // alters it.
        if (domain != AF_INET) changes().socketTypes.push_back(type);
    }
    // Goes on to the table underneath, so setSocketFails works here too.
    return changes().below->socket(domain, type, protocol);
}

// Accepted without a look at the arguments. A receive timeout set this way has no effect: the fake
// recvmsg answers at once.
int changeBind(int, const struct sockaddr *, unsigned) { return 0; }
int changeSetsockopt(int, int, int, const void *, unsigned) { return 0; }

// Copies the bytes, since the caller's buffer need not outlive the call. Only the first part of
// the message is taken, so a request has to lie in one piece, and it counts as sent in full.
long changeSendmsg(int, const struct msghdr *message, int)
{
    std::lock_guard<std::mutex> lock(changes().mutex);
    const auto *p = (const uint8_t *)message->msg_iov[0].iov_base;
    changes().sent.emplace_back(p, p + message->msg_iov[0].iov_len);
    return (long)message->msg_iov[0].iov_len;
}

long changeRecvmsg(int, struct msghdr *received, int)
{
    std::lock_guard<std::mutex> lock(changes().mutex);
    if (changes().reply == Changes::kSilent) {
        errno = EAGAIN;  // what SO_RCVTIMEO gives after its 5 s
        return -1;
    }
    // Answers the latest request by copying its sequence number, so something must have been sent
    // before: back() on an empty vector is undefined.
    uint32_t seq = 0;
    memcpy(&seq, changes().sent.back().data() + 8, 4);
    const int32_t error = changes().reply == Changes::kRefused ? -EADDRNOTAVAIL : 0;
    auto reply = netlinkMessage(36, NLMSG_ERROR, seq, 99, error, 36);
    memcpy(received->msg_iov[0].iov_base, reply.data(), reply.size());
    auto *from = (struct sockaddr_nl *)received->msg_name;
    memset(from, 0, sizeof *from);
    from->nl_family = AF_NETLINK;
    // Port id 0 is the kernel. For the other sender the rest stays a valid acknowledgement, so the
    // caller can reject it only by this address. The 99 above is the port id in the message header
    // and says nothing about the sender.
    from->nl_pid = changes().reply == Changes::kOtherSender ? 4321 : 0;
    received->msg_flags = 0;
    return (long)reply.size();
}

long changeSendto(int, const void *, unsigned long length, int, const struct sockaddr *, unsigned)
{
    std::lock_guard<std::mutex> lock(changes().mutex);
    // Counts the frames without keeping them; a test can tell how many went out but not what they
    // held.
    changes().arpSends++;
    return (long)length;
}

// The same index for every name, which the expected request in the address test repeats.
unsigned changeIfNametoindex(const char *) { return 7; }

}  // namespace

Changes &changes()
{
    static Changes c;
    return c;
}

// Starts every case with empty records and an acknowledging kernel. The table in force is copied
// and only the change calls are replaced, so reading interfaces still goes to the fake kernel
// underneath. That fake kernel must therefore be in place already, or the copy would hold other
// calls.
void Changes::install()
{
    std::lock_guard<std::mutex> lock(mutex);
    sent.clear();
    socketTypes.clear();
    reply = kAck;
    arpSends = 0;
    below = in___NwKernelCurrent();
    table = *below;
    table.socket = changeSocket;
    table.bind = changeBind;
    table.setsockopt = changeSetsockopt;
    table.sendmsg = changeSendmsg;
    table.recvmsg = changeRecvmsg;
    table.sendto = changeSendto;
    table.if_nametoindex = changeIfNametoindex;
    in___NwKernelSet(&table);
}

void Changes::uninstall() { in___NwKernelSet(below); }

}  // namespace intest::nw

/* Helpers of the interface tests: a fake kernel table whose interfaces a test describes, one hooked
   monitor pass, waits with deadlines, and `ip` run as an argument vector inside the namespace. */
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "in/nw/in_nw_interface.h"
#include "in/nw/in_nw_kernel.h"
#include "pb/runtime/pb_ref.h"

namespace intest::nw {

/* One interface as the fake kernel reports it; a failing call leaves its field absent. */
struct FakeInterface {
    std::string name;
    bool up = true;
    bool ether = true;
    uint8_t mac[6] = {0x02, 0, 0, 0, 0, 1};
    int mtu = 1500;
    long long speedMegabits = 10000;  // -1: the ethtool request fails
    uint16_t speedHi = 0xffff;        // with speedMegabits -2: both fields all ones
    bool flagsFail = false;
    int index = 7;
    /* address and netmask texts; none gives a packet entry with the name only. */
    std::vector<std::pair<std::string, std::string>> addresses;
};

/* The fake kernel: tests change its interfaces between passes; every call is counted. Sockets are
   real datagram sockets, close-on-exec when the caller asked, so descriptors stay accountable. */
class FakeKernel {
public:
    FakeKernel();
    ~FakeKernel();
    void set(const std::vector<FakeInterface> &interfaces);
    void setGetifaddrsFails(bool fails);
    void setProcNetDev(const std::string *text);  // null: cannot be opened
    void setSocketFails(bool fails);
    /* The names any ioctl was asked about. */
    std::set<std::string> ioctlNames();
    /* The getifaddrs calls since the last call of this. */
    int takeGetifaddrsCalls();
    /* Forgets the names asked about and the calls counted so far. */
    void forgetCalls();

private:
    static int getifaddrs(struct ifaddrs **ifap);
    static void freeifaddrs(struct ifaddrs *ifa);
    static int socket(int domain, int type, int protocol);
    static int ioctl(int fd, unsigned long request, void *argument);
    static pbLineSource *procNetDev(void);
    /* Static: an interface freed after the test may still close its socket through it. */
    static const in___NwKernel table_;
};

/* Moves the clock 5000 ms on (the monitor's and every interface's timer fire), then waits until
   done() holds; false after 10 s. */
bool pass(const std::function<bool()> &done);
/* Waits until done() holds; false after 10 s. */
bool waitFor(const std::function<bool()> &done);

/* The identifiers of the listed interfaces, in list order. */
std::vector<std::string> identifiers();
pb::Ref<inNwInterface> lookup(const std::string &identifier);
pb::Ref<inNwInterfaceState> stateOf(const std::string &identifier);

/* Inside the namespace the test script made: true when ZN_IN_NETNS is set. */
bool inNetns();
/* Inside a namespace of test/in/in_netns_run that is not init's and has loopback only so far. */
bool ownNetns();
/* Runs /usr/sbin/ip (or /sbin/ip, /bin/ip) with the arguments; its standard output, and false on a
   non-zero exit. */
bool ip(const std::vector<std::string> &args, std::string *out = nullptr);

/* The set's members joined by ","; addresses and networks in their text form. */
std::string joined(pbVector *adopted);

/* Cases over interfaces the fake kernel makes: each starts and ends with an empty list, and the
   descriptors left open afterwards must all be close-on-exec; the host's list is back after it. */
class SeamTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    /* Sets the interfaces and passes until the list is exactly theirs. */
    void use(const std::vector<FakeInterface> &interfaces);
    std::unique_ptr<FakeKernel> kernel_;
    std::set<int> inherited_;
};

/* One netlink message of the given byte count: header, then the error field when there is room. */
std::vector<uint8_t> netlinkMessage(uint32_t len, uint16_t type, uint32_t seq, uint32_t pid, int32_t error,
                                    size_t bytes);

/* The change calls of the kernel table (netlink, packet socket), layered over the table in force
   when installed: requests are recorded, never sent, and answered as reply says. */
struct Changes {
    std::mutex mutex;
    std::vector<std::vector<uint8_t>> sent;
    std::vector<int> socketTypes;  // of every socket but the control socket
    enum Reply { kAck, kSilent, kOtherSender, kRefused } reply = kAck;
    int arpSends = 0;
    in___NwKernel table{};
    const in___NwKernel *below = nullptr;

    void install();
    void uninstall();
};
Changes &changes();

}  // namespace intest::nw

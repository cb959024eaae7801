/* TCP channels in the namespace test/in/in_netns_run makes, on a veth pair va/vb whose vb end lives
   in a second network namespace (a child made with `unshare --net`, vb moved there by `ip link`):
   the port-range search with ports held by Python, a link-local local address bound with va's
   scope id (as `ss` shows it), a remote without route, and the QoS marks tshark sees on va for
   IPv4 and IPv6. Outside such a namespace the cases skip. Run alone with:
   test/in/in_netns_run build/test/bin/zentrelad-in-test --gtest_filter='TcpChannelNetns*' */
#include <fcntl.h>
#include <net/if.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../in_test_support.h"
#include "../nw/in_nw_test_support.h"
#include "in_tcp_test_support.h"
#include "support/pb_test_support.h"
#include "tr/support/tr_recording_backend.h"

extern char **environ;

namespace in_tcp_channel_netns_test {
namespace {

using intcptest::tcpAddress;
using intest::nw::ip;

/* Only loopback, and not init's namespace: a namespace of our own that nothing else uses. */
bool ownNetns()
{
    if (!intest::nw::inNetns()) return false;
    struct if_nameindex *list = if_nameindex();
    if (!list) return false;
    bool onlyLoopback = true;
    for (struct if_nameindex *i = list; i->if_index; i++)
        if (strcmp(i->if_name, "lo") != 0) onlyLoopback = false;
    if_freenameindex(list);
    char self[64] = {0}, init[64] = {0};
    const bool same = readlink("/proc/self/ns/net", self, sizeof self - 1) > 0 &&
                      readlink("/proc/1/ns/net", init, sizeof init - 1) > 0 && strcmp(self, init) == 0;
    return onlyLoopback && !same;
}

pid_t spawn(const std::vector<std::string> &argv, int out)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (out >= 0) posix_spawn_file_actions_adddup2(&actions, out, 1);
    std::vector<char *> args;
    for (const auto &arg : argv) args.push_back((char *)arg.c_str());
    args.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

void stop(pid_t pid)
{
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    int status;
    waitpid(pid, &status, 0);
}

std::string netnsOf(pid_t pid)
{
    char target[64] = {0};
    const std::string path = "/proc/" + std::to_string(pid) + "/ns/net";
    return readlink(path.c_str(), target, sizeof target - 1) > 0 ? target : "";
}

/* A child stopped when the holder goes, also after a failed assertion. */
struct Child {
    explicit Child(pid_t p) : pid(p) {}
    ~Child() { stop(pid); }
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;
    pid_t pid;
};

/* The first line a child writes, waiting at most ten seconds. */
std::string firstLine(int fd)
{
    std::string line;
    char c;
    struct pollfd p = {fd, POLLIN, 0};
    while (poll(&p, 1, 10000) == 1 && read(fd, &c, 1) == 1 && c != '\n') line += c;
    return line;
}

class TcpChannelNetnsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!ownNetns()) GTEST_SKIP() << "makes interfaces only in a namespace of test/in/in_netns_run";
        made_ = true;
        ASSERT_TRUE(ip({"link", "add", "va", "type", "veth", "peer", "name", "vb"}));
        // The second host: vb in a namespace of its own, with its addresses, until stopped.
        int fds[2];
        ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
        const std::string script =
            "PATH=$PATH:/usr/sbin:/sbin; while ! ip link show vb >/dev/null 2>&1; do sleep 0.02; done; "
            "ip link set lo up && ip addr add 192.0.2.2/24 dev vb && ip addr add 2001:db8::2/64 dev vb nodad && "
            "ip addr add fe80::b/64 dev vb nodad && ip link set vb up && echo ready && exec sleep 600";
        peer_ = spawn({"unshare", "--net", "sh", "-c", script}, fds[1]);
        close(fds[1]);
        ASSERT_GT(peer_, 0);
        // Moved only once the child has its namespace, or vb would stay here.
        ASSERT_TRUE(
            intest::nw::waitFor([&] { return netnsOf(peer_) != netnsOf(getpid()) && !netnsOf(peer_).empty(); }));
        ASSERT_TRUE(ip({"link", "set", "vb", "netns", std::to_string(peer_)}));
        const std::vector<std::vector<std::string>> commands = {
            {"addr", "add", "192.0.2.1/24", "dev", "va"},
            {"addr", "add", "2001:db8::1/64", "dev", "va", "nodad"},
            {"addr", "add", "fe80::a/64", "dev", "va", "nodad"},
            {"link", "set", "va", "up"},
        };
        for (const auto &c : commands) ASSERT_TRUE(ip(c)) << c[0] << " " << c[1] << " " << c[2];
        const std::string ready = firstLine(fds[0]);
        close(fds[0]);
        ASSERT_EQ(ready, "ready");
    }

    void TearDown() override
    {
        if (!made_) return;
        stop(peer_);  // its namespace goes, and vb with it, and so va
        if (!intest::nw::waitFor([] { return if_nametoindex("va") == 0; })) {
            ADD_FAILURE() << "va outlived the second namespace";
            ip({"link", "del", "va"});
        }
    }

    pid_t peer_ = -1;
    bool made_ = false;
};

pb::Ref<inTcpChannel> connectTo(inStack *stack, const std::string &host, PB_INT port, inQosStack *qos = nullptr)
{
    return pb::adopt(inTcpChannelTryCreate(stack, qos, nullptr, nullptr, IN_TCP_PORT_INVALID,
                                           tcpAddress(host, port).get(), 0, nullptr));
}

PB_INT localPort(inTcpChannel *chan) { return inTcpAddressPort(pb::adopt(inTcpChannelLocalAddress(chan)).get()); }

bool traced(const trtest::RecordingBackend &rec, const std::string &text)
{
    const auto lines = rec.lines();
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string &l) { return l.find(text) != std::string::npos; });
}

TEST_F(TcpChannelNetnsTest, PortRangeEndsOnTheFreePortOrIsExhausted)
{
    const PB_INT first = 41000;
    auto stack = intcptest::upStack(R"({"interface":"va","tcpOptions":{"portRange":{"firstPort":41000,"count":10}}})");
    ASSERT_TRUE(stack);
    // Python holds nine of the ten ports; the search must end on the tenth, wherever it starts.
    for (const PB_INT free : {first + 3, first + 9}) {
        SCOPED_TRACE(free);
        std::string held;
        for (PB_INT p = first; p < first + 10; p++)
            if (p != free) held += std::to_string(p) + ",";
        int fds[2];
        ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
        Child python(spawn({"python3", "-c",
                            "import socket,sys,time\nss=[]\nfor p in [" + held +
                                "]:\n s=socket.socket(); s.bind(('192.0.2.1',p)); s.listen(1); ss.append(s)\n"
                                "print('held',flush=True)\ntime.sleep(600)"},
                           fds[1]));
        close(fds[1]);
        ASSERT_EQ(firstLine(fds[0]), "held");
        close(fds[0]);
        auto chan = connectTo(stack.get(), "192.0.2.2", 9);
        ASSERT_TRUE(chan);
        EXPECT_EQ(localPort(chan.get()), free);
        // With the tenth taken by that channel (the registry) the range is exhausted.
        trtest::RecordingBackend rec(0);
        EXPECT_FALSE(connectTo(stack.get(), "192.0.2.2", 9));
        EXPECT_TRUE(traced(rec, "port range exhausted (41000-41009)")) << ::testing::PrintToString(rec.lines());
    }
    // A range reaching past 65535 is cut there; a range of no ports fails at once.
    for (const auto &c : std::vector<std::pair<std::string, std::string>>{
             {R"({"firstPort":65530,"count":20})", ""}, {R"({"firstPort":41000,"count":0})", "(41000-40999)"}}) {
        auto cut = intcptest::upStack(R"({"interface":"va","tcpOptions":{"portRange":)" + c.first + "}}");
        trtest::RecordingBackend rec(0);
        auto chan = connectTo(cut.get(), "192.0.2.2", 9);
        if (c.second.empty()) {
            ASSERT_TRUE(chan);
            EXPECT_GE(localPort(chan.get()), 65530);
        } else {
            EXPECT_FALSE(chan);
            EXPECT_TRUE(traced(rec, "port range exhausted " + c.second));
        }
    }
}

TEST_F(TcpChannelNetnsTest, LinkLocalBindsWithTheInterfacesScopeId)
{
    auto stack = intcptest::upStack(R"({"interface":"va","network":"fe80::/10"})");
    ASSERT_TRUE(stack);
    // A neighbour entry for an address nobody holds: SYNs leave and go unanswered, so the connection
    // stays in SYN-SENT while ss looks (neighbour discovery alone fails within seconds).
    ASSERT_TRUE(ip({"-6", "neigh", "add", "fe80::c", "lladdr", "02:00:00:00:00:0c", "dev", "va", "nud", "permanent"}));
    auto chan = connectTo(stack.get(), "fe80::c", 9);
    ASSERT_TRUE(chan);
    const std::string port = std::to_string(localPort(chan.get()));
    const std::string out = intcptest::output({"ss", "-tan"});
    EXPECT_NE(out.find("[fe80::a]%va:" + port), std::string::npos) << out;
    // Terminating while connecting: Linux's shutdown() drops a SYN-SENT attempt, so the channel ends
    // (as soon as the poll thread sees it) and never turns active.
    EXPECT_FALSE(inTcpChannelActive(chan.get()));
    inTcpChannelTerminate(chan.get());
    EXPECT_TRUE(intcptest::waitEnd(chan.get()));
    EXPECT_FALSE(inTcpChannelActive(chan.get()));
}

TEST_F(TcpChannelNetnsTest, RemoteWithoutRouteGivesNull)
{
    auto stack = intcptest::upStack(R"({"interface":"va"})");
    ASSERT_TRUE(stack);
    trtest::RecordingBackend rec(0);
    EXPECT_FALSE(connectTo(stack.get(), "203.0.113.9", 80));
    EXPECT_TRUE(traced(rec, "[in___TcpChannelUnixClosureTryConnectSocket()] connect(): -1, error: ENETUNREACH"));
}

TEST_F(TcpChannelNetnsTest, TsharkSeesTheQosMarkOnBothFamilies)
{
    if (access("/usr/bin/tshark", X_OK) != 0)
        GTEST_SKIP() << pbtest::missingDependency("tshark") << "tshark is not installed";
    auto qosOptions = pb::adopt(inQosOptionsCreate());
    inQosOptionsSetLayer3Tos(qosOptions.ptr(), 0xb8);
    auto qos = pb::adopt(inQosStackCreate(qosOptions.get(), nullptr));
    struct Case {
        const char *stackJson;
        const char *remote;
        const char *field;
    };
    for (const Case &c :
         {Case{R"({"interface":"va"})", "192.0.2.2", "ip.dsfield"},
          Case{R"({"interface":"va","addressVersion":"IN_ADDRESS_VERSION_6"})", "2001:db8::2", "ipv6.tclass"}}) {
        SCOPED_TRACE(c.field);
        auto stack = intcptest::upStack(c.stackJson);
        ASSERT_TRUE(stack);
        int out[2];
        ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
        // Its temporary capture file goes below the test's directory, not the host's /tmp.
        setenv("TMPDIR", ::testing::TempDir().c_str(), 1);
        // -l: each packet's fields at once; the SYN towards the peer is enough.
        Child tshark(
            spawn({"tshark", "-l", "-i", "va", "-c", "1", "-f", "tcp and dst port 9", "-T", "fields", "-e", c.field},
                  out[1]));
        close(out[1]);
        ASSERT_GT(tshark.pid, 0);
        std::string mark;
        // tshark needs a moment before it captures, many seconds on a loaded machine: offer SYNs
        // until one is seen.
        std::vector<pb::Ref<inTcpChannel>> chans;
        struct pollfd p = {out[0], POLLIN, 0};
        for (int i = 0; i < 600 && poll(&p, 1, 100) == 0; i++)
            chans.push_back(connectTo(stack.get(), c.remote, 9, qos.get()));
        mark = firstLine(out[0]);
        close(out[0]);
        ASSERT_FALSE(mark.empty());
        EXPECT_EQ(std::stoul(mark, nullptr, 16), 0xb8u) << mark << ": IP_TOS alone leaves IPv6 with traffic class 0";
    }
}

}  // namespace
}  // namespace in_tcp_channel_netns_test

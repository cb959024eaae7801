/* RTP/RTCP listener pairs in the test's own network namespace, where the ports of a range are free
   of other programs: RTP even and RTCP next, a first port without a partner in the range held while
   another is tried, a busy partner failing the pair, and every held socket closed afterwards (`ss`).
   Run alone with:
   ZN_IN_NETNS=1 unshare --mount --net build/test/bin/zentrelad-in-test --gtest_filter='TcpListenerNetns*'
   (after `ip link set lo up` inside; test/in/in_netns_run does both). */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../in_test_support.h"
#include "in/tcp/in_tcp_channel_listener.h"
#include "in/tcp/in_tcp_channel_listener_unix_private.h"
#include "in_tcp_test_support.h"
#include "tr/support/tr_recording_backend.h"

namespace in_tcp_listener_netns_test {
namespace {

class TcpListenerNetnsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char *netns = getenv("ZN_IN_NETNS");
        if (!netns || std::string(netns) != "1") GTEST_SKIP() << "needs its own network namespace (in_netns_run)";
    }
};

pb::Ref<inStack> rangeStack(PB_INT first, PB_INT count)
{
    return intcptest::loopbackStack(4, R"(,"tcpOptions":{"portRange":{"firstPort":)" + std::to_string(first) +
                                           R"(,"count":)" + std::to_string(count) + "}}");
}

PB_INT portOf(struct inTcpChannelListenerPeer *peer)
{
    inTcpAddress *local = nullptr;
    inTcpChannelListenerPeerConfiguration(peer, nullptr, &local, nullptr);
    auto held = pb::adopt(local);
    return held ? inTcpAddressPort(held.get()) : 0;
}

/* The listening ports `ss` shows in first..last. */
std::vector<PB_INT> listening(PB_INT first, PB_INT last)
{
    const std::string out = intcptest::output({"ss", "-ltnH"});
    std::vector<PB_INT> ports;
    for (PB_INT port = first; port <= last; port++)
        if (out.find(":" + std::to_string(port) + " ") != std::string::npos) ports.push_back(port);
    return ports;
}

bool has(const std::vector<std::string> &lines, const std::string &text)
{
    return std::any_of(lines.begin(), lines.end(), [&](const std::string &l) { return l.find(text) != std::string::npos; });
}

TEST_F(TcpListenerNetnsTest, PairsAreEvenThenOddInTheRange)
{
    struct Case {
        PB_INT first, count;
        PB_INT rtp;  // 0: any even port of the range
    };
    // 40000..40002: a first listener on 40002 has no partner in the range and is held.
    for (const Case &c : {Case{40000, 3, 40000}, Case{40101, 6, 0}}) {
        SCOPED_TRACE(c.first);
        auto stack = rangeStack(c.first, c.count);
        for (int i = 0; i < 12; i++) {
            trtest::RecordingBackend rec(0);
            pb::Ref<struct inTcpChannelListenerPeer> rtp, rtcp;
            ASSERT_TRUE(in___TcpChannelListenerUnixTryCreateRtpRtcp(rtp.ptr(), rtcp.ptr(), stack.get(), nullptr, 0, nullptr));
            const PB_INT even = portOf(rtp.get());
            EXPECT_EQ(even % 2, 0);
            EXPECT_EQ(portOf(rtcp.get()), even + 1);
            EXPECT_GE(even, c.first);
            EXPECT_LE(even + 1, c.first + c.count - 1);
            if (c.rtp) {
                EXPECT_EQ(even, c.rtp);
            }
            EXPECT_TRUE(has(rec.lines(), "inTcpChannelListenerRtp"));
            EXPECT_TRUE(has(rec.lines(), "inTcpChannelListenerRtcp"));
            EXPECT_EQ(listening(c.first, c.first + c.count - 1), (std::vector<PB_INT>{even, even + 1}))
                << "the held listener is closed";
        }
        EXPECT_TRUE(listening(c.first, c.first + c.count - 1).empty());
    }
}

TEST_F(TcpListenerNetnsTest, ListenersOfThePairRoad)
{
    auto stack = rangeStack(40200, 4);
    inTcpChannelListener *rtp = nullptr;
    inTcpChannelListener *rtcp = nullptr;
    ASSERT_TRUE(inTcpChannelListenerTryCreateRtpRtcp(&rtp, &rtcp, stack.get(), nullptr, nullptr, nullptr,
                                                     IN_TCP_FLAG_NO_DELAY, nullptr));
    auto heldRtp = pb::adopt(rtp);
    auto heldRtcp = pb::adopt(rtcp);
    auto a = pb::adopt(inTcpChannelListenerLocalAddress(rtp));
    auto b = pb::adopt(inTcpChannelListenerLocalAddress(rtcp));
    EXPECT_EQ(inTcpAddressPort(a.get()) % 2, 0);
    EXPECT_EQ(inTcpAddressPort(b.get()), inTcpAddressPort(a.get()) + 1);
    EXPECT_EQ(intest::show(pb::adopt(inTcpAddressAddress(a.get())).get()), "127.0.0.1");
    EXPECT_EQ(inTcpChannelListenerFlags(rtp), IN_TCP_FLAG_NO_DELAY) << "the peer's flags";
}

/* A listening socket on 127.0.0.1:port for the life of the test. */
int holdPort(PB_INT port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    sa.sin_port = htons((uint16_t)port);
    inet_pton(AF_INET, "127.0.0.1", &sa.sin_addr);
    EXPECT_EQ(bind(fd, (struct sockaddr *)&sa, sizeof sa), 0);
    EXPECT_EQ(listen(fd, 1), 0);
    return fd;
}

TEST_F(TcpListenerNetnsTest, FailuresLeaveNothingOpen)
{
    struct Case {
        const char *name;
        PB_INT first, count, busy;  // busy: a port held by another socket, or 0
        const char *text;
    };
    const Case cases[] = {
        // The partner is tried once.
        {"busy partner", 40300, 2, 40301, "[in___TcpChannelListenerUnixTryCreateRtpRtcp()] in___TcpChannelListenerUnixTryCreate(): null"},
        // 40401 is held for want of a partner; the range has no other port.
        {"held, range exhausted", 40401, 1, 0, "[in___TcpChannelListenerUnixTryCreateRtpRtcp()] in___TcpChannelListenerUnixTryCreate(): null"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int fd = c.busy ? holdPort(c.busy) : -1;
        auto stack = rangeStack(c.first, c.count);
        trtest::RecordingBackend rec(0);
        pb::Ref<struct inTcpChannelListenerPeer> rtp, rtcp;
        EXPECT_FALSE(in___TcpChannelListenerUnixTryCreateRtpRtcp(rtp.ptr(), rtcp.ptr(), stack.get(), nullptr, 0, nullptr));
        EXPECT_TRUE(!rtp && !rtcp);
        EXPECT_TRUE(has(rec.lines(), c.text));
        if (fd >= 0) close(fd);
        EXPECT_TRUE(listening(c.first, c.first + c.count - 1).empty());
    }
}

}  // namespace
}  // namespace in_tcp_listener_netns_test

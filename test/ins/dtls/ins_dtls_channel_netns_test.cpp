/* A client channel on a UDP channel facing a Python socket that never answers, in a network
   namespace of the test's own so that tshark captures only this test's datagrams: the DTLS timer
   follows OpenSSL's timeout (1 s, then 2 s) and the ClientHello goes out again each time.
   test/in/in_netns_run build/test/bin/zentrelad-ins-test --gtest_filter='DtlsChannelNetns*' */
#include <string.h>
#include <unistd.h>

#include <sstream>

#include <gtest/gtest.h>

#include "cry/support/cry_test_support.h"
#include "in/udp/in_udp_channel.h"
#include "ins/dtls/ins_dtls_channel.h"
#include "ins/dtls/ins_dtls_session.h"
#include "ins/support/ins_capture_test_support.h"
#include "ins/support/ins_dtls_session_test_support.h"
#include "support/pb_test_support.h"
#include "tr/support/tr_recording_backend.h"

namespace ins_dtls_channel_netns_test {
namespace {

using namespace instest::dtls;

bool ownNetns()
{
    if (!getenv("ZN_IN_NETNS")) return false;
    // Inside the namespace init's link may not be readable: only a readable, equal one says the
    // wrapper did not make a namespace.
    char self[64] = {0}, init[64] = {0};
    const bool same = readlink("/proc/self/ns/net", self, sizeof self - 1) > 0 &&
                      readlink("/proc/1/ns/net", init, sizeof init - 1) > 0 && strcmp(self, init) == 0;
    return !same;
}

TEST(DtlsChannelNetnsTest, RetransmitsToASilentPeer)
{
    if (!ownNetns()) GTEST_SKIP() << "captures only in a namespace of test/in/in_netns_run";
    if (access("/usr/bin/tshark", X_OK) != 0)
        GTEST_SKIP() << pbtest::missingDependency("tshark") << "tshark is not installed";
    Child silent({"/usr/bin/python3", "-u", "-c",
                  "import socket\n"
                  "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
                  "s.bind(('127.0.0.1', 0))\n"
                  "print('port', s.getsockname()[1])\n"
                  "while True:\n"
                  "    s.recv(65536)\n"
                  "    print('got')\n"});
    ASSERT_TRUE(silent.waitOutput("\n")) << silent.output();
    const int port = std::atoi(silent.output().substr(5).c_str());
    ASSERT_GT(port, 0);
    const std::string file = crytest::tempDir("ins-dtls-retransmit") + "/lo.pcap";
    instest::LoopbackCapture lo(file);
    ASSERT_TRUE(lo.started());

    trtest::RecordingBackend rec;
    auto stack = instest::dtls::stack({.identity = "client"});
    auto ip = loopbackStack();
    auto udp = pb::adopt(inUdpChannelTryCreate(ip.get(), nullptr, nullptr, nullptr, -1, 0, nullptr));
    auto session = pb::adopt(insDtlsSessionTryCreateWithUdpChannel(stack.get(), 0, udp.get(), nullptr, nullptr));
    const auto since = std::chrono::steady_clock::now();
    auto channel = pb::adopt(insDtlsChannelTryCreate(session.get(), nullptr, udpAddress("127.0.0.1", port).get(), nullptr));
    ASSERT_TRUE(channel);
    ASSERT_TRUE(within([&] { return dtlsTimerStarts(rec.lines()) >= 3; }));
    expectDtlsTimerStarts(rec.lines(), since, 3);
    EXPECT_FALSE(insDtlsChannelActive(channel.get()));
    // The first ClientHello and its two retransmissions: once the peer read three datagrams, the
    // capture queued them too.
    EXPECT_TRUE(within([&] {
        const std::string said = silent.output();
        size_t got = 0;
        for (size_t at = said.find("got\n"); at != std::string::npos; at = said.find("got\n", at + 1)) got++;
        return got >= 3;
    })) << silent.output();
    ASSERT_GT(lo.stop(), 0);
    std::string out;
    EXPECT_TRUE(crytest::run("tshark -r " + file + " -Y 'udp.dstport == " + std::to_string(port) +
                                 " && dtls.handshake.type == 1' -T fields -e dtls.handshake.type 2>/dev/null",
                             &out))
        << out;
    std::istringstream lines(out);
    int hellos = 0;
    for (std::string line; std::getline(lines, line);) hellos += line == "1";
    EXPECT_GE(hellos, 3) << out;
}

}  // namespace
}  // namespace ins_dtls_channel_netns_test

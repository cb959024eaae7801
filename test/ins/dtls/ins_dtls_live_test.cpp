/* The DTLS context, BIO and SRTP set-up against the openssl command on loopback UDP: a server SSL
   of our context answers `openssl s_client` through DTLSv1_listen with our cookies, a client SSL
   talks to `openssl s_server -listen`, the test moving each datagram between a UDP socket and the
   io. Both ends' keying material, split as RFC 5764 lays it out, is our set-up. In a network
   namespace of its own tshark sees the 32-byte cookie and the offered protection profiles. */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include "cry/support/cry_test_support.h"
#include "in/udp/in_udp_address_internal.h"
#include "ins/base/ins_mode.h"
#include "ins/dtls/ins_dtls_io_private.h"
#include "ins/dtls/ins_dtls_srtp_options_private.h"
#include "ins/dtls/ins_dtls_srtp_setup_private.h"
#include "ins/stack/ins_dtls_openssl_ctx_private.h"
#include "ins/support/ins_dtls_io_test_support.h"
#include "ins/support/ins_openssl_ctx_test_support.h"
#include "pb/runtime/pb_ref.h"
#include "support/pb_test_support.h"

extern char **environ;

namespace ins_dtls_live_test {
namespace {

using Clock = std::chrono::steady_clock;

const char *const kProfiles = "SRTP_AES128_CM_SHA1_80:SRTP_AES128_CM_SHA1_32";

/* A child with its standard input on a pipe the test holds (closing it ends openssl's
   connection) and its output on another. */
struct Child {
    pid_t pid = -1;
    int in = -1;
    int out = -1;

    explicit Child(const std::vector<std::string> &argv)
    {
        int i[2], o[2];
        if (pipe2(i, O_CLOEXEC) != 0) return;
        if (pipe2(o, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, i[0], 0);
        posix_spawn_file_actions_adddup2(&actions, o[1], 1);
        posix_spawn_file_actions_adddup2(&actions, o[1], 2);
        std::vector<char *> args;
        for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(i[0]);
        close(o[1]);
        in = i[1];
        out = o[0];
    }
    ~Child()
    {
        if (in >= 0) close(in);
        if (out >= 0) close(out);
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;

    /* Closes its input and reads its output to the end, at most for the given time. */
    std::string finish(int seconds = 20)
    {
        if (in >= 0) close(in);
        in = -1;
        std::string text;
        const auto deadline = Clock::now() + std::chrono::seconds(seconds);
        char buf[4096];
        while (Clock::now() < deadline) {
            pollfd p = {out, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            const ssize_t n = read(out, buf, sizeof buf);
            if (n <= 0) break;
            text.append(buf, (size_t)n);
        }
        return text;
    }
};

/* A UDP socket on 127.0.0.1 and a port the kernel chose. */
struct UdpSocket {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    UdpSocket()
    {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(bind(fd, (sockaddr *)&sa, sizeof sa), 0);
    }
    ~UdpSocket() { close(fd); }
    UdpSocket(const UdpSocket &) = delete;
    UdpSocket &operator=(const UdpSocket &) = delete;
    int port() const
    {
        sockaddr_in sa{};
        socklen_t len = sizeof sa;
        getsockname(fd, (sockaddr *)&sa, &len);
        return ntohs(sa.sin_port);
    }
};

/* Sends what the io queued and feeds what the socket receives into it, calling step (which
   drives the SSL object) until it returns true or the time is up. */
bool pump(UdpSocket &sock, instest::Endpoint &e, const std::function<bool()> &step, int seconds = 30)
{
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < deadline) {
        const bool done = step();
        while (auto p = pb::adopt(insDtlsIoSendRead(e.io.get()))) {
            sockaddr_storage sa{};
            PB_INT len = 0;
            in___UdpAddressConvertToSockaddr(pb::adopt(inUdpPacketRemoteAddress(p.get())).get(), &sa, &len);
            auto payload = pb::adopt(inUdpPacketPayload(p.get()));
            sendto(sock.fd, pbBufferBacking(payload.get()), (size_t)pbBufferLength(payload.get()), 0, (sockaddr *)&sa,
                   (socklen_t)len);
        }
        if (done) return true;
        pollfd pfd = {sock.fd, POLLIN, 0};
        if (poll(&pfd, 1, 20) > 0) {
            char buf[65536];
            sockaddr_storage sa{};
            socklen_t len = sizeof sa;
            const ssize_t n = recvfrom(sock.fd, buf, sizeof buf, 0, (sockaddr *)&sa, &len);
            pb::Ref<inUdpAddress> from;
            if (n >= 0 && in___UdpAddressTryConvertFromSockaddr(from.ptr(), &sa, (PB_INT)len))
                insDtlsIoReceiveWrite(e.io.get(), instest::packet(from.get(), std::string(buf, (size_t)n)).get());
        }
        DTLSv1_handle_timeout(e.ssl.get());
    }
    return false;
}

/* The keying material openssl printed, as client and server key-and-salt buffers (hex). */
struct Material {
    std::string client, server, profile;
};

Material materialOf(const std::string &output)
{
    std::smatch m;
    Material out;
    if (std::regex_search(output, m, std::regex("Keying material: ([0-9A-F]{120})"))) {
        std::string hex = m[1];
        for (char &ch : hex) ch = (char)std::tolower((unsigned char)ch);
        out.client = hex.substr(0, 32) + hex.substr(64, 28);
        out.server = hex.substr(32, 32) + hex.substr(92, 28);
    }
    if (std::regex_search(output, m, std::regex("SRTP Extension negotiated, profile=(\\S+)"))) out.profile = m[1];
    return out;
}

pb::Ref<insDtlsSrtpOptions> srtpOptions()
{
    auto options = pb::adopt(insDtlsSrtpOptionsCreate());
    insDtlsSrtpOptionsSetProfiles(options.ptr(), INS_DTLS_SRTP_PROFILE_AES_CM_128_HMAC_SHA1_80 |
                                                      INS_DTLS_SRTP_PROFILE_AES_CM_128_HMAC_SHA1_32);
    return options;
}

pb::Ref<ins___DtlsOpensslCtx> context(bool withIdentity)
{
    auto session = instest::sessionOf(withIdentity ? instest::leafIdentity().get() : nullptr);
    return pb::adopt(ins___DtlsOpensslCtxTryCreate(session.get(), instest::optionsOf().get(), nullptr));
}

/* Our server SSL answering `openssl s_client` on sock: its set-up and s_client's output. */
struct Served {
    bool listened = false, handshaken = false;
    pb::Ref<insDtlsSrtpSetup> setup;
    std::string output;
};

Served serveClient(UdpSocket &sock)
{
    Served s;
    auto ctx = context(true);
    if (!ctx) {
        ADD_FAILURE() << "no DTLS context";
        return s;
    }
    auto self = instest::udpAddress("127.0.0.1", sock.port());
    auto server = instest::endpoint(ins___DtlsOpensslCtxPeekOpensslSslCtx(ctx.get()), false, self.get(), nullptr,
                                    instest::optionsOf().get());
    ins___DtlsSrtpOptionsConfigureSsl(srtpOptions().get(), server.ssl.get());
    Child client({"openssl", "s_client", "-dtls1_2", "-connect", "127.0.0.1:" + std::to_string(sock.port()),
                  "-use_srtp", kProfiles, "-keymatexport", "EXTRACTOR-dtls_srtp", "-keymatexportlen", "60"});
    EXPECT_GT(client.pid, 0);
    s.handshaken = pump(sock, server, [&] {
        if (!s.listened) {
            BIO_ADDR *peer = BIO_ADDR_new();
            s.listened = DTLSv1_listen(server.ssl.get(), peer) == 1;
            BIO_ADDR_free(peer);
            if (!s.listened) return false;
        }
        return SSL_do_handshake(server.ssl.get()) == 1;
    });
    s.setup = pb::adopt(ins___DtlsSrtpSetupTryCreateFromOpensslSsl(server.ssl.get(), INS_MODE_SERVER));
    pump(sock, server, [&] { return SSL_shutdown(server.ssl.get()) >= 0; });
    s.output = client.finish();
    return s;
}

std::string hexOf(pbBuffer *adopted) { return crytest::hexOf(adopted); }

TEST(InsDtlsLiveTest, ServerAnswersOpensslClientThroughListenWithSrtpKeys)
{
    UdpSocket sock;
    Served s = serveClient(sock);
    ASSERT_TRUE(s.listened) << s.output;
    ASSERT_TRUE(s.handshaken) << s.output;
    ASSERT_TRUE(s.setup) << s.output;
    const Material m = materialOf(s.output);
    ASSERT_FALSE(m.client.empty()) << s.output;
    EXPECT_EQ(m.profile, "SRTP_AES128_CM_SHA1_80");
    EXPECT_EQ(insDtlsSrtpSetupProfile(s.setup.get()), INS_DTLS_SRTP_PROFILE_AES_CM_128_HMAC_SHA1_80);
    EXPECT_EQ(hexOf(insDtlsSrtpSetupKeySaltSend(s.setup.get())), m.server);
    EXPECT_EQ(hexOf(insDtlsSrtpSetupKeySaltReceive(s.setup.get())), m.client);
}

TEST(InsDtlsLiveTest, ClientTalksToOpensslListeningServerWithSrtpKeys)
{
    UdpSocket sock;
    int serverPort;
    {
        UdpSocket probe;  // a port free a moment ago, for s_server
        serverPort = probe.port();
    }
    Child server({"openssl", "s_server", "-dtls1_2", "-listen", "-naccept", "1", "-accept",
                  "127.0.0.1:" + std::to_string(serverPort), "-cert", instest::identityFile("leaf.pem"), "-key",
                  instest::identityFile("leaf.key"), "-use_srtp", kProfiles, "-keymatexport", "EXTRACTOR-dtls_srtp",
                  "-keymatexportlen", "60"});
    ASSERT_GT(server.pid, 0);
    auto ctx = context(false);
    ASSERT_TRUE(ctx);
    auto self = instest::udpAddress("127.0.0.1", sock.port());
    auto peer = instest::udpAddress("127.0.0.1", serverPort);
    auto client = instest::endpoint(ins___DtlsOpensslCtxPeekOpensslSslCtx(ctx.get()), true, self.get(), peer.get(),
                                    instest::optionsOf().get());
    ins___DtlsSrtpOptionsConfigureSsl(srtpOptions().get(), client.ssl.get());
    // s_server may start listening after the first ClientHello: DTLS retransmits it.
    const bool handshaken = pump(sock, client, [&] { return SSL_do_handshake(client.ssl.get()) == 1; });
    auto setup = pb::adopt(ins___DtlsSrtpSetupTryCreateFromOpensslSsl(client.ssl.get(), INS_MODE_CLIENT));
    pump(sock, client, [&] { return SSL_shutdown(client.ssl.get()) >= 0; });
    const std::string output = server.finish();
    ASSERT_TRUE(handshaken) << output;
    ASSERT_TRUE(setup) << output;
    const Material m = materialOf(output);
    ASSERT_FALSE(m.client.empty()) << output;
    EXPECT_EQ(m.profile, "SRTP_AES128_CM_SHA1_80");
    EXPECT_EQ(hexOf(insDtlsSrtpSetupKeySaltSend(setup.get())), m.client);
    EXPECT_EQ(hexOf(insDtlsSrtpSetupKeySaltReceive(setup.get())), m.server);
}

TEST(InsDtlsLiveNetnsTest, TsharkSeesTheCookieAndTheOfferedProfiles)
{
    if (!getenv("ZN_IN_NETNS")) GTEST_SKIP() << "runs in a network namespace of its own (in_netns_run)";
    if (access("/usr/bin/tshark", X_OK) != 0)
        GTEST_SKIP() << pbtest::missingDependency("tshark") << "tshark is not installed";
    setenv("TMPDIR", ::testing::TempDir().c_str(), 1);
    const std::string capture = ::testing::TempDir() + "/ins_dtls_live.pcapng";
    unlink(capture.c_str());
    UdpSocket sock;
    const std::string port = std::to_string(sock.port());
    {
        // Prints each packet's destination port as it writes the file: a datagram to port 9 seen
        // means it captures; one to port 10 seen after the handshake means it has everything.
        Child tshark({"tshark", "-i", "lo", "-f", "udp", "-w", capture, "-P", "-l", "-T", "fields", "-e", "udp.dstport"});
        ASSERT_GT(tshark.pid, 0);
        std::string seen = "\n";
        auto sawPort = [&](const char *marker, int dstPort) {
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            to.sin_port = htons((uint16_t)dstPort);
            // tshark takes long to start on a loaded machine: the bound is the tests' common one.
            for (const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(pbtest::waitBoundMs);
                 std::chrono::steady_clock::now() < until;) {
                sendto(sock.fd, "x", 1, 0, (sockaddr *)&to, sizeof to);
                pollfd p = {tshark.out, POLLIN, 0};
                if (poll(&p, 1, 100) > 0) {
                    char buf[4096];
                    const ssize_t n = read(tshark.out, buf, sizeof buf);
                    if (n > 0) seen.append(buf, (size_t)n);
                }
                if (seen.find(marker) != std::string::npos) return true;
            }
            return false;
        };
        ASSERT_TRUE(sawPort("\n9\n", 9)) << seen;
        Served s = serveClient(sock);
        ASSERT_TRUE(s.handshaken) << s.output;
        ASSERT_TRUE(sawPort("\n10\n", 10)) << seen;
        kill(tshark.pid, SIGINT);
        tshark.finish();
        waitpid(tshark.pid, nullptr, 0);
        tshark.pid = -1;
    }
    std::string fields;
    ASSERT_EQ(pbtest::runArgv({"tshark", "-n", "-r", capture, "-d", "udp.port==" + port + ",dtls", "-Y",
                               "dtls.handshake.type == 1 || dtls.handshake.type == 3", "-T", "fields", "-E",
                               "separator=|", "-e", "dtls.handshake.type", "-e", "dtls.handshake.cookie_length",
                               "-e", "dtls.use_srtp.protection_profile"},
                              &fields),
              0)
        << fields;
    // First ClientHello without cookie, our HelloVerifyRequest with 32 bytes, the second
    // ClientHello returning them; both ClientHellos offer the two AES-CM profiles.
    std::vector<std::string> lines;
    std::regex line("[^\n]+");
    for (auto it = std::sregex_iterator(fields.begin(), fields.end(), line); it != std::sregex_iterator(); ++it)
        if (it->str().find('|') != std::string::npos) lines.push_back(it->str());
    ASSERT_EQ(lines.size(), 3u) << fields;
    EXPECT_EQ(lines[0], "1|0|0x0001,0x0002") << fields;
    EXPECT_EQ(lines[1], "3|32|") << fields;
    EXPECT_EQ(lines[2], "1|32|0x0001,0x0002") << fields;
}

}  // namespace
}  // namespace ins_dtls_live_test

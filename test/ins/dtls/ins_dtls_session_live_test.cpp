/* DTLS sessions on UDP channels against the openssl command on loopback: a server session answers
   `openssl s_client` with DTLS-SRTP (the keying material it prints is the set-up's), carries its
   lines both ways and resumes its session; a client channel validates `openssl s_server -listen`. */
#include <gtest/gtest.h>

#include "cry/support/cry_test_support.h"
#include "in/udp/in_udp_channel.h"
#include "ins/base/ins_mode.h"
#include "ins/base/ins_policy.h"
#include "ins/dtls/ins_dtls_channel.h"
#include "ins/dtls/ins_dtls_session.h"
#include "ins/dtls/ins_dtls_srtp_options.h"
#include "ins/dtls/ins_dtls_srtp_profiles.h"
#include "ins/dtls/ins_dtls_srtp_setup.h"
#include "ins/support/ins_dtls_session_test_support.h"
#include "pb/base/pb_buffer.h"
#include "support/pb_test_support.h"

namespace ins_dtls_session_live_test {
namespace {

using namespace instest::dtls;

// Borrows the buffer. The length is passed along, so zero bytes in the data do not cut the text
// short.
std::string text(pbBuffer *buffer)
{
    return std::string((const char *)pbBufferBacking(buffer), (size_t)pbBufferLength(buffer));
}

// Takes over the reference it is given, so the result of a getter can be passed straight in and is
// released here.
std::string hexOf(pbBuffer *adopted)
{
    auto buffer = pb::adopt(adopted);
    return crytest::hex(buffer.get());
}

/* What arrives on the channel until it holds part, at most 10 s. */
std::string receiveUntil(insDtlsChannel *channel, const std::string &part)
{
    std::string got;
    // Each try drains the channel and then searches everything received so far, so a line that
    // arrives split over several buffers is still found.
    within([&] {
        while (auto buffer = pb::adopt(insDtlsChannelReceive(channel))) got += text(buffer.get());
        return got.find(part) != std::string::npos;
    });
    // After a timeout this is whatever did arrive, so callers have to search it for the part
    // themselves.
    return got;
}

/* "Keying material: <hex>" of s_client, lower case. */
std::string keyingMaterial(const std::string &output)
{
    const std::string label = "Keying material: ";
    const size_t at = output.find(label);
    if (at == std::string::npos) return "";
    // 120 hex digits are the 60 bytes asked for with -keymatexportlen: two keys of 16 bytes and
    // two salts of 14. If less has been printed the result is shorter, which the caller's size
    // check catches.
    std::string hex = output.substr(at + label.size(), 120);
    for (char &c : hex) c = (char)tolower(c);
    return hex;
}

// A server session on a UDP channel of its own. The constructor checks nothing, so a test has to
// assert session before using it.
struct Server {
    explicit Server(const std::string &host)
    {
        ip = loopbackStack(host);
        udp = pb::adopt(inUdpChannelTryCreate(ip.get(), nullptr, nullptr, nullptr, -1, 0, nullptr));
        // No port is asked for when the channel is made; the one it got is read back here for the
        // client to connect to.
        port = inUdpAddressPort(pb::adopt(inUdpChannelLocalAddress(udp.get())).get());
        auto srtp = pb::adopt(insDtlsSrtpOptionsCreate());
        // The same single profile that sClient offers, so the two sides can agree on it.
        insDtlsSrtpOptionsSetProfiles(srtp.ptr(), INS_DTLS_SRTP_PROFILE_AES_CM_128_HMAC_SHA1_80);
        session = pb::adopt(insDtlsSessionTryCreateWithUdpChannel(stack.get(), INS_DTLS_FLAG_SERVER, udp.get(), srtp.get(),
                                                                  nullptr));
    }
    // Initialized before the constructor's body uses it to make the session. Members are destroyed
    // in reverse order, so session goes first, then udp, ip and stack. The full name is needed
    // because the member hides the function stack.
    pb::Ref<insStack> stack = instest::dtls::stack({});
    pb::Ref<inStack> ip;
    pb::Ref<inUdpChannel> udp;
    PB_INT port = 0;
    pb::Ref<insDtlsSession> session;
};

std::vector<std::string> sClient(const std::string &host, PB_INT port, const std::vector<std::string> &more)
{
    const std::string target = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    // The client shows a certificate of its own and checks the server's against the CA;
    // -verify_return_error makes a failed check end the handshake rather than only be reported.
    std::vector<std::string> args{"openssl",   "s_client",       "-dtls1_2",
                                  "-connect",  target + ":" + std::to_string(port),
                                  "-use_srtp", "SRTP_AES128_CM_SHA1_80",
                                  "-keymatexport", "EXTRACTOR-dtls_srtp",
                                  "-keymatexportlen", "60",
                                  "-cert",     pki().cert("client"),
                                  "-key",      pki().key("client"),
                                  "-CAfile",   pki().caCert,
                                  "-verify_return_error"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

/* Whatever a case made is gone once it is released: no association or session outlives it. */
class DtlsSessionLiveTest : public ::testing::Test {
protected:
    // Runs after the test body has returned, when its local references are already released, so
    // whatever is still counted here is held by something else.
    void TearDown() override { EXPECT_TRUE(dtlsObjectsGone()) << liveDtlsObjects() << " DTLS objects left"; }
};

TEST_F(DtlsSessionLiveTest, ServerSessionAgainstSClient)
{
    for (const std::string host : {"127.0.0.1", "::1"}) {
        SCOPED_TRACE(host);
        // A new server for each address family, so the first client of each round cannot resume a
        // session from the round before.
        Server server(host);
        ASSERT_TRUE(server.session);
        // Written by the first client and read by the second, which is how the second comes to
        // offer the same session.
        const std::string sessionFile = crytest::tempDir("ins-dtls-live") + "/session.pem";
        Child client(sClient(host, server.port, {"-sess_out", sessionFile}));
        ASSERT_TRUE(client.waitOutput("Keying material: ")) << client.output();
        pb::Ref<insDtlsChannel> channel;
        // The association is kept in channel from within the condition, because listening hands it
        // out and a second call would not return it again.
        ASSERT_TRUE(within([&] { return (channel = pb::adopt(insDtlsSessionListen(server.session.get()))).get(); }));
        // Listening may return the association before its handshake is done, so becoming active is
        // a separate wait.
        ASSERT_TRUE(within([&] { return insDtlsChannelActive(channel.get()); }));
        ASSERT_FALSE(insDtlsChannelError(channel.get()));
        EXPECT_EQ(insDtlsChannelMode(channel.get()), INS_MODE_SERVER);
        auto remote = pb::adopt(insDtlsChannelRemoteAddress(channel.get()));
        // Only the address is compared, since the client's port is chosen by the system.
        EXPECT_EQ(pbtest::textOf(inAddressToString(pb::adopt(inUdpAddressAddress(remote.get())).get())), host);

        // RFC 5764 4.2: client key, server key, client salt, server salt; a server receives with
        // the client's.
        const std::string material = keyingMaterial(client.output());
        ASSERT_EQ(material.size(), 120u) << client.output();
        auto setup = pb::adopt(insDtlsChannelDtlsSrtpSetup(channel.get()));
        ASSERT_TRUE(setup);
        // Digits 0 to 31 are the client's key and 64 to 91 its salt; joined they are the 30 bytes
        // the server decrypts with.
        EXPECT_EQ(hexOf(insDtlsSrtpSetupKeySaltReceive(setup.get())), material.substr(0, 32) + material.substr(64, 28));
        // Digits 32 to 63 are the server's key and 92 to 119 its salt, the half the server
        // encrypts with.
        EXPECT_EQ(hexOf(insDtlsSrtpSetupKeySaltSend(setup.get())), material.substr(32, 32) + material.substr(92, 28));

        client.write("typed line\n");
        EXPECT_NE(receiveUntil(channel.get(), "typed line\n").find("typed line\n"), std::string::npos);
        insDtlsChannelSend(channel.get(), pb::adopt(pbBufferCreateFromBytesCopy("ours\n", 5)).get());
        EXPECT_TRUE(client.waitOutput("ours")) << client.output();
        // The first connection offers no session, so this must be a full handshake; it gives the
        // later check for reuse its contrast.
        EXPECT_FALSE(insDtlsChannelSessionReused(channel.get()));
        // Lets go of the first association before the second client connects. The server session
        // stays, and resumption has to work from what it still knows.
        channel = nullptr;

        Child again(sClient(host, server.port, {"-sess_in", sessionFile}));
        ASSERT_TRUE(again.waitOutput("Keying material: ")) << again.output();
        // s_client prints "Reused" instead of "New" for a resumed session; the server's own view
        // is checked separately below.
        EXPECT_TRUE(again.waitOutput("Reused")) << again.output();
        pb::Ref<insDtlsChannel> resumed;
        ASSERT_TRUE(within([&] { return (resumed = pb::adopt(insDtlsSessionListen(server.session.get()))).get(); }));
        ASSERT_TRUE(within([&] { return insDtlsChannelActive(resumed.get()); }));
        EXPECT_FALSE(insDtlsChannelError(resumed.get()));
        EXPECT_TRUE(insDtlsChannelSessionReused(resumed.get()));
        // A resumed DTLS 1.2 handshake sends no certificates, so the client's names must come from
        // the session that was resumed.
        EXPECT_TRUE(insDtlsChannelCheckSans(resumed.get(), dnsSans({"client.example"}).get()));
    }
}

/* The SAN step still runs for a resumed session: a client outside the trusted SANs fails, fresh and
   resumed. */
TEST_F(DtlsSessionLiveTest, ResumedSessionStillChecksTrustedSans)
{
    // The client's certificate carries client.example, as the test above shows, so trusting
    // server.example alone must reject it.
    auto stack = instest::dtls::stack({.trustedSans = {"server.example"}});
    auto ip = loopbackStack();
    auto udp = pb::adopt(inUdpChannelTryCreate(ip.get(), nullptr, nullptr, nullptr, -1, 0, nullptr));
    const PB_INT port = inUdpAddressPort(pb::adopt(inUdpChannelLocalAddress(udp.get())).get());
    // Created once outside the loop, so the second round meets the same server session that the
    // first round's saved session came from.
    auto session = pb::adopt(insDtlsSessionTryCreateWithUdpChannel(stack.get(), INS_DTLS_FLAG_SERVER, udp.get(), nullptr, nullptr));
    const std::string sessionFile = crytest::tempDir("ins-dtls-live-sans") + "/session.pem";
    // The first round saves the session and the second offers it; both must end with the same
    // rejection.
    for (const std::vector<std::string> &more : {std::vector<std::string>{"-sess_out", sessionFile},
                                                 std::vector<std::string>{"-sess_in", sessionFile}}) {
        SCOPED_TRACE(more[0]);
        std::vector<std::string> args = sClient("127.0.0.1", port, more);
        Child client(args);
        pb::Ref<insDtlsChannel> channel;
        ASSERT_TRUE(within([&] { return (channel = pb::adopt(insDtlsSessionListen(session.get()))).get(); }))
            << client.output();
        // Waits for the end of the association rather than for it to become active, since the
        // rejection is what is expected here.
        ASSERT_TRUE(within([&] { return insDtlsChannelEnd(channel.get()); }));
        EXPECT_TRUE(insDtlsChannelError(channel.get()));
        // s_client writes its session once the handshake is done, before it prints the keying
        // material; leaving earlier kills it before the second round can read the file.
        EXPECT_TRUE(client.waitOutput("Keying material: ")) << client.output();
    }
}

TEST_F(DtlsSessionLiveTest, ClientChannelAgainstSServer)
{
    const int port = freeUdpPort();
    // -Verify, unlike -verify, makes the client's certificate mandatory, so the handshake succeeds
    // only if our side presents its identity.
    Child server({"openssl", "s_server", "-dtls1_2", "-listen", "-accept", std::to_string(port), "-Verify", "1",
                  "-verify_return_error", "-cert", pki().cert("server"), "-key", pki().key("server"), "-CAfile",
                  pki().caCert});
    // The server must be ready before the channel is created, because creating it starts the
    // handshake.
    ASSERT_TRUE(server.waitOutput("ACCEPT")) << server.output();
    auto stack = instest::dtls::stack({.identity = "client"});
    auto ip = loopbackStack();
    auto udp = pb::adopt(inUdpChannelTryCreate(ip.get(), nullptr, nullptr, nullptr, -1, 0, nullptr));
    auto session = pb::adopt(insDtlsSessionTryCreateWithUdpChannel(stack.get(), 0, udp.get(), nullptr, nullptr));
    auto policy = pb::adopt(insPolicyCreate());
    // The name our side demands of the server's certificate; it matches the certificate s_server
    // was started with.
    insPolicySetAcceptableSans(policy.ptr(), dnsSans({"server.example"}).get());
    insPolicySetSniServerName(policy.ptr(), crytest::str("server.example").get());
    auto channel =
        pb::adopt(insDtlsChannelTryCreate(session.get(), policy.get(), udpAddress("127.0.0.1", port).get(), nullptr));
    ASSERT_TRUE(channel);
    // The test only polls here: no call of its own moves datagrams or drives the handshake.
    ASSERT_TRUE(within([&] { return insDtlsChannelActive(channel.get()); }));
    ASSERT_FALSE(insDtlsChannelError(channel.get())) << server.output();
    EXPECT_TRUE(insDtlsChannelCheckSans(channel.get(), dnsSans({"server.example"}).get()));
    // Compares the whole certificate, which is stricter than the name check above it.
    EXPECT_TRUE(cryX509CertificateEquals(pb::adopt(insDtlsChannelPeerCertificate(channel.get())).get(),
                                         certificate("server").get()));
    insDtlsChannelSend(channel.get(), pb::adopt(pbBufferCreateFromBytesCopy("from us\n", 8)).get());
    EXPECT_TRUE(server.waitOutput("from us")) << server.output();
    // Goes to s_server's standard input, which it sends on to the connected client, so this checks
    // the direction opposite to the send above.
    server.write("from them\n");
    EXPECT_NE(receiveUntil(channel.get(), "from them\n").find("from them\n"), std::string::npos);
}

}  // namespace
}  // namespace ins_dtls_session_live_test

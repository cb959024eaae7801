/* The TLS handshake process: its time-out (and a stored one too large for a timer), the server name
   a client sends, the capture of the handshake's records read by capinfos and tshark, session
   resumption and the SAN checks a resumed session still gets, and channels released in their
   handshake from many threads. */
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "cry/support/cry_test_support.h"
#include "cry/support/cry_x509_pki_test_support.h"
#include "in/dns/in_dns_idna.h"
#include "ins/support/ins_capture_test_support.h"
#include "ins/support/ins_tls_channel_test_support.h"
#include "ins/tls/ins_tls_channel_imp_private.h"
#include "support/pb_test_support.h"
#include "tr/support/tr_recording_backend.h"

namespace ins_tls_handshake_test {

namespace {

using instest::Child;

// The path is put together on the first call and kept in a function-local static, so the returned
// reference stays valid for the rest of the process. Children get it followed by a mode, "silent"
// or "server", and the address to listen on.
const std::string &peerScript()
{
    static const std::string path = crytest::sourcePath("test/ins/tls/ins_tls_handshake_test.py");
    return path;
}

// A port of 0 or less gives a null channel, so a peer that did not come up shows in the caller's
// ASSERT_TRUE(chan) and no connection is tried. The local references to the IP stack and the
// address are dropped on return; the caller owns just the channel.
pb::Ref<insTlsChannel> clientTo(insStack *stack, PB_INT port, insPolicy *policy = nullptr)
{
    if (port <= 0) return {};
    auto in = instest::loopbackInStack(4);
    return pb::adopt(insTlsChannelTryCreate(stack, policy, in.get(), nullptr, nullptr, nullptr, -1,
                                            instest::tcpAddress("127.0.0.1", port).get(), 0, nullptr));
}

// Counts the channel implementations alive in the whole process, not those of one stack. A
// comparison with 0 therefore needs all other channels to be gone as well.
PB_INT liveImplementations()
{
    return pbSortObjects(&ins___sort_INS___TLS_CHANNEL_IMP);
}

}  // namespace

// The peer accepts the connection and says nothing, so only the 300 ms time-out can end this
// handshake.
TEST(InsTlsHandshakeTest, ASilentPeerTimesOut)
{
    // The recorder has to exist before the channel does, or lines written early in the handshake
    // would be lost.
    trtest::RecordingBackend rec;
    auto stack = instest::tlsStack({.identity = "client", .handshakeTimeout = 300});
    Child silent({"/usr/bin/python3", peerScript(), "silent", "127.0.0.1"});
    auto chan = clientTo(stack.get(), silent.port());
    ASSERT_TRUE(chan);
    EXPECT_FALSE(instest::waitActive(chan.get()));
    EXPECT_TRUE(insTlsChannelError(chan.get()));
    // The capture is published right after the error.
    EXPECT_TRUE(
        instest::eventually([&] { return !instest::propertyValues(rec.lines(), "insTlsHandshakePcap").empty(); }));
    // One snapshot, taken after the capture has arrived, serves the checks below, so they all
    // judge the same set of lines.
    const auto lines = rec.lines();
    // An error alone could also come from a failed connection; the end reason tells the time-out
    // from that.
    EXPECT_EQ(ins___TlsChannelEndReason(chan.get()), INS___TLS_CHANNEL_END_REASON_TIMEOUT);
    EXPECT_EQ(instest::propertyValues(lines, "insTlsHandshakeSucceeded"), std::vector<std::string>{"false"});
    EXPECT_EQ(instest::propertyValues(lines, "insTlsHandshakePcap").size(), 1u);
}

// A deadline formed by adding PB_INT_MAX to the current time with wrap-around would lie in the
// past and end the handshake at once; becoming active shows that this does not happen.
TEST(InsTlsHandshakeTest, AStoredTimeOutBeyondTheClockNeverFires)
{
    auto stack = instest::tlsStack({.identity = "client", .handshakeTimeout = PB_INT_MAX});
    Child server(instest::sServer(4, "server"));
    auto chan = clientTo(stack.get(), server.port());
    ASSERT_TRUE(chan);
    EXPECT_TRUE(instest::waitActive(chan.get())) << server.output();
}

/* The server name a client sends: the ASCII form of a host name; other names and IP literals the
   policy refuses, and nothing goes out. */
TEST(InsTlsHandshakeTest, ServerNameIndication)
{
    // "None" is what the Python peer prints when no server name came. The first literal is split
    // because a hex escape takes in as many hex digits as follow: the "c" of "cher" would
    // otherwise become part of \xBC.
    const struct {
        const char *name;
        const char *sent;
    } rows[] = {{"b\xC3\xBC"
                 "cher.example",
                 "xn--bcher-kva.example"},
                {"plain.example", "plain.example"},
                {"*.example", "None"},
                {"a b.example", "None"},
                {"-bad.example", "None"},
                {"127.0.0.1", "None"}};
    auto stack = instest::tlsStack({.identity = "client"});
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        auto name = crytest::str(row.name);
        // Each name, even the wildcard and the IP literal, passes the general domain name check. A
        // refusal two lines below thus comes from the stricter rule for server names.
        ASSERT_TRUE(inDnsIdnaDomainNameOk(name.get()));
        auto policy = pb::adopt(insPolicyCreate());
        // row.sent is wrapped in a std::string so that the text is compared and not the pointer.
        // After a refusal the policy is still used for the connection, which must succeed without
        // a server name.
        EXPECT_EQ((bool)insPolicySetSniServerName(policy.ptr(), name.get()), std::string(row.sent) != "None");
        // Recorder and server are new in each row, so a name or message from an earlier row cannot
        // satisfy the checks of this one.
        trtest::RecordingBackend rec;
        Child server({"/usr/bin/python3", peerScript(), "server", "127.0.0.1", instest::pkiPath("server.pem"),
                      instest::pkiPath("server.key.pem"), instest::pkiPath("ca.pem")});
        auto chan = clientTo(stack.get(), server.port(), policy.get());
        ASSERT_TRUE(chan);
        EXPECT_TRUE(instest::waitActive(chan.get())) << server.output();
        // The newline closes the match: a longer name that merely begins with the expected one
        // does not pass.
        EXPECT_TRUE(server.waitOutput(std::string("SNI ") + row.sent + "\n")) << server.output();
        EXPECT_EQ(trtest::matching(rec.lines(), "[ins___ServerNameTryAscii()]").size(), 0u);
    }
}

/* What goes over the wire, read by tshark in a network namespace of the test's own. */
TEST(InsTlsHandshakeNetnsTest, TheServerNameOnTheWireIsAscii)
{
    // Capturing on an interface takes privileges that an ordinary test run lacks, so the test runs
    // only where the namespace runner has set this variable.
    if (!getenv("ZN_IN_NETNS")) GTEST_SKIP() << "runs in the namespaces of test/in/in_netns_run";
    auto stack = instest::tlsStack({.identity = "client"});
    auto policy = pb::adopt(insPolicyCreate());
    insPolicySetSniServerName(policy.ptr(), crytest::str("b\xC3\xBC"
                                                         "cher.example")
                                                .get());
    Child server({"/usr/bin/python3", peerScript(), "server", "127.0.0.1", instest::pkiPath("server.pem"),
                  instest::pkiPath("server.key.pem"), instest::pkiPath("ca.pem")});
    const std::string port = std::to_string(server.port());
    const std::string file = crytest::tempDir("ins-tls-sni-capture") + "/lo.pcap";
    // The capture must be running before the client connects, because the server name is in the
    // client's first message.
    instest::LoopbackCapture lo(file);
    ASSERT_TRUE(lo.started());
    auto chan = clientTo(stack.get(), server.port(), policy.get());
    ASSERT_TRUE(chan);
    EXPECT_TRUE(instest::waitActive(chan.get())) << server.output();
    // Stopping comes before tshark reads the file, and the result must be positive, so an empty
    // capture fails here and not as a missing name below.
    ASSERT_GT(lo.stop(), 0);
    std::string names;
    // The server's port is arbitrary, so tshark has to be told to decode it as TLS. It prints a
    // line for each packet, blank where the packet has no server name, hence the search in the
    // output instead of a comparison.
    EXPECT_TRUE(crytest::run("tshark -r " + file + " -d tcp.port==" + port +
                                 ",tls -T fields -e tls.handshake.extensions_server_name",
                             &names))
        << names;
    EXPECT_NE(names.find("xn--bcher-kva.example\n"), std::string::npos) << names;
}

namespace {

/* The handshake capture of a client channel towards server, written to a file; "" without one. */
std::string capture(insStack *stack, Child &server, const std::string &file)
{
    // Recording starts before the channel is made and ends with this function, so the lines seen
    // here include the whole handshake of this one channel.
    trtest::RecordingBackend rec;
    auto chan = clientTo(stack, server.port());
    // Google Test's ASSERT macros need a function returning void. This one returns a string, so it
    // pairs EXPECT with an early return, and callers assert that the name is not empty.
    EXPECT_TRUE(chan);
    if (!chan) return "";
    EXPECT_TRUE(instest::waitActive(chan.get())) << server.output();
    const auto values = instest::propertyValues(rec.lines(), "insTlsHandshakePcap");
    EXPECT_EQ(values.size(), 1u);
    if (values.empty()) return "";
    crytest::writeFile(file, instest::bufferOfValue(values[0]));
    return file;
}

std::string tshark(const std::string &file, PB_INT port)
{
    std::string out;
    EXPECT_TRUE(crytest::run("tshark -r " + file + " -d tcp.port==" + std::to_string(port) +
                                 ",tls -T fields -e ip.src -e ip.dst -e tls.handshake.type",
                             &out))
        << out;
    return out;
}

}  // namespace

TEST(InsTlsHandshakeTest, TheCaptureHoldsTheHandshakeBetweenTheChannelsAddresses)
{
    auto stack = instest::tlsStack({.identity = "client"});
    Child server(instest::sServer(4, "server", {"-tls1_2"}));
    const std::string file = capture(stack.get(), server, crytest::tempDir("ins-tls-pcap") + "/handshake.pcap");
    ASSERT_FALSE(file.empty());
    std::string out;
    // capinfos must accept the file as a capture before its packets are looked at.
    EXPECT_TRUE(crytest::run("capinfos -c " + file, &out)) << out;
    const std::string packets = tshark(file, server.port());
    // Handshake type 1 is a ClientHello and type 2 a ServerHello. Both ends have the same address
    // on loopback, so the type is what shows that both directions were captured. A packet with
    // several messages lists them with commas, as in "2,11", and is still found.
    EXPECT_NE(packets.find("127.0.0.1\t127.0.0.1\t1"), std::string::npos) << packets;
    EXPECT_NE(packets.find("127.0.0.1\t127.0.0.1\t2"), std::string::npos) << packets;
}

/* A chain of 30 RSA-4096 certificates is more than the capture keeps: it ends inside the server's
   flight, so the client's answer to it is missing. */
TEST(InsTlsHandshakeTest, ALongHandshakeIsCutAtTheCaptureLimit)
{
    crytest::Pki pki("ins-tls-long-chain");
    // All 30 certificates share this key, which saves generating 29 more slow RSA keys.
    const std::string key = pki.key("rsa.key", "-algorithm RSA -pkeyopt rsa_keygen_bits:4096");
    std::string chain;
    for (int i = 0; i < 30; i++)
        chain += crytest::readFile(pki.selfSigned("c" + std::to_string(i), key, "/CN=chain " + std::to_string(i)));
    // Each certificate holds a 512-byte modulus and a 512-byte signature, so 30 of them exceed
    // 30720 bytes even before names, dates and encoding are added.
    const std::string chainFile = pki.write("chain.pem", chain);
    auto stack =
        instest::tlsStack({.identity = "client", .certificateFlags = INS_STACK_CERTIFICATE_FLAG_DONT_VALIDATE_SERVER});
    Child server(instest::sServer(4, "server", {"-cert_chain", chainFile}));
    const std::string file = capture(stack.get(), server, pki.path("long.pcap"));
    ASSERT_FALSE(file.empty());
    const std::string bytes = crytest::readFile(file);
    // The 24 bytes taken off are the pcap file header; the remaining packet records must reach
    // 32768 bytes, which shows that the capture was filled.
    EXPECT_GE(bytes.size() - 24, 32768u);
    const std::string sources = tshark(file, server.port());
    ASSERT_FALSE(sources.empty());
    std::string out;
    // The last packet's source port tells who was speaking when the capture stopped. With a server
    // on port 40001 the output must be "40001" and a newline; the client's port would mean that
    // its answer was kept too.
    ASSERT_TRUE(crytest::run("tshark -r " + file + " -T fields -e tcp.srcport | tail -n 1", &out)) << out;
    EXPECT_EQ(out, std::to_string(server.port()) + "\n") << sources;
}

/* A session resumed with a ticket is validated from its certificate, SAN checks and all: a client
   the X.509 stack's trusted SANs exclude fails again with its ticket; one they admit resumes. */
TEST(InsTlsHandshakeTest, ResumptionKeepsTheSanChecks)
{
    auto stack = instest::tlsStack({.identity = "server", .trustedDnsSans = {"client.example"}});
    for (const auto &row : {std::pair<std::string, bool>{"client", true}, {"outsider", false}}) {
        const std::string &cert = row.first;
        const bool active = row.second;
        SCOPED_TRACE(cert);
        const std::string session = crytest::tempDir("ins-tls-session") + "/session.pem";
        {
            // The inner block drops the first channel and its client before the second connection
            // starts, so only the session file links the two. The client is started through the
            // lambda because the port is known only once the listener exists.
            auto first = instest::accept(stack.get(), 4, [&](PB_INT port) {
                return instest::sClient(4, port, cert, {"-sess_out", session});
            });
            ASSERT_TRUE(first.chan);
            EXPECT_EQ(instest::waitActive(first.chan.get()), active) << first.peer->output();
            // This holds for the excluded client too: it must have received a ticket although the
            // server refuses it, or the second round would have nothing to resume.
            ASSERT_TRUE(instest::eventually([&] { return !crytest::readFile(session).empty(); }))
                << first.peer->output();
            // s_client rewrites the file for each TLS 1.3 ticket: it is whole only once the client ended.
            first.peer->closeInput();
            EXPECT_NE(first.peer->wait(), -1) << first.peer->output();
        }
        auto second = instest::accept(stack.get(), 4, [&](PB_INT port) {
            return instest::sClient(4, port, cert, {"-sess_in", session});
        });
        ASSERT_TRUE(second.chan);
        EXPECT_EQ(instest::waitActive(second.chan.get()), active) << second.peer->output();
        // s_client prints "Reused" for a resumed session and "New" for a full handshake. With the
        // server's own flag checked below, this proves that the outsider was refused while
        // resuming and not in a fresh handshake.
        EXPECT_TRUE(second.peer->waitOutput("Reused")) << second.peer->output();
        EXPECT_TRUE(insTlsChannelSessionReused(second.chan.get()));
    }
}

TEST(InsTlsHandshakeTest, AServerTrustedByNobodyPassesWhenServersAreNotValidated)
{
    auto stack =
        instest::tlsStack({.identity = "client", .certificateFlags = INS_STACK_CERTIFICATE_FLAG_DONT_VALIDATE_SERVER});
    Child server(instest::sServer(4, "rogue"));
    auto chan = clientTo(stack.get(), server.port());
    ASSERT_TRUE(chan);
    EXPECT_TRUE(instest::waitActive(chan.get())) << server.output();
    // The same certificate against a stack without the flag must fail. Without this half, a
    // "rogue" certificate that happened to be trusted would let the first half pass for the wrong
    // reason.
    auto strict = instest::tlsStack({.identity = "client"});
    Child other(instest::sServer(4, "rogue"));
    auto refused = clientTo(strict.get(), other.port());
    ASSERT_TRUE(refused);
    EXPECT_FALSE(instest::waitActive(refused.get()));
}

/* 8 threads each make 50 channels and release them in their handshake; every implementation goes. */
TEST(InsTlsHandshakeStressTest, ChannelsReleasedInTheirHandshake)
{
    auto stack = instest::tlsStack({.identity = "client"});
    // The peer never answers, so no channel can become active before its release.
    Child silent({"/usr/bin/python3", peerScript(), "silent", "127.0.0.1"});
    const PB_INT port = silent.port();
    auto in = instest::loopbackInStack(4);
    auto remote = instest::tcpAddress("127.0.0.1", port);
    std::atomic<int> made{0};
    std::vector<std::thread> threads;
    // The thread number is captured by value because the loop goes on changing t while the threads
    // run; the rest is shared by reference and outlives them, since they are joined below.
    for (int t = 0; t < 8; t++)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; i++) {
                // The reference is dropped at the end of each pass, so a thread holds at most one
                // channel at a time, and creation and release overlap across the eight threads.
                auto chan = pb::adopt(insTlsChannelTryCreate(stack.get(), nullptr, in.get(), nullptr, nullptr, nullptr,
                                                             -1, remote.get(), 0, nullptr));
                if (chan) made++;
                // Adding t shifts the yields between threads: thread 0 yields at i = 0, 3, 6 and
                // thread 1 at i = 2, 5, 8, which varies how they interleave.
                if ((i + t) % 3 == 0) std::this_thread::yield();
            }
        });
    for (auto &thread : threads) thread.join();
    EXPECT_EQ(made.load(), 400);
    // An implementation may outlive the release of its channel for a moment, so the count is
    // polled until it reaches 0 instead of being read once.
    EXPECT_TRUE(instest::eventually([] { return liveImplementations() == 0; })) << liveImplementations();
}

}  // namespace ins_tls_handshake_test

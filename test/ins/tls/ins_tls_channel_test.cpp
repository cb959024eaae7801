/* TLS channels against the openssl command and Python's ssl module on 127.0.0.1 and ::1: client
   and server channels become active with the peer's certificate and chains, the certificate flags
   decide what is asked of a client and who is refused, a failed or unfinished channel vouches for
   nobody, and purpose is checked by role. */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cry/support/cry_test_support.h"
#include "cry/support/cry_x509_pki_test_support.h"
#include "ins/stack/ins_stack_certificate_flags.h"
#include "ins/support/ins_tls_channel_test_support.h"
#include "in/tcp/in_tcp_channel_listener.h"
#include "ins/tls/ins_tls_channel_imp_private.h"
#include "support/pb_test_support.h"
#include "tr/support/tr_recording_backend.h"

namespace ins_tls_channel_test {

namespace {

using instest::Child;

// Drives TLS channels through handshakes with child processes and compares what the channel
// reports, what the peer prints and what the trace recorded. A typical test builds a stack from a
// StackSpec, gets a channel from clientTo() or instest::accept(), waits with waitActive() and then
// questions it. Tests that read the trace create their RecordingBackend before the stack, so that
// the channel's whole life is recorded. The parameterized tests run over IPv4 and IPv6, the others
// over IPv4 alone.
std::vector<std::string> commonNames(cryX509Certificates *adopted) { return crytest::commonNames(adopted); }

// Takes over the reference a channel getter returned, so the caller must not release it. A null
// certificate, as from a peer that sent none, compares as false.
bool sameCertificate(cryX509Certificate *adopted, const std::string &name)
{
    auto cert = pb::adopt(adopted);
    return cert &&
           cryX509CertificateEquals(cert.get(), crytest::certificateOfFile(instest::pkiPath(name + ".pem")).get());
}

// Port 0 or less means that the server child did not start; the empty reference then fails the
// caller's ASSERT_TRUE instead of connecting to a meaningless port. The channel is returned while
// its handshake may still be running.
pb::Ref<insTlsChannel> clientTo(insStack *stack, int version, PB_INT port, insPolicy *policy = nullptr)
{
    if (port <= 0) return {};
    auto in = instest::loopbackInStack(version);
    return pb::adopt(insTlsChannelTryCreate(stack, policy, in.get(), nullptr, nullptr, nullptr, -1,
                                            instest::tcpAddress(instest::loopbackHost(version), port).get(), 0,
                                            nullptr));
}

/* Each property a handshake publishes, set exactly once on the newest channel's stream. A new
   backend is also given the streams still alive, so the previous test's channel, while it is
   still ending, shows its properties too, and its index may be taken again once it ended: only
   the lines after the newest channel's start are its own. */
void expectPropertiesOnce(const std::vector<std::string> &all)
{
    const trtest::StreamLines own = trtest::newestStream(all, "INS_TLS_CHANNEL");
    // An ASSERT in a helper returns from the helper only: the failure is recorded, but the calling
    // test goes on.
    ASSERT_FALSE(own.index.empty());
    const std::vector<std::string> &lines = own.lines;
    for (const char *name : {"insTlsPeerCertificate", "insTlsPeerCertificateInfo", "insTlsPeerCertificateChain",
                             "insTlsPeerCertificateChainSubjects", "insTlsVerifiedCertificateChain",
                             "insTlsVerifiedCertificateChainSubjects", "insTlsSessionReused",
                             "insTlsHandshakeSucceeded", "insTlsHandshakePcap"})
        EXPECT_EQ(instest::propertyValues(lines, name).size(), 1u) << name;
    // These values fit a first, successful handshake only, so call this after waitActive()
    // returned true and not for a resumed session.
    EXPECT_EQ(instest::propertyValues(lines, "insTlsHandshakeSucceeded"), std::vector<std::string>{"true"});
    EXPECT_EQ(instest::propertyValues(lines, "insTlsSessionReused"), std::vector<std::string>{"false"});
}

}  // namespace

// The parameter is the IP version, passed on to the address, stack and peer helpers.
class InsTlsChannelTest : public ::testing::TestWithParam<int> {};

// The names end in the version, as in Loopback/InsTlsChannelTest.ClientAgainstPythonServer/IPv6,
// so one version can be picked with a test filter.
INSTANTIATE_TEST_SUITE_P(Loopback, InsTlsChannelTest, ::testing::Values(4, 6),
                         [](const auto &info) { return "IPv" + std::to_string(info.param); });

TEST_P(InsTlsChannelTest, ClientAgainstOpensslServerDemandingACertificate)
{
    trtest::RecordingBackend rec;
    auto stack = instest::tlsStack({.identity = "client"});
    // -Verify makes s_server demand a client certificate, and -verify_return_error makes it end
    // the connection when verification fails instead of carrying on.
    Child server(instest::sServer(GetParam(), "server",
                                  {"-CAfile", instest::pkiPath("ca.pem"), "-Verify", "1", "-verify_return_error"}));
    auto chan = clientTo(stack.get(), GetParam(), server.port());
    ASSERT_TRUE(chan);
    ASSERT_TRUE(instest::waitActive(chan.get())) << server.output();
    EXPECT_EQ(insTlsChannelMode(chan.get()), INS_MODE_CLIENT);
    EXPECT_TRUE(sameCertificate(insTlsChannelPeerCertificate(chan.get()), "server"));
    // The order matters: the peer's own certificate comes first and the trust anchor last.
    EXPECT_EQ(commonNames(insTlsChannelPeerCertificateChain(chan.get())),
              (std::vector<std::string>{"server", "Test CA"}));
    EXPECT_EQ(commonNames(insTlsChannelVerifiedCertificateChain(chan.get())),
              (std::vector<std::string>{"server", "Test CA"}));
    EXPECT_FALSE(insTlsChannelSessionReused(chan.get()));
    // The same validated peer is asked for a name its certificate has and for one it lacks, so a
    // check that accepts or refuses everything fails one of the two.
    EXPECT_TRUE(insTlsChannelCheckSans(chan.get(), instest::dnsSans({"localhost"}).get()));
    EXPECT_FALSE(insTlsChannelCheckSans(chan.get(), instest::dnsSans({"elsewhere.example"}).get()));
    EXPECT_TRUE(insTlsChannelMapped(chan.get()));
    auto remote = pb::adopt(insTlsChannelRemoteAddress(chan.get()));
    EXPECT_EQ(inTcpAddressPort(remote.get()), server.port());
    expectPropertiesOnce(rec.lines());
    // A client can be active before the server has judged its certificate, as in TLS 1.3, where
    // the client finishes first. Only the server's output shows that the certificate arrived, and
    // it may come later, hence the wait.
    EXPECT_TRUE(server.waitOutput("CN = client")) << server.output();
}

TEST_P(InsTlsChannelTest, ClientAgainstPythonServer)
{
    auto stack = instest::tlsStack({.identity = "client"});
    // The script gets its mode, host, certificate, key and CA file in this order.
    Child server({"/usr/bin/python3", crytest::sourcePath("test/ins/tls/ins_tls_handshake_test.py"), "server",
                  instest::loopbackHost(GetParam()), instest::pkiPath("server.pem"), instest::pkiPath("server.key.pem"),
                  instest::pkiPath("ca.pem")});
    auto chan = clientTo(stack.get(), GetParam(), server.port());
    ASSERT_TRUE(chan);
    ASSERT_TRUE(instest::waitActive(chan.get())) << server.output();
    EXPECT_TRUE(sameCertificate(insTlsChannelPeerCertificate(chan.get()), "server"));
    // This line comes from the peer, so it confirms the client certificate from the far side,
    // which the channel's own state cannot.
    EXPECT_TRUE(server.waitOutput("PEER client")) << server.output();
}

TEST_P(InsTlsChannelTest, ServerAgainstOpensslClient)
{
    trtest::RecordingBackend rec;
    auto stack = instest::tlsStack({.identity = "server"});
    // The port is known only once accept() has its listener, so the peer's command line is built
    // by a callback that receives it.
    auto accepted = instest::accept(stack.get(), GetParam(), [&](PB_INT port) {
        return instest::sClient(GetParam(), port, "client", {"-servername", "localhost"});
    });
    ASSERT_TRUE(accepted.chan);
    ASSERT_TRUE(instest::waitActive(accepted.chan.get())) << accepted.peer->output();
    // Borrowed from accepted, which keeps both the channel and the peer process for the rest of
    // the test.
    insTlsChannel *chan = accepted.chan.get();
    EXPECT_EQ(insTlsChannelMode(chan), INS_MODE_SERVER);
    EXPECT_TRUE(sameCertificate(insTlsChannelPeerCertificate(chan), "client"));
    EXPECT_EQ(commonNames(insTlsChannelPeerCertificateChain(chan)), (std::vector<std::string>{"client", "Test CA"}));
    EXPECT_EQ(commonNames(insTlsChannelVerifiedCertificateChain(chan)),
              (std::vector<std::string>{"client", "Test CA"}));
    EXPECT_TRUE(insTlsChannelCheckSans(chan, instest::dnsSans({"client.example"}).get()));
    expectPropertiesOnce(rec.lines());
    // Covers the other direction: s_client verified the server's certificate under ca.pem.
    EXPECT_TRUE(accepted.peer->waitOutput("Verify return code: 0 (ok)")) << accepted.peer->output();
}

/* A client certificate that comes with its intermediate: the peer chain starts with the client's
   certificate whether the server validates clients or not. */
TEST(InsTlsChannelFlagsTest, PeerChainStartsWithTheClientCertificate)
{
    // The cast gives 0 the type of the flag, as a braced range needs one type for all its
    // elements.
    for (const PB_INT flags : {(PB_INT)0, INS_STACK_CERTIFICATE_FLAG_DONT_VALIDATE_CLIENT}) {
        SCOPED_TRACE("flags " + std::to_string(flags));
        auto stack = instest::tlsStack({.identity = "server", .certificateFlags = flags});
        auto accepted = instest::accept(stack.get(), 4, [&](PB_INT port) {
            // The server trusts ca alone, so the client has to send the intermediate for a path
            // from subClient to ca to be found.
            return instest::sClient(4, port, "subClient", {"-cert_chain", instest::pkiPath("sub.pem")});
        });
        ASSERT_TRUE(accepted.chan);
        ASSERT_TRUE(instest::waitActive(accepted.chan.get())) << accepted.peer->output();
        EXPECT_TRUE(sameCertificate(insTlsChannelPeerCertificate(accepted.chan.get()), "subClient"));
        EXPECT_EQ(commonNames(insTlsChannelPeerCertificateChain(accepted.chan.get())),
                  (std::vector<std::string>{"subClient", "Test Sub CA", "Test CA"}));
    }
}

/* Certificate flags of the server x what the client offers: whether the server asks for a
   certificate (s_client -msg shows its CertificateRequest) and whether the channel becomes active. */
TEST(InsTlsChannelFlagsTest, ServerByCertificateFlagsAndClientCertificate)
{
    // asks is whether a CertificateRequest is expected; the other three say whether the channel
    // becomes active when the client offers a good certificate, none, or a self-signed one.
    struct Row {
        PB_INT flags;
        bool asks;
        bool withClient, withNone, withRogue;
    };
    // Read {2, true, true, true, false} as: with flags 2 the server asks, accepts a good
    // certificate or none, and refuses the rogue one. Flags 4 swap the last two results. Flags 3
    // give the same row as 1, so the 2 adds nothing once no certificate is requested, and 8 gives
    // the same row as 0.
    const Row rows[] = {
        {0, true, true, false, false}, {1, false, true, true, true}, {2, true, true, true, false},
        {3, false, true, true, true},  {4, true, true, false, true}, {8, true, true, false, false},
    };
    for (const Row &row : rows) {
        auto stack = instest::tlsStack({.identity = "server", .certificateFlags = row.flags});
        const std::pair<std::string, bool> offers[] = {
            {"client", row.withClient}, {"", row.withNone}, {"rogue", row.withRogue}};
        // The three offers of a row share one stack, so a refused client must not influence how
        // the next one is judged.
        for (const auto &offer : offers) {
            const std::string &cert = offer.first;
            const bool active = offer.second;
            SCOPED_TRACE("flags " + std::to_string(row.flags) + ", client certificate '" + cert + "'");
            auto accepted =
                instest::accept(stack.get(), 4, [&](PB_INT port) { return instest::sClient(4, port, cert, {"-msg"}); });
            ASSERT_TRUE(accepted.chan);
            EXPECT_EQ(instest::waitActive(accepted.chan.get()), active) << accepted.peer->output();
            if (active) {
                // s_client prints this line after the handshake messages, so the output is
                // complete by then. Looking earlier could miss a CertificateRequest, and for rows
                // that expect none the check would pass without proving anything.
                accepted.peer->waitOutput("Verify return code");
                EXPECT_EQ(accepted.peer->output().find("CertificateRequest") != std::string::npos, row.asks)
                    << accepted.peer->output();
            }
        }
    }
}

/* Who a channel vouches for: only an active channel without error whose validator accepts. */
TEST(InsTlsChannelCheckSansTest, OnlyAValidatedPeerStandsForItsNames)
{
    const auto client = instest::dnsSans({"client.example"});
    // expected is the answer for client.example, not whether the channel becomes active. With
    // flags 2 and no certificate the channel does become active, yet it must not stand for a name.
    struct Row {
        const char *name;
        PB_INT flags;
        std::string cert;
        bool expected;
    } rows[] = {
        {"validated client", 0, "client", true},          {"no certificate, none demanded", 2, "", false},
        {"no certificate, refused", 0, "", false},        {"refused certificate", 0, "rogue", false},
        {"no certificate, none requested", 1, "", false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        auto stack = instest::tlsStack({.identity = "server", .certificateFlags = row.flags});
        auto accepted =
            instest::accept(stack.get(), 4, [&](PB_INT port) { return instest::sClient(4, port, row.cert); });
        ASSERT_TRUE(accepted.chan);
        // The result is left unused on purpose, since some rows are refused and others are not.
        // The wait only makes sure that the question below is put after the handshake has been
        // decided.
        instest::waitActive(accepted.chan.get());
        EXPECT_EQ(insTlsChannelCheckSans(accepted.chan.get(), client.get()), row.expected);
    }
    // Still in its handshake: the peer accepted the connection and says nothing.
    auto stack = instest::tlsStack({.identity = "client"});
    Child silent(
        {"/usr/bin/python3", crytest::sourcePath("test/ins/tls/ins_tls_handshake_test.py"), "silent", "127.0.0.1"});
    auto chan = clientTo(stack.get(), 4, silent.port());
    ASSERT_TRUE(chan);
    // Asked without a wait: as the peer never answers, the handshake cannot complete first, and
    // the result does not depend on timing.
    EXPECT_FALSE(insTlsChannelCheckSans(chan.get(), client.get()));
}

/* The validator's SAN checks: the X.509 stack's trusted SANs and the policy's acceptable ones. */
TEST(InsTlsChannelSansTest, RefusalsByTrustedAndAcceptableSans)
{
    // Each refusing row sets only one of the two lists, so a refusal can be traced to that one
    // check; the first row sets both, to show that they can agree.
    struct Row {
        const char *name;
        std::vector<std::string> trusted, acceptable;
        bool active;
    } rows[] = {
        {"both admit", {"client.example"}, {"client.example"}, true},
        {"not trusted", {"other.example"}, {}, false},
        {"not acceptable", {}, {"other.example"}, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        trtest::RecordingBackend rec;
        auto stack = instest::tlsStack({.identity = "server", .trustedDnsSans = row.trusted});
        auto policy = pb::adopt(insPolicyCreate());
        // An empty list leaves the policy without acceptable SANs, which means no limit from this
        // side and not a limit that admits nobody.
        if (!row.acceptable.empty()) insPolicySetAcceptableSans(policy.ptr(), instest::dnsSans(row.acceptable).get());
        auto accepted = instest::accept(
            stack.get(), 4, [&](PB_INT port) { return instest::sClient(4, port, "client"); }, policy.get());
        ASSERT_TRUE(accepted.chan);
        EXPECT_EQ(instest::waitActive(accepted.chan.get()), row.active);
        // The end reason shows that the validator refused the peer. A handshake that broke for
        // another cause would leave the channel inactive too, but with a different reason.
        EXPECT_EQ(ins___TlsChannelEndReason(accepted.chan.get()),
                  row.active ? INS___TLS_CHANNEL_END_REASON_NONE : INS___TLS_CHANNEL_END_REASON_VALIDATION);
    }
}

/* The handshake's state machine on the server side: what the client offers against the stack's
   certificate flags and trusted SANs, the states the driver traced and why a failed one ended. */
TEST(InsTlsChannelStatesTest, StatesByClientAndStack)
{
    // The full path of a successful handshake, shared by the rows with and without a client
    // certificate: validation is passed through even when there is nothing to validate.
    const std::vector<std::string> active = {"Initial -> Validate", "Validate -> Mapped", "Mapped -> Active"};
    // path is the complete list of transitions, so an extra or repeated one fails as well. A
    // missing but demanded certificate goes straight from Initial to Failed, whereas an untrusted
    // name gets as far as Validate, because the certificate itself is in order.
    struct Row {
        const char *what;
        std::string clientCertificate;
        PB_INT certificateFlags;
        std::vector<std::string> trusted, path;
        PB_INT reason;
    } rows[] = {
        {"validated", "client", -1, {}, active, INS___TLS_CHANNEL_END_REASON_NONE},
        {"none, none requested", "", 1, {}, active, INS___TLS_CHANNEL_END_REASON_NONE},
        {"none, one demanded", "", 0, {}, {"Initial -> Failed"}, INS___TLS_CHANNEL_END_REASON_HANDSHAKE},
        {"not trusted", "client", -1, {"other.example"}, {"Initial -> Validate", "Validate -> Failed"},
         INS___TLS_CHANNEL_END_REASON_VALIDATION},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        trtest::RecordingBackend rec;
        auto stack = instest::tlsStack(
            {.identity = "server", .certificateFlags = row.certificateFlags, .trustedDnsSans = row.trusted});
        auto accepted = instest::accept(
            stack.get(), 4, [&](PB_INT port) { return instest::sClient(4, port, row.clientCertificate); });
        ASSERT_TRUE(accepted.chan);
        // The row has no field of its own for success; an end reason of NONE stands for a channel
        // that becomes active.
        EXPECT_EQ(instest::waitActive(accepted.chan.get()), row.reason == INS___TLS_CHANNEL_END_REASON_NONE);
        // The last transition is traced after the signals it asserted.
        EXPECT_TRUE(instest::eventually(
            [&] { return trtest::transitions(rec.lines(), "ins___TlsChannelImpHandshake") == row.path; }))
            << testing::PrintToString(trtest::transitions(rec.lines(), "ins___TlsChannelImpHandshake"));
        // Read after the wait for the trace, when the state machine has made its last expected
        // transition.
        EXPECT_EQ(ins___TlsChannelEndReason(accepted.chan.get()), row.reason);
    }
}

TEST(InsTlsChannelPurposeTest, AClientCertificateForServersOnlyIsRefusedUnlessPurposeIsOff)
{
    // The same certificate is offered in both passes, so the option alone accounts for the
    // different results.
    for (bool off : {false, true}) {
        SCOPED_TRACE(off ? "purpose verification off" : "default options");
        // The edit hook reaches an option that StackSpec has no field for. It is called in both
        // passes, so the first one sets the option to false explicitly.
        auto stack = instest::tlsStack({.identity = "server", .edit = [&](struct insStackOptions **o) {
                                            insStackOptionsSetDisablePurposeVerification(o, off);
                                        }});
        // serverOnly has the right name and the right CA and lacks only the clientAuth usage, so
        // nothing but the purpose check can refuse it.
        auto accepted =
            instest::accept(stack.get(), 4, [&](PB_INT port) { return instest::sClient(4, port, "serverOnly"); });
        ASSERT_TRUE(accepted.chan);
        EXPECT_EQ(instest::waitActive(accepted.chan.get()), off) << accepted.peer->output();
    }
}

TEST(InsTlsChannelCreateTest, AStackWithoutContextGivesNoChannel)
{
    trtest::RecordingBackend rec;
    auto stack = instest::tlsStack({.identity = "client", .edit = [](struct insStackOptions **o) {
                                        // OpenSSL knows no cipher of this name, so the list
                                        // selects nothing and the stack ends up without a TLS
                                        // context.
                                        insStackOptionsSetOpensslCipherList(o, crytest::str("NO-SUCH-CIPHER").get());
                                    }});
    auto in = instest::loopbackInStack(4);
    // Nothing has to listen on this port, because creation is expected to fail for want of a
    // context before a connection matters.
    EXPECT_FALSE(pb::adopt(insTlsChannelTryCreate(stack.get(), nullptr, in.get(), nullptr, nullptr, nullptr, -1,
                                                  instest::tcpAddress("127.0.0.1", 9).get(), 0, nullptr)));
    // The second way to create a channel needs an existing TCP channel. This listener only
    // provides an address to connect to; its connection is never accepted.
    auto listener = pb::adopt(inTcpChannelListenerTryCreate(in.get(), nullptr, nullptr, nullptr, -1, 0, nullptr));
    ASSERT_TRUE(listener);
    auto local = pb::adopt(inTcpChannelListenerLocalAddress(listener.get()));
    auto tcp = pb::adopt(inTcpChannelTryCreate(in.get(), nullptr, nullptr, nullptr, -1, local.get(), 0, nullptr));
    ASSERT_TRUE(tcp);
    EXPECT_FALSE(
        pb::adopt(insTlsChannelTryCreateWithTcpChannel(stack.get(), INS_MODE_SERVER, nullptr, tcp.get(), nullptr)));
    const auto lines = rec.lines();
    // Null alone could have other causes. One trace line from each of the two creation functions
    // shows that both stopped at the missing context, and did so once.
    EXPECT_EQ(trtest::matching(lines, "[ins___TlsChannelImpTryCreate()] ins___StackTlsOpensslCtx(): null").size(), 1u);
    EXPECT_EQ(trtest::matching(lines, "[ins___TlsChannelImpTryCreateWithTcpChannel()] ins___StackTlsOpensslCtx(): null")
                  .size(),
              1u);
}

TEST(InsTlsChannelCreateTest, ReleasedInItsHandshakeTheChannelFailsAndGoes)
{
    trtest::RecordingBackend rec;
    auto stack = instest::tlsStack({.identity = "client"});
    // A peer that accepts the connection and stays silent keeps the channel in its handshake, so
    // the release below cannot come too late.
    Child silent(
        {"/usr/bin/python3", crytest::sourcePath("test/ins/tls/ins_tls_handshake_test.py"), "silent", "127.0.0.1"});
    auto chan = clientTo(stack.get(), 4, silent.port());
    ASSERT_TRUE(chan);
    // Drops the test's only reference while the handshake is unfinished; from here on the channel
    // can be watched only through the trace and the object count.
    chan.reset();
    // The handshake has to notice the release as a request to terminate while still in its initial
    // state, instead of waiting for the time-out.
    EXPECT_TRUE(instest::eventually([&] {
        return !trtest::matching(rec.lines(), "[ins___TlsChannelImpHandshakeInitial()] extTerminateRequested: true")
                    .empty();
    }));
    // The count covers the sort and not this one channel, so channels left over from earlier tests
    // in the same process have to be gone as well. Teardown runs on after the release, so the
    // count is polled.
    EXPECT_TRUE(instest::eventually(
        [] { return pbSortObjects(&ins___sort_INS___TLS_CHANNEL_IMP) == 0; }));
}

}  // namespace ins_tls_channel_test

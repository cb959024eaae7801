/* Data transfer and shutdown of TLS channels on loopback: streams both ways between a client and a
   server channel, with python ssl and openssl s_client/s_server, compared by SHA-256; the orderly
   shutdown both ways and a TCP end without one; what send and receive return at the edges; the
   payloads of the traces; a shutdown that has to wait for TCP; and a capture in a namespace of the
   test's own. */
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "cry/support/cry_test_support.h"
#include "in/tcp/in_tcp_channel_listener.h"
#include "in/tcp/in_tcp_flags.h"
#include "ins/stack/ins_stack_certificate_flags.h"
#include "ins/stack/ins_stack_flags.h"
#include "ins/tls/ins_tls_channel_imp_private.h"
#include "ins/tls/ins_tls_channel_internal.h"
#include "ins/tls/ins_tls_channel_listener.h"
#include "ins/tls/ins_tls_channel_private.h"
#include "ins/support/ins_capture_test_support.h"
#include "ins/support/ins_tls_transfer_test_support.h"
#include "pb/base/pb_alert.h"
#include "pb/base/pb_alertable.h"
#include "pb/sys/pb_timestamp.h"
#include "support/pb_test_support.h"
#include "tr/support/tr_recording_backend.h"
#include "tr/tr_backend.h"

namespace ins_tls_transfer_test {

namespace {

using namespace instlstest;

/* Client channels that check the server against the CA; servers that ask no certificate. */
constexpr PB_INT kClientFlags = INS_STACK_CERTIFICATE_FLAG_DONT_REQUEST_CLIENT;
constexpr PB_INT kServerFlags = INS_STACK_CERTIFICATE_FLAG_DONT_REQUEST_CLIENT;
constexpr uint64_t kGiB = 1ull << 30;
constexpr const char *kNormal = "[ins___TlsChannelImpOpensslRun()] normal shutdown";
constexpr const char *kRemote = "[ins___TlsChannelImpOpensslRun()] remote shutdown";
constexpr const char *kTcpClosed = "[ins___TlsChannelImpOpensslRun()] TCP channel closed";
constexpr const char *kReadFailed = "[ins___TlsChannelImpOpensslRun()] SSL_read(): ";

size_t count(const std::vector<std::string> &lines, const std::string &part)
{
    return trtest::matching(lines, part).size();
}

/* Whether the receive alert is set now: an alertable registered while it is set fires at once. */
bool receiveAlertSet(insTlsChannel *chan)
{
    auto mirror = pb::adopt(pbAlertCreate());
    auto alertable = pb::adopt(pbAlertableCreateWithAlert(mirror.get()));
    insTlsChannelReceiveAddAlertable(chan, alertable.get());
    insTlsChannelReceiveDelAlertable(chan, alertable.get());
    return pbAlertIsSet(mirror.get());
}

struct Stacks {
    pb::Ref<insStack> client = tlsStack(kClientFlags, true);
    pb::Ref<insStack> server = tlsStack(kServerFlags);
};

/* A host and the size of the streams through it. The stream's bytes never meet the address
   family, which only the connection sees: the gibibyte, most of the CPU time under the
   sanitizers, goes once, over IPv4; IPv6 carries 64 MiB, still thousands of records. */
struct Host {
    const char *address;
    uint64_t size;
};

class TlsTransferHosts : public ::testing::TestWithParam<Host> {
protected:
    const char *host() const { return GetParam().address; }
    uint64_t size() const { return GetParam().size; }
};

TEST_P(TlsTransferHosts, ChannelPairMovesTheStreamEachWay)
{
    Stacks stacks;
    trtest::RecordingBackend quiet(TR_BACKEND_FLAG_IGNORE_HIGH_VOLUME_MESSAGES);
    Pair pair = connectedPair(stacks.client.get(), stacks.server.get(), host());
    ASSERT_TRUE(pair.client && pair.server);
    const uint64_t size = this->size();
    std::string sentUp, sentDown, gotUp, gotDown;
    uint64_t countUp = 0, countDown = 0;
    std::thread up([&] { sentUp = sendStream(pair.client.get(), size, 1); });
    std::thread down([&] { sentDown = sendStream(pair.server.get(), size, 2); });
    std::thread readUp([&] { gotUp = receiveStream(pair.server.get(), size, &countUp); });
    gotDown = receiveStream(pair.client.get(), size, &countDown);
    up.join();
    down.join();
    readUp.join();
    EXPECT_EQ(countUp, size);
    EXPECT_EQ(countDown, size);
    EXPECT_FALSE(sentUp.empty());
    EXPECT_EQ(gotUp, sentUp);
    EXPECT_EQ(gotDown, sentDown);

    insTlsChannelTerminate(pair.client.get());
    EXPECT_TRUE(waitEnd(pair.server.get()));
    EXPECT_TRUE(waitEnd(pair.client.get()));
    EXPECT_FALSE(insTlsChannelError(pair.client.get()));
    EXPECT_FALSE(insTlsChannelError(pair.server.get()));
    EXPECT_EQ(count(quiet.lines(), kRemote), 1u) << "the server saw the client's close_notify";
    EXPECT_EQ(count(quiet.lines(), kNormal), 2u);
}

TEST_P(TlsTransferHosts, PythonEchoPeerReturnsTheStream)
{
    Stacks stacks;
    trtest::RecordingBackend quiet(TR_BACKEND_FLAG_IGNORE_HIGH_VOLUME_MESSAGES);
    PythonPeer peer("echo", host());
    ASSERT_NE(peer.port(), 0);
    auto ipStack = loopbackStack(host());
    auto chan = connect(stacks.client.get(), ipStack.get(), host(), peer.port());
    ASSERT_TRUE(chan);
    ASSERT_TRUE(waitActive(chan.get()));
    const uint64_t size = this->size();
    std::string sent, got;
    uint64_t received = 0;
    std::thread writer([&] { sent = sendStream(chan.get(), size, 3); });
    got = receiveStream(chan.get(), size, &received);
    writer.join();
    EXPECT_EQ(received, size);
    EXPECT_EQ(got, sent);
    insTlsChannelTerminate(chan.get());
    EXPECT_EQ(peer.line(), std::to_string(size) + " close_notify unwrapped");
    EXPECT_TRUE(waitEnd(chan.get()));
    EXPECT_FALSE(insTlsChannelError(chan.get()));
}

/* Streams size bytes of seed through chan while it reads as much, then terminates and waits for
   the end; the SHA-256 of what it sent. */
std::string exchangeAndEnd(insTlsChannel *chan, uint64_t size, uint64_t seed, const std::string &expected)
{
    std::string sent, got;
    uint64_t received = 0;
    std::thread writer([&] { sent = sendStream(chan, size, seed); });
    got = receiveStream(chan, size, &received);
    writer.join();
    EXPECT_EQ(received, size);
    EXPECT_EQ(got, expected);
    insTlsChannelTerminate(chan);
    EXPECT_TRUE(waitEnd(chan));
    return sent;
}

/* Waits until the file holds size bytes; false after ms. */
bool waitFileSize(const std::string &path, uint64_t size, int ms = pbtest::waitBoundMs)
{
    struct stat st;
    for (int waited = 0; stat(path.c_str(), &st) != 0 || (uint64_t)st.st_size < size; waited += 10) {
        if (waited >= ms) return false;
        usleep(10000);
    }
    return true;
}

/* 10 MiB each way through openssl's -quiet pipes: the client channel against s_server, the server
   channel (from a TLS listener) against s_client. */
TEST_P(TlsTransferHosts, OpensslPipesCarryTenMebibytes)
{
    Stacks stacks;
    const std::string host = this->host();
    const std::string target = (host.find(':') != std::string::npos ? "[" + host + "]" : host);
    const uint64_t size = 10u << 20;
    const std::string dir = crytest::tempDir("ins_tls_transfer_pipes");
    std::string input(size, '\0');
    fill((uint8_t *)input.data(), size, 5, 0);
    crytest::writeFile(dir + "/input", input);
    const Credentials &c = credentials();
    auto ipStack = loopbackStack(host);

    {
        const std::string output = dir + "/s_server.out";
        // s_server -quiet has no way to tell its port: take a free one from a listener we close.
        auto probe = pb::adopt(inTcpChannelListenerTryCreate(ipStack.get(), nullptr, nullptr, nullptr, -1, 0, nullptr));
        ASSERT_TRUE(probe);
        const PB_INT port = inTcpAddressPort(pb::adopt(inTcpChannelListenerLocalAddress(probe.get())).get());
        probe.reset();
        // s_server ends the connection at the end of its input: after the file, the second cat
        // holds it open until the test closes the child's input.
        Child server({"sh", "-c",
                      "(cat \"$1\"; cat) | openssl s_server -quiet -naccept 1 -accept \"$2\" -cert \"$3\" -key \"$4\"",
                      "sh", dir + "/input", target + ":" + std::to_string(port), c.serverCert, c.serverKey},
                     ChildIo{.output = output, .errorsToo = false});
        pb::Ref<insTlsChannel> chan;
        // Until s_server listens: an attempt each 50 ms.
        for (const PB_INT end = pb___Timestamp() + pbtest::waitBoundMs;
             !(chan && waitActive(chan.get())) && pb___Timestamp() < end;) {
            usleep(50000);
            chan = connect(stacks.client.get(), ipStack.get(), host, port);
        }
        ASSERT_TRUE(chan && insTlsChannelActive(chan.get()));
        const std::string sent = exchangeAndEnd(chan.get(), size, 5, sha256Hex(input));
        EXPECT_TRUE(waitFileSize(output, size));
        server.closeInput();
        EXPECT_NE(server.wait(), -1) << "s_server still runs";
        EXPECT_EQ(sha256Hex(crytest::readFile(output)), sent);
    }
    {
        const std::string output = dir + "/s_client.out";
        auto lsn = pb::adopt(insTlsChannelListenerTryCreate(stacks.server.get(), ipStack.get(), nullptr, nullptr,
                                                            nullptr, -1, 0, nullptr));
        ASSERT_TRUE(lsn);
        const PB_INT port = inTcpAddressPort(pb::adopt(insTlsChannelListenerLocalAddress(lsn.get())).get());
        Child client({"openssl", "s_client", "-quiet", "-connect", target + ":" + std::to_string(port), "-CAfile",
                      c.caCert, "-verify_return_error"},
                     ChildIo{.input = dir + "/input", .output = output, .errorsToo = false});
        pb::Ref<insTlsChannelProposal> prop;
        ASSERT_TRUE(
            pbtest::waitFor([&] { return (prop = pb::adopt(insTlsChannelListenerListen(lsn.get()))).get() != nullptr; },
                            "s_client's connection"));
        auto chan = pb::adopt(insTlsChannelProposalAccept(prop.get(), nullptr));
        ASSERT_TRUE(chan);
        ASSERT_TRUE(waitActive(chan.get()));
        const std::string sent = exchangeAndEnd(chan.get(), size, 6, sha256Hex(input));
        // s_client ends with the connection.
        EXPECT_NE(client.wait(), -1) << "s_client still runs";
        EXPECT_EQ(sha256Hex(crytest::readFile(output)), sent);
    }
}

INSTANTIATE_TEST_SUITE_P(Loopback, TlsTransferHosts,
                         ::testing::Values(Host{"127.0.0.1", kGiB}, Host{"::1", 64u << 20}),
                         [](const auto &info) { return info.index == 0 ? std::string("ipv4") : std::string("ipv6"); });

/* How a python peer ends the connection, and how the channel ends in turn. */
struct EndCase {
    const char *mode;
    bool terminateFirst;
    const char *peerSays;
    bool error;
    std::vector<const char *> texts;
};

class TlsTransferEnds : public ::testing::TestWithParam<EndCase> {};

TEST_P(TlsTransferEnds, ChannelEndsAsThePeerDid)
{
    Stacks stacks;
    const EndCase &c = GetParam();
    trtest::RecordingBackend rec(0);
    PythonPeer peer(c.mode, "127.0.0.1");
    ASSERT_NE(peer.port(), 0);
    auto ipStack = loopbackStack("127.0.0.1");
    auto chan = connect(stacks.client.get(), ipStack.get(), "127.0.0.1", peer.port());
    ASSERT_TRUE(chan);
    ASSERT_TRUE(waitActive(chan.get()));
    auto marker = crytest::bytes("x");
    // A peer that unwraps at once would take data after its close_notify for an error.
    if (std::string(c.mode) != "shutdown") EXPECT_EQ(insTlsChannelSend(chan.get(), marker.get(), 0, 1), 1);
    if (c.terminateFirst) insTlsChannelTerminate(chan.get());
    EXPECT_TRUE(waitEnd(chan.get()));
    const std::string said = peer.line();
    std::string says = said.substr(said.find(' ') + 1);
    const std::string raised = " close_notify SSLZeroReturnError";
    if (std::string(c.mode) == "sink" && says.size() > raised.size() &&
        says.compare(says.size() - raised.size(), raised.size(), raised) == 0)
        says = says.substr(0, says.size() - raised.size()) + " close_notify unwrapped";
    EXPECT_EQ(says, c.peerSays) << said;
    EXPECT_EQ((bool)insTlsChannelError(chan.get()), c.error);
    for (const char *text : c.texts) EXPECT_EQ(count(rec.lines(), text), 1u) << text;
    EXPECT_EQ(count(rec.lines(), "bytesUnsent"), 0u);
    auto buf = pb::adopt(pbBufferCreate());
    EXPECT_EQ(insTlsChannelReceive(chan.get(), buf.ptr(), -1), 0) << "nothing after the end";
    EXPECT_EQ(insTlsChannelSend(chan.get(), marker.get(), 0, 1), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Python, TlsTransferEnds,
    ::testing::Values(
        // Our close_notify first: python reads to it, then unwrap() completes with its own. The
        // channel ends once its own has left; when TCP is gone first (a reset for the session
        // tickets we never read), python's write of its close_notify fails, and unwrap() raises.
        EndCase{"sink",
                true,
                "2d711642b726b04401627ca9fbac32f5c8530fb1903cc4db02258717921a4881 close_notify unwrapped",
                false,
                {kNormal}},
        // Python's close_notify first: answered, then the end.
        EndCase{"shutdown", false, "unwrapped", false, {kRemote, kNormal}},
        // TCP closed without close_notify.
        EndCase{"drop", false, "dropped", true, {kTcpClosed}},
        EndCase{"drop12", false, "dropped", true, {kTcpClosed}},
        // A record whose MAC does not verify, written under the session: a failed read, one line
        // per queued error (TLS 1.2 queues the cipher's failure first).
        EndCase{"forge", false, "forged", true, {kReadFailed}},
        EndCase{"forge12", false, "forged", true, {"cipher operation failed", "decryption failed or bad record mac"}}),
    [](const auto &info) { return std::string(info.param.mode); });

TEST(TlsTransferEdges, SendTakesOneRecordAtATime)
{
    Stacks stacks;
    Pair pair = connectedPair(stacks.client.get(), stacks.server.get(), "127.0.0.1");
    ASSERT_TRUE(pair.client && pair.server);
    std::string data(20000, '\0');
    fill((uint8_t *)data.data(), data.size(), 7, 0);
    auto buf = crytest::bytes(data);
    EXPECT_EQ(insTlsChannelSend(pair.client.get(), buf.get(), 0, 20000), 16384);
    PB_INT rest = 0;
    EXPECT_TRUE(waitUntil(pair.client.get(), [&] {
        if (rest == 0) rest = insTlsChannelSend(pair.client.get(), buf.get(), 16384, 3616);
        return rest != 0;
    }));
    EXPECT_EQ(rest, 3616);
    EXPECT_EQ(receive(pair.server.get(), 20000), data);
    // The caller's limit splits what is waiting.
    auto got = pb::adopt(pbBufferCreate());
    EXPECT_EQ(insTlsChannelSend(pair.server.get(), buf.get(), 0, 10), 10);
    EXPECT_TRUE(waitUntil(pair.client.get(), [&] {
        if (pbBufferLength(got.get()) == 0) insTlsChannelReceive(pair.client.get(), got.ptr(), 4);
        return pbBufferLength(got.get()) == 4;
    }));
    EXPECT_EQ(insTlsChannelReceive(pair.client.get(), got.ptr(), -1), 6);
    EXPECT_EQ(crytest::raw(got.get()), data.substr(0, 10));

    // Straight into the caller's bytes, split the same way; nothing past the limit is written.
    EXPECT_EQ(insTlsChannelSend(pair.server.get(), buf.get(), 10, 10), 10);
    std::string bytes(8, '#');
    PB_INT first = 0;
    EXPECT_TRUE(waitUntil(pair.client.get(), [&] {
        if (first == 0) first = ins___TlsChannelReceiveBytes(pair.client.get(), (uint8_t *)bytes.data(), 4);
        return first != 0;
    }));
    EXPECT_EQ(first, 4);
    EXPECT_EQ(bytes.substr(4), "####");
    EXPECT_EQ(ins___TlsChannelReceiveBytes(pair.client.get(), (uint8_t *)bytes.data() + 4, 0), 0);
    EXPECT_EQ(ins___TlsChannelReceiveBytes(pair.client.get(), (uint8_t *)bytes.data() + 4, 4), 4);
    bytes.resize(10);
    EXPECT_EQ(ins___TlsChannelReceiveBytes(pair.client.get(), (uint8_t *)bytes.data() + 8, 16384), 2);
    EXPECT_EQ(bytes, data.substr(10, 10));
}

TEST(TlsTransferEdges, ReceiveOfNothingStillRunsThePump)
{
    Stacks stacks;
    Pair pair = connectedPair(stacks.client.get(), stacks.server.get(), "127.0.0.1");
    ASSERT_TRUE(pair.client && pair.server);
    auto data = crytest::bytes("abc");
    EXPECT_EQ(insTlsChannelSend(pair.server.get(), data.get(), 0, 3), 3);
    auto got = pb::adopt(pbBufferCreate());
    // A receive of nothing takes nothing, but its pump decrypts what came into the block.
    EXPECT_EQ(insTlsChannelReceive(pair.client.get(), got.ptr(), 0), 0);
    EXPECT_TRUE(waitUntil(pair.client.get(), [&] { return receiveAlertSet(pair.client.get()); }));
    EXPECT_EQ(insTlsChannelReceive(pair.client.get(), got.ptr(), 0), 0);
    EXPECT_EQ(insTlsChannelReceive(pair.client.get(), got.ptr(), -1), 3);
    EXPECT_EQ(crytest::raw(got.get()), "abc");
}

TEST(TlsTransferEdges, ReceiveTakesTheRecordItsPumpDecrypts)
{
    // TLS 1.2: no session tickets follow the handshake, so the alert awaited below is the record's.
    auto client = tlsStack(kClientFlags, true, -1, INS_STACK_FLAG_DISABLE_TLS_V1_3);
    auto server = tlsStack(kServerFlags, false, -1, INS_STACK_FLAG_DISABLE_TLS_V1_3);
    Pair pair = connectedPair(client.get(), server.get(), "127.0.0.1");
    ASSERT_TRUE(pair.client && pair.server);
    auto got = pb::adopt(pbBufferCreate());
    EXPECT_EQ(insTlsChannelReceive(pair.client.get(), got.ptr(), -1), 0);
    EXPECT_FALSE(receiveAlertSet(pair.client.get()));
    auto data = crytest::bytes("abc");
    EXPECT_EQ(insTlsChannelSend(pair.server.get(), data.get(), 0, 3), 3);
    // The record came in whole: one receive decrypts and takes it, and leaves no alert that
    // would wake its caller only to find what this receive could have returned.
    ASSERT_TRUE(waitUntil(pair.client.get(), [&] { return receiveAlertSet(pair.client.get()); }));
    EXPECT_EQ(insTlsChannelReceive(pair.client.get(), got.ptr(), -1), 3);
    EXPECT_EQ(crytest::raw(got.get()), "abc");
    EXPECT_FALSE(receiveAlertSet(pair.client.get()));
    // More after an empty receive still wakes the receiver.
    EXPECT_EQ(insTlsChannelReceive(pair.client.get(), got.ptr(), -1), 0);
    EXPECT_EQ(insTlsChannelSend(pair.server.get(), data.get(), 0, 2), 2);
    ASSERT_TRUE(waitUntil(pair.client.get(), [&] { return receiveAlertSet(pair.client.get()); }));
    EXPECT_EQ(insTlsChannelReceive(pair.client.get(), got.ptr(), -1), 2);
    EXPECT_EQ(crytest::raw(got.get()), "abcab");
}

TEST(TlsTransferEdges, NothingMovesOnceTerminateWasAsked)
{
    Stacks stacks;
    Pair pair = connectedPair(stacks.client.get(), stacks.server.get(), "127.0.0.1");
    ASSERT_TRUE(pair.client && pair.server);
    auto data = crytest::bytes("late");
    // Plaintext waiting at the end is not handed out.
    EXPECT_EQ(insTlsChannelSend(pair.server.get(), data.get(), 0, 4), 4);
    insTlsChannelTerminate(pair.client.get());
    EXPECT_EQ(insTlsChannelSend(pair.client.get(), data.get(), 0, 4), 0);
    EXPECT_TRUE(waitEnd(pair.server.get()));
    EXPECT_TRUE(waitEnd(pair.client.get()));
    EXPECT_EQ(insTlsChannelSend(pair.server.get(), data.get(), 0, 4), 0);
    auto got = pb::adopt(pbBufferCreate());
    EXPECT_EQ(insTlsChannelReceive(pair.client.get(), got.ptr(), -1), 0);
}

/* Sends buf from *at on until the channel takes nothing; whether it took the rest. */
bool sendOn(insTlsChannel *chan, pbBuffer *buf, PB_INT *at)
{
    const PB_INT size = pbBufferLength(buf);
    while (*at < size) {
        const PB_INT taken = insTlsChannelSend(chan, buf, *at, size - *at);
        if (taken == 0) return false;
        *at += taken;
    }
    return true;
}

/* A peer that reads nothing: the sender's channel encrypts no more than its bound ahead of TCP,
   then takes nothing until TCP takes some, and says so once, notably; once the peer reads, every
   byte arrives in order. */
TEST(TlsTransferEdges, APeerThatReadsNothingHoldsTheSenderToItsBound)
{
    Stacks stacks;
    trtest::RecordingBackend trace(TR_BACKEND_FLAG_IGNORE_HIGH_VOLUME_MESSAGES);
    Pair pair = connectedPair(stacks.client.get(), stacks.server.get(), "127.0.0.1");
    ASSERT_TRUE(pair.client && pair.server);
    constexpr PB_INT kSize = 64 << 20;
    std::string data((size_t)kSize, '\0');
    fill((uint8_t *)data.data(), data.size(), 11, 0);
    auto buf = crytest::bytes(data);
    // Offered on regardless of the send alert: a channel without a bound would take it all.
    PB_INT at = 0;
    EXPECT_FALSE(sendOn(pair.client.get(), buf.get(), &at));
    const PB_INT pending = ins___TlsChannelSendPending(pair.client.get());
    EXPECT_GE(pending, INS___TLS_CHANNEL_IMP_LOW_SEND_MAX);
    EXPECT_LE(pending, INS___TLS_CHANNEL_IMP_LOW_SEND_MAX + 2 * INS___TLS_CHANNEL_IMP_BLOCK_SIZE);
    EXPECT_EQ(count(trace.lines(), "[ins___TlsChannelImpOpensslRun()] low send buffer at its bound: "), 1u);

    std::thread sender([&] {
        EXPECT_TRUE(waitUntil(
            pair.client.get(),
            [&] { return sendOn(pair.client.get(), buf.get(), &at); },
            300000, instest::Wake::kSend));
    });
    uint64_t received = 0;
    const std::string got = receiveStream(pair.server.get(), (uint64_t)kSize, &received);
    sender.join();
    EXPECT_EQ(received, (uint64_t)kSize);
    EXPECT_EQ(got, sha256Hex(data));
    EXPECT_TRUE(waitUntil(pair.client.get(), [&] { return ins___TlsChannelSendPending(pair.client.get()) == 0; }));
}

/* What send took goes out though the sender never calls again: once the peer reads, the bytes held
   at the bound (the ciphertext and the block behind it) follow as TCP takes them. */
TEST(TlsTransferEdges, WhatSendTookGoesOutWhenTheSenderStopsAtTheBound)
{
    Stacks stacks;
    Pair pair = connectedPair(stacks.client.get(), stacks.server.get(), "127.0.0.1");
    ASSERT_TRUE(pair.client && pair.server);
    constexpr PB_INT kSize = 16 << 20;
    std::string data((size_t)kSize, '\0');
    fill((uint8_t *)data.data(), data.size(), 13, 0);
    auto buf = crytest::bytes(data);
    PB_INT at = 0;
    ASSERT_FALSE(sendOn(pair.client.get(), buf.get(), &at));
    ASSERT_GE(ins___TlsChannelSendPending(pair.client.get()), INS___TLS_CHANNEL_IMP_LOW_SEND_MAX);
    uint64_t received = 0;
    const std::string got = receiveStream(pair.server.get(), (uint64_t)at, &received, 60000);
    EXPECT_EQ(received, (uint64_t)at);
    EXPECT_EQ(got, sha256Hex(data.substr(0, (size_t)at)));
    EXPECT_TRUE(waitUntil(pair.client.get(), [&] { return ins___TlsChannelSendPending(pair.client.get()) == 0; }));
}

/* Trace payloads of send and receive by TCP flags and suppressTrace. */
struct TraceCase {
    const char *name;
    PB_INT tcpFlags;
    bool suppressTrace;
    bool sendPayload, receivePayload, tcpSendPayload;
};

class TlsTransferTraces : public ::testing::TestWithParam<TraceCase> {};

TEST_P(TlsTransferTraces, PayloadsFollowTheFlags)
{
    Stacks stacks;
    const TraceCase &c = GetParam();
    Pair pair = connectedPair(stacks.client.get(), stacks.server.get(), "127.0.0.1", c.tcpFlags);
    ASSERT_TRUE(pair.client && pair.server);
    trtest::RecordingBackend rec(0);
    auto data = crytest::bytes("hello");
    EXPECT_EQ(ins___TlsChannelSend(pair.client.get(), data.get(), 0, 5, c.suppressTrace), 5);
    EXPECT_EQ(receive(pair.server.get(), 5), "hello");
    const auto lines = rec.take();
    const auto sent = trtest::matching(lines, "[ins___TlsChannelImpSend()] byteCount: 5");
    const auto received = trtest::matching(lines, "[ins___TlsChannelImpReceive()] bytesReceived: 5");
    const auto tcpSent = trtest::matching(lines, "[inTcpChannelSendBytes()] bytesSent:");
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(received.size(), 1u);
    ASSERT_FALSE(tcpSent.empty());
    EXPECT_EQ(sent[0].find(" +5") != std::string::npos, c.sendPayload) << sent[0];
    EXPECT_EQ(received[0].find(" +5") != std::string::npos, c.receivePayload) << received[0];
    for (const auto &line : tcpSent) EXPECT_EQ(line.find(" +") != std::string::npos, c.tcpSendPayload) << line;
}

INSTANTIATE_TEST_SUITE_P(Flags, TlsTransferTraces,
                         ::testing::Values(TraceCase{"byDefault", 0, false, true, true, true},
                                           TraceCase{"suppressTrace", 0, true, false, true, false},
                                           TraceCase{"tcpFlag", IN_TCP_FLAG_SUPPRESS_TRACE, false, false, false, false},
                                           TraceCase{"both", IN_TCP_FLAG_SUPPRESS_TRACE, true, false, false, false}),
                         [](const auto &info) { return std::string(info.param.name); });

/* A peer that starts reading a second after terminate: what the channel took and the close_notify
   behind it wait for TCP, and still all arrive, also when the channel's user lets go of it right
   away. */
class TlsTransferSlowPeer : public ::testing::TestWithParam<bool> {};

TEST_P(TlsTransferSlowPeer, TerminateDeliversEverythingSent)
{
    Stacks stacks;
    const bool release = GetParam();
    trtest::RecordingBackend quiet(TR_BACKEND_FLAG_IGNORE_HIGH_VOLUME_MESSAGES);
    PythonPeer peer("slowsink", "127.0.0.1");
    ASSERT_NE(peer.port(), 0);
    auto ipStack = loopbackStack("127.0.0.1");
    auto chan = connect(stacks.client.get(), ipStack.get(), "127.0.0.1", peer.port());
    ASSERT_TRUE(chan);
    ASSERT_TRUE(waitActive(chan.get()));
    const uint64_t size = 64u << 20;
    // Sent without waiting for the send alert until the channel takes no more, so what it holds
    // up to its bound is still ours at terminate.
    std::string data(size, '\0');
    fill((uint8_t *)data.data(), size, 9, 0);
    auto buf = crytest::bytes(data);
    PB_INT at = 0;
    while (at < (PB_INT)size) {
        const PB_INT taken = insTlsChannelSend(chan.get(), buf.get(), at, (PB_INT)size - at);
        if (taken == 0) break;
        at += taken;
    }
    ASSERT_GT(at, 0);
    EXPECT_GT(ins___TlsChannelSendPending(chan.get()), 0);
    data.resize((size_t)at);
    insTlsChannelTerminate(chan.get());
    EXPECT_FALSE(insTlsChannelEnd(chan.get())) << "the tail is still waiting for TCP";
    auto endSignal = pb::adopt(pbSignalCreate());
    auto onEnd = pb::adopt(pbSignalableCreateWithSignal(endSignal.get()));
    insTlsChannelEndAddSignalable(chan.get(), onEnd.get());
    if (release) chan.reset();
    peer.go();
    EXPECT_EQ(peer.line(), std::to_string(data.size()) + " " + sha256Hex(data) + " close_notify unwrapped");
    EXPECT_TRUE(pbSignalWaitTimed(endSignal.get(), 20000));
    if (chan) {
        EXPECT_FALSE(insTlsChannelError(chan.get()));
        insTlsChannelEndDelSignalable(chan.get(), onEnd.get());
    }
    EXPECT_EQ(count(quiet.lines(), kNormal), 1u);
    EXPECT_EQ(count(quiet.lines(), "bytesUnsent"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Users, TlsTransferSlowPeer, ::testing::Values(false, true),
                         [](const auto &info) { return std::string(info.param ? "released" : "held"); });

/* The whole process on one core and the receiver at real-time priority, as a daemon's runtime
   thread. A receiver that woke on anything but its own alert would spin on the sender's progress,
   leave the sender almost no time and wake far more often than records come. */
TEST(TlsTransferOneCore, StreamArrivesWhileEveryThreadSharesOneCore)
{
    Stacks stacks;
    trtest::RecordingBackend quiet(TR_BACKEND_FLAG_IGNORE_HIGH_VOLUME_MESSAGES);
    Pair pair = connectedPair(stacks.client.get(), stacks.server.get(), "127.0.0.1");
    ASSERT_TRUE(pair.client && pair.server);
    constexpr uint64_t kSize = 32u << 20, kRecords = kSize / 16384;
    pbtest::OneCore pinned;
    ASSERT_GE(pinned.core(), 0);
    std::string sent;
    std::thread sender([&] { sent = sendStream(pair.client.get(), kSize, 3, 16384, false, pbtest::waitBoundMs); });
    uint64_t received = 0, idleWakes = 0;
    std::string got;
    {
        pbtest::RealtimeThread realtime;
        got = receiveStream(pair.server.get(), kSize, &received, pbtest::waitBoundMs, &idleWakes);
    }
    sender.join();
    EXPECT_EQ(received, kSize);
    EXPECT_FALSE(sent.empty());
    EXPECT_EQ(got, sent);
    // A wake-up per record and one per wake-up of TCP at most.
    EXPECT_LE(idleWakes, 2 * kRecords);
    insTlsChannelTerminate(pair.client.get());
    EXPECT_TRUE(waitEnd(pair.server.get()));
    EXPECT_TRUE(waitEnd(pair.client.get()));
    EXPECT_FALSE(insTlsChannelError(pair.server.get()));
}

/* 8 threads send, receive and terminate at random on 100 pairs at once. */
TEST(TlsTransferStress, EightThreadsOnAHundredPairs)
{
    Stacks stacks;
    trtest::RecordingBackend quiet(TR_BACKEND_FLAG_IGNORE_HIGH_VOLUME_MESSAGES);
    std::vector<Pair> pairs;
    auto ipStack = loopbackStack("127.0.0.1");
    for (int i = 0; i < 100; i++) {
        pairs.push_back(connectedPair(stacks.client.get(), stacks.server.get(), "127.0.0.1", 0, ipStack.get()));
        ASSERT_TRUE(pairs.back().client && pairs.back().server);
    }
    std::atomic<int> terminated{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; t++) {
        threads.emplace_back([&, t] {
            std::mt19937 random(t);
            auto data = crytest::bytes(std::string(3000, 'a' + t));
            auto got = pb::adopt(pbBufferCreate());
            for (int op = 0; op < 2000; op++) {
                Pair &pair = pairs[random() % pairs.size()];
                insTlsChannel *chan = random() % 2 ? pair.client.get() : pair.server.get();
                switch (random() % 50) {
                    case 0:
                        insTlsChannelTerminate(chan);
                        terminated++;
                        break;
                    default:
                        if (random() % 2)
                            insTlsChannelSend(chan, data.get(), 0, 3000);
                        else {
                            pbBufferClear(got.ptr());
                            insTlsChannelReceive(chan, got.ptr(), -1);
                        }
                }
            }
        });
    }
    for (auto &thread : threads) thread.join();
    EXPECT_GT(terminated.load(), 0);
    for (auto &pair : pairs) {
        insTlsChannelTerminate(pair.client.get());
        insTlsChannelTerminate(pair.server.get());
    }
    for (auto &pair : pairs) {
        EXPECT_TRUE(waitEnd(pair.client.get()));
        EXPECT_TRUE(waitEnd(pair.server.get()));
    }
}

/* In a network namespace of its own: a capture of the loopback shows the marker never in clear
   and close_notify both ways, under TLS 1.2 and 1.3 (decrypted with the peer's key log). */
class TlsTransferNetns : public ::testing::TestWithParam<const char *> {};

TEST_P(TlsTransferNetns, CaptureShowsNoPlaintextAndBothCloseNotifies)
{
    Stacks stacks;
    if (!getenv("ZN_IN_NETNS")) GTEST_SKIP() << "needs the network namespace of in_netns_run";
    const std::string mode = GetParam();
    const std::string dir = crytest::tempDir("ins_tls_transfer_capture_" + mode);
    const std::string capture = dir + "/lo.pcap", keylog = dir + "/keys.log";
    instest::LoopbackCapture lo(capture);
    ASSERT_TRUE(lo.started());

    PythonPeer peer(mode, "127.0.0.1", keylog);
    ASSERT_NE(peer.port(), 0);
    auto ipStack = loopbackStack("127.0.0.1");
    auto chan = connect(stacks.client.get(), ipStack.get(), "127.0.0.1", peer.port());
    ASSERT_TRUE(chan);
    ASSERT_TRUE(waitActive(chan.get()));
    const std::string marker = "MARKER-zentrelad-4f1d";
    std::string all;
    for (int i = 0; i < 1000; i++) all += marker;
    auto data = crytest::bytes(all);
    std::string echoed;
    std::thread writer([&] {
        for (PB_INT at = 0; at < (PB_INT)all.size();) {
            const PB_INT taken = insTlsChannelSend(chan.get(), data.get(), at, (PB_INT)all.size() - at);
            if (taken == 0) usleep(1000);
            at += taken;
        }
    });
    echoed = receive(chan.get(), all.size());
    writer.join();
    EXPECT_EQ(echoed, all);
    insTlsChannelTerminate(chan.get());
    EXPECT_EQ(peer.line(), std::to_string(all.size()) + " close_notify unwrapped");
    EXPECT_TRUE(waitEnd(chan.get()));
    // Loopback sends synchronously: both close_notifies are queued once the peer unwrapped.
    ASSERT_GT(lo.stop(), 0);

    EXPECT_EQ(crytest::readFile(capture).find(marker), std::string::npos);
    const PB_INT port = peer.port();
    const std::string alerts = Child({"tshark", "-r", capture, "-o", "tls.keylog_file:" + keylog, "-d",
                                      "tcp.port==" + std::to_string(port) + ",tls", "-Y", "tls.alert_message.desc == 0",
                                      "-T", "fields", "-e", "tcp.srcport"},
                                     kOutputOnly)
                                   .rest();
    EXPECT_EQ(std::count(alerts.begin(), alerts.end(), '\n'), 2) << alerts;
    EXPECT_NE(alerts.find(std::to_string(port) + "\n"), std::string::npos) << alerts;
}

INSTANTIATE_TEST_SUITE_P(Versions, TlsTransferNetns, ::testing::Values("echo12", "echo"),
                         [](const auto &info) { return std::string(info.param) == "echo" ? "tls13" : "tls12"; });

}  // namespace

}  // namespace ins_tls_transfer_test

/* DTLS channels between two sessions a wire joins: creation refusals, queued sends, the SAN answer
   by state and certificate, closing, the renegotiation and DTLS timers, the bound of the receive
   queue, and that no SRTP key reaches a trace. */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include <openssl/evp.h>
#include <openssl/ssl.h>

#include "cry/support/cry_test_support.h"
#include "ins/dtls/ins_dtls_bio_private.h"
#include "ins/dtls/ins_dtls_channel_private.h"
#include "ins/dtls/ins_dtls_io.h"
#include "ins/dtls/ins_dtls_srtp_options.h"
#include "ins/dtls/ins_dtls_srtp_profiles.h"
#include "ins/stack/ins_dtls_openssl_ctx_private.h"
#include "ins/stack/ins_stack_certificate_flags.h"
#include "ins/stack/ins_stack_private.h"
#include "ins/support/ins_dtls_pair_test_support.h"
#include "pb/base/pb_alertable.h"
#include "pb/base/pb_buffer.h"
#include "pb/base/pb_signal.h"
#include "pb/sys/pb_timestamp_internal.h"
#include "support/pb_test_support.h"
#include "support/pb_wait_test_support.h"
#include "tr/support/tr_recording_backend.h"
#include "tr/tr_stream.h"

namespace ins_dtls_channel_test {
namespace {

using namespace instest::dtls;

pb::Ref<pbBuffer> bufferOf(const std::string &data)
{
    return pb::adopt(pbBufferCreateFromBytesCopy(data.data(), (PB_INT)data.size()));
}

std::string receive(insDtlsChannel *channel, int ms = 10000)
{
    pb::Ref<pbBuffer> buffer;
    within([&] { return (buffer = pb::adopt(insDtlsChannelReceive(channel))).get() != nullptr; }, ms);
    if (!buffer) return "(none)";
    return std::string((const char *)pbBufferBacking(buffer.get()), (size_t)pbBufferLength(buffer.get()));
}

std::string base64(pbBuffer *buffer)
{
    std::string out(4 * ((size_t)pbBufferLength(buffer) + 2) / 3 + 1, '\0');
    const int n = EVP_EncodeBlock((unsigned char *)out.data(), pbBufferBacking(buffer), (int)pbBufferLength(buffer));
    out.resize((size_t)n);
    return out;
}

/* The delays of the renegotiate timers each channel started at its first handshake, by stream.
   A slow run may let a short timer fire before the lines are read, and the renegotiation start
   another: only starts before a stream's second SSL_CB_HANDSHAKE_DONE count. */
std::map<std::string, std::vector<long long>> firstRenegotiateDelays(const std::vector<std::string> &lines)
{
    const std::string start = "starting renegotiate timer: ";
    std::map<std::string, std::vector<long long>> delays;
    std::map<std::string, int> handshakes;
    for (const std::string &line : lines) {
        if (line.rfind("message ", 0) != 0) continue;
        const std::string stream = line.substr(8, line.find(' ', 8) - 8);
        if (line.find("SSL_CB_HANDSHAKE_DONE") != std::string::npos) handshakes[stream]++;
        else if (const size_t at = line.find(start); at != std::string::npos && handshakes[stream] <= 1)
            delays[stream].push_back(std::strtoll(line.c_str() + at + start.size(), nullptr, 10));
    }
    return delays;
}

/* Whatever a case made is gone once it is released: no association or session outlives it. */
class DtlsChannelTest : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_TRUE(dtlsObjectsGone()) << liveDtlsObjects() << " DTLS objects left"; }
};

/* The transitions the driver traced for the n-th DTLS channel whose stream the trace started. */
std::vector<std::string> channelTransitions(const std::vector<std::string> &lines, size_t n)
{
    std::vector<std::string> streams;
    for (const std::string &line : lines) {
        if (line.rfind("streamStart ", 0) == 0 && line.find(" INS_DTLS_CHANNEL") != std::string::npos)
            streams.push_back(line.substr(12, line.find(' ', 12) - 12));
    }
    if (n >= streams.size()) return {};
    std::vector<std::string> own;
    for (const std::string &line : lines) {
        if (line.rfind("message " + streams[n] + " ", 0) == 0) own.push_back(line);
    }
    return trtest::transitions(own, "ins___DtlsChannelImpState");
}

/* The state machine of both ends: a handshake whose peer passes or fails the client's SAN check,
   then the client's terminate, as the driver traced it, and why a failed channel ended. */
TEST_F(DtlsChannelTest, StatesByPeerAndEvent)
{
    const std::vector<std::string> handshake = {"Handshake -> Validate", "Validate -> Active"};
    const std::vector<std::string> close = {"Active -> Terminate", "Terminate -> End"};
    struct Row {
        const char *what;
        std::vector<std::string> sans, client, server;
        PB_INT clientReason;
    } rows[] = {
        {"validated, then terminated",
         {"server.example"},
         {"Connect -> Handshake", handshake[0], handshake[1], close[0], close[1]},
         {"Accept -> Handshake", handshake[0], handshake[1], close[0], close[1]},
         INS___DTLS_CHANNEL_END_REASON_NONE},
        {"server refused",
         {"other.example"},
         {"Connect -> Handshake", "Handshake -> Validate", "Validate -> Error"},
         {},
         INS___DTLS_CHANNEL_END_REASON_VALIDATION},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // A new backend is told of every stream still open: the last row's channels, freed on
        // their processes, must be gone first or they take the first places.
        ASSERT_TRUE(dtlsObjectsGone()) << liveDtlsObjects() << " DTLS objects left";
        trtest::RecordingBackend rec;
        Pair pair({});
        auto client = pair.connect(row.sans);
        if (row.clientReason == INS___DTLS_CHANNEL_END_REASON_NONE) {
            auto server = pair.accept();
            ASSERT_TRUE(activeWithoutError(client.get()));
            ASSERT_TRUE(activeWithoutError(server.get()));
            insDtlsChannelTerminate(client.get());
            EXPECT_TRUE(within([&] { return insDtlsChannelEnd(client.get()) && insDtlsChannelEnd(server.get()); }));
            EXPECT_EQ(channelTransitions(rec.lines(), 1), row.server);
        } else {
            EXPECT_TRUE(within([&] { return insDtlsChannelEnd(client.get()); }));
        }
        EXPECT_EQ(channelTransitions(rec.lines(), 0), row.client);
        EXPECT_EQ(ins___DtlsChannelEndReason(client.get()), row.clientReason);
    }
}

/* A second channel to one address, and any channel on a terminating session, is refused. */
TEST_F(DtlsChannelTest, CreationRefusals)
{
    Pair pair({});
    auto first = pair.connect();
    ASSERT_TRUE(first);
    EXPECT_FALSE(pair.connect());
    insDtlsSessionTerminate(pair.server.get());
    EXPECT_FALSE(insDtlsChannelTryCreate(pair.server.get(), nullptr, udpAddress("127.0.0.1", 7000).get(), nullptr));
}

/* A session freed with an association nobody listened for takes it along: the association holds
   the session, so one left behind would keep both. */
TEST_F(DtlsChannelTest, SessionFreedWithAQueuedAssociation)
{
    Pair pair({});
    auto queued = pb::adopt(pbSignalCreate());
    auto alertable = pb::adopt(pbAlertableCreateWithSignal(queued.get()));
    insDtlsSessionListenAddAlertable(pair.server.get(), alertable.get());
    auto client = pair.connect();
    ASSERT_TRUE(client);
    ASSERT_TRUE(within([&] { return (bool)pbSignalAsserted(queued.get()); }));
    insDtlsSessionListenDelAlertable(pair.server.get(), alertable.get());
}

/* Sent before the handshake, written once active; in order. */
TEST_F(DtlsChannelTest, SendBeforeActiveIsWrittenOnceActive)
{
    Pair pair({});
    auto client = pair.connect();
    insDtlsChannelSend(client.get(), bufferOf("one").get());
    insDtlsChannelSend(client.get(), bufferOf("two").get());
    EXPECT_FALSE(insDtlsChannelActive(client.get()));
    auto server = pair.accept();
    ASSERT_TRUE(server);
    EXPECT_EQ(receive(server.get()), "one");
    EXPECT_EQ(receive(server.get()), "two");
}

/* True only for an active channel without error whose validator accepted the certificate: not
   before the handshake, not without a peer certificate, not after a failed validation. */
TEST_F(DtlsChannelTest, CheckSansByStateAndCertificate)
{
    struct Row {
        const char *name;
        PB_INT serverCertificateFlags;
        std::string clientIdentity;
        bool clientTrustsCa;
        bool wire;
        bool clientAnswer;  // for "server.example"
        bool serverAnswer;  // for "client.example"
    };
    const Row rows[] = {
        {"before the handshake", 0, "client", true, false, false, false},
        {"both validated", 0, "client", true, true, true, true},
        {"client without certificate, not demanded", INS_STACK_CERTIFICATE_FLAG_DONT_DEMAND_CLIENT, "", true, true,
         true, false},
        {"validation failed", 0, "client", false, true, false, false},
    };
    auto server = dnsSans({"server.example"});
    auto client = dnsSans({"client.example"});
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        StackSetup clientSetup{.identity = row.clientIdentity};
        clientSetup.trustCa = row.clientTrustsCa;
        Pair pair({.server = {.certificateFlags = row.serverCertificateFlags},
                   .client = clientSetup,
                   .filter = [&](int, inUdpPacket *) { return row.wire; }});
        auto clientChannel = pair.connect();
        ASSERT_TRUE(clientChannel);
        if (!row.wire) {
            usleep(100 * 1000);
            EXPECT_FALSE(insDtlsChannelCheckSans(clientChannel.get(), server.get()));
            continue;
        }
        ASSERT_TRUE(within([&] { return insDtlsChannelActive(clientChannel.get()); }));
        EXPECT_EQ(insDtlsChannelCheckSans(clientChannel.get(), server.get()), row.clientAnswer);
        EXPECT_FALSE(insDtlsChannelCheckSans(clientChannel.get(), client.get()));
        if (auto serverChannel = pair.accept(row.clientTrustsCa ? 10000 : 300)) {
            within([&] { return insDtlsChannelActive(serverChannel.get()); });
            EXPECT_EQ(insDtlsChannelCheckSans(serverChannel.get(), client.get()), row.serverAnswer);
        }
    }
}

/* Freeing the public channel closes the association: the peer sees the close_notify and ends. */
TEST_F(DtlsChannelTest, FreeingTheChannelClosesIt)
{
    Pair pair({});
    auto client = pair.connect();
    auto server = pair.accept();
    ASSERT_TRUE(activeWithoutError(client.get()));
    ASSERT_TRUE(activeWithoutError(server.get()));
    client = nullptr;
    EXPECT_TRUE(within([&] { return insDtlsChannelEnd(server.get()); }));
    EXPECT_FALSE(insDtlsChannelError(server.get()));
    // Once the association is freed, the address is free for a new one.
    EXPECT_TRUE(within([&] { return pair.connect().get() != nullptr; }));
}

/* Terminate sends close_notify; a peer that answers ends it at once, a silent one after 1000 ms. */
TEST_F(DtlsChannelTest, TerminateEndsOrderly)
{
    for (bool silent : {false, true}) {
        SCOPED_TRACE(silent ? "silent peer" : "answering peer");
        std::atomic<bool> cut{false};
        Pair pair({.filter = [&](int, inUdpPacket *) { return !cut.load(); }});
        auto client = pair.connect();
        auto server = pair.accept();
        ASSERT_TRUE(activeWithoutError(client.get()));
        ASSERT_TRUE(activeWithoutError(server.get()));
        cut = silent;
        const PB_INT terminated = pb___Timestamp();
        insDtlsChannelTerminate(client.get());
        if (silent) {
            // Time for a wrong end to show; a run as late as the timeout may end it rightly.
            usleep(200 * 1000);
            if (insDtlsChannelEnd(client.get())) EXPECT_GE(pb___Timestamp() - terminated, 1000);
            pb___TimestampDbgAdvance(1000);
        } else {
            EXPECT_TRUE(within([&] { return insDtlsChannelEnd(server.get()); }));
        }
        EXPECT_TRUE(within([&] { return insDtlsChannelEnd(client.get()); }));
        EXPECT_FALSE(insDtlsChannelError(client.get()));
    }
}

/* dtlsRenegotiateInterval: 5000 gives 4900..5100 ms, 500 gives 1000 ms, -1 none, the largest
   value no abort (the timer never fires). */
TEST_F(DtlsChannelTest, RenegotiateTimerFromTheInterval)
{
    struct Row {
        PB_INT interval;
        long long low, high;
    };
    for (const Row &row : {Row{5000, 4900, 5100}, Row{500, 1000, 1000}, Row{-1, -1, -1},
                           Row{PB_INT_MAX, PB_INT_MAX - 100, PB_INT_MAX}}) {
        SCOPED_TRACE(row.interval);
        trtest::RecordingBackend rec;
        Pair pair({.server = {.renegotiateInterval = row.interval}, .client = {.identity = "client", .renegotiateInterval = row.interval}});
        auto client = pair.connect();
        auto server = pair.accept();
        ASSERT_TRUE(activeWithoutError(client.get()));
        ASSERT_TRUE(activeWithoutError(server.get()));
        const auto delays = firstRenegotiateDelays(rec.lines());
        if (row.interval == -1) {
            EXPECT_TRUE(delays.empty());
            continue;
        }
        // One timer at each end.
        ASSERT_EQ(delays.size(), 2u);
        for (const auto &[stream, started] : delays) {
            ASSERT_EQ(started.size(), 1u) << stream;
            EXPECT_GE(started[0], row.low);
            EXPECT_LE(started[0], row.high);
        }
    }
}

/* A renegotiation that the server's timer starts completes: both ends see a second handshake and
   stay active, data still flows. */
TEST_F(DtlsChannelTest, RenegotiationKeepsTheChannel)
{
    trtest::RecordingBackend rec;
    Pair pair({.server = {.renegotiateInterval = 1000}});
    auto client = pair.connect();
    auto server = pair.accept();
    ASSERT_TRUE(activeWithoutError(client.get()));
    ASSERT_TRUE(activeWithoutError(server.get()));
    pb___TimestampDbgAdvance(1200);
    ASSERT_TRUE(within([&] {
        return trtest::matching(rec.lines(), "renegotiate timer expired").size() >= 1 &&
               trtest::matching(rec.lines(), "SSL_CB_HANDSHAKE_DONE").size() >= 4;
    }));
    insDtlsChannelSend(client.get(), bufferOf("after").get());
    EXPECT_EQ(receive(server.get()), "after");
    EXPECT_FALSE(insDtlsChannelError(client.get()));
    EXPECT_FALSE(insDtlsChannelError(server.get()));
}

/* Clients that verify their address and never see the server's answer leave server associations
   in their handshake: each ends in error at the stack's handshake time-out, so a flood of verified
   ClientHellos holds no more associations than that time-out's worth. */
TEST_F(DtlsChannelTest, HalfFinishedServerAssociationsTimeOut)
{
    constexpr PB_INT kTimeout = 500;
    constexpr int kClients = 40;
    trtest::RecordingBackend rec;
    auto serverStack = stack({.handshakeTimeout = kTimeout});
    auto clientStack = stack({.identity = "client"});
    auto ip = loopbackStack();
    auto serverIo = pb::adopt(insDtlsIoCreate());
    auto clientIo = pb::adopt(insDtlsIoCreate());
    auto server = pb::adopt(
        insDtlsSessionTryCreateWithIo(serverStack.get(), INS_DTLS_FLAG_SERVER, ip.get(), serverIo.get(), nullptr, nullptr));
    auto client = pb::adopt(insDtlsSessionTryCreateWithIo(clientStack.get(), 0, ip.get(), clientIo.get(), nullptr, nullptr));
    ASSERT_TRUE(server && client);
    {
        // The HelloVerifyRequest passes, the ServerHello never arrives.
        Wire wire(clientIo.get(), nullptr, serverIo.get(), nullptr,
                  [](int direction, inUdpPacket *packet) { return !(direction == 1 && handshakeType(packet) == 2); });
        std::vector<pb::Ref<insDtlsChannel>> clients, accepted;
        for (int i = 0; i < kClients; i++)
            clients.push_back(pb::adopt(
                insDtlsChannelTryCreate(client.get(), nullptr, udpAddress("127.0.0.1", 30000 + i).get(), nullptr)));
        ASSERT_TRUE(within([&] {
            while (auto channel = pb::adopt(insDtlsSessionListen(server.get()))) accepted.push_back(channel);
            return accepted.size() == (size_t)kClients;
        })) << accepted.size() << " associations";
        // Without the time-out none would ever end; the wait's bound leaves a loaded machine slack.
        EXPECT_TRUE(within([&] {
            return std::all_of(accepted.begin(), accepted.end(),
                               [](const auto &channel) { return insDtlsChannelEnd(channel.get()) != 0; });
        }));
        for (const auto &channel : accepted) EXPECT_TRUE(insDtlsChannelError(channel.get()));
        EXPECT_EQ(trtest::matching(rec.lines(), "handshake timed out").size(), (size_t)kClients);
        for (const auto &channel : clients) EXPECT_FALSE(insDtlsChannelActive(channel.get()));
    }
    insDtlsSessionTerminate(client.get());
    insDtlsSessionTerminate(server.get());
}

/* A client facing a silent peer follows OpenSSL's retransmission timeout: 1 s, then 2 s. */
TEST_F(DtlsChannelTest, DtlsTimerFollowsOpenssl)
{
    trtest::RecordingBackend rec;
    Pair pair({.filter = [](int direction, inUdpPacket *) { return direction == 1; }});
    const auto since = std::chrono::steady_clock::now();
    auto client = pair.connect();
    // A timer starts before the retransmission it guards has crossed the wire.
    auto helloes = [&] {
        const auto sent = pair.types(0);
        return std::count(sent.begin(), sent.end(), 1);
    };
    ASSERT_TRUE(within([&] { return dtlsTimerStarts(rec.lines()) >= 3 && helloes() >= 3; }))
        << "ClientHellos on the wire: " << helloes();
    expectDtlsTimerStarts(rec.lines(), since, 3);
}

/* 10^5 records for a user who never reads: 1024 wait, the rest is dropped on the way. */
TEST_F(DtlsChannelTest, ReceiveQueueHoldsAtMost1024)
{
    Pair pair({});
    auto client = pair.connect();
    auto server = pair.accept();
    ASSERT_TRUE(activeWithoutError(client.get()));
    ASSERT_TRUE(activeWithoutError(server.get()));
    auto record = bufferOf(std::string(64, 'r'));
    for (int batch = 0; batch < 1000; batch++) {
        const long before = pair.wire->carried(0);
        for (int i = 0; i < 100; i++) insDtlsChannelSend(client.get(), record.get());
        within([&] { return pair.wire->carried(0) >= before + 100; }, 200);
    }
    usleep(300 * 1000);
    // The first read from the full queue lets the channel read on: at most what the server's io
    // held then (256) arrives after the 1024.
    int queued = 0;
    while (auto buffer = pb::adopt(insDtlsChannelReceive(server.get()))) queued++;
    EXPECT_GE(queued, 1024);
    EXPECT_LE(queued, 1024 + 256);
    EXPECT_FALSE(insDtlsChannelError(server.get()));
}

/* The whole process on one core and the test's thread at real-time priority, as a daemon's
   runtime thread: batches of records each way, every wait on the receiving channel's alert,
   arrive complete and in order while the wire's thread and the channels' processes get their
   turns. */
TEST_F(DtlsChannelTest, RecordsArriveWhileEveryThreadSharesOneCore)
{
    Pair pair({});
    auto client = pair.connect();
    auto server = pair.accept();
    ASSERT_TRUE(activeWithoutError(client.get()));
    ASSERT_TRUE(activeWithoutError(server.get()));
    pbtest::OneCore pinned;
    ASSERT_GE(pinned.core(), 0);
    pbtest::RealtimeThread realtime;
    constexpr int kBatches = 100, kPerBatch = 64;
    std::string record(1200, '\0');
    const auto batch = [&](insDtlsChannel *from, insDtlsChannel *to, int number) {
        for (int i = 0; i < kPerBatch; i++) {
            snprintf(record.data(), record.size(), "%d.%d", number, i);
            insDtlsChannelSend(from, bufferOf(record).get());
        }
        int got = 0, wrong = 0, idle = 0;
        const bool arrived = pbtest::waitUntilWoken(
            [to](pbAlertable *alertable, pbSignalable *signalable, bool add) {
                if (add) {
                    insDtlsChannelReceiveAddAlertable(to, alertable);
                    insDtlsChannelEndAddSignalable(to, signalable);
                } else {
                    insDtlsChannelReceiveDelAlertable(to, alertable);
                    insDtlsChannelEndDelSignalable(to, signalable);
                }
            },
            [&] {
                const int before = got;
                while (auto buffer = pb::adopt(insDtlsChannelReceive(to))) {
                    snprintf(record.data(), record.size(), "%d.%d", number, got++);
                    wrong += std::string((const char *)pbBufferBacking(buffer.get()),
                                         (size_t)pbBufferLength(buffer.get())) != record;
                }
                idle += got == before;
                return got >= kPerBatch || insDtlsChannelEnd(to);
            });
        // A wait that woke on anything but a record would spin: far more looks than records.
        EXPECT_LE(idle, 2 * kPerBatch);
        return arrived && got == kPerBatch && wrong == 0;
    };
    for (int n = 0; n < kBatches; n++) {
        ASSERT_TRUE(batch(client.get(), server.get(), n)) << "batch " << n << " to the server";
        ASSERT_TRUE(batch(server.get(), client.get(), n)) << "batch " << n << " to the client";
    }
    EXPECT_FALSE(insDtlsChannelError(client.get()));
    EXPECT_FALSE(insDtlsChannelError(server.get()));
}

/* The SRTP keys and salts of both ends appear in no trace line, in Base64 or hex; the profile
   does. */
TEST_F(DtlsChannelTest, SrtpKeysStayOutOfTraces)
{
    trtest::RecordingBackend rec;
    auto srtp = pb::adopt(insDtlsSrtpOptionsCreate());
    insDtlsSrtpOptionsSetProfiles(srtp.ptr(), INS_DTLS_SRTP_PROFILE_AES_CM_128_HMAC_SHA1_80);
    Pair pair({.srtp = srtp.get()});
    auto client = pair.connect();
    auto server = pair.accept();
    ASSERT_TRUE(activeWithoutError(client.get()));
    ASSERT_TRUE(activeWithoutError(server.get()));
    auto clientSetup = pb::adopt(insDtlsChannelDtlsSrtpSetup(client.get()));
    auto serverSetup = pb::adopt(insDtlsChannelDtlsSrtpSetup(server.get()));
    ASSERT_TRUE(clientSetup && serverSetup);
    EXPECT_TRUE(pbBufferEquals(pb::adopt(insDtlsSrtpSetupKeySaltSend(clientSetup.get())).get(),
                               pb::adopt(insDtlsSrtpSetupKeySaltReceive(serverSetup.get())).get()));
    std::vector<std::string> secrets;
    for (insDtlsSrtpSetup *setup : {clientSetup.get(), serverSetup.get()})
        for (pbBuffer *key : {insDtlsSrtpSetupKeySaltSend(setup), insDtlsSrtpSetupKeySaltReceive(setup)}) {
            std::string hex = crytest::hex(key), upper = hex;
            std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
            secrets.push_back(hex);
            secrets.push_back(upper);
            const std::string text = base64(key).substr(0, 24);
            secrets.push_back(text);
            secrets.push_back(crytest::hex(crytest::bytes(text).get()));
            pbBufferRelease(key);
        }
    auto lines = rec.lines();
    EXPECT_FALSE(trtest::matching(lines, "insDtlsSrtpSetup").empty());
    for (const std::string &secret : secrets) EXPECT_TRUE(trtest::matching(lines, secret).empty()) << secret;
}

/* A raw SSL end on an io of its own, driven by the test's thread. */
class RawPeer {
public:
    RawPeer(insStack *stack, insDtlsIo *io, inUdpAddress *peer)
    {
        auto ctx = pb::adopt(ins___StackDtlsOpensslCtx(stack));
        ssl_ = SSL_new(ins___DtlsOpensslCtxPeekOpensslSslCtx(ctx.get()));
        SSL_set_verify(ssl_, SSL_VERIFY_NONE, nullptr);
        auto trs = pb::adopt(trStreamCreateCstr("TEST_RAW_DTLS_SERVER", -1));
        BIO *bio = ins___DtlsBioCreate(pb::adopt(ins___DtlsOpensslCtxOptions(ctx.get())).get(), io, peer, trs.get());
        SSL_set_bio(ssl_, bio, bio);
    }
    ~RawPeer() { SSL_free(ssl_); }
    RawPeer(const RawPeer &) = delete;
    RawPeer &operator=(const RawPeer &) = delete;

    /* Steps call until it answers 1 or ms have passed, serving OpenSSL's timer. */
    bool drive(const std::function<int(SSL *)> &call, const std::function<bool()> &done, int ms = 10000)
    {
        return within([&] {
            DTLSv1_handle_timeout(ssl_);
            return call(ssl_) == 1 || done();
        }, ms);
    }
    SSL *ssl() const { return ssl_; }

private:
    SSL *ssl_;
};

/* A renegotiation that brings a certificate outside the client's trusted SANs gets a validator of
   its own, which refuses it: the channel fails instead of showing a certificate nobody validated. */
TEST_F(DtlsChannelTest, RenegotiationWithAnotherCertificateFails)
{
    auto serverStack = stack({});
    auto clientStack = stack({.identity = "client", .trustedSans = {"server.example"}});
    auto ip = loopbackStack();
    auto clientIo = pb::adopt(insDtlsIoCreate());
    auto rawIo = pb::adopt(insDtlsIoCreate());
    auto clientAddress = udpAddress("127.0.0.1", 6000), serverAddress = udpAddress("127.0.0.1", 5000);
    auto session = pb::adopt(insDtlsSessionTryCreateWithIo(clientStack.get(), 0, ip.get(), clientIo.get(), nullptr, nullptr));
    Wire wire(clientIo.get(), clientAddress.get(), rawIo.get(), serverAddress.get());
    RawPeer server(serverStack.get(), rawIo.get(), clientAddress.get());
    auto client = pb::adopt(insDtlsChannelTryCreate(session.get(), nullptr, serverAddress.get(), nullptr));
    ASSERT_TRUE(server.drive(SSL_accept, [] { return false; }));
    ASSERT_TRUE(activeWithoutError(client.get()));
    EXPECT_TRUE(insDtlsChannelCheckSans(client.get(), dnsSans({"server.example"}).get()));

    ASSERT_EQ(SSL_use_certificate_file(server.ssl(), pki().cert("other").c_str(), SSL_FILETYPE_PEM), 1);
    ASSERT_EQ(SSL_use_PrivateKey_file(server.ssl(), pki().key("other").c_str(), SSL_FILETYPE_PEM), 1);
    ASSERT_EQ(SSL_renegotiate(server.ssl()), 1);
    char buffer[256];
    server.drive(
        [&](SSL *ssl) {
            SSL_do_handshake(ssl);
            SSL_read(ssl, buffer, sizeof buffer);
            return 0;
        },
        [&] { return insDtlsChannelEnd(client.get()); });
    EXPECT_TRUE(insDtlsChannelError(client.get()));
    EXPECT_EQ(ins___DtlsChannelEndReason(client.get()), INS___DTLS_CHANNEL_END_REASON_VALIDATION);
    EXPECT_FALSE(insDtlsChannelCheckSans(client.get(), dnsSans({"server.example"}).get()));
    EXPECT_FALSE(insDtlsChannelCheckSans(client.get(), dnsSans({"other.example"}).get()));
}

/* Renegotiations a client starts. Our server takes them: the channel stays and data still flows. A
   stock OpenSSL 3 server refuses them, and OpenSSL's client ends the association then: the channel
   ends with the refusal as its reason, not as a broken transfer. A client that renegotiates over
   and over is ended by our server once it outruns its bucket. */
TEST_F(DtlsChannelTest, RenegotiationsTheClientStarts)
{
    {
        SCOPED_TRACE("our server");
        trtest::RecordingBackend rec;
        Pair pair({.client = {.identity = "client", .renegotiateInterval = 1000}});
        auto client = pair.connect();
        auto server = pair.accept();
        ASSERT_TRUE(activeWithoutError(client.get()));
        ASSERT_TRUE(activeWithoutError(server.get()));
        pb___TimestampDbgAdvance(1200);
        ASSERT_TRUE(within([&] {
            return trtest::matching(rec.lines(), "renegotiate timer expired").size() >= 1 &&
                   trtest::matching(rec.lines(), "SSL_CB_HANDSHAKE_DONE").size() >= 4;
        }));
        insDtlsChannelSend(client.get(), bufferOf("after").get());
        EXPECT_EQ(receive(server.get()), "after");
        EXPECT_FALSE(insDtlsChannelError(client.get()));
        EXPECT_FALSE(insDtlsChannelError(server.get()));
    }
    auto serverStack = stack({});
    auto clientStack = stack({.identity = "client", .renegotiateInterval = 1000});
    auto ip = loopbackStack();
    auto clientAddress = udpAddress("127.0.0.1", 6000), serverAddress = udpAddress("127.0.0.1", 5000);
    char buffer[256];
    {
        SCOPED_TRACE("stock server");
        trtest::RecordingBackend rec;
        auto clientIo = pb::adopt(insDtlsIoCreate());
        auto rawIo = pb::adopt(insDtlsIoCreate());
        auto session = pb::adopt(insDtlsSessionTryCreateWithIo(clientStack.get(), 0, ip.get(), clientIo.get(), nullptr, nullptr));
        Wire wire(clientIo.get(), clientAddress.get(), rawIo.get(), serverAddress.get());
        RawPeer server(serverStack.get(), rawIo.get(), clientAddress.get());
        SSL_clear_options(server.ssl(), SSL_OP_ALLOW_CLIENT_RENEGOTIATION);
        auto client = pb::adopt(insDtlsChannelTryCreate(session.get(), nullptr, serverAddress.get(), nullptr));
        ASSERT_TRUE(server.drive(SSL_accept, [] { return false; }));
        ASSERT_TRUE(activeWithoutError(client.get()));
        pb___TimestampDbgAdvance(1200);
        server.drive(
            [&](SSL *ssl) {
                SSL_read(ssl, buffer, sizeof buffer);
                return 0;
            },
            [&] { return insDtlsChannelEnd(client.get()); });
        EXPECT_TRUE(insDtlsChannelError(client.get()));
        EXPECT_EQ(ins___DtlsChannelEndReason(client.get()), INS___DTLS_CHANNEL_END_REASON_RENEGOTIATION_REFUSED);
        EXPECT_EQ(trtest::matching(rec.lines(), "the peer refused the renegotiation").size(), 1u);
    }
    {
        SCOPED_TRACE("flooding client");
        auto serverIo = pb::adopt(insDtlsIoCreate());
        auto rawIo = pb::adopt(insDtlsIoCreate());
        auto session = pb::adopt(
            insDtlsSessionTryCreateWithIo(serverStack.get(), INS_DTLS_FLAG_SERVER, ip.get(), serverIo.get(), nullptr, nullptr));
        Wire wire(rawIo.get(), clientAddress.get(), serverIo.get(), serverAddress.get());
        RawPeer client(clientStack.get(), rawIo.get(), serverAddress.get());
        pb::Ref<insDtlsChannel> server;
        ASSERT_TRUE(client.drive(SSL_connect, [&] {
            if (!server) server = pb::adopt(insDtlsSessionListen(session.get()));
            return false;
        }));
        ASSERT_TRUE(within([&] {
            if (!server) server = pb::adopt(insDtlsSessionListen(session.get()));
            return server && activeWithoutError(server.get(), 0);
        }));
        // Back to back, far faster than the bucket refills.
        for (int i = 0; i < 2 * INS___DTLS_CHANNEL_CLIENT_RENEGOTIATION_BURST && !insDtlsChannelEnd(server.get()); i++) {
            ASSERT_EQ(SSL_renegotiate(client.ssl()), 1);
            client.drive(
                [&](SSL *ssl) {
                    SSL_read(ssl, buffer, sizeof buffer);
                    return SSL_renegotiate_pending(ssl) ? 0 : 1;
                },
                [&] { return insDtlsChannelEnd(server.get()); });
        }
        EXPECT_TRUE(within([&] { return insDtlsChannelEnd(server.get()); }));
        EXPECT_EQ(ins___DtlsChannelEndReason(server.get()), INS___DTLS_CHANNEL_END_REASON_RENEGOTIATION_FLOOD);
    }
}

}  // namespace
}  // namespace ins_dtls_channel_test

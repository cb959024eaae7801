/* Client sessions, requests and notify receivers against a server written apart (python, socket
   and ssl, ipc_client_peer.py): answers out of order, errors and notifies over TLS and TCP, the
   server's misbehaviour failing the session and every open request, the pinned server
   certificate, the request numbers reused, the edge cases of requests and receivers, and the
   bounds a flooding or silent server meets. */
#include <openssl/pem.h>
#include <openssl/sha.h>
#include <openssl/x509.h>
#include <stdio.h>

#include <atomic>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ipc/client/ipc_client.h"
#include "ipc/client/ipc_client_notify_receiver.h"
#include "ipc/client/ipc_client_request_private.h"
#include "ipc/client/ipc_client_session_private.h"
#include "ipc/transport/ipc_transport.h"
#include "ipc_client_test_peer.h"
#include "../ipc_test_support.h"
#include "pb/base/pb_identifier.h"
#include "pb/base/pb_signal.h"
#include "pb/base/pb_signalable.h"
#include "pb/runtime/pb_ref.h"
#include "support/pb_test_support.h"
#include "tr/support/tr_recording_backend.h"

namespace ipc_client_session_test {
namespace {

using ipcclienttest::credentials;
using ipcclienttest::Peer;

constexpr char kChannel[] = "0123456789ABCDEF0123456789ABCDEF";
const PB_INT kTransports[] = {IPC_TRANSPORT_TLS, IPC_TRANSPORT_TCP};

std::string transportName(PB_INT t) { return t == IPC_TRANSPORT_TLS ? "tls" : "tcp"; }

pb::Ref<pbIdentifier> identifier(const char *text)
{
    return pb::adopt(pbIdentifierTryCreateFromString(pb::adopt(pbStringCreateFromCstr(text, -1)).get()));
}

pb::Ref<ipcClientRequest> request(ipcClientSession *session, const std::string &payload = "",
                                  const char *function = "ipcTestCall")
{
    return pb::adopt(ipcClientRequestCreateCstr(session, function, -1,
                                                payload.empty() ? nullptr : ipctest::buffer(payload).get(), nullptr));
}

bool ended(ipcClientRequest *req) { return pbtest::waitFor([&] { return ipcClientRequestEnd(req); }, "a request's end"); }

bool failed(ipcClientSession *session)
{
    return pbtest::waitFor([&] { return ipcClientSessionError(session); }, "the session's failure");
}

/* The response payload as text, "error" or "open". */
std::string outcome(ipcClientRequest *req)
{
    if (!ipcClientRequestEnd(req)) return "open";
    if (ipcClientRequestError(req)) return "error";
    auto payload = pb::adopt(ipcClientRequestResponsePayload(req));
    return "'" + ipctest::text(payload.get()) + "'";
}

std::string drain(ipcClientNotifyReceiver *receiver)
{
    std::string out;
    while (auto payload = pb::adopt(ipcClientNotifyReceiverReceive(receiver))) out += "[" + ipctest::text(payload.get()) + "]";
    return out;
}

/* The SHA-256 of the certificate's DER form, as Python's getpeercert(True) gives it. */
std::string sha256Hex(const std::string &pemFile)
{
    FILE *f = fopen(pemFile.c_str(), "r");
    if (!f) return "";
    X509 *cert = PEM_read_X509(f, nullptr, nullptr, nullptr);
    fclose(f);
    if (!cert) return "";
    unsigned char *der = nullptr;
    const int length = i2d_X509(cert, &der);
    X509_free(cert);
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(der, (size_t)length, digest);
    OPENSSL_free(der);
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char d : digest) out += {hex[d >> 4], hex[d & 15]};
    return out;
}

class ClientSessionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { peer_ = new Peer; }
    static void TearDownTestSuite()
    {
        delete peer_;
        peer_ = nullptr;
    }

    /* A session on a case of the peer; the tag names the case. */
    pb::Ref<ipcClientSession> sessionFor(const std::string &tag, PB_INT transport, const std::string &script,
                                         insStack *tls = nullptr, const std::string &mode = "")
    {
        const bool overTls = transport == IPC_TRANSPORT_TLS;
        const PB_INT port = peer_->serve(tag, !mode.empty() ? mode : overTls ? Peer::tls() : "tcp", script);
        EXPECT_GT(port, 0) << tag;
        auto stack = overTls && !tls ? ipcclienttest::clientTlsStack(credentials().serverCert) : pb::retain(tls);
        auto client = ipcclienttest::fixedClient(transport, port, stack.get());
        return pb::adopt(ipcClientSessionCreate(client.get(), nullptr));
    }

    /* How many requests the case read so far. */
    static size_t requestsRead(const std::string &tag)
    {
        size_t n = 0;
        for (const std::string &line : peer_->lines(tag)) n += line.rfind("req ", 0) == 0;
        return n;
    }

    /* The session's failure, waited for as long as the peer keeps sending: 64 MiB through TLS
       take longer than one bound on a busy machine, a stall of the bound fails. */
    static ::testing::AssertionResult failedWhileSent(ipcClientSession *session, const std::string &tag)
    {
        size_t sent = mibSent(tag);
        while (!ipcClientSessionError(session)) {
            auto moved = pbtest::waitFor([&] { return ipcClientSessionError(session) || mibSent(tag) > sent; },
                                         "the session's failure, or another MiB the peer sent");
            if (!moved) return moved;
            sent = mibSent(tag);
        }
        return ::testing::AssertionSuccess();
    }

    /* How many MiB the case's flood sent so far. */
    static size_t mibSent(const std::string &tag)
    {
        size_t n = 0;
        for (const std::string &line : peer_->lines(tag)) n += line.rfind("sent ", 0) == 0;
        return n;
    }

    static inline Peer *peer_ = nullptr;
};

/* The peer's output is read while it writes: a line cut short counts only once it is whole (a
   port read as "431" of "43123" sent the session elsewhere, and the case waited for requests that
   never came). */
TEST(ClientPeerOutputTest, OnlyWholeLinesCount)
{
    struct Row {
        const char *output;
        const char *port;
        size_t lines;
    } rows[] = {
        {"ready\nc port 43123\n", "43123", 1},
        {"ready\nc port 431", "?", 0},
        {"ready\nc port", "?", 0},
        {"ready\nc port 43123\nc req 0 f 30\nc req 1 f", "43123", 2},
        {"ready\nd port 1\ncd port 3\nc port 2\n", "2", 1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.output);
        EXPECT_EQ(ipcclienttest::caseValue(row.output, "c", "port"), row.port);
        EXPECT_EQ(ipcclienttest::caseLines(row.output, "c").size(), row.lines);
    }
}

/* Out of order answers, an error response, notifies to two receivers and none, a response without
   payload bytes; the three requests made before the connection are numbered in creation order;
   127.0.0.1 sends no SNI and the client shows its pinned certificate; no payload byte reaches a
   trace. */
TEST_F(ClientSessionTest, AnswersErrorsAndNotifies)
{
    for (PB_INT transport : kTransports) {
        SCOPED_TRACE(transportName(transport));
        trtest::RecordingBackend backend;
        const std::string tag = "answers-" + transportName(transport);
        const std::string other = "FEDCBA9876543210FEDCBA9876543210";
        auto session = sessionFor(tag, transport,
                                  "read:3,notify:" + std::string(kChannel) + ":6e31,notify:" + other + ":6e30,resp:2," +
                                      "err:1,notify:" + kChannel + ":6e32,resp:0:-,read:1,resp:3,wait");
        auto first = pb::adopt(ipcClientNotifyReceiverCreate(session.get(), identifier(kChannel).get(), nullptr));
        auto second = pb::adopt(ipcClientNotifyReceiverCreate(session.get(), identifier(kChannel).get(), nullptr));
        auto a = request(session.get(), "SECRETMARKER", "ipcVersion");
        auto b = request(session.get(), "b");
        auto c = request(session.get(), "c");
        EXPECT_EQ(ipcClientRequestPayloadLength(a.get()), 12);
        ASSERT_TRUE(ended(a.get()) && ended(b.get()) && ended(c.get()));
        EXPECT_EQ(outcome(a.get()), "''");
        EXPECT_EQ(ipcClientRequestResponsePayloadLength(a.get()), 0);
        EXPECT_EQ(outcome(b.get()), "error");
        EXPECT_EQ(ipcClientRequestResponsePayloadLength(b.get()), -1);
        EXPECT_EQ(outcome(c.get()), "'c'");
        EXPECT_EQ(drain(first.get()), "[n1][n2]");
        EXPECT_EQ(drain(second.get()), "[n1][n2]");
        EXPECT_EQ(drain(first.get()), "");
        auto none = request(session.get());
        ASSERT_TRUE(ended(none.get()));
        EXPECT_EQ(outcome(none.get()), "''");
        EXPECT_EQ(ipcClientRequestPayloadLength(none.get()), 0);
        EXPECT_TRUE(ipcClientSessionActive(session.get()));
        EXPECT_FALSE(ipcClientSessionError(session.get()));
        session = nullptr;
        first = second = nullptr;
        EXPECT_EQ(peer_->end(tag), "done");
        // 2, 1 and 0 were freed in that order: 0 is taken first.
        const std::vector<std::string> expected = {"req 0 ipcVersion 5345435245544d41524b4552", "req 1 ipcTestCall 62",
                                                   "req 2 ipcTestCall 63", "req 0 ipcTestCall -"};
        std::vector<std::string> requests;
        for (const std::string &line : peer_->lines(tag))
            if (line.rfind("req ", 0) == 0) requests.push_back(line);
        EXPECT_EQ(requests, expected);
        if (transport == IPC_TRANSPORT_TLS) {
            EXPECT_EQ(peer_->value(tag, "sni"), "-");
            EXPECT_EQ(peer_->value(tag, "peer"), sha256Hex(credentials().clientCert));
        }
        for (const std::string &line : backend.lines()) {
            EXPECT_EQ(line.find("SECRETMARKER"), std::string::npos) << line;
            EXPECT_EQ(line.find("5345435245544d41524b4552"), std::string::npos) << line;
            EXPECT_EQ(line.find("5345435245544D41524B4552"), std::string::npos) << line;
        }
    }
}

/* An end reason and its name as the session's trace gives it. */
#define IPC_REASON(name) IPC___CLIENT_SESSION_END_REASON_##name, "end reason: IPC___CLIENT_SESSION_END_REASON_" #name

/* A server that breaks the protocol fails the session: every request fails, the cause is the
   session's end reason, traced once by name, and a request made afterwards has failed when it is
   made. A number the server sent is traced beside it. */
TEST_F(ClientSessionTest, MisbehavingServerFailsEverything)
{
    const std::string lower = "0123456789abcdef0123456789abcdef";
    struct Case {
        const char *tag;
        std::string script;
        PB_INT reason;
        const char *traced;
        std::string detail = "";
        PB_INT tlsReason = -1; /* where TLS differs */
        const char *tlsTraced = nullptr;
    } cases[] = {
        {"unknown", "num:7:", IPC_REASON(RESPONSE_NUMBER), "request number: 7"},
        {"unknownerror", "frame:030109", IPC_REASON(ERROR_RESPONSE_NUMBER), "request number: 9"},
        {"request", "frame:0100" "0161" "00", IPC_REASON(REQUEST)},
        {"lower", "notify:" + lower + ":6e", IPC_REASON(NOTIFY_CHANNEL)},
        {"trailing", "frame:02000000", IPC_REASON(RESPONSE)},
        {"trailingerror", "frame:030000", IPC_REASON(ERROR_RESPONSE)},
        {"shortnotify", "frame:0401", IPC_REASON(NOTIFY)},
        {"empty", "raw:00", IPC_REASON(MESSAGE_TYPE)},
        {"type5", "frame:05", IPC_REASON(UNKNOWN_TYPE), "message type: 5"},
        // The channel fails on the frame; a frame cut short ends with the connection, which over
        // TLS fails: the server closes without its close notify.
        {"byte09", "raw:09", IPC_REASON(CHANNEL_ERROR)},
        {"midframe", "raw:010502,close", IPC_REASON(CHANNEL_CLOSED), "", IPC_REASON(CHANNEL_ERROR)},
    };
    for (PB_INT transport : kTransports) {
        for (const Case &c : cases) {
            const std::string tag = std::string(c.tag) + "-" + transportName(transport);
            SCOPED_TRACE(tag);
            trtest::RecordingBackend backend;
            auto session = sessionFor(tag, transport, "read:2," + c.script + ",wait");
            std::vector<pb::Ref<ipcClientRequest>> requests = {request(session.get(), "0"), request(session.get(), "1")};
            // Queued behind the two the server reads: still in the send queue, or sent, when it fails.
            ASSERT_TRUE(pbtest::waitFor([&] { return requestsRead(tag) >= 2; }, "two requests read"));
            requests.push_back(request(session.get(), "2"));
            ASSERT_TRUE(failed(session.get()));
            for (auto &req : requests) {
                ASSERT_TRUE(ended(req.get()));
                EXPECT_TRUE(ipcClientRequestError(req.get()));
            }
            auto after = pb::adopt(ipcClientRequestCreateCstr(session.get(), "mainTerminate", -1, nullptr, nullptr));
            EXPECT_TRUE(ipcClientRequestEnd(after.get()));
            EXPECT_TRUE(ipcClientRequestError(after.get()));
            const bool tls = transport == IPC_TRANSPORT_TLS && c.tlsTraced;
            EXPECT_EQ(ipc___ClientSessionEndReason(session.get()), tls ? c.tlsReason : c.reason);
            EXPECT_EQ(trtest::matching(backend.lines(), tls ? c.tlsTraced : c.traced).size(), 1u);
            const std::string detail = "[ipc___ClientSessionImpProcessReceive()] " + c.detail;
            if (!c.detail.empty()) EXPECT_EQ(trtest::matching(backend.lines(), detail).size(), 1u);
            session = nullptr;
            EXPECT_EQ(peer_->end(tag), "done");
        }
    }
}

#undef IPC_REASON

/* Only the pinned certificate, valid, naming the host as IP address serves; flag 16 drops the
   name check alone. */
TEST_F(ClientSessionTest, PinnedServerCertificate)
{
    const ipcclienttest::Credentials &c = credentials();
    struct Case {
        const char *tag;
        std::string cert, key, trusted;
        PB_INT flags;
        bool active;
    } cases[] = {
        {"pinned", c.serverCert, c.serverKey, c.serverCert, 0, true},
        {"other", c.otherCert, c.otherKey, c.serverCert, 0, false},
        {"expired", c.expiredCert, c.expiredKey, c.expiredCert, 0, false},
        {"noip", c.noIpCert, c.noIpKey, c.noIpCert, 0, false},
        {"noip16", c.noIpCert, c.noIpKey, c.noIpCert, 16, true},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.tag);
        auto tls = ipcclienttest::clientTlsStack(row.trusted, row.flags);
        auto session = sessionFor(row.tag, IPC_TRANSPORT_TLS, "wait", tls.get(), Peer::tls(row.cert, row.key));
        ipc___ClientSessionActiveWait(session.get(), nullptr);
        EXPECT_EQ(ipcClientSessionActive(session.get()), row.active);
        EXPECT_EQ(ipcClientSessionError(session.get()), !row.active);
        session = nullptr;
        peer_->end(row.tag);
    }
}

/* Numbers 0, 1 and 2 pending, 2 and then 0 answered: the next two requests take 0, then 2. */
TEST_F(ClientSessionTest, RequestNumbersReusedLastInFirstOut)
{
    const std::string tag = "numbers";
    auto session = sessionFor(tag, IPC_TRANSPORT_TCP, "read:3,resp:2,resp:0,read:2,resp:1,resp:3,resp:4");
    auto r0 = request(session.get(), "a"), r1 = request(session.get(), "b"), r2 = request(session.get(), "c");
    ASSERT_TRUE(ended(r2.get()) && ended(r0.get()));
    auto r3 = request(session.get(), "d"), r4 = request(session.get(), "e");
    ASSERT_TRUE(ended(r1.get()) && ended(r3.get()) && ended(r4.get()));
    EXPECT_EQ(outcome(r3.get()), "'d'");
    EXPECT_EQ(outcome(r4.get()), "'e'");
    EXPECT_EQ(peer_->end(tag), "done");
    std::vector<std::string> requests;
    for (const std::string &line : peer_->lines(tag))
        if (line.rfind("req ", 0) == 0) requests.push_back(line.substr(0, 5));
    EXPECT_EQ(requests, (std::vector<std::string>{"req 0", "req 1", "req 2", "req 0", "req 2"}));
}

/* What fails the session before a connection: no TLS stack for TLS; TCP needs none. */
TEST_F(ClientSessionTest, MissingComponents)
{
    auto tlsWithout = ipcclienttest::fixedClient(IPC_TRANSPORT_TLS, 9, nullptr);
    auto failedSession = pb::adopt(ipcClientSessionCreate(tlsWithout.get(), nullptr));
    ASSERT_TRUE(failed(failedSession.get()));
    EXPECT_EQ(ipc___ClientSessionEndReason(failedSession.get()), IPC___CLIENT_SESSION_END_REASON_NO_INS_STACK);
    auto noHost = pb::adopt(ipcClientOptionsCreate());
    ipcClientOptionsSetInStack(noHost.ptr(), ipcclienttest::loopbackStack().get());
    ipcClientOptionsSetTransport(noHost.ptr(), IPC_TRANSPORT_TCP);
    auto hostless = pb::adopt(ipcClientCreate(noHost.get(), nullptr));
    auto hostlessSession = pb::adopt(ipcClientSessionCreate(hostless.get(), nullptr));
    ASSERT_TRUE(failed(hostlessSession.get()));
    EXPECT_EQ(ipc___ClientSessionEndReason(hostlessSession.get()), IPC___CLIENT_SESSION_END_REASON_NO_HOST);
    auto tcp = sessionFor("tcpnotls", IPC_TRANSPORT_TCP, "read:1,resp:0");
    auto req = request(tcp.get(), "x");
    ASSERT_TRUE(ended(req.get()));
    EXPECT_EQ(outcome(req.get()), "'x'");
    EXPECT_EQ(peer_->end("tcpnotls"), "done");
}

/* The waits: an asserted abort signal returns at once with the request open; a signalable added
   after the end fires at once; a freed receiver gets nothing more and an unmatched notify is
   dropped; payloads come out in order. */
TEST_F(ClientSessionTest, WaitsSignalablesAndReceivers)
{
    const std::string tag = "waits";
    auto session = sessionFor(tag, IPC_TRANSPORT_TCP,
                              "read:1,notify:" + std::string(kChannel) + ":6131,notify:" + kChannel +
                                  ":6132,notify:" + kChannel + ":6133,resp:0,read:1,notify:" + kChannel +
                                  ":6134,resp:1,wait");
    auto receiver = pb::adopt(ipcClientNotifyReceiverCreate(session.get(), identifier(kChannel).get(), nullptr));
    auto freed = pb::adopt(ipcClientNotifyReceiverCreate(session.get(), identifier(kChannel).get(), nullptr));
    EXPECT_EQ(pb::adopt(ipcClientNotifyReceiverSession(receiver.get())).get(), session.get());
    EXPECT_TRUE(pbIdentifierEquals(pb::adopt(ipcClientNotifyReceiverChannel(receiver.get())).get(),
                                   identifier(kChannel).get()));
    EXPECT_FALSE(pb::adopt(ipcClientNotifyReceiverReceive(receiver.get())));
    auto abort = pb::adopt(pbSignalCreate());
    pbSignalAssert(abort.get());
    auto first = request(session.get());
    ipc___ClientRequestEndWait(first.get(), abort.get());
    ipc___ClientRequestEndWait(first.get(), nullptr);
    EXPECT_EQ(outcome(first.get()), "''");
    EXPECT_EQ(drain(receiver.get()), "[a1][a2][a3]");
    EXPECT_EQ(drain(freed.get()), "[a1][a2][a3]");
    freed = nullptr;
    auto fired = pb::adopt(pbSignalCreate());
    auto signalable = pb::adopt(pbSignalableCreateWithSignal(fired.get()));
    ipcClientRequestEndAddSignalable(first.get(), signalable.get());
    EXPECT_TRUE(pbSignalAsserted(fired.get()));
    ipcClientRequestEndDelSignalable(first.get(), signalable.get());
    auto second = request(session.get());
    ipc___ClientRequestEndWait(second.get(), nullptr);
    EXPECT_EQ(drain(receiver.get()), "[a4]");
    EXPECT_FALSE(ipcClientSessionError(session.get()));
}

/* Whoever a request's end wakes may make the next request on the same session at once. */
std::atomic<ipcClientRequest *> madeOnEnd{nullptr};

void requestAgain(pbObj *session)
{
    madeOnEnd = ipcClientRequestCreateCstr(ipcClientSessionFrom(session), "ipcTestCall", -1,
                                           ipctest::buffer("again").get(), nullptr);
}

TEST_F(ClientSessionTest, EndMakesTheNextRequest)
{
    const std::string tag = "again";
    auto session = sessionFor(tag, IPC_TRANSPORT_TCP, "read:1,resp:0,read:1,resp:1,wait");
    auto first = request(session.get(), "first");
    auto signalable = pb::adopt(pbSignalableCreateWithSignalFunc(requestAgain, ipcClientSessionObj(session.get())));
    ipcClientRequestEndAddSignalable(first.get(), signalable.get());
    ASSERT_TRUE(pbtest::waitFor([] { return madeOnEnd != nullptr; }, "the request made on the end"));
    auto again = pb::adopt(madeOnEnd.exchange(nullptr));
    ASSERT_TRUE(ended(again.get()));
    EXPECT_EQ(outcome(again.get()), "'again'");
    ipcClientRequestEndDelSignalable(first.get(), signalable.get());
    signalable = nullptr;  // it holds the session
    session = nullptr;
    EXPECT_EQ(peer_->end(tag), "done");
}

/* Releasing a session ends its open requests: a waiter without abort signal returns. */
TEST_F(ClientSessionTest, ReleaseEndsOpenRequests)
{
    const std::string tag = "release";
    auto session = sessionFor(tag, IPC_TRANSPORT_TLS, "read:3,wait");
    std::vector<pb::Ref<ipcClientRequest>> requests = {request(session.get()), request(session.get()),
                                                       request(session.get())};
    ASSERT_TRUE(pbtest::waitFor([&] { return requestsRead(tag) >= 3; }, "three requests read"));
    session = nullptr;
    for (auto &req : requests) {
        ASSERT_TRUE(ended(req.get()));
        ipc___ClientRequestEndWait(req.get(), nullptr);
        EXPECT_TRUE(ipcClientRequestError(req.get()));
    }
    EXPECT_EQ(peer_->end(tag), "done");
}

/* A server that floods notifies nobody drains fails the session at a receiver's bound: the
   queue holds what it held, no more. */
TEST_F(ClientSessionTest, NotifyFloodFailsAtTheBound)
{
    struct Case {
        const char *tag;
        int count;
        int size;
        size_t kept;
    } cases[] = {
        {"floodcount", 100000, 16, 4096},
        {"floodbytes", 100, 1 << 20, 64},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tag);
        auto session = sessionFor(c.tag, IPC_TRANSPORT_TLS,
                                  "flood:" + std::to_string(c.count) + ":" + kChannel + ":" + std::to_string(c.size) +
                                      ",wait");
        auto receiver = pb::adopt(ipcClientNotifyReceiverCreate(session.get(), identifier(kChannel).get(), nullptr));
        ASSERT_TRUE(failedWhileSent(session.get(), c.tag));
        EXPECT_EQ(ipc___ClientSessionEndReason(session.get()), IPC___CLIENT_SESSION_END_REASON_NOTIFY_QUEUE_FULL);
        size_t kept = 0;
        while (pb::adopt(ipcClientNotifyReceiverReceive(receiver.get()))) kept++;
        EXPECT_EQ(kept, c.kept);
        receiver = nullptr;
        session = nullptr;
        peer_->end(c.tag);
    }
}

TEST(ClientRequestDeathTest, MisuseAborts)
{
    // Argument checks, each before the session is locked: a fork of this program serves them.
    auto client = ipcclienttest::fixedClient(IPC_TRANSPORT_TCP, 9, nullptr);
    auto session = pb::adopt(ipcClientSessionCreate(client.get(), nullptr));
    const std::string file = "source/ipc/client/ipc_client_request";
    struct Case {
        const char *expression;
        std::function<void()> call;
    } cases[] = {
        {"sess", [] { ipcClientRequestCreateCstr(nullptr, "ipcVersion", -1, nullptr, nullptr); }},
        {"pbNameCamelCaseOk( function, PB_TRUE )",
         [&] { ipcClientRequestCreateCstr(session.get(), "IpcVersion", -1, nullptr, nullptr); }},
        {"pbNameCamelCaseOk( function, PB_TRUE )",
         [&] { ipcClientRequestCreateCstr(session.get(), "ipc_version", -1, nullptr, nullptr); }},
        {"req", [] { ipcClientRequestEnd(nullptr); }},
    };
    for (const auto &c : cases) EXPECT_DEATH(c.call(), pbtest::abortReport(file, c.expression)) << c.expression;
    EXPECT_EQ(ipcClientRequestResponsePayloadLength(nullptr), -1);
}

}  // namespace
}  // namespace ipc_client_session_test

/* The transport channel against a far end with a frame codec of its own (python, socket and ssl)
   over TCP and TLS on 127.0.0.1 and ::1: frames in every cut, sends before the connection is up,
   both kinds of end, the maximum frame size of a server, bulk over TLS, and the receive queue's
   bound while the peer pushes more than the owner takes. */
#include <stdlib.h>

#include <gtest/gtest.h>

#include "in/tcp/in_tcp_channel.h"
#include "ins/stack/ins_stack_certificate_flags.h"
#include "ins/support/ins_tls_transfer_test_support.h"
#include "ipc/transport/ipc_transport_channel.h"
#include "ipc/transport/ipc_transport_channel_private.h"
#include "ipc/ipc_test_support.h"
#include "pb/runtime/pb_ref.h"
#include "support/pb_test_support.h"
#include "tr/support/tr_recording_backend.h"

namespace ipc_transport_peer_test {
namespace {

using ipctest::bytes;
using ipctest::frame;
using ipctest::hex;

std::string sourcePath(const std::string &rel)
{
    const char *root = getenv("ZN_SOURCE_DIR");
    return std::string(root ? root : ".") + "/" + rel;
}

struct Transport {
    bool tls;
    const char *host;
};

std::string nameOf(const Transport &t) { return std::string(t.tls ? "TLS " : "TCP ") + t.host; }

const Transport kTransports[] = {{false, "127.0.0.1"}, {false, "::1"}, {true, "127.0.0.1"}, {true, "::1"}};

/* The python peer running actions, and a channel of ours connected to it. */
struct Session {
    Session(const Transport &t, const std::vector<std::string> &actions, PB_INT maxFrameSize = 40000000,
            const std::function<void(ipcTransportChannel *)> &beforeActive = nullptr)
    {
        std::vector<std::string> argv = {"/usr/bin/python3", sourcePath("test/ipc/transport/ipc_transport_peer.py"),
                                         t.host};
        if (t.tls) {
            const auto &c = instlstest::credentials();
            argv.insert(argv.end(), {"--tls", c.serverCert, c.serverKey, c.caCert});
        }
        argv.insert(argv.end(), actions.begin(), actions.end());
        peer = std::make_unique<instest::Child>(argv, instlstest::kOutputOnly);
        const std::string first = peer->line(20000);
        const PB_INT port = first.empty() ? 0 : atoi(first.c_str());
        EXPECT_GT(port, 0) << "the peer did not start";
        if (port <= 0) return;
        ip = instlstest::loopbackStack(t.host);
        auto address = instlstest::tcpAddress(t.host, port);
        const PB_INT flags = 4; /* IN_TCP_FLAG_SUPPRESS_TRACE */
        if (t.tls) {
            tls = instlstest::tlsStack(INS_STACK_CERTIFICATE_FLAG_DISABLE_SUBJECT_CHECKS, true);
            auto conn = pb::adopt(insTlsChannelTryCreate(tls.get(), nullptr, ip.get(), nullptr, nullptr, nullptr, -1,
                                                         address.get(), flags, nullptr));
            EXPECT_TRUE(conn);
            if (conn) chan = pb::adopt(ipcTransportChannelCreateWithTlsChannel(conn.get(), maxFrameSize, nullptr));
        } else {
            auto conn = pb::adopt(
                inTcpChannelTryCreate(ip.get(), nullptr, nullptr, nullptr, -1, address.get(), flags, nullptr));
            EXPECT_TRUE(conn);
            if (conn) chan = pb::adopt(ipcTransportChannelCreateWithTcpChannel(conn.get(), maxFrameSize, nullptr));
        }
        if (chan && beforeActive) beforeActive(chan.get());
    }

    /* The payloads until count came or the channel ended, "|"-joined as takeAll gives them. */
    std::string receive(size_t count)
    {
        std::string got;
        size_t n = 0;
        ipctest::takeUntil(chan.get(), [&] {
            while (auto payload = pb::adopt(ipcTransportChannelReceive(chan.get()))) {
                got += (n++ ? "|[" : "[") + hex(payload.get()) + "]";
            }
            return n >= count;
        });
        return got;
    }

    bool ended()
    {
        return ipctest::waitUntil(chan.get(), [&] { return ipcTransportChannelEnd(chan.get()) != 0; });
    }

    std::unique_ptr<instest::Child> peer;
    pb::Ref<inStack> ip;
    pb::Ref<insStack> tls;
    pb::Ref<ipcTransportChannel> chan;
};

TEST(TransportChannelPeerTest, FramesArriveWhateverTheirCut)
{
    const std::string three = frame("a") + frame("") + frame("bcd");
    const struct {
        const char *name;
        std::string action;
        size_t count;
        const char *payloads;
    } cases[] = {
        {"one byte per write", "bytewise:" + hex(frame("hello")), 1, "[68 65 6c 6c 6f]"},
        {"three frames in one write", "send:" + hex(three), 3, "[61]|[]|[62 63 64]"},
        {"an empty frame", "send:00", 1, "[]"},
        {"leading zeros", "send:" + hex(bytes("03 00 00 02 68 69")), 1, "[68 69]"},
    };
    for (const Transport &t : kTransports) {
        for (const auto &c : cases) {
            SCOPED_TRACE(nameOf(t) + ", " + c.name);
            std::string action = c.action;
            action.erase(std::remove(action.begin(), action.end(), ' '), action.end());
            Session s(t, {action, "drain"});
            ASSERT_TRUE(s.chan);
            EXPECT_EQ(s.receive(c.count), c.payloads);
            EXPECT_FALSE(ipcTransportChannelEnd(s.chan.get()));
        }
    }
}

/* The lines of the newest channel's streams (transport, TLS, TCP), for a failure's message. */
std::string channelTrace(const trtest::RecordingBackend &rec)
{
    std::string out;
    const std::vector<std::string> lines = rec.lines();
    for (const char *title : {"IPC_TRANSPORT_CHANNEL", "INS_TLS_CHANNEL", "IN___TCP_CHANNEL_UNIX"})
        for (const std::string &line : trtest::newestStream(lines, title).lines) out += line + "\n";
    return out;
}

TEST(TransportChannelPeerTest, SendsBeforeActiveGoOutInOrderAndEndsAreTold)
{
    for (const Transport &t : kTransports) {
        SCOPED_TRACE(nameOf(t));
        {
            trtest::RecordingBackend rec(0);
            Session s(t, {"echo:3", "close"}, 40000000, [](ipcTransportChannel *chan) {
                for (const char *text : {"first", "", "third"})
                    ipcTransportChannelSend(chan, ipctest::buffer(text).get(), PB_FALSE);
            });
            ASSERT_TRUE(s.chan);
            // The peer's last line tells why it closed early, if it did.
            EXPECT_EQ(s.receive(3), "[" + hex("first") + "]|[]|[" + hex("third") + "]")
                << "the peer: " << s.peer->rest(10000) << "\nthe channel:\n" << channelTrace(rec);
            ASSERT_TRUE(s.ended());
            EXPECT_FALSE(ipcTransportChannelError(s.chan.get()));
            // After the end a message is taken and never sent.
            ipcTransportChannelSend(s.chan.get(), ipctest::buffer("late").get(), PB_FALSE);
            EXPECT_EQ(ipc___TransportChannelSendPending(s.chan.get()), (PB_INT)frame("late").size());
        }
        {
            Session s(t, {"send:" + hex(frame("x")), "reset"});
            ASSERT_TRUE(s.chan);
            ASSERT_TRUE(s.ended());
            EXPECT_TRUE(ipcTransportChannelError(s.chan.get()));
        }
    }
}

TEST(TransportChannelPeerTest, AFrameOfTheMaximumIsTakenAndOneByteMoreIsNot)
{
    const PB_INT max = 40000000;
    // One address per transport: forty megabytes take most of a minute under the sanitizers.
    for (const Transport &t : {kTransports[1], kTransports[2]}) {
        for (PB_INT extra : {0, 1}) {
            SCOPED_TRACE(nameOf(t) + (extra ? ", one byte more" : ", exactly the maximum"));
            Session s(t, {"frame:" + std::to_string(max - 5 + extra), "drain"}, max);
            ASSERT_TRUE(s.chan);
            const pb::Ref<pbBuffer> got = ipctest::takeFirst(s.chan.get());
            if (extra) {
                EXPECT_FALSE(got);
                EXPECT_TRUE(ipcTransportChannelError(s.chan.get()));
            } else {
                ASSERT_TRUE(got);
                EXPECT_EQ(pbBufferLength(got.get()), max - 5);
            }
        }
    }
}

TEST(TransportChannelPeerTest, AMebibyteTravelsOverTlsBothWays)
{
    std::string big(1 << 20, '\0');
    for (size_t i = 0; i < big.size(); i++) big[i] = (char)(i * 131 + (i >> 10));
    for (const char *host : {"127.0.0.1", "::1"}) {
        SCOPED_TRACE(host);
        Session s({true, host}, {"echo:1", "drain"});
        ASSERT_TRUE(s.chan);
        ipcTransportChannelSend(s.chan.get(), ipctest::buffer(big).get(), PB_TRUE);
        const pb::Ref<pbBuffer> got = ipctest::takeFirst(s.chan.get());
        ASSERT_TRUE(got);
        EXPECT_TRUE(ipctest::text(got.get()) == big);
    }
}

/* The peer pushes far more than the receive queue may hold while the owner sleeps: the queue
   stays at its bound and every payload arrives once the owner takes. 64 MiB unless
   ZN_STRESS_FULL=1 asks for the whole GiB, which takes minutes under the sanitizers. */
TEST(TransportChannelPeerStressTest, APushingPeerIsHeldAtTheQueueBound)
{
    const bool full = getenv("ZN_STRESS_FULL") && atoi(getenv("ZN_STRESS_FULL")) == 1;
    const PB_INT frameBytes = 65536;
    const PB_INT frames = full ? 16384 : 1024;
    const PB_INT max = 1000000;
    Session s({false, "127.0.0.1"}, {"push:" + std::to_string(frames) + ":" + std::to_string(frameBytes), "drain"},
              max);
    ASSERT_TRUE(s.chan);
    PB_INT taken = 0, bytes = 0;
    while (taken < frames) {
        // The owner sleeps; meanwhile the channel reads only up to its bound.
        usleep(20000);
        PB_INT queued = 0, queuedBytes = 0;
        ipc___TransportChannelReceiveQueued(s.chan.get(), &queued, &queuedBytes);
        ASSERT_LE(queued, IPC___TRANSPORT_CHANNEL_RECEIVE_QUEUE_MAX);
        ASSERT_LT(queuedBytes, max + frameBytes);
        ASSERT_FALSE(ipcTransportChannelEnd(s.chan.get()));
        const PB_INT before = taken;
        ipctest::takeUntil(s.chan.get(), [&] {
            while (auto payload = pb::adopt(ipcTransportChannelReceive(s.chan.get()))) {
                bytes += pbBufferLength(payload.get());
                taken++;
            }
            return taken > before;
        });
    }
    EXPECT_EQ(taken, frames);
    EXPECT_EQ(bytes, frames * frameBytes);
}

}  // namespace
}  // namespace ipc_transport_peer_test

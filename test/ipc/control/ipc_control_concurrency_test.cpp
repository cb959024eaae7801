/* Control sessions started, watched, stopped and closed from eight connections at once while the
   owner changes the state and halts: no notification after END, each END once, every connection
   served to its end, and nothing left behind. The connections are plain sockets with the frame
   codec written out here. */
#include <poll.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ipc/control/ipc_control_notify_flags.h"
#include "ipc/control/ipc_controllable.h"
#include "ipc/control/ipc_controllable_features.h"
#include "ipc_control_test_support.h"

namespace ipc_control_concurrency_test {
namespace {

using namespace ipccontroltest;

/* One connection: requests out, frames in, blocking. */
class Connection {
public:
    explicit Connection(PB_INT port)
    {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons((uint16_t)port);
        ok_ = connect(fd_, (sockaddr *)&a, sizeof a) == 0;
    }
    ~Connection() { close(fd_); }
    bool ok() const { return ok_; }

    void request(PB_INT number, const char *function, pbBuffer *payload)
    {
        auto msg = pb::adopt(pbEncoderCreate());
        pbEncoderWriteByte(msg.get(), 1);
        pbEncoderEncodeInt(msg.get(), number);
        pbEncoderEncodeString(msg.get(), pb::adopt(pbStringCreateFromCstr(function, -1)).get());
        pbEncoderEncodeBuffer(msg.get(), payload);
        auto frame = pb::adopt(pbEncoderCreate());
        pbEncoderEncodeBuffer(frame.get(), pb::adopt(pbEncoderBuffer(msg.get())).get());
        auto bytes = pb::adopt(pbEncoderBuffer(frame.get()));
        const uint8_t *p = pbBufferBacking(bytes.get());
        for (PB_INT sent = 0, n; sent < pbBufferLength(bytes.get()); sent += n)
            if ((n = send(fd_, p + sent, (size_t)(pbBufferLength(bytes.get()) - sent), MSG_NOSIGNAL)) <= 0) return;
    }

    /* A frame: type 2 or 3 with the number, or type 4 with the channel and notify type; type 0 at
       the end of the connection. */
    struct Frame {
        int type = 0;
        PB_INT number = 0;
        std::string channel;
        PB_INT notify = -1;
    };
    Frame read()
    {
        Frame f;
        std::string len, body;
        if (!exact(1, &len) || (uint8_t)len[0] > 8) return f;
        std::string n;
        if (!exact((uint8_t)len[0], &n)) return f;
        size_t size = 0;
        for (unsigned char c : n) size = size << 8 | c;
        if (!exact(size, &body) || body.empty()) return f;
        size_t at = 1;
        auto integer = [&] {
            const unsigned char h = body[at++];
            PB_INT v = 0;
            for (int i = 0; i < (h & 0x7f) && at < body.size(); i++) v = v << 8 | (unsigned char)body[at++];
            return (h & 0x80) ? -v : v;
        };
        f.type = body[0];
        if (f.type == 4) {
            const PB_INT channelLength = integer();
            f.channel = body.substr(at, (size_t)channelLength);
            at += (size_t)channelLength;
            integer();
            f.notify = integer();
        } else {
            f.number = integer();
        }
        return f;
    }

    /* Whether a frame starts within ms. */
    bool readable(int ms)
    {
        pollfd p{fd_, POLLIN, 0};
        return poll(&p, 1, ms) == 1;
    }

private:
    bool exact(size_t count, std::string *out)
    {
        out->resize(count);
        for (size_t got = 0; got < count;) {
            const ssize_t n = recv(fd_, out->data() + got, count - got, 0);
            if (n <= 0) return false;
            got += (size_t)n;
        }
        return true;
    }
    int fd_ = -1;
    bool ok_ = false;
};

pb::Ref<pbBuffer> payloadOf(const std::function<void(pbEncoder *)> &write)
{
    auto enc = pb::adopt(pbEncoderCreate());
    write(enc.get());
    return pb::adopt(pbEncoderBuffer(enc.get()));
}

TEST(ControlConcurrency, SessionsComeAndGoWhileTheOwnerChangesAndHalts)
{
    LoopbackServer server;
    auto backend = pb::adopt(pbStringCreateFromCstr("backend", -1));
    auto cbl = pb::adopt(ipcControllableCreateCstr(
        "TEST_PROTOCOL", -1, IPC_CONTROLLABLE_FEATURE_STATE | IPC_CONTROLLABLE_FEATURE_UPDATE,
        pbStringObj(backend.get()), nullptr));
    auto cblIdent = pb::adopt(ipcControllableIdentifier(cbl.get()));
    auto flags = pb::adopt(ipcControlNotifyFlagsToString(IPC_CONTROL_NOTIFY_FLAG_END | IPC_CONTROL_NOTIFY_FLAG_STATE |
                                                         IPC_CONTROL_NOTIFY_FLAG_STATE_FULL |
                                                         IPC_CONTROL_NOTIFY_FLAG_UPDATE));
    constexpr int kThreads = 8, kRounds = 20;
    std::atomic<bool> halted{false};
    std::atomic<int> finished{0}, halfway{0};
    std::vector<std::string> faults(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        threads.emplace_back([&, t] {
            Connection conn(server.port);
            if (!conn.ok()) {
                faults[t] = "connect";
                finished++;
                return;
            }
            std::vector<pb::Ref<pbIdentifier>> idents;
            PB_INT number = 0;
            for (int r = 0; r < kRounds; r++) {
                auto ident = pb::adopt(pbIdentifierCreate());
                conn.request(number++, "ipcControlStart", payloadOf([&](pbEncoder *e) {
                                 pbEncoderEncodeInt(e, 0);
                                 pbEncoderEncodeIdentifier(e, ident.get());
                                 pbEncoderEncodeIdentifier(e, cblIdent.get());
                             }).get());
                conn.request(number++, "ipcControlSetNotify", payloadOf([&](pbEncoder *e) {
                                 pbEncoderEncodeIdentifier(e, ident.get());
                                 pbEncoderEncodeString(e, flags.get());
                             }).get());
                // Every other session is stopped again; the rest stay to see the halt.
                if (r % 2)
                    conn.request(number++, "ipcControlStop",
                                 payloadOf([&](pbEncoder *e) { pbEncoderEncodeIdentifier(e, ident.get()); }).get());
                idents.push_back(ident);
                if (r == kRounds / 2) halfway++;
            }
            while (!halted) std::this_thread::yield();
            // Each asks for END again: the sessions run once more after the halt.
            for (size_t r = 0; r < idents.size(); r += 2)
                conn.request(number++, "ipcControlSetNotify", payloadOf([&](pbEncoder *e) {
                                 pbEncoderEncodeIdentifier(e, idents[r].get());
                                 pbEncoderEncodeString(e, flags.get());
                             }).get());
            // Answered after everything before it: the last frame this connection reads.
            const PB_INT last = number++;
            conn.request(last, "ipcControlState",
                         payloadOf([&](pbEncoder *e) { pbEncoderEncodeIdentifier(e, idents.back().get()); }).get());
            std::map<std::string, int> ends;
            for (;;) {
                const Connection::Frame f = conn.read();
                if (f.type == 0) {
                    faults[t] = "connection ended";
                    break;
                }
                if (f.type == 4) {
                    if (ends[f.channel]) faults[t] = "notify " + std::to_string(f.notify) + " after END";
                    if (f.notify == 0) ends[f.channel]++;
                }
                if ((f.type == 2 || f.type == 3) && f.number == last) break;
            }
            // What the last runs send may come after the last answer: a while more is looked at.
            while (faults[t].empty() && conn.readable(300)) {
                const Connection::Frame f = conn.read();
                if (f.type == 4 && ends[f.channel]) faults[t] = "notify " + std::to_string(f.notify) + " after END";
                if (f.type != 4) break;
            }
            finished++;
        });
    }
    // The owner works while the connections do, with sessions open that see the halt.
    EXPECT_TRUE(pbtest::waitFor([&] { return halfway == kThreads; }, "every connection halfway"));
    EXPECT_TRUE(pbtest::waitFor(
        [&] { return pbVectorLength(pb::adopt(ipcControllableSessions(cbl.get())).get()) >= kThreads; },
        "sessions open"));
    for (int i = 0; i < 200; i++) {
        ipcControllableSetState(cbl.get(), stateWith(std::to_string(i).c_str()).get());
        if (i % 3 == 0) ipcControllableSetUpdated(cbl.get());
        if (i % 50 == 0) std::this_thread::yield();
    }
    ipcControllableHalt(cbl.get());
    halted = true;
    // A deadlock shows here as a failure, not as a test that never ends.
    const bool allDone = pbtest::waitFor([&] { return finished == kThreads; }, "every connection served");
    EXPECT_TRUE(allDone);
    if (!allDone) std::abort();
    for (auto &t : threads) t.join();
    for (int t = 0; t < kThreads; t++) EXPECT_EQ(faults[t], "") << "thread " << t;
    EXPECT_EQ(pbVectorLength(pb::adopt(ipcControllableSessions(cbl.get())).get()), 0);
}

}  // namespace
}  // namespace ipc_control_concurrency_test

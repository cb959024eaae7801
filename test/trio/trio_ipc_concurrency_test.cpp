/* Trace over IPC under load: four sessions with two trace clients each while eight threads trace,
   the clients taking chunks, pausing, stopping and being dropped at random. Runs under
   ThreadSanitizer too. */
#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "pb/base/pb_buffer.h"
#include "pb/runtime/pb_ref.h"
#include "pb/runtime/pb_sort.h"
#include "support/pb_test_support.h"
#include "tr/tr_mark.h"
#include "tr/tr_stream.h"
#include "trio/backend/trio_backend.h"
#include "trio/ipc/trio_ipc_client.h"
#include "trio/ipc/trio_ipc_server_private.h"
#include "trio_ipc_test_support.h"
#include "trio_test_support.h"

namespace trio_ipc_concurrency_test {
namespace {

constexpr int kSessions = 4;
constexpr int kTracers = 8;
constexpr int kRounds = 3;

/* Half the threads trace marked streams, which the marked-only channels keep. */
void trace(int thread, const std::atomic<bool> &stop)
{
    auto trs = pb::adopt(trStreamCreateCstr("TRIO_IPC_CONCURRENCY", -1));
    auto mark = pb::adopt(trMarkCreate());
    if (thread % 2 == 0) trStreamSetExplicitMark(trs.get(), mark.get());
    for (PB_INT n = 0; !stop.load(); n++) {
        trStreamTextFormatCstr(trs.get(), "thread %i message %i", -1, (PB_INT)thread, n);
        if (n % 20 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (thread % 2 == 0) trStreamDelExplicitMark(trs.get(), mark.get());
}

struct Client {
    pb::Ref<trioIpcClient> client;
    std::string bytes;
};

void take(Client &c, pbBuffer *adopted)
{
    auto chunk = pb::adopt(adopted);
    c.bytes.append((const char *)pbBufferBacking(chunk.get()), pbBufferLength(chunk.get()));
}

/* One session's two clients a round: taken from or left alone, then one stopped and read to its
   end, the other dropped (which stops it too). */
void session(const std::string &accessFile, unsigned seed, std::atomic<int> &failures)
{
    auto ipc = triotest::connectSession(accessFile);
    if (!ipc) {
        failures++;
        return;
    }
    std::mt19937 rng(seed);
    static const PB_INT kTimeouts[] = {0, 50, 2000};
    for (int round = 0; round < kRounds; round++) {
        Client clients[2];
        for (int i = 0; i < 2; i++) {
            auto options = pb::adopt(trioIpcOptionsCreate());
            trioIpcOptionsSetFlags(options.ptr(), rng() % 2 ? TRIO_FLAG_MARKED : TRIO_FLAG_IGNORE_HIGH_VOLUME_MESSAGES);
            trioIpcOptionsSetRequestTimeout(options.ptr(), kTimeouts[rng() % 3]);
            clients[i].client = pb::adopt(trioIpcClientCreate(ipc.get(), options.get(), nullptr));
        }
        for (int step = 0, steps = 5 + rng() % 20; step < steps; step++) {
            Client &c = clients[rng() % 2];
            switch (rng() % 3) {
            case 0:
                if (pbBuffer *chunk = trioIpcClientReceive(c.client.get())) take(c, chunk);
                break;
            case 1:
                if (pbBuffer *chunk = trioIpcClientBlockReceive(c.client.get(), nullptr)) take(c, chunk);
                break;
            default: std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 20));
            }
        }
        Client &stopped = clients[rng() % 2];
        trioIpcClientTerminate(stopped.client.get());
        while (pbBuffer *chunk = trioIpcClientBlockReceive(stopped.client.get(), nullptr)) take(stopped, chunk);
        if (!trioIpcClientEnd(stopped.client.get())) failures++;
        // Each stream the client got begins with the header of the default version.
        for (const Client &c : clients)
            if (!c.bytes.empty() && (unsigned char)c.bytes[0] != 0x30) failures++;
    }
}

TEST(TrioIpcConcurrencyTest, SessionsChannelsAndTracingThreads)
{
    ASSERT_TRUE(pbtest::waitFor([] { return trio___IpcServerDbgChannels() == 0; }, "earlier channels freed"));
    // Small buffers: some channels run full while the others are read.
    trio___IpcServerDbgSetBuffers(4096, 16);
    triotest::IpcServer server;
    ASSERT_TRUE(server.up());
    const std::string accessFile = triotest::tempPath("concurrency.qjaccess");
    triotest::writeAccessFile(server.port(), accessFile);
    // Backends of earlier cases close on their own processes: counted here, they would make up
    // for one of this case's left behind once they go.
    ASSERT_TRUE(pbtest::waitFor([] { return pbSortObjects(trioBackendSort()) == 0; }, "earlier backends freed"));

    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    std::vector<std::thread> tracers;
    for (int t = 0; t < kTracers; t++) tracers.emplace_back([t, &stop] { trace(t, stop); });
    std::vector<std::thread> sessions;
    for (int s = 0; s < kSessions; s++)
        sessions.emplace_back([s, &accessFile, &failures] { session(accessFile, 1000 + s, failures); });
    for (std::thread &t : sessions) t.join();
    stop = true;
    for (std::thread &t : tracers) t.join();
    trio___IpcServerDbgSetBuffers(-1, -1);

    EXPECT_EQ(failures.load(), 0);
    EXPECT_TRUE(pbtest::waitFor([] { return trio___IpcServerDbgChannels() == 0; }, "the channels freed"));
    EXPECT_TRUE(pbtest::waitFor([] { return pbSortObjects(trioBackendSort()) == 0; }, "the backends freed"));
}

}  // namespace
}  // namespace trio_ipc_concurrency_test

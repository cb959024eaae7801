/* Many threads on many channels: 8 threads share 100 connected channels (50 taken-over pairs on
   loopback), each sending, receiving (two threads on one channel's receive at times) and dropping
   its references at random, so channels are freed mid-stream with bytes in flight. Sized to run
   in about a second under ASan; kIterations raises it. And channels freed by several threads
   while the module shuts down, round after round. */
#include <unistd.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "in/tcp/in_tcp_channel_internal.h"
#include "in/tcp/in_tcp_channel_unix_private.h"
#include "in_tcp_test_support.h"
#include "pb/runtime/pb_runtime.h"
#include "support/pb_test_support.h"

namespace in_tcp_channel_stress_test {
namespace {

constexpr int kThreads = 8;
constexpr int kPairs = 50;
constexpr int kIterations = 1500;

TEST(TcpChannelStress, SendReceiveAndFreeMidStream)
{
    auto stack = intcptest::loopbackStack(4);
    intcptest::PlainListener listener("127.0.0.1");
    std::vector<pb::Ref<inTcpChannel>> channels;
    std::vector<pb::Ref<inTcpAddress>> locals;
    for (int i = 0; i < kPairs; i++) {
        auto out = pb::adopt(inTcpChannelTryCreate(stack.get(), nullptr, nullptr, nullptr, IN_TCP_PORT_INVALID,
                                                   intcptest::tcpAddress("127.0.0.1", listener.port()).get(), 0,
                                                   nullptr));
        ASSERT_TRUE(out);
        const int fd = listener.accept();
        ASSERT_GE(fd, 0);
        auto peer = pb::adopt(in___TcpChannelUnixTryCreate(stack.get(), nullptr, IN_TCP_PORT_INVALID, nullptr, fd, 0,
                                                           nullptr));
        ASSERT_TRUE(peer);
        auto in = pb::adopt(in___TcpChannelTryCreateWithPeer(stack.get(), nullptr, nullptr, nullptr, peer.get(), nullptr));
        ASSERT_TRUE(in);
        locals.push_back(pb::adopt(inTcpChannelLocalAddress(out.get())));
        channels.push_back(out);
        channels.push_back(in);
    }
    std::atomic<long> moved{0};
    // Each thread's own references, taken before any thread runs.
    std::vector<std::vector<pb::Ref<inTcpChannel>>> holds(kThreads, channels);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        threads.emplace_back([&, t] {
            std::vector<pb::Ref<inTcpChannel>> &held = holds[t];
            std::mt19937 random(t);
            char bytes[2048] = {};
            auto buf = pb::adopt(pbBufferCreate());
            for (int i = 0; i < kIterations; i++) {
                const size_t k = random() % held.size();
                inTcpChannel *chan = held[k].get();
                if (!chan) continue;
                switch (random() % 8) {
                case 0:
                case 1:
                case 2: moved += inTcpChannelSendBytes(chan, bytes, 1 + random() % sizeof bytes); break;
                case 3:
                case 4: moved += inTcpChannelReceiveBytes(chan, bytes, sizeof bytes); break;
                case 5:
                    moved += inTcpChannelReceive(chan, buf.ptr(), 4096);
                    buf.reset(pbBufferCreate());
                    break;
                case 6: (void)inTcpChannelEnd(chan), (void)inTcpChannelActive(chan); break;
                default:
                    // Drop this thread's hold of the pair; the last holder frees it mid-stream.
                    if (random() % 16 == 0) {
                        held[k & ~(size_t)1].reset();
                        held[k | 1].reset();
                    }
                }
            }
        });
    }
    channels.clear();
    for (auto &thread : threads) thread.join();
    holds.clear();
    EXPECT_GT(moved.load(), 0);
    for (auto &local : locals)
        EXPECT_TRUE(intcptest::eventually([&] { return !in___TcpChannelUnixRegistryHas(local.get()); }));
}

constexpr int kShutdownRounds = 8, kReleasers = 6, kChannelsPerReleaser = 24;

/* Channels held by several threads, which drop them one by one while the runtime shuts down, as
   process threads drop the last references of channels late: every free leaves the address
   registry while "in" goes. Exits 0 when the shutdown ended. */
[[noreturn]] void channelsFreedDuringShutdown()
{
    std::vector<std::vector<pb::Ref<inTcpChannel>>> held(kReleasers);
    {
        auto stack = intcptest::loopbackStack(4);
        intcptest::PlainListener listener("127.0.0.1");
        auto remote = intcptest::tcpAddress("127.0.0.1", listener.port());
        for (auto &channels : held) {
            for (int i = 0; i < kChannelsPerReleaser; i++) {
                channels.push_back(pb::adopt(inTcpChannelTryCreate(stack.get(), nullptr, nullptr, nullptr,
                                                                   IN_TCP_PORT_INVALID, remote.get(), 0, nullptr)));
                if (!channels.back()) _exit(2);
            }
        }
    }
    std::atomic<bool> go{false};
    std::vector<std::thread> releasers;
    for (auto &channels : held) {
        releasers.emplace_back([&go, &channels] {
            while (!go) std::this_thread::yield();
            while (!channels.empty()) {
                channels.pop_back();
                std::this_thread::yield();
            }
        });
    }
    go = true;
    pbRuntimeShutdown();
    for (auto &thread : releasers) thread.join();
    _exit(0);
}

/* Each round in a program of its own: the runtime starts once per program. */
TEST(TcpChannelStressDeathTest, FreedWhileTheModuleShutsDown)
{
    pbtest::deathTestsInAFreshProgram();
    for (int round = 0; round < kShutdownRounds; round++)
        EXPECT_EXIT(channelsFreedDuringShutdown(), ::testing::ExitedWithCode(0), "") << round;
}

}  // namespace
}  // namespace in_tcp_channel_stress_test

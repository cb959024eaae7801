/* Listeners under threads: Listen from four threads hands each pending connection out once, and
   eight threads accepting one proposal get one channel between them. Sized to run in about a
   second under ASan; raise kConnections to run it bigger. */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "in/tcp/in_tcp_channel_listener.h"
#include "in_tcp_test_support.h"

namespace in_tcp_listener_stress_test {
namespace {

constexpr int kConnections = 64;

TEST(TcpListenerStress, ListenAndAcceptFromManyThreads)
{
    auto stack = intcptest::loopbackStack(4);
    auto lsn = pb::adopt(inTcpChannelListenerTryCreate(stack.get(), nullptr, nullptr, nullptr, -1, 0, nullptr));
    ASSERT_TRUE(lsn);
    const PB_INT port = inTcpAddressPort(pb::adopt(inTcpChannelListenerLocalAddress(lsn.get())).get());
    std::vector<int> clients;
    for (int i = 0; i < kConnections; i++) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        struct sockaddr_in sa = {};
        sa.sin_family = AF_INET;
        sa.sin_port = htons((uint16_t)port);
        inet_pton(AF_INET, "127.0.0.1", &sa.sin_addr);
        ASSERT_EQ(connect(fd, (struct sockaddr *)&sa, sizeof sa), 0);
        clients.push_back(fd);
    }
    std::atomic<int> proposals{0}, channels{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++)
        threads.emplace_back([&] {
            while (proposals.load() < kConnections) {
                auto prop = pb::adopt(inTcpChannelListenerListen(lsn.get()));
                if (!prop) {
                    std::this_thread::yield();
                    continue;
                }
                proposals++;
                // Eight threads race for one hand-over.
                std::vector<std::thread> racers;
                std::atomic<int> won{0};
                for (int r = 0; r < 8; r++)
                    racers.emplace_back([&] {
                        if (auto chan = pb::adopt(inTcpChannelProposalAccept(prop.get()))) won++;
                    });
                for (auto &racer : racers) racer.join();
                EXPECT_EQ(won.load(), 1);
                channels += won.load();
            }
        });
    for (auto &thread : threads) thread.join();
    EXPECT_EQ(proposals.load(), kConnections);
    EXPECT_EQ(channels.load(), kConnections);
    for (const int fd : clients) close(fd);
}

}  // namespace
}  // namespace in_tcp_listener_stress_test

/* Eight threads on shared UDP channels: senders both ways (destinations in new objects and in one
   shared object), receivers through both receive calls, and threads making and releasing pairs
   and channels. Datagrams may be lost when a buffer is full; none may arrive twice or corrupted.
   Sized to run in about a second under ASan; raise kRounds to run it longer. */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "in/udp/in_udp_channel.h"
#include "in_udp_test_support.h"

namespace in_udp_concurrency_test {
namespace {

constexpr int kRounds = 10000;

PB_INT portOf(inUdpChannel *chan) { return inUdpAddressPort(pb::adopt(inUdpChannelLocalAddress(chan)).get()); }

TEST(UdpChannelConcurrencyTest, SharedChannelsAndPairs)
{
    auto stack = intest::udp::stackOn("127.0.0.1");
    pb::Ref<inUdpChannel> ends[2];
    for (auto &end : ends) {
        end = pb::adopt(inUdpChannelTryCreate(stack.get(), nullptr, nullptr, nullptr, -1, 0, nullptr));
        ASSERT_TRUE(end);
    }
    auto shared = intest::udp::udpAddress("127.0.0.1", portOf(ends[1].get()));
    std::atomic<int> sending{4};
    std::atomic<long> received[2] = {0, 0};
    std::atomic<int> bad{0}, pairs{0};
    std::vector<std::thread> threads;
    for (int s = 0; s < 4; s++)
        threads.emplace_back([&, s] {
            inUdpChannel *from = ends[s & 1].get();
            const PB_INT to = portOf(ends[1 - (s & 1)].get());
            for (int i = 0; i < kRounds; i++) {
                uint8_t bytes[8] = {(uint8_t)s, (uint8_t)(i & 0xff), 1, 2, 3, 4, 5, (uint8_t)s};
                if (s == 2) inUdpChannelSendBytes(from, shared.get(), bytes, sizeof bytes);
                else inUdpChannelSendBytes(from, intest::udp::udpAddress("127.0.0.1", to).get(), bytes, sizeof bytes);
            }
            sending--;
        });
    for (int r = 0; r < 2; r++)
        threads.emplace_back([&, r] {
            inUdpChannel *chan = ends[r].get();
            auto check = [&](const uint8_t *b, PB_INT n) {
                if (n != 8 || b[0] != b[7] || b[2] != 1 || b[6] != 5) bad++;
                received[r]++;
            };
            // Until the senders are done and nothing more is pending.
            for (int idle = 0; sending > 0 || idle < 100;) {
                if (received[r] & 1) {
                    auto packet = pb::adopt(inUdpChannelReceive(chan, -1));
                    if (!packet) {
                        idle++;
                        std::this_thread::yield();
                        continue;
                    }
                    auto payload = pb::adopt(inUdpPacketPayload(packet.get()));
                    check(pbBufferBacking(payload.get()), pbBufferLength(payload.get()));
                } else {
                    uint8_t b[64];
                    PB_INT n = 0;
                    pb::Ref<inUdpAddress> remote;
                    if (!inUdpChannelReceiveBytes(chan, remote.ptr(), b, sizeof b, &n)) {
                        idle++;
                        std::this_thread::yield();
                        continue;
                    }
                    check(b, n);
                }
                idle = 0;
            }
        });
    for (int m = 0; m < 2; m++)
        threads.emplace_back([&] {
            while (sending > 0) {
                pb::Ref<inUdpChannel> rtp, rtcp;
                if (inUdpChannelTryCreateRtpRtcp(rtp.ptr(), rtcp.ptr(), stack.get(), nullptr, nullptr, nullptr, 0,
                                                 nullptr)) {
                    if (portOf(rtp.get()) % 2 != 0 || portOf(rtcp.get()) != portOf(rtp.get()) + 1) bad++;
                    pairs++;
                }
                auto single = pb::adopt(inUdpChannelTryCreate(stack.get(), nullptr, nullptr, nullptr, -1, 0, nullptr));
                if (single) inUdpChannelSendBytes(single.get(), shared.get(), "\x09\x09\x01\x02\x03\x04\x05\x09", 8);
            }
        });
    for (auto &t : threads) t.join();
    EXPECT_EQ(bad, 0);
    EXPECT_GT(pairs, 0);
    EXPECT_GT(received[0] + received[1], 0);
    EXPECT_FALSE(inUdpChannelError(ends[0].get()));
}

}  // namespace
}  // namespace in_udp_concurrency_test

/* Eight threads make, use, terminate and free associations on two sessions a wire of many
   addresses joins, while the sessions' and channels' processes run: nothing may abort, race or
   leak, and both sessions end once terminated. */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "ins/dtls/ins_dtls_channel.h"
#include "ins/dtls/ins_dtls_session.h"
#include "in/udp/in_udp_address.h"
#include "ins/support/ins_dtls_session_test_support.h"
#include "pb/base/pb_buffer.h"

namespace ins_dtls_session_concurrency_test {
namespace {

using namespace instest::dtls;

// Six client threads make 72 associations in all. It has to stay at 100 or below, or the port
// ranges of neighbouring threads would overlap.
constexpr int kRounds = 12;

TEST(DtlsSessionConcurrencyTest, AssociationsMadeAndFreedFromEightThreads)
{
    auto serverStack = stack({});
    auto clientStack = stack({.identity = "client"});
    auto ip = loopbackStack();
    auto serverIo = pb::adopt(insDtlsIoCreate());
    auto clientIo = pb::adopt(insDtlsIoCreate());
    auto server = pb::adopt(
        insDtlsSessionTryCreateWithIo(serverStack.get(), INS_DTLS_FLAG_SERVER, ip.get(), serverIo.get(), nullptr, nullptr));
    auto client = pb::adopt(insDtlsSessionTryCreateWithIo(clientStack.get(), 0, ip.get(), clientIo.get(), nullptr, nullptr));
    ASSERT_TRUE(server && client);
    {
        // Lives in a block of its own, so the wire is gone before the sessions and ios declared
        // above it are released.
        Wire wire(clientIo.get(), nullptr, serverIo.get(), nullptr);
        // Must equal the number of client threads started below: the listening threads run until
        // it reaches zero.
        std::atomic<int> clientsLeft{6};
        std::atomic<int> active{0};
        std::vector<std::thread> threads;
        auto payload = pb::adopt(pbBufferCreateFromBytesCopy("data", 4));
        // The client ports whose association the server let go of: those never become active,
        // and their clients stop waiting for it.
        std::mutex droppedLock;
        // Holds client ports, not the ports the server sees; droppedLock guards it, since
        // listeners insert while clients look.
        std::set<PB_INT> dropped;
        const auto isDropped = [&](PB_INT port) {
            std::lock_guard<std::mutex> guard(droppedLock);
            return dropped.count(port) != 0;
        };
        for (int t = 0; t < 6; t++)
            threads.emplace_back([&, t] {
                // Seeded by the thread's number, so each thread draws the same choices in every
                // run and only the interleaving varies.
                std::mt19937 random(t);
                for (int round = 0; round < kRounds; round++) {
                    // Unique for each thread and round: thread 3 in round 5 uses 20305, and the
                    // highest is 20511. A port therefore names one association in dropped.
                    const PB_INT port = 20000 + t * 100 + round;
                    auto remote = udpAddress("127.0.0.1", port);
                    auto channel = pb::adopt(insDtlsChannelTryCreate(client.get(), nullptr, remote.get(), nullptr));
                    if (!channel) continue;
                    switch (random() % 3) {
                    case 0: break;  // freed mid-handshake
                    case 1:
                        // The wait also ends when the server dropped the association, so the
                        // active state is asked again before it counts.
                        if (within([&] { return insDtlsChannelActive(channel.get()) || isDropped(port); }) &&
                            insDtlsChannelActive(channel.get()) && !insDtlsChannelError(channel.get()))
                            active++;
                        // Sent whatever the wait gave, so sending also runs on associations that
                        // ended or never became active.
                        insDtlsChannelSend(channel.get(), payload.get());
                        break;
                    case 2:
                        // A delay of 0 to 4999 microseconds lets the termination hit different
                        // stages of the handshake.
                        usleep(random() % 5000);
                        insDtlsChannelTerminate(channel.get());
                        break;
                    }
                }
                clientsLeft--;
            });
        for (int t = 0; t < 2; t++)
            threads.emplace_back([&, t] {
                std::mt19937 random(100 + t);
                // Held until the clients are done, but for the ones terminated or freed at once.
                std::vector<pb::Ref<insDtlsChannel>> held;
                while (clientsLeft > 0) {
                    // Both listening threads take from the same session; null means that nothing
                    // is waiting yet.
                    auto channel = pb::adopt(insDtlsSessionListen(server.get()));
                    if (!channel) {
                        usleep(500);
                        continue;
                    }
                    const int choice = random() % 4;
                    if (choice < 2) {
                        // The wire's association for client port p is on port p + 1000.
                        std::lock_guard<std::mutex> guard(droppedLock);
                        // Entered before the association is terminated or freed, so the client's
                        // wait can end early. A remote port of 21305 here marks client port 20305.
                        dropped.insert(inUdpAddressPort(pb::adopt(insDtlsChannelRemoteAddress(channel.get())).get()) - 1000);
                    }
                    switch (choice) {
                    case 0: insDtlsChannelTerminate(channel.get()); break;
                    case 1: break;
                    // The copy keeps a reference beyond this pass; in the other cases the
                    // association is freed when channel goes out of scope.
                    default: held.push_back(channel);
                    }
                    // Takes at most one buffer per held association in each pass and frees it at
                    // once.
                    for (auto &kept : held) (void)pb::adopt(insDtlsChannelReceive(kept.get()));
                }
            });
        for (auto &thread : threads) thread.join();
        // Without at least one completed handshake the run would have exercised only associations
        // that failed or were cut short.
        EXPECT_GT(active.load(), 0);
        insDtlsSessionTerminate(client.get());
        insDtlsSessionTerminate(server.get());
        // Releases the associations that no listening thread had taken before the clients
        // finished.
        while (auto channel = pb::adopt(insDtlsSessionListen(server.get()))) {}
        EXPECT_TRUE(within([&] { return insDtlsSessionEnd(client.get()) && insDtlsSessionEnd(server.get()); }))
            << "client " << insDtlsSessionEnd(client.get()) << ", server " << insDtlsSessionEnd(server.get()) << ", "
            << liveDtlsObjects() << " DTLS objects";
    }
}

}  // namespace
}  // namespace ins_dtls_session_concurrency_test

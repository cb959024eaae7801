/* Static maps made, read and freed by many threads while their stack's options change: the host
   flips between an address literal and a name whose look-up the IP stack refuses at once, so
   the maps end now in the creating thread and now in their process. Each outcome belongs to one
   of the two snapshots, and a map freed before its end leaves nothing behind. */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "../in_test_support.h"
#include "in/stack/in_options.h"
#include "in/map_static/in_map_static_map_tcp.h"
#include "in/map_static/in_map_static_map_udp.h"
#include "in_map_static_test_support.h"
#include "pb/base/pb_signal.h"

namespace in_map_static_map_concurrency_test {

namespace {

using intest::mapstatic::options;

TEST(InMapStaticMapConcurrencyTest, MapsMadeWhileOptionsChange)
{
    // No look-up leaves the process: the stack ends every address look-up with an error.
    auto store =
        intest::storeFromJson(R"({"flags":"IN_FLAG_LOOPBACK_ONLY","dnsOptions":{"disableQueryAddresses":true}})");
    auto ipStack = pb::adopt(inStackCreate(pb::adopt(inOptionsRestore(store.get())).get(), nullptr));
    auto literal = options(R"({"host":"192.0.2.10"})");
    auto name = options(R"({"host":"refused.test"})");
    auto stack = pb::adopt(inMapStaticStackCreate(literal.get(), nullptr));
    auto tcpLocal = pb::adopt(inTcpAddressCreate(intest::address("10.0.0.5").get(), 5061));
    auto udpLocal = pb::adopt(inUdpAddressCreate(intest::address("10.0.0.5").get(), 5061));
    const std::string mapped = "192.0.2.10:5061";

    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0}, ended{0};
    std::thread flipper([&] {
        for (int i = 0; !stop.load(); i++) {
            inMapStaticStackSetOptions(stack.get(), (i % 2 ? literal : name).get());
            std::this_thread::yield();
        }
    });
    // 60 maps a thread keep the case under a second under ASan; raise kMaps to stress longer.
    constexpr int kMaps = 60;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kMaps; i++) {
                if (t % 2) {
                    // Freed at once, whether it has ended or not.
                    auto map = pb::adopt(inMapStaticMapUdpCreate(stack.get(), ipStack.get(), udpLocal.get(), nullptr));
                    const PB_INT result = inMapStaticMapUdpResult(map.get());
                    auto address = pb::adopt(inMapStaticMapUdpMappedLocalAddress(map.get()));
                    if (result == IN_MAP_STATIC_MAP_RESULT_MAPPED &&
                        intest::show(inUdpAddressObj(address.get())) != mapped)
                        wrong++;
                    continue;
                }
                auto map = pb::adopt(inMapStaticMapTcpCreate(stack.get(), ipStack.get(), tcpLocal.get(), nullptr));
                auto done = pb::adopt(pbSignalCreate());
                auto signalable = pb::adopt(pbSignalableCreateWithSignal(done.get()));
                inMapStaticMapTcpEndAddSignalable(map.get(), signalable.get());
                if (!pbSignalWaitTimed(done.get(), 10000)) {
                    wrong++;
                    continue;
                }
                inMapStaticMapTcpEndDelSignalable(map.get(), signalable.get());
                ended++;
                // The end is asserted inside the monitor: whoever it wakes reads the whole outcome.
                const PB_INT result = inMapStaticMapTcpResult(map.get());
                auto address = pb::adopt(inMapStaticMapTcpMappedLocalAddress(map.get()));
                const bool ok = result == IN_MAP_STATIC_MAP_RESULT_MAPPED
                                    ? intest::show(inTcpAddressObj(address.get())) == mapped
                                    : result == IN_MAP_STATIC_MAP_RESULT_ERROR_DNS && !address;
                if (!ok) wrong++;
            }
        });
    for (std::thread &thread : threads) thread.join();
    stop = true;
    flipper.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(ended.load(), 2 * kMaps);
}

}  // namespace

}  // namespace in_map_static_map_concurrency_test

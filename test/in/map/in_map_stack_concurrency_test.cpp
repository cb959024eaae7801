/* Map stacks read from many threads while their options change and the followed objects come and
   go: every peer read is null or one the mapping backend made for an object of its sort. */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "../in_test_support.h"
#include "cs/object/cs_object.h"
#include "cs/object/cs_object_record.h"
#include "cs/object/cs_object_table.h"
#include "in/map/in_map_stack.h"

namespace in_map_stack_concurrency_test {

namespace {

using intest::str;

TEST(InMapStackConcurrencyTest, PeersReadWhileOptionsAndObjectsChange)
{
    intest::map::Backends backends;
    const char *names[] = {"mapA", "mapB"};
    auto options = pb::adopt(inMapOptionsCreate());
    inMapOptionsSetBackendStackName(options.ptr(), str(names[0]).get());
    auto mapStack = pb::adopt(inMapStackCreate(options.get(), nullptr));
    auto channel = str("stands for a channel peer");

    std::atomic<int> wrapped{0}, refused{0}, wrong{0};
    std::vector<std::thread> threads;
    // 300 steps a thread keep it near a second under TSan; raise them to stress longer.
    constexpr int kSteps = 300;
    for (int t = 0; t < 2; t++)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kSteps; i++) {
                auto next = pb::adopt(inMapOptionsCreate());
                inMapOptionsSetBackendStackName(next.ptr(), str(names[(i + t) % 2]).get());
                inMapStackSetOptions(mapStack.get(), next.get());
            }
        });
    for (int t = 0; t < 2; t++)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kSteps; i++) {
                auto object = pb::adopt(csObjectTryCreateBySortName(str("IN_TEST_MAP_BACKEND").get(), nullptr, nullptr));
                if (i % 3 == 2)
                    csObjectTableDelByName(str(names[t]).get());
                else
                    csObjectTableSet(pb::adopt(csObjectRecordCreate(str(names[t]).get(), object.get())).get());
            }
        });
    for (int t = 0; t < 4; t++)
        threads.emplace_back([&] {
            for (int i = 0; i < kSteps; i++) {
                auto peer = pb::adopt(inMapStackPeer(mapStack.get()));
                if (!peer) {
                    refused++;
                    continue;
                }
                auto backend = pb::adopt(inMapStackPeerBackend(peer.get()));
                if (pbObjSort(backend.get()) != intest::map::backendSort()) wrong++;
                auto *tcp = (struct inTcpChannelPeer *)channel.get();
                if (auto w = pb::adopt((pbObj *)inMapStackPeerTryWrapTcpChannelPeer(peer.get(), tcp, nullptr)))
                    wrapped++;
            }
        });
    for (auto &thread : threads) thread.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(wrapped + refused, 4 * kSteps);
    for (const char *name : names) csObjectTableDelByName(str(name).get());
}

}  // namespace

}  // namespace in_map_stack_concurrency_test

/* Map stacks read from many threads while their options change and the followed objects come and
   go: every peer read is null or one the mapping backend made for an object of its sort, and every
   channel, listener and UDP channel made through one is refused for want of a peer or wrapped by
   the peer of an object the map stack followed while it was being made. */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "../in_test_support.h"
#include "../tcp/in_tcp_test_support.h"
#include "cs/object/cs_object.h"
#include "cs/object/cs_object_record.h"
#include "cs/object/cs_object_table.h"
#include "in/map/in_map_stack.h"
#include "in/tcp/in_tcp_channel_listener.h"
#include "in/udp/in_udp_channel.h"
#include "tr/support/tr_recording_backend.h"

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
                auto object =
                    pb::adopt(csObjectTryCreateBySortName(str("IN_TEST_MAP_BACKEND").get(), nullptr, nullptr));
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

enum class Made { Tcp4, Tcp6, Udp, Listener };

struct MadeCase {
    Made made;
    const char *noPeerText;
};
const MadeCase kMade[] = {
    {Made::Tcp4, "[inTcpChannelTryCreate()] inMapStackPeer(): null"},
    {Made::Tcp6, "[inTcpChannelTryCreate()] inMapStackPeer(): null"},
    {Made::Udp, "[in___UdpChannelTryCreate()] inMapStackPeer(): null"},
    {Made::Listener, "[in___TcpChannelListenerTryCreate()] inMapStackPeer(): null"},
};

/* One creation: the peers made before and after it (the log's length), the generation of the
   object of the map stack's peer when it began (0: no peer) and of the object whose peer wrapped it
   (0: none did). */
struct Creation {
    size_t before = 0, after = 0;
    int current = 0, generation = 0;
    bool created = false;
};

size_t linesWith(const std::vector<std::string> &lines, const std::string &text)
{
    return (size_t)std::count_if(lines.begin(), lines.end(),
                                 [&](const std::string &line) { return line.find(text) != std::string::npos; });
}

TEST(InMapStackChannelConcurrencyTest, EachCreationRefusedOrWrappedByAPeerOfItsTime)
{
    intest::map::Backends backends;
    const char *names[] = {"mapA", "mapB"};
    std::vector<pb::Ref<pbObj>> first;
    for (const char *name : names) {
        first.push_back(pb::adopt(csObjectTryCreateBySortName(str("IN_TEST_MAP_BACKEND").get(), nullptr, nullptr)));
        csObjectTableSet(pb::adopt(csObjectRecordCreate(str(name).get(), first.back().get())).get());
    }
    auto options = pb::adopt(inMapOptionsCreate());
    inMapOptionsSetBackendStackName(options.ptr(), str(names[0]).get());
    auto mapStack = pb::adopt(inMapStackCreate(options.get(), nullptr));
    ASSERT_TRUE(inMapStackHasPeer(mapStack.get()));
    auto v4 = intcptest::loopbackStack(4), v6 = intcptest::loopbackStack(6);
    intcptest::PlainListener far4("127.0.0.1"), far6("::1");
    auto remote4 = intcptest::tcpAddress("127.0.0.1", far4.port()), remote6 = intcptest::tcpAddress("::1", far6.port());
    trtest::RecordingBackend rec(0);

    auto make = [&](Made made) -> bool {
        switch (made) {
            case Made::Tcp4:
            case Made::Tcp6: {
                const bool v = made == Made::Tcp4;
                return bool(pb::adopt(inTcpChannelTryCreate(v ? v4.get() : v6.get(), nullptr, mapStack.get(), nullptr,
                                                            IN_TCP_PORT_INVALID, v ? remote4.get() : remote6.get(), 0,
                                                            nullptr)));
            }
            case Made::Udp:
                return bool(pb::adopt(inUdpChannelTryCreate(v4.get(), nullptr, mapStack.get(), nullptr,
                                                            IN_UDP_PORT_INVALID, 0, nullptr)));
            case Made::Listener:
                return bool(pb::adopt(inTcpChannelListenerTryCreate(v4.get(), nullptr, mapStack.get(), nullptr,
                                                                    IN_TCP_PORT_INVALID, 0, nullptr)));
        }
        return false;
    };

    // 150 creations a thread keep it near a second under ASan; raise kCreations to stress longer.
    constexpr int kCreations = 150;
    std::vector<Creation> creations[std::size(kMade)];
    std::atomic<int> making{(int)std::size(kMade)};
    std::vector<std::thread> threads;
    for (size_t k = 0; k < std::size(kMade); k++)
        threads.emplace_back([&, k] {
            for (int i = 0; i < kCreations; i++) {
                Creation c;
                c.before = intest::map::peersMade();
                if (auto current = pb::adopt(inMapStackPeer(mapStack.get())))
                    c.current = intest::map::generation(pb::adopt(inMapStackPeerBackend(current.get())).get());
                c.created = make(kMade[k].made);
                c.after = intest::map::peersMade();
                c.generation = intest::map::takeWrapGeneration();
                creations[k].push_back(c);
            }
            making--;
        });
    // Options: one thread switches between the names, one sets the same name again; either is a
    // change that runs the map stack's pass.
    for (int t = 0; t < 2; t++)
        threads.emplace_back([&, t] {
            for (int i = 0; making > 0; i++) {
                auto next = pb::adopt(inMapOptionsCreate());
                inMapOptionsSetBackendStackName(next.ptr(), str(names[t ? 0 : i % 2]).get());
                inMapStackSetOptions(mapStack.get(), next.get());
                std::this_thread::yield();
            }
        });
    // The followed objects: a new one under the name, twice in three steps, else none.
    for (int t = 0; t < 2; t++)
        threads.emplace_back([&, t] {
            for (int i = 0; making > 0; i++) {
                if (i % 3 == 2) {
                    csObjectTableDelByName(str(names[t]).get());
                } else {
                    auto object =
                        pb::adopt(csObjectTryCreateBySortName(str("IN_TEST_MAP_BACKEND").get(), nullptr, nullptr));
                    csObjectTableSet(pb::adopt(csObjectRecordCreate(str(names[t]).get(), object.get())).get());
                }
                std::this_thread::yield();
            }
        });
    for (auto &thread : threads) thread.join();

    // Once things are still, the peer is that of the object under the name, and none without one.
    auto last = pb::adopt(csObjectTryCreateBySortName(str("IN_TEST_MAP_BACKEND").get(), nullptr, nullptr));
    csObjectTableSet(pb::adopt(csObjectRecordCreate(str(names[1]).get(), last.get())).get());
    inMapOptionsSetBackendStackName(options.ptr(), str(names[1]).get());
    inMapStackSetOptions(mapStack.get(), options.get());
    EXPECT_TRUE(intcptest::eventually([&] {
        auto peer = pb::adopt(inMapStackPeer(mapStack.get()));
        return peer && pb::adopt(inMapStackPeerBackend(peer.get())).get() == last.get();
    }));
    for (const char *name : names) csObjectTableDelByName(str(name).get());
    EXPECT_TRUE(intcptest::eventually([&] { return !inMapStackHasPeer(mapStack.get()); }));

    // The peer that wraps is the one current when creation began or one put in place since: the
    // map stack makes and puts in a peer under its monitor, which its getter takes too, so a peer put
    // in later was made later. One made after creation ended cannot have wrapped it.
    const std::vector<int> peers = intest::map::peerGenerations();
    const auto lines = rec.lines();
    size_t wrapped = 0;
    std::map<std::string, size_t> refused;  // by the text that says why
    for (const MadeCase &m : kMade) refused[m.noPeerText] = 0;
    for (size_t k = 0; k < std::size(kMade); k++) {
        SCOPED_TRACE((int)k);
        for (const Creation &c : creations[k]) {
            if (!c.created) {
                refused[kMade[k].noPeerText]++;
                EXPECT_EQ(c.generation, 0) << "a wrapped channel was refused";
                continue;
            }
            wrapped++;
            const auto from = peers.begin() + c.before, to = peers.begin() + c.after;
            EXPECT_TRUE(c.generation > 0 && (c.generation == c.current || std::find(from, to, c.generation) != to))
                << "wrapped by generation " << c.generation << ", current " << c.current << ", made since "
                << ::testing::PrintToString(std::vector<int>(from, to));
        }
    }
    for (const auto &[text, count] : refused) EXPECT_EQ(linesWith(lines, text), count) << text;
    EXPECT_GT(wrapped, 0u);
    EXPECT_EQ(linesWith(lines, "inMapStackPeerTryWrap"), 0u) << "nothing was declined";
}

}  // namespace

}  // namespace in_map_stack_concurrency_test

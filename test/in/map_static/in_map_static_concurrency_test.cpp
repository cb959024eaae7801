/* Eight threads make and free wrapped TCP and UDP channels while the static map stack's options
   change: every wrapper settles in exactly one of mapped or error. On loopback with address
   literals, and in the namespace of test/in/in_netns_run with host names the stub DNS answers. */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "../imp/in_dns_stub_fixture.h"
#include "in_map_static_test_support.h"

namespace in_map_static_concurrency_test {

namespace {

using intest::mapstatic::Objects;

constexpr int kThreads = 8;

/* Runs kThreads threads of steps channel pairs each while the main thread cycles the options;
   gives the outcomes that were neither mapped nor error alone. */
std::vector<std::string> runWrappers(inStack *stack, PB_INT echoPort, const Objects &objects,
                                     const std::vector<std::string> &configs, int steps)
{
    std::atomic<int> running{kThreads};
    std::vector<std::vector<std::string>> bad(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++)
        threads.emplace_back([&, t] {
            for (int i = 0; i < steps; i++) {
                auto tcp =
                    pb::adopt(inTcpChannelTryCreate(stack, nullptr, objects.map(), nullptr, IN_TCP_PORT_INVALID,
                                                    intcptest::tcpAddress("127.0.0.1", echoPort).get(), 0, nullptr));
                auto udp = pb::adopt(
                    inUdpChannelTryCreate(stack, nullptr, objects.map(), nullptr, IN_UDP_PORT_INVALID, 0, nullptr));
                if (!tcp || !udp) {
                    bad[t].push_back("not created");
                    continue;
                }
                for (const std::string &o :
                     {intest::mapstatic::settledOutcome(tcp.get()), intest::mapstatic::settledOutcome(udp.get())})
                    if (o != "mapped" && o != "error") bad[t].push_back(o);
            }
            running--;
        });
    for (size_t i = 0; running.load() > 0; i++) {
        objects.configure(configs[i % configs.size()]);
        std::this_thread::yield();
    }
    for (std::thread &t : threads) t.join();
    std::vector<std::string> all;
    for (const auto &b : bad) all.insert(all.end(), b.begin(), b.end());
    return all;
}

TEST(InMapStaticConcurrencyTest, WrappersSettleOnceWhileOptionsChange)
{
    intcptest::EchoPeer echo({"127.0.0.1"});
    ASSERT_GT(echo.port(), 0) << "python3 echo peer";
    auto stack = intcptest::loopbackStack(4);
    ASSERT_TRUE(stack);
    const std::vector<std::string> configs = {
        R"({"host":"192.0.2.10","tcpPortMappings":[{"portRange":{"firstPort":"1","count":"65535"},"offset":"7"}]})",
        R"({})",
        R"({"host":"192.0.2.11","udpPortMappings":[{"portRange":{"firstPort":"1","count":"1"}}]})",
    };
    Objects objects(configs[0]);
    ASSERT_TRUE(objects.ready());
    // 6 pairs a thread keep this near a second under the sanitizers; raise them to stress longer.
    EXPECT_EQ(runWrappers(stack.get(), echo.port(), objects, configs, 6), std::vector<std::string>());
}

class InMapStaticConcurrencyNetnsTest : public indnsstub::StubDnsNetnsTest {};

TEST_F(InMapStaticConcurrencyNetnsTest, WrappersSettleOnceWhileAnswersArrive)
{
    intcptest::EchoPeer echo({"127.0.0.1"});
    ASSERT_GT(echo.port(), 0) << "python3 echo peer";
    auto stack = intcptest::loopbackStack(4);
    ASSERT_TRUE(stack);
    const std::vector<std::string> configs = {
        R"({"host":"dual.test"})",
        R"({"host":"slow-map.test"})",
        R"({"host":"servfail.test"})",
        R"({"host":"v6only.test"})",
    };
    Objects objects(configs[0]);
    ASSERT_TRUE(objects.ready());
    // Few pairs: a thread that meets slow-map.test first waits 1.5 s for its answer.
    EXPECT_EQ(runWrappers(stack.get(), echo.port(), objects, configs, 3), std::vector<std::string>());
}

}  // namespace

}  // namespace in_map_static_concurrency_test

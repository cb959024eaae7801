/* The address filter checked from eight threads while its options flip, the test clock makes its
   timer rebuild and other filters are made and freed: an address both lists hold is accepted by
   every check (a check never sees a list half built or empty), and the last options win. Sized to
   about a second under ASan; raise kFlips to run it longer. */
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "in_filter_test_support.h"
#include "pb/sys/pb_timestamp.h"
#include "pb/sys/pb_timestamp_internal.h"

namespace in_filter_concurrency_test {
namespace {

using infiltertest::accepts;
using infiltertest::eventually;
using infiltertest::optionsFrom;

constexpr int kThreads = 8;
constexpr int kFlips = 1000;

/* A list of literals around one network; 10.0.0.1 is on both lists. */
std::string listJson(const std::string &network)
{
    std::string json = R"({"entries":[{"host":"10.0.0.1","flags":"IN_FILTER_ENTRY_FLAG_ADDRESS"},)";
    json += R"({"host":")" + network + R"(","flags":"IN_FILTER_ENTRY_FLAG_ADDRESS","addressMatchingBits":24})";
    for (int i = 1; i <= 50; i++)
        json += R"(,{"host":"198.18.)" + std::to_string(i) + R"(.1","flags":"IN_FILTER_ENTRY_FLAG_ADDRESS"})";
    return json + "]}";
}

TEST(FilterConcurrencyTest, ChecksWhileOptionsChangeAndRebuildsComplete)
{
    const std::string a = listJson("192.0.2.0"), b = listJson("203.0.113.0");
    auto optionsA = optionsFrom(a), optionsB = optionsFrom(b);
    auto filter = infiltertest::filterWith(a);
    auto both = intest::address("10.0.0.1");
    auto onA = intest::address("192.0.2.1");
    std::atomic<bool> stop{false};
    std::atomic<long> missed{0}, checks{0};
    std::vector<std::thread> checkers;
    for (int t = 0; t < kThreads; t++) {
        checkers.emplace_back([&] {
            while (!stop) {
                if (!inFilterCheck(filter.get(), both.get())) missed++;
                inFilterCheck(filter.get(), onA.get());
                pb::adopt(inFilterOptions(filter.get()));
                checks++;
                std::this_thread::yield();  // a pthread mutex lets a spinning checker starve the writers
            }
        });
    }
    // Filters made and freed meanwhile: halts race with their own first runs.
    std::thread churn([&] {
        for (int i = 0; i < kFlips && !stop; i++) infiltertest::filterWith(b);
    });
    for (int i = 0; i < kFlips; i++) {
        inFilterSetOptions(filter.get(), (i % 2 ? optionsA : optionsB).get());
        if (i % 10 == 0) pb___TimestampDbgAdvance(600000);
        std::this_thread::yield();
    }
    inFilterSetOptions(filter.get(), optionsFrom(b).get());
    EXPECT_TRUE(eventually([&] { return accepts(filter.get(), "203.0.113.9") && !accepts(filter.get(), "192.0.2.1"); }));
    stop = true;
    for (std::thread &t : checkers) t.join();
    churn.join();
    EXPECT_GT(checks.load(), 0);
    EXPECT_EQ(missed.load(), 0);
}

}  // namespace
}  // namespace in_filter_concurrency_test

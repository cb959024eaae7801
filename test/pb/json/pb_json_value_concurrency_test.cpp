#include <string>
#include <thread>
#include <vector>

#include "json_test_support.h"

namespace pb_json_value_concurrency_test {

namespace {

using namespace jsontest;

/* Packed containers and their texts, which lie in blocks apart from the values, freed on many
   threads at once after the document, each read in place first. */
TEST(JsonValueConcurrencyTest, DecodedStringContainersFreedOnManyThreads)
{
    constexpr int kItems = 2000, kThreads = 8;
    std::string json = "[";
    for (int i = 0; i < kItems; i++)
        json += std::string(i ? "," : "") + "{\"s\":\"" + std::to_string(i) + "\",\"t\":[\"x\",null]}";
    Value doc = decoded(json + "]");
    ASSERT_TRUE(doc);
    std::vector<std::vector<Value>> shares(kThreads);
    for (int i = 0; i < kItems; i++) shares[(size_t)(i % kThreads)].push_back(pb::adopt(pbJsonValueArrayAt(doc.get(), i)));
    std::vector<std::thread> threads;
    std::vector<int> wrong(kThreads, 0);
    for (int t = 0; t < kThreads; t++)
        threads.emplace_back([&, t] {
            for (size_t k = 0; k < shares[(size_t)t].size(); k++) {
                const PB_CHAR *chars;
                PB_INT length;
                const std::string expected = std::to_string(k * kThreads + (size_t)t);
                if (!pb___JsonValueObjectStringAt(shares[(size_t)t][k].get(), 0, &chars, &length) ||
                    std::u32string((const char32_t *)chars, (size_t)length) != std::u32string(expected.begin(), expected.end()))
                    wrong[(size_t)t]++;
                shares[(size_t)t][k] = nullptr;
            }
        });
    doc = nullptr;
    for (auto &th : threads) th.join();
    for (int t = 0; t < kThreads; t++) EXPECT_EQ(wrong[(size_t)t], 0) << "thread " << t;
}

}  // namespace

}  // namespace pb_json_value_concurrency_test

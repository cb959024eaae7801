#include <string>
#include <utility>
#include <vector>

#include "json_test_support.h"
#include "pb/json/pb_json_value_private.h"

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
    const std::vector<int> wrong = readAndFreedOnThreads(std::move(doc), kThreads, [](pbJsonValue *item, PB_INT i) {
        const PB_CHAR *chars;
        PB_INT length;
        const std::string expected = std::to_string(i);
        return pb___JsonValueObjectStringAt(item, 0, &chars, &length) &&
               std::u32string((const char32_t *)chars, (size_t)length) == std::u32string(expected.begin(), expected.end());
    });
    for (int t = 0; t < kThreads; t++) EXPECT_EQ(wrong[(size_t)t], 0) << "thread " << t;
}

}  // namespace

}  // namespace pb_json_value_concurrency_test

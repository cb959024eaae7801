#include <string>
#include <thread>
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

/* Threads read the same numbers and strings of one document over and over, each holding its last
   few reads, while one of them now and then takes borrowed reads: a read racing the last release
   of the value it finds must give a live value, the right one, and the same one as a read of that
   element the thread still holds. */
TEST(JsonValueConcurrencyTest, PublicReadsRaceTheLastRelease)
{
    constexpr int kItems = 48, kThreads = 8, kRounds = 3000, kHeld = 3;
    // Item i is element i / 2 of a packed array of reals (even i) or of strings (odd i).
    std::string reals = "[", strings = "[";
    for (int i = 0; i < kItems; i += 2) {
        reals += (i ? "," : "") + std::to_string(i) + ".5";
        strings += (i ? ",\"" : "\"") + std::to_string(i + 1) + "\"";
    }
    for (int round = 0; round < 3; round++) {
        Value doc = decoded("[" + reals + "]," + strings + "]]");
        ASSERT_TRUE(doc);
        const Value arrays[] = {pb::adopt(pbJsonValueArrayAt(doc.get(), 0)), pb::adopt(pbJsonValueArrayAt(doc.get(), 1))};
        std::vector<int> wrong(kThreads, 0), notSame(kThreads, 0);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; t++)
            threads.emplace_back([&, t] {
                std::pair<PB_INT, Value> held[kHeld];
                for (int r = 0; r < kRounds; r++) {
                    const PB_INT idx = (PB_INT)(((r / 2) * (t + 1) + t) % kItems);  // each twice running
                    pbJsonValue *array = arrays[idx % 2].get();
                    if (t == 0 && r % 211 == 0) pb___JsonValuePeekArrayAt(array, (PB_INT)(r % (kItems / 2)));
                    Value item = pb::adopt(pbJsonValueArrayAt(array, idx / 2));
                    bool ok;
                    if (idx % 2) {
                        const std::string expected = std::to_string(idx);
                        ok = codePoints(pb::adopt(pbJsonValueString(item.get())).get()) ==
                             std::u32string(expected.begin(), expected.end());
                    } else {
                        ok = pbJsonValueReal(item.get()) == (double)idx + 0.5;
                    }
                    if (!ok) wrong[(size_t)t]++;
                    for (auto &[at, value] : held)
                        if (value && at == idx && value.get() != item.get()) notSame[(size_t)t]++;
                    held[r % kHeld] = {idx, std::move(item)};
                }
            });
        for (auto &th : threads) th.join();
        for (int t = 0; t < kThreads; t++) {
            EXPECT_EQ(wrong[(size_t)t], 0) << "thread " << t;
            EXPECT_EQ(notSame[(size_t)t], 0) << "thread " << t;
        }
    }
}

}  // namespace

}  // namespace pb_json_value_concurrency_test

#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "json_test_support.h"
#include "pb/json/pb_json_value_private.h"
#include "pb/sys/pb_memory_barrier_private.h"

namespace pb_json_value_concurrency_test {

namespace {

using namespace jsontest;

std::u32string u32(const std::string &ascii) { return {ascii.begin(), ascii.end()}; }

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

/* The first public read of a container's numbers and strings biases its lock to the reading
   thread (where the system has the heavy barrier). A read on another thread revokes the bias and
   still finds the value the first thread holds; values freed on either thread leave the record. */
TEST(JsonValueConcurrencyTest, BiasedLockPassesToAnotherThread)
{
    Value doc = decoded("[1.5,2.5,3.5]");
    ASSERT_TRUE(doc);
    Value first = pb::adopt(pbJsonValueArrayAt(doc.get(), 0));
    EXPECT_EQ(pb___JsonValueReadsBiased(doc.get()), pb___MemoryBarrierHeavyAvailable());
    Value third;
    std::thread([&] {
        EXPECT_FALSE(pb___JsonValueReadsBiased(doc.get()));
        EXPECT_EQ(pb::adopt(pbJsonValueArrayAt(doc.get(), 0)).get(), first.get());
        EXPECT_EQ(pbJsonValueReal(pb::adopt(pbJsonValueArrayAt(doc.get(), 1)).get()), 2.5);
        third = pb::adopt(pbJsonValueArrayAt(doc.get(), 2));
        first = nullptr;  // the last holder, on the other thread
    }).join();
    EXPECT_FALSE(pb___JsonValueReadsBiased(doc.get()));
    EXPECT_EQ(pbJsonValueReal(third.get()), 3.5);
    EXPECT_EQ(pbJsonValueReal(pb::adopt(pbJsonValueArrayAt(doc.get(), 0)).get()), 1.5);
    third = nullptr;
    const PB_INT before = pbSortObjects(&pb___sort_PB_JSON_VALUE);
    doc = nullptr;
    EXPECT_LT(pbSortObjects(&pb___sort_PB_JSON_VALUE), before);
}

/* A tree walked on one thread, which still holds a value of each container, freed on another:
   the free revokes the biased records in batches (more containers than one batch takes), and the
   values outlive their containers until their thread lets them go. */
TEST(JsonValueConcurrencyTest, TreeFreedOnAnotherThreadThanItsWalk)
{
    constexpr int kContainers = 150;
    std::string json = "[";
    for (int i = 0; i < kContainers; i++)
        json += std::string(i ? "," : "") +
                (i % 2 ? "[\"s" + std::to_string(i) + "\",\"t\"]" : "[" + std::to_string(i) + ".25,0.5]");
    const PB_INT before = pbSortObjects(&pb___sort_PB_JSON_VALUE);
    Value doc = decoded(json + "]");
    ASSERT_TRUE(doc);
    std::vector<Value> held;
    for (int i = 0; i < kContainers; i++) {
        pbJsonValue *container = pb___JsonValuePeekArrayAt(doc.get(), i);
        held.push_back(pb::adopt(pbJsonValueArrayAt(container, 0)));
        EXPECT_EQ(pb___JsonValueReadsBiased(container), pb___MemoryBarrierHeavyAvailable()) << i;
    }
    std::thread([d = std::move(doc)]() mutable { d = nullptr; }).join();
    for (int i = 0; i < kContainers; i++) {
        pbJsonValue *value = held[(size_t)i].get();
        if (i % 2) EXPECT_EQ(codePoints(pb::adopt(pbJsonValueString(value)).get()), u32("s" + std::to_string(i)));
        else EXPECT_EQ(pbJsonValueReal(value), i + 0.25);
    }
    held.clear();
    EXPECT_EQ(pbSortObjects(&pb___sort_PB_JSON_VALUE), before);
}

/* Another thread revokes a record's bias while its owner reads the container as fast as it can:
   neither may see the table the other is changing, so every read gives its element's value. */
TEST(JsonValueConcurrencyTest, BiasRevokedWhileItsOwnerReads)
{
    constexpr int kContainers = 200, kItems = 4;
    std::string json = "[";
    for (int i = 0; i < kContainers; i++) {
        json += i ? ",[" : "[";
        for (int k = 0; k < kItems; k++) json += (k ? "," : "") + std::to_string(i * kItems + k) + ".5";
        json += "]";
    }
    Value doc = decoded(json + "]");
    ASSERT_TRUE(doc);
    std::atomic<int> started{-1}, revoked{-1}, wrong{0};
    auto check = [&](pbJsonValue *container, int i, int k) {
        Value item = pb::adopt(pbJsonValueArrayAt(container, k));
        if (pbJsonValueReal(item.get()) != i * kItems + k + 0.5) wrong++;
        return item;
    };
    std::thread owner([&] {
        for (int i = 0; i < kContainers; i++) {
            pbJsonValue *container = pb___JsonValuePeekArrayAt(doc.get(), i);
            Value kept = check(container, i, 0);
            started = i;
            for (int r = 0; revoked.load() < i || r < 64; r++) kept = check(container, i, r % kItems);
        }
    });
    for (int i = 0; i < kContainers; i++) {
        while (started.load() < i) std::this_thread::yield();
        pbJsonValue *container = pb___JsonValuePeekArrayAt(doc.get(), i);
        for (int k = 0; k < kItems; k++) check(container, i, k);
        revoked = i;
    }
    owner.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace

}  // namespace pb_json_value_concurrency_test

/* Trace backends replaced while eight threads trace: every file decodes alone, starting with its
   header and replay, and together the files hold each message exactly once. One backend while
   eight threads trace several chunks' worth at once: each message once, in each thread's order. */
#include <unistd.h>

#include <atomic>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "pb/runtime/pb_ref.h"
#include "tr/tr_stream.h"
#include "trio/backend/trio_backend.h"
#include "trio_test_support.h"

namespace trio_backend_concurrency_test {
namespace {

constexpr int kThreads = 8;
constexpr int kReplacements = 100;
// Bounds the trace if the replacements run slowly: at most 8 * 25000 = 200000 messages. A thread
// needs 250 batches of 100 with a pause after each, so it gets there after 250 ms at the earliest.
constexpr int kMostPerThread = 25000;

/* The numbered messages "m <thread> <n>" of decoded lines, in file order. */
std::vector<std::pair<int, int>> numberedMessages(const std::vector<std::string> &lines)
{
    std::vector<std::pair<int, int>> messages;
    for (const std::string &line : lines) {
        if (line.rfind("message ", 0) != 0) continue;
        std::istringstream in(line);
        std::string word, m;
        int idx, t, n;
        in >> word >> idx >> m >> t >> n;
        // A line such as "message 4 m 3 17" yields {3, 17}. A message with other text, or with too
        // few fields, fails one of the two tests and is skipped.
        if (m != "m" || in.fail()) continue;
        messages.push_back({t, n});
    }
    return messages;
}

void emitNumbered(int t, int count)
{
    pb::Ref<trStream> stream = pb::adopt(trStreamCreateCstr(("emitter " + std::to_string(t)).c_str(), -1));
    for (int n = 0; n < count; n++)
        trStreamTextCstr(stream.get(), ("m " + std::to_string(t) + " " + std::to_string(n)).c_str(), -1);
}

TEST(TrioBackendConcurrencyTest, TakeoverKeepsEveryMessageOnce)
{
    // Held by pointer, so a sink stays at its address while the vector grows.
    std::vector<std::unique_ptr<triotest::FileSink>> sinks;
    std::vector<std::string> paths;
    auto next = [&](trioBackend *predecessor) {
        paths.push_back(triotest::tempPath("takeover_" + std::to_string(paths.size())));
        sinks.push_back(std::make_unique<triotest::FileSink>(paths.back()));
        pb::Ref<trioBackend> backend =
            pb::adopt(trioBackendCreate(sinks.back()->sink(), TRIO_VERSION_20191112, 0, predecessor));
        sinks.back()->release();
        return backend;
    };
    pb::Ref<trioBackend> current = next(nullptr);

    std::atomic<bool> stop{false};
    std::atomic<int> sent[kThreads] = {};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        // t is captured by value because the loop goes on changing it while the thread runs.
        threads.emplace_back([&, t] {
            pb::Ref<trStream> stream = pb::adopt(trStreamCreateCstr(("emitter " + std::to_string(t)).c_str(), -1));
            int n = 0;
            // stop is looked at only between batches, so a batch once begun is finished and
            // counted in sent.
            while (!stop && n < kMostPerThread) {
                for (int i = 0; i < 100 && n < kMostPerThread; i++, n++)
                    trStreamTextCstr(stream.get(), ("m " + std::to_string(t) + " " + std::to_string(n)).c_str(), -1);
                sent[t] = n;
                usleep(1000);
            }
        });
    }
    for (int r = 0; r < kReplacements; r++) {
        usleep(2000);
        // The old backend is still referenced while its successor is created from it; the
        // assignment drops that reference only afterwards.
        current = next(current.get());
    }
    stop = true;
    for (std::thread &t : threads) t.join();
    // The last backend has no successor to end it, so it must be let go before the wait for its
    // sink to close.
    current.reset();
    for (const auto &sink : sinks) ASSERT_TRUE(sink->waitClosed());

    triotest::Decoded decoded = triotest::decode(paths);
    ASSERT_TRUE(decoded.ok) << decoded.error;
    int files = 0, duplicates = 0;
    for (size_t i = 0; i < decoded.lines.size(); i++) {
        const std::string &line = decoded.lines[i];
        if (line.rfind("file ", 0) != 0) continue;
        files++;
        // Keeps the two lookups below within the lines when a file is cut short after its first
        // line.
        ASSERT_LT(i + 2, decoded.lines.size());
        EXPECT_EQ(decoded.lines[i + 1], "start") << line;
        EXPECT_EQ(decoded.lines[i + 2].rfind("timeSync ", 0), 0u) << line;
    }
    std::set<std::pair<int, int>> seen;
    for (const auto &message : numberedMessages(decoded.lines))
        if (!seen.insert(message).second) duplicates++;
    EXPECT_EQ(files, kReplacements + 1);
    EXPECT_EQ(duplicates, 0);
    size_t total = 0, missing = 0;
    for (int t = 0; t < kThreads; t++) {
        total += (size_t)sent[t];
        // The threads are joined, so sent[t] is final and the numbers 0 to sent[t] - 1 must all be
        // there.
        for (int n = 0; n < sent[t]; n++) missing += seen.count({t, n}) ? 0 : 1;
    }
    EXPECT_EQ(missing, 0u);
    // With nothing missing, equal sizes also rule out messages that no thread counted.
    EXPECT_EQ(seen.size(), total);
    EXPECT_GT(total, (size_t)kThreads * 100);
}

// Each thread sends 5 * 16000 / 8 + 100 = 10100 messages, 80800 together: 80000 for five chunks
// and 800 beyond them.
TEST(TrioBackendConcurrencyTest, ChunksFilledByManyThreadsKeepEveryMessageOnceInOrder)
{
    // Five chunks and a begun one, while the process takes each full chunk as the threads go on.
    constexpr int kPerThread = 5 * 16000 / kThreads + 100;
    const std::string path = triotest::tempPath("chunks_threads");
    triotest::FileSink sink(path);
    pb::Ref<trioBackend> backend = pb::adopt(trioBackendCreate(sink.sink(), TRIO_VERSION_20191112, 0, nullptr));
    sink.release();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) threads.emplace_back(emitNumbered, t, kPerThread);
    for (std::thread &t : threads) t.join();
    backend.reset();
    ASSERT_TRUE(sink.waitClosed());

    triotest::Decoded decoded = triotest::decode({path});
    ASSERT_TRUE(decoded.ok) << decoded.error;
    std::vector<int> expected(kThreads, 0);
    size_t total = 0;
    for (const auto &[t, n] : numberedMessages(decoded.lines)) {
        ASSERT_TRUE(t >= 0 && t < kThreads);
        // After 0, 1 and 2 from a thread, 3 is expected: a lost message shows as 4, a repeated one
        // as 2 or less.
        ASSERT_EQ(n, expected[t]) << "thread " << t;
        expected[t]++;
        total++;
    }
    // Messages lost at the end of a thread's run leave no gap in the order, so only the total
    // shows them.
    EXPECT_EQ(total, (size_t)kThreads * kPerThread);
}

}  // namespace
}  // namespace trio_backend_concurrency_test

/* One-shot digests and HMACs from many threads at once, from their first use on: each thread's
   kept contexts and the HMAC contexts copied from the shared unkeyed ones give what one thread
   alone gives. */
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "cry/hash/cry_hash.h"
#include "cry/mac/cry_mac.h"
#include "pb/base/pb_buffer.h"
#include "pb/runtime/pb_ref.h"

namespace cry_hash_concurrency_test {

namespace {

// Eight threads wait on one flag, then compute digests and HMACs over the same data and key
// buffers, which they only read. Each thread stores its first three results in its own slot of the
// arrays and counts nulls in a shared atomic. After the joins the main thread computes the same
// values alone and compares them byte for byte, so the flag, the joins and the comparison must
// stay in that order.
TEST(CryHashConcurrencyTest, ThreadsComputeSideBySide)
{
    constexpr int kThreads = 8, kRounds = 200;
    const cryHashAlgorithm algs[] = {CRY_HASH_ALGORITHM_SHA2_256, CRY_HASH_ALGORITHM_SHA2_512,
                                     CRY_HASH_ALGORITHM_SHA3_256};
    auto data = pb::adopt(pbBufferCreateFromBytesCopy("side by side", 12));
    auto key = pb::adopt(pbBufferCreateFromBytesCopy("key", 3));
    // Holds the threads back until all are created, so that their first calls fall close together.
    std::atomic<bool> go{false};
    std::atomic<int> wrong{0};
    std::vector<pb::Ref<pbBuffer>> digests[kThreads], macs[kThreads];
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; i++)
        threads.emplace_back([&, i] {
            while (!go.load()) std::this_thread::yield();
            for (int r = 0; r < kRounds; r++) {
                // Threads start on different algorithms: in round 0 thread 0 takes SHA2-256,
                // thread 1 SHA2-512 and thread 2 SHA3-256.
                const cryHashAlgorithm alg = algs[(i + r) % 3];
                auto digest = pb::adopt(cryHashTryCompute(alg, data.get()));
                auto mac = pb::adopt(cryMacTryComputeHmac(alg, key.get(), data.get()));
                if (!digest || !mac) wrong++;
                // Three rounds in a row reach each algorithm once; later rounds only add load and
                // null checks.
                if (r < 3) {
                    digests[i].push_back(digest);
                    macs[i].push_back(mac);
                }
            }
        });
    go = true;
    for (auto &thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
    for (int i = 0; i < kThreads; i++)
        for (int r = 0; r < 3; r++) {
            // Must stay the same formula as in the threads, or unlike algorithms would be
            // compared.
            const cryHashAlgorithm alg = algs[(i + r) % 3];
            auto digest = pb::adopt(cryHashTryCompute(alg, data.get()));
            auto mac = pb::adopt(cryMacTryComputeHmac(alg, key.get(), data.get()));
            EXPECT_EQ(pbObjCompare(pbBufferObj(digests[i][(size_t)r].get()), pbBufferObj(digest.get())), 0)
                << i << " " << r;
            EXPECT_EQ(pbObjCompare(pbBufferObj(macs[i][(size_t)r].get()), pbBufferObj(mac.get())), 0)
                << i << " " << r;
        }
}

}  // namespace

}  // namespace cry_hash_concurrency_test

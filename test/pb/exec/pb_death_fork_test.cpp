/* Forked death tests: the test main waits, before a death suite forks, until the program's other
   threads sleep, so that the child never starts with a lock another thread held at the fork. */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "support/pb_test_support.h"

namespace pb_death_fork_test {
namespace {

// The holder stands for a runtime thread inside the allocator: it holds a lock while it runs. A
// fork taken then would leave the child a lock no thread of it will ever release.
TEST(ForkGuardDeathTest, ALockHeldByARunningThreadIsFreeInTheChild)
{
    std::mutex lock;
    std::atomic<bool> holding{false};
    std::thread holder([&] {
        std::lock_guard<std::mutex> held(lock);
        holding = true;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
        while (std::chrono::steady_clock::now() < until) {
        }
    });
    while (!holding) std::this_thread::yield();
    EXPECT_DEATH(
        {
            std::lock_guard<std::mutex> taken(lock);
            abort();
        },
        "");
    holder.join();
}

}  // namespace
}  // namespace pb_death_fork_test

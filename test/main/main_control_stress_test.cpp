/* Eight threads creating controls, locking, unlocking and releasing them at once: the registry
   keeps one writer at a time and no lock is held twice (run under ThreadSanitizer too). */
#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "main/control/main_control.h"
#include "main/control/main_control_private.h"
#include "pb/runtime/pb_ref.h"

namespace main_control_stress_test {

// Each round makes a control from a random word, tries the lock once and drops the control when
// the loop body ends, always after its unlock. Creation and release therefore race with the other
// threads' locks.
TEST(MainControlStress, EightThreadsLockAndRelease)
{
    constexpr int kThreads = 8, kRounds = 300;
    constexpr PB_INT kWords[] = {0, 1, 3, 5, 9, 11, 13};
    std::atomic<int> holders{0}, maxHolders{0}, locks{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        threads.emplace_back([&, t] {
            std::mt19937 rng(t);
            for (int r = 0; r < kRounds; r++) {
                auto control = pb::adopt(mainControlCreate(kWords[rng() % 7]));
                if (main___ControlTryAcquireWriteLock(control.get())) {
                    const int now = ++holders;
                    int seen = maxHolders.load();
                    // A failed exchange reloads seen, so the loop ends once the stored maximum is
                    // at least now.
                    while (now > seen && !maxHolders.compare_exchange_weak(seen, now)) {
                    }
                    EXPECT_NE(mainControlState(control.get()) & MAIN_CONTROL_STATE_WRITE_ACTIVE_BUSY, 0);
                    std::this_thread::yield();
                    // The count drops before the unlock. The other way round, the next holder
                    // could count itself while this one still counts, and maxHolders would show 2
                    // under a correct lock.
                    --holders;
                    locks++;
                    main___ControlReleaseWriteLock(control.get());
                } else {
                    // The results are dropped; the reads only have to run against other threads'
                    // changes.
                    mainControlState(control.get());
                    mainControlConfigVersion(control.get());
                }
            }
        });
    }
    for (auto &thread : threads) thread.join();
    EXPECT_EQ(maxHolders.load(), 1);
    EXPECT_GT(locks.load(), 0);
}

}  // namespace main_control_stress_test

/* Many files on two poll threads at once: a child in server mode runs 8 threads that each create
   socket pairs, send both ways, wait for the read alert, read every byte (meeting EAGAIN, which
   re-arms), send again and release the pair. Every byte must arrive after a read alert, and every
   slot must be free at the end. 10^4 pairs by default; UNIX_STRESS_PAIRS sets another count.
   Then a ping-pong between two threads that wait on the descriptors themselves, while a third
   keeps adding and removing a second registration of both read alerts; and threads that first
   use one file together, which must register it once. */
#include <errno.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "pb/base/pb_alertable.h"
#include "pb/base/pb_barrier.h"
#include "pb/base/pb_signal.h"
#include "pb/runtime/pb_ref.h"
#include "support/pb_test_support.h"
#include "unix/file/unix_file.h"
#include "unix/file/unix_file_poll_thread_private.h"
#include "unix/file/unix_file_poll_threads_private.h"
#include "unix/file/unix_file_private.h"
#include "unix_test_support.h"
#include "unix/support/unix_poll_test_support.h"

namespace unix_file_stress_test {

namespace {

constexpr PB_INT kFlags = UNIX_FILE_FLAG_POLL | UNIX_FILE_FLAG_POLL_AUTO | UNIX_FILE_FLAG_RECV | UNIX_FILE_FLAG_SEND;
constexpr int kThreads = 8;
constexpr int kRounds = 2;

bool waitReadable(unixFile *file)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(pbtest::waitBoundMs);
    while (!unixFilePollRead(file)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

// Reads until EAGAIN, only once the read alert is set; gives the bytes read or -1.
long drain(unixFile *file)
{
    if (!waitReadable(file)) return -1;
    long total = 0;
    char buf[256];
    PB_INT count = 0;
    int error = 0;
    while (unixFileRecv(file, buf, sizeof buf, &count, &error)) total += count;
    return error == EAGAIN && !unixFilePollRead(file) ? total : -1;
}

void worker(int pairs, std::atomic<long> *bytes, std::atomic<int> *failures)
{
    const char message[] = "0123456789abcdef";
    for (int i = 0; i < pairs; i++) {
        auto pair = unixtest::socketPair();
        auto a = unixtest::file(pair.a, kFlags);
        auto b = unixtest::file(pair.b, kFlags);
        for (int round = 0; round < kRounds; round++) {
            PB_INT sent = 0;
            if (!unixFileSend(a.get(), message, 16, &sent, nullptr) || sent != 16 ||
                !unixFileSend(b.get(), message, 8, &sent, nullptr) || sent != 8) {
                failures->fetch_add(1);
                continue;
            }
            const long fromA = drain(b.get()), fromB = drain(a.get());
            if (fromA != 16 || fromB != 8) failures->fetch_add(1);
            bytes->fetch_add(fromA + fromB);
        }
    }
}

TEST(UnixFileStress, DISABLED_ServerChild)
{
    ASSERT_EQ(unix___FilePollThreadsCount(), 2);
    const char *given = getenv("UNIX_STRESS_PAIRS");
    const int pairs = given ? atoi(given) : 10000;
    std::atomic<long> bytes{0};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++)
        threads.emplace_back(worker, pairs / kThreads + (t < pairs % kThreads ? 1 : 0), &bytes, &failures);
    for (auto &thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(bytes.load(), (long)pairs * kRounds * 24);
    for (PB_INT i = 0; i < 2; i++) {
        auto thread = pb::adopt(unix___FilePollThreadsAt(i));
        PB_INT inUse = -1, length = 0;
        unix___FilePollThreadSlots(thread.get(), &inUse, &length);
        EXPECT_EQ(inUse, 0) << i;
        EXPECT_GE(length, 1000) << i;  // both threads took registrations
    }
}

TEST(UnixFileStress, ServerModeSocketPairs)
{
    auto child = unixtest::startChild("UnixFileStress.DISABLED_ServerChild", {"UNIX_TEST_SERVER=1"});
    ASSERT_GT(child.pid, 0);
    std::string output;
    const int status = unixtest::finishChild(child, &output);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

// Receives one byte, waiting on a barrier between tries; false after a wait of 5 s that nothing
// ended (a lost wake-up) or a failed call.
bool receiveByte(unixFile *file, pbBarrier *barrier, pbAlertable *alertable)
{
    for (;;) {
        char byte;
        PB_INT count = 0;
        int error = 0;
        if (unixFileRecv(file, &byte, 1, &count, &error)) return count == 1;
        if (error != EAGAIN) return false;
        pbBarrierBlock(barrier);
        unixFilePollReadAddAlertable(file, alertable);
        const bool passed = pbBarrierPassTimed(barrier, 5000);
        unixFilePollReadDelAlertable(file, alertable);
        if (!passed) return false;
    }
}

// Each side sends a byte and waits for the other's; the waits sleep on the descriptors unless the
// meddler's signal registration is there too, which then hands them back to the poll thread.
TEST(UnixFileStress, WaitsOnDescriptorsWithRegistrationsComingAndGoing)
{
    constexpr int kExchanges = 3000;
    auto pair = unixtest::socketPair();
    auto a = unixtest::file(pair.a, kFlags);
    auto b = unixtest::file(pair.b, kFlags);
    std::atomic<bool> done{false};
    std::thread meddler([&] {
        auto signal = pb::adopt(pbSignalCreate());
        auto alertable = pb::adopt(pbAlertableCreateWithSignal(signal.get()));
        while (!done) {
            unixFilePollReadAddAlertable(a.get(), alertable.get());
            unixFilePollReadAddAlertable(b.get(), alertable.get());
            std::this_thread::yield();
            unixFilePollReadDelAlertable(a.get(), alertable.get());
            unixFilePollReadDelAlertable(b.get(), alertable.get());
            std::this_thread::yield();
        }
    });
    auto side = [](unixFile *mine, bool first, std::atomic<int> *failures) {
        auto barrier = pb::adopt(pbBarrierCreate(PB_TRUE));
        auto alertable = pb::adopt(pbAlertableCreateWithBarrier(barrier.get()));
        for (int i = 0; i < kExchanges; i++) {
            PB_INT sent = 0;
            if (!first && !receiveByte(mine, barrier.get(), alertable.get())) return failures->fetch_add(1), void();
            if (!unixFileSend(mine, "x", 1, &sent, nullptr) || sent != 1) return failures->fetch_add(1), void();
            if (first && !receiveByte(mine, barrier.get(), alertable.get())) return failures->fetch_add(1), void();
        }
    };
    std::atomic<int> failures{0};
    std::thread answering(side, b.get(), false, &failures);
    side(a.get(), true, &failures);
    answering.join();
    done = true;
    meddler.join();
    EXPECT_EQ(failures.load(), 0);
}

// A file registers at its first use; threads that first use it together (queries, requests and
// operations meeting EAGAIN) must make one registration, all see its slot, and all be woken by
// what comes after it.
TEST(UnixFileStress, FirstUsesFromManyThreadsRegisterOnce)
{
    for (int round = 0; round < 20; round++) {
        SCOPED_TRACE(round);
        auto pair = unixtest::socketPair();
        const PB_INT before = unixtest::pollSlotsInUse();
        auto file = unixtest::file(pair.a, kFlags);
        std::atomic<bool> go{false};
        std::vector<PB_INT> slots(kThreads, -2);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; t++)
            threads.emplace_back([&, t] {
                while (!go.load()) std::this_thread::yield();
                if (t % 3 == 1) {
                    char c;
                    PB_INT count = 0;
                    int error = 0;
                    EXPECT_FALSE(unixFileRecv(file.get(), &c, 1, &count, &error));
                    EXPECT_EQ(error, EAGAIN);
                } else if (t % 3 == 2) {
                    unixFilePollRead(file.get());
                }
                slots[t] = unix___FileSlot(file.get());
            });
        go = true;
        for (auto &thread : threads) thread.join();
        EXPECT_EQ(unixtest::pollSlotsInUse(), before + 1);
        for (PB_INT slot : slots) EXPECT_EQ(slot, slots[0]);
        EXPECT_GE(slots[0], 0);
        ASSERT_EQ(write(pair.b, "x", 1), 1);
        EXPECT_TRUE(waitReadable(file.get()));
        file = nullptr;
        EXPECT_EQ(unixtest::pollSlotsInUse(), before);
        close(pair.b);
    }
}

}  // namespace

}  // namespace unix_file_stress_test

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "pb/base/pb_barrier.h"
#include "pb/base/pb_barrier_private.h"
#include "pb/base/pb_counter.h"
#include "pb/base/pb_counter_private.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_timestamp.h"
#include "support/pb_test_support.h"

namespace pb_barrier_test {

namespace {

const std::string kBarrierFile = "source/pb/base/pb_barrier_unix";
const std::string kCounterFile = "source/pb/base/pb_counter";

TEST(BarrierTest, CreateBlockUnblock)
{
    auto blocked = pb::adopt(pbBarrierCreate(PB_TRUE));
    auto open = pb::adopt(pbBarrierCreate(PB_FALSE));
    EXPECT_TRUE(pbBarrierIsBlocked(blocked.get()));
    EXPECT_FALSE(pbBarrierIsBlocked(open.get()));
    pbBarrierPass(open.get());
    pbBarrierPass(open.get());  // a pass does not reset the barrier
    EXPECT_FALSE(pbBarrierIsBlocked(open.get()));
    pbBarrierBlock(open.get());
    EXPECT_TRUE(pbBarrierIsBlocked(open.get()));
    pbBarrierUnblock(blocked.get());
    EXPECT_FALSE(pbBarrierIsBlocked(blocked.get()));
}

TEST(BarrierTest, TimedPassWithoutWaiting)
{
    auto blocked = pb::adopt(pbBarrierCreate(PB_TRUE));
    auto open = pb::adopt(pbBarrierCreate(PB_FALSE));
    EXPECT_FALSE(pbBarrierPassTimed(blocked.get(), 0));
    EXPECT_TRUE(pbBarrierPassTimed(open.get(), 0));
    EXPECT_TRUE(pbBarrierPassTimed(open.get(), -1));
    EXPECT_DEATH(pbBarrierPassTimed(open.get(), -2), pbtest::abortReport(kBarrierFile, "millisec == -1 || millisec >= 0"));
    EXPECT_DEATH(pbBarrierPass(nullptr), pbtest::abortReport(kBarrierFile, "barrier"));
}

TEST(BarrierTest, UnblockReleasesEveryWaiter)
{
    auto barrier = pb::adopt(pbBarrierCreate(PB_TRUE));
    std::atomic<int> passed{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 6; i++)
        waiters.emplace_back([&, i] {
            if (i % 2) pbBarrierPass(barrier.get());
            else EXPECT_TRUE(pbBarrierPassTimed(barrier.get(), -1));
            passed++;
        });
    pbBarrierUnblock(barrier.get());
    for (auto &t : waiters) t.join();
    EXPECT_EQ(passed, 6);
    pbBarrierBlock(barrier.get());  // does not concern threads already released
    EXPECT_TRUE(pbBarrierIsBlocked(barrier.get()));
}

struct Slice {
    PB_INT at;
    PB_INT millisec;
};
std::mutex slicesMutex;
std::vector<Slice> slices;

void recordSlice(PB_INT millisec)
{
    std::lock_guard<std::mutex> lock(slicesMutex);
    slices.push_back({pb___Timestamp(), millisec});
}

TEST(BarrierTest, TimedPassWaitsInSlicesOfAtMostOneSecond)
{
    auto barrier = pb::adopt(pbBarrierCreate(PB_TRUE));
    slices.clear();
    pb___BarrierDbgSetWaitFunc(recordSlice);
    const PB_INT start = pb___Timestamp();
    EXPECT_FALSE(pbBarrierPassTimed(barrier.get(), 1500));
    const PB_INT elapsed = pb___Timestamp() - start;
    pb___BarrierDbgSetWaitFunc(nullptr);

    // Never short of the time asked for, on the monotonic clock.
    EXPECT_GE(elapsed, 1500);
    ASSERT_GE(slices.size(), 2u);
    // Every single wait asks for what remains of the time on the monotonic clock, at most one
    // second of it. The barrier reads the clock before the hook does, so it may ask for a little
    // more than remains at the hook (a thread preempted between the two readings, on a loaded
    // machine), never for less (1 ms for the rounding of the two readings).
    for (const Slice &s : slices) {
        const PB_INT remaining = 1500 - (s.at - start);
        const PB_INT expected = remaining < 1000 ? remaining : 1000;
        EXPECT_LE(s.millisec, 1000);
        EXPECT_GT(s.millisec, 0);
        EXPECT_GE(s.millisec, expected - 1) << "slice at " << s.at - start;
        EXPECT_LE(s.millisec, expected + 100) << "slice at " << s.at - start;
    }
}

TEST(BarrierTest, TimedPassReturnsWhenUnblocked)
{
    auto barrier = pb::adopt(pbBarrierCreate(PB_TRUE));
    std::thread opener([&] { pbBarrierUnblock(barrier.get()); });
    EXPECT_TRUE(pbBarrierPassTimed(barrier.get(), 60000));
    opener.join();
}

// A descriptor offered to a barrier: begin and end record what they see; begin declines unless
// told to accept, and end unblocks on readiness as a real owner does.
struct Offer {
    std::atomic<int> begins{0}, ends{0};
    std::atomic<short> lastRevents{-1};
    std::atomic<pbObj *> lastOwner{nullptr};
    bool accept = true;
    int fd = -1;
};
Offer offer;

PB_BOOL offerBegin(pbObj *owner, pbBarrier *, int *fd, short *events)
{
    offer.begins++;
    offer.lastOwner = owner;
    if (!offer.accept) return PB_FALSE;
    *fd = offer.fd;
    *events = POLLIN;
    return PB_TRUE;
}

pbBarrier *offerBarrier = nullptr;

void offerEnd(pbObj *, short revents)
{
    offer.lastRevents = revents;
    offer.ends++;
    if (revents & POLLIN) pbBarrierUnblock(offerBarrier);
}

const pb___BarrierWaitHook kOfferHook = {offerBegin, offerEnd};

// A pipe whose read end is offered to a blocked barrier, with the record reset.
struct OfferScope {
    OfferScope()
    {
        EXPECT_EQ(pipe(fds), 0);
        offer.begins = offer.ends = 0;
        offer.lastRevents = -1;
        offer.lastOwner = nullptr;
        offer.accept = true;
        offer.fd = fds[0];
        offerBarrier = barrier.get();
    }
    ~OfferScope()
    {
        offerBarrier = nullptr;
        close(fds[0]);
        close(fds[1]);
    }
    pb::Ref<pbBarrier> barrier = pb::adopt(pbBarrierCreate(PB_TRUE));
    pb::Ref<pbBarrier> ownerA = pb::adopt(pbBarrierCreate(PB_FALSE)), ownerB = pb::adopt(pbBarrierCreate(PB_FALSE));
    int fds[2] = {-1, -1};
};

// An untimed pass sleeping on the descriptor wakes for the descriptor's readiness (end sees it and
// unblocks) and for an unblock from elsewhere (end sees nothing), each after one sleep.
TEST(BarrierWaitOnDescriptor, ReadinessOrUnblockEndsTheSleep)
{
    for (const bool byDescriptor : {true, false}) {
        SCOPED_TRACE(byDescriptor ? "descriptor ready" : "unblocked");
        OfferScope scope;
        auto &barrier = scope.barrier;
        auto &ownerA = scope.ownerA;
        auto &pipeFds = scope.fds;
        pb___BarrierAttachWait(barrier.get(), &kOfferHook, (pbObj *)ownerA.get());
        std::atomic<bool> passed{false};
        std::thread waiter([&] {
            pbBarrierPass(barrier.get());
            passed = true;
        });
        EXPECT_TRUE(pbtest::waitFor([] { return offer.begins.load() == 1; }, "the sleep on the descriptor"));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (byDescriptor) EXPECT_EQ(write(pipeFds[1], "x", 1), 1);
        else pbBarrierUnblock(barrier.get());
        EXPECT_TRUE(pbtest::waitFor([&] { return passed.load(); }, "the pass"));
        // A pass still asleep is woken both ways, so that the thread can be joined.
        if (!passed) {
            (void)!write(pipeFds[1], "x", 1);
            pbBarrierUnblock(barrier.get());
        }
        waiter.join();
        EXPECT_EQ(offer.begins, 1);
        EXPECT_EQ(offer.ends, 1);
        EXPECT_EQ(offer.lastRevents, byDescriptor ? POLLIN : 0);
        pb___BarrierDetachWait(barrier.get(), (pbObj *)ownerA.get());
    }
}

// The descriptor is offered while one owner is attached (once or more), not while two are, nor
// after either of them left until both have; a declined offer leaves the pass on its futex word.
TEST(BarrierWaitOnDescriptor, OfferedOnlyWhileOneOwnerIsAttached)
{
    OfferScope scope;
    auto &barrier = scope.barrier;
    offer.accept = false;
    pbObj *a = (pbObj *)scope.ownerA.get(), *b = (pbObj *)scope.ownerB.get();
    struct Step {
        const char *what;
        bool attach;
        pbObj *owner;
        pbObj *offered;  // null: no offer
    } steps[] = {
        {"attach A", true, a, a},    {"attach A again", true, a, a}, {"detach A", false, a, a},
        {"attach B", true, b, nullptr}, {"detach B", false, b, nullptr}, {"detach A", false, a, nullptr},
        {"attach B", true, b, b},    {"detach B", false, b, nullptr},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        if (step.attach) pb___BarrierAttachWait(barrier.get(), &kOfferHook, step.owner);
        else pb___BarrierDetachWait(barrier.get(), step.owner);
        offer.begins = 0;
        offer.lastOwner = nullptr;
        EXPECT_FALSE(pbBarrierPassTimed(barrier.get(), 2));
        EXPECT_EQ(offer.begins > 0, step.offered != nullptr);
        EXPECT_EQ(offer.lastOwner.load(), step.offered);
        EXPECT_EQ(offer.ends, 0);
    }
}

TEST(CounterTest, BarrierBlockedExactlyWhileAboveZero)
{
    auto ctr = pb::adopt(pbCounterCreate());
    EXPECT_EQ(pbCounterValue(ctr.get()), 0);
    pbCounterWaitZero(ctr.get());  // a fresh counter is at zero
    EXPECT_TRUE(pbCounterWaitZeroTimed(ctr.get(), 0));
    pbCounterIncrement(ctr.get());
    pbCounterIncrement(ctr.get());
    pbCounterDecrement(ctr.get());
    EXPECT_EQ(pbCounterValue(ctr.get()), 1);
    EXPECT_FALSE(pbCounterWaitZeroTimed(ctr.get(), 0));

    std::atomic<bool> returned{false};
    std::thread waiter([&] {
        pbCounterWaitZero(ctr.get());
        returned = true;
    });
    EXPECT_FALSE(pbCounterWaitZeroTimed(ctr.get(), 20));
    EXPECT_FALSE(returned);
    pbCounterDecrement(ctr.get());
    waiter.join();
    EXPECT_TRUE(returned);
    EXPECT_TRUE(pbCounterWaitZeroTimed(ctr.get(), -1));
}

TEST(CounterDeathTest, MisuseAborts)
{
    EXPECT_DEATH(pbCounterDecrement(pbCounterCreate()), pbtest::abortReport(kCounterFile, "ctr->value > 0"));
    EXPECT_DEATH(
        {
            pbCounter *ctr = pbCounterCreate();
            ctr->value = PB_INT_MAX;
            pbCounterIncrement(ctr);
        },
        pbtest::abortReport(kCounterFile, "ctr->value < PB_INT_MAX"));
    EXPECT_DEATH(pbCounterIncrement(nullptr), pbtest::abortReport(kCounterFile, "ctr"));
    EXPECT_DEATH(pbCounterWaitZeroTimed(pbCounterCreate(), -5),
                 pbtest::abortReport(kBarrierFile, "millisec == -1 || millisec >= 0"));
}

}  // namespace

}  // namespace pb_barrier_test

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>

#include "pb/base/pb_string.h"
#include "pb/exec/pb_process.h"
#include "pb/exec/pb_process_domain.h"
#include "pb/exec/pb_process_thread_internal.h"
#include "pb/exec/pb_thread.h"
#include "pb/runtime/pb_ref.h"
#include "support/pb_test_support.h"

namespace pb_process_idle_wait_test {

namespace {

pb::Ref<pbString> text(const char *t) { return pb::adopt(pbStringCreateFromCstr(t, -1)); }

/* An idle wait with a place per claiming thread: it records who claims, who waits and who is
   woken there, and holds a waiter until a wake or its closing. */
struct FakeWait {
    std::mutex mutex;
    std::condition_variable changed;
    std::map<PB_INT, std::string> owner;  // place -> the thread that claimed it last
    std::map<PB_INT, bool> woken;
    std::map<std::string, int> wakes;  // thread name -> wakes at its place
    std::map<PB_INT, bool> inWait;
    int waiting = 0;
    bool closed = false;

    PB_INT placeOf(const std::string &name)
    {
        for (const auto &[place, who] : owner)
            if (who == name) return place;
        return (PB_INT)owner.size();
    }
    bool waitsThere(const std::string &name)
    {
        std::lock_guard<std::mutex> lock(mutex);
        const PB_INT place = placeOf(name);
        return owner.count(place) && inWait[place];
    }
};
FakeWait *fake = nullptr;

std::string thisThreadName()
{
    auto self = pb::adopt(pbThreadThis());
    return pbtest::textOf(pbThreadName(self.get()));
}

PB_INT fakeClaim(PB_INT)
{
    const std::string name = thisThreadName();
    std::lock_guard<std::mutex> lock(fake->mutex);
    if (fake->closed) return -1;
    const PB_INT place = fake->placeOf(name);
    fake->owner[place] = name;
    return place;
}

void fakeWait(PB_INT place)
{
    std::unique_lock<std::mutex> lock(fake->mutex);
    fake->waiting++;
    fake->inWait[place] = true;
    fake->changed.notify_all();
    fake->changed.wait(lock, [&] { return fake->woken[place] || fake->closed; });
    fake->woken[place] = false;
    fake->inWait[place] = false;
    fake->waiting--;
    fake->changed.notify_all();
}

void fakeWake(PB_INT place)
{
    std::lock_guard<std::mutex> lock(fake->mutex);
    fake->woken[place] = true;
    fake->wakes[fake->owner[place]]++;
    fake->changed.notify_all();
}

void fakeClose()
{
    std::lock_guard<std::mutex> lock(fake->mutex);
    fake->closed = true;
    fake->changed.notify_all();
}

constexpr pb___ProcessIdleWait kFake = {fakeClaim, fakeWait, fakeWake, fakeClose};

std::atomic<int> runs{0};
void countRun(pbObj *) { runs++; }

// An idle thread waits in the offered wait, a process scheduled from elsewhere wakes it there and
// runs, halting a waiting thread ends its wait, and taking the wait away returns with nobody in it,
// after which threads sleep as before.
TEST(ProcessIdleWaitConcurrencyTest, IdleThreadsWaitWhereTheWaitIsOfferedAndAreWokenThere)
{
    FakeWait wait;
    fake = &wait;
    pb___ProcessIdleWaitSet(&kFake);

    auto opt = pb::adopt(pbProcessDomainOptionsCreate());
    pbProcessDomainOptionsSetThreadCount(opt.ptr(), 1);
    auto domain = pb::adopt(pbProcessDomainTryCreate(opt.get(), text("IDLE").get()));
    ASSERT_TRUE(domain);
    EXPECT_TRUE(pbtest::waitFor([&] { return wait.waitsThere("IDLE_0"); }, "IDLE_0 waiting in the idle wait"));

    runs = 0;
    for (int i = 0; i < 3; i++) {
        auto process = pb::adopt(pbProcessCreateWithDomain(domain.get(), countRun, nullptr, text("IDLE_RUN").get()));
        pbProcessSchedule(process.get());
        EXPECT_TRUE(pbtest::waitFor([&] { return runs == i + 1; }, "the process run"));
        pbProcessHalt(process.get());
        EXPECT_TRUE(pbtest::waitFor([&] { return pbProcessEnd(process.get()); }, "the process end"));
        EXPECT_TRUE(pbtest::waitFor([&] { return wait.waitsThere("IDLE_0"); }, "IDLE_0 waiting again"));
    }
    {
        std::lock_guard<std::mutex> lock(wait.mutex);
        EXPECT_GE(wait.wakes["IDLE_0"], 3);
    }
    // Released, the domain halts its thread, which is waiting in the idle wait.
    domain = nullptr;

    pb___ProcessIdleWaitSet(nullptr);
    {
        std::lock_guard<std::mutex> lock(wait.mutex);
        EXPECT_TRUE(wait.closed);
        EXPECT_EQ(wait.waiting, 0);
    }
    domain = pb::adopt(pbProcessDomainTryCreate(opt.get(), text("AFTER").get()));
    ASSERT_TRUE(domain);
    auto process = pb::adopt(pbProcessCreateWithDomain(domain.get(), countRun, nullptr, text("AFTER_RUN").get()));
    runs = 0;
    pbProcessSchedule(process.get());
    EXPECT_TRUE(pbtest::waitFor([&] { return runs == 1; }, "a run once the idle wait is gone"));
    pbProcessHalt(process.get());
    {
        std::lock_guard<std::mutex> lock(wait.mutex);
        EXPECT_FALSE(wait.owner.count(wait.placeOf("AFTER_0")));
    }
    process = nullptr;
    domain = nullptr;
    fake = nullptr;
}

}  // namespace
}  // namespace pb_process_idle_wait_test

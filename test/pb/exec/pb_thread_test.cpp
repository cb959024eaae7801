/*
 * Exercises runtime threads from spawn to shutdown: identity and argument, end signal, names,
 * priorities, misuse, failed spawns and joins. A thread function takes no parameters, so it
 * reaches its input through pbThreadThis and the thread's argument, often a barrier that holds it
 * until the test lets go. Results come back through globals that the tests reset first and read
 * after a join or through atomics. Tests that abort, change the process's user or limits, or shut
 * the runtime down do so in a child process and report by message or exit code.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "pb/base/pb_barrier.h"
#include "pb/base/pb_counter.h"
#include "pb/base/pb_signal.h"
#include "pb/base/pb_signalable.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_string_private.h"
#include "pb/runtime/pb_sort.h"
#include "pb/exec/pb_thread.h"
#include "pb/runtime/pb_ref.h"
#include "pb/runtime/pb_runtime.h"
#include "support/pb_test_support.h"

namespace pb_thread_test {

namespace {

// The returned Ref owns the new string. Used as text(...).get() inside a call, the temporary lives
// until the full expression ends, so the pointer is good for that call and must not be kept beyond
// it.
pb::Ref<pbString> text(const char *t) { return pb::adopt(pbStringCreateFromCstr(t, -1)); }

/* The thread functions below take a barrier as argument and pass it before returning. */
void passArgumentBarrier()
{
    // The argument is only looked at here, not unlatched, so the thread object still has it after
    // the barrier is passed.
    auto self = pb::adopt(pbThreadThis());
    auto barrier = pb::adopt(pbThreadArgument(self.get()));
    pbBarrierPass(pbBarrierFrom(barrier.get()));
}

// What inspectSelf found, for the test to check after the join. The defaults are the failing
// values, endBeforeReturn included, so a thread function that never ran cannot pass for one that
// did.
struct Seen {
    std::string name;
    PB_INT priority = -1;
    bool sameThis = false;
    bool argument = false;
    bool unlatchedOnce = false;
    bool endBeforeReturn = true;
};
// Plain data without a lock: the test writes it before the spawn and reads it after the join, and
// the thread writes it in between.
Seen seen;

// Records instead of asserting, so that the checks stay in the test's own thread. The order
// matters: the argument must be read before it is unlatched, because afterwards the thread no
// longer gives it out.
void inspectSelf()
{
    auto self = pb::adopt(pbThreadThis());
    seen.name = pbtest::utf8(pb::adopt(pbThreadName(self.get())).get());
    seen.priority = pbThreadPriority(self.get());
    auto again = pb::adopt(pbThreadThis());
    seen.sameThis = self.get() == again.get();
    auto argument = pb::adopt(pbThreadArgument(self.get()));
    seen.argument = argument && pbStringEqualsCstr(pbStringFrom(argument.get()), "payload", -1);
    auto unlatched = pb::adopt(pbThreadUnlatchArgument(self.get()));
    // Evaluated left to right: the first unlatch gave the same object as the plain read, a second
    // one gives null, and from then on the plain read gives null too.
    seen.unlatchedOnce = unlatched.get() == argument.get() && !pbThreadUnlatchArgument(self.get()) && !pbThreadArgument(self.get());
    seen.endBeforeReturn = pbThreadEnd(self.get());
}

TEST(ThreadTest, ThreadReachesItselfAndItsArgument)
{
    seen = Seen{};
    EXPECT_EQ(pbThreadThis(), nullptr);  // the thread that started the runtime
    // Both text() temporaries are released when this statement ends, possibly before the thread
    // runs, so the name and payload it sees depend on references the spawn took for itself.
    auto thread = pb::adopt(pbThreadTrySpawn(text("TEST___INSPECT").get(), PB_THREAD_PRIORITY_HIGH, inspectSelf,
                                             pbStringObj(text("payload").get())));
    ASSERT_TRUE(thread);
    pbThreadJoin(thread.get());
    EXPECT_TRUE(pbThreadEnd(thread.get()));
    EXPECT_EQ(seen.name, "TEST___INSPECT");
    EXPECT_EQ(seen.priority, PB_THREAD_PRIORITY_HIGH);
    EXPECT_TRUE(seen.sameThis);
    EXPECT_TRUE(seen.argument);
    EXPECT_TRUE(seen.unlatchedOnce);
    EXPECT_FALSE(seen.endBeforeReturn);
    EXPECT_EQ(pbtest::utf8(pb::adopt(pbThreadToString(thread.get())).get()), "TEST___INSPECT");
}

void countFire(pbObj *argument) { pbCounterIncrement(pbCounterFrom(argument)); }

TEST(ThreadTest, EndSignalFollowsTheFunction)
{
    // Created blocked, the barrier keeps the thread inside its function, so the end flag and the
    // count of 0 below are checked while it surely has not ended.
    auto release = pb::adopt(pbBarrierCreate(PB_TRUE));
    auto thread = pb::adopt(pbThreadTrySpawnCstr("TEST_END", PB_THREAD_PRIORITY_NORMAL, passArgumentBarrier,
                                                 pbBarrierObj(release.get())));
    ASSERT_TRUE(thread);
    auto fired = pb::adopt(pbCounterCreate());
    auto before = pb::adopt(pbSignalableCreateWithSignalFunc(countFire, pbCounterObj(fired.get())));
    pbThreadEndAddSignalable(thread.get(), before.get());
    EXPECT_FALSE(pbThreadEnd(thread.get()));
    EXPECT_EQ(pbCounterValue(fired.get()), 0);
    pbBarrierUnblock(release.get());
    pbThreadJoin(thread.get());
    EXPECT_TRUE(pbThreadEnd(thread.get()));
    // Waiters wake before the signal's registrations fire, so the count may trail the join a little.
    EXPECT_TRUE(pbtest::waitFor([&] { return pbCounterValue(fired.get()) != 0; }, "the end signal's registration"));
    EXPECT_EQ(pbCounterValue(fired.get()), 1);
    // The first registration has fired once and stays at that. This one is added after the end and
    // is counted without a wait, so it must have fired, taking the count from 1 to 2, by the time
    // the add returns.
    auto after = pb::adopt(pbSignalableCreateWithSignalFunc(countFire, pbCounterObj(fired.get())));
    pbThreadEndAddSignalable(thread.get(), after.get());  // fires at once
    EXPECT_EQ(pbCounterValue(fired.get()), 2);
    pbThreadEndDelSignalable(thread.get(), after.get());
}

TEST(ThreadTest, NamesShowInProc)
{
    const char *names[] = {"TEST_NAME_A", "TEST_NAME_B", "TEST_A_RATHER_LONG_THREAD_NAME"};
    // The blocked barrier keeps the three threads alive together; a thread that had already
    // returned would be gone from the list of names.
    auto release = pb::adopt(pbBarrierCreate(PB_TRUE));
    auto started = pb::adopt(pbCounterCreate());
    std::vector<pb::Ref<pbThread>> threads;
    for (const char *name : names)
        threads.push_back(pb::adopt(pbThreadTrySpawnCstr(name, PB_THREAD_PRIORITY_LOW, passArgumentBarrier,
                                                         pbBarrierObj(release.get()))));
    // The threads name themselves once they run, which on a loaded machine can be a while.
    std::set<std::string> visible;
    // An EXPECT rather than an ASSERT: returning here would leave the threads waiting at a barrier
    // that nobody unblocks.
    EXPECT_TRUE(pbtest::waitFor(
        [&] {
            visible = pbtest::threadNames();
            return visible.count("TEST_NAME_A") && visible.count("TEST_NAME_B") && visible.count("TEST_A_RATHER_L");
        },
        "the threads' names"));
    pbBarrierUnblock(release.get());
    for (auto &thread : threads) pbThreadJoin(thread.get());
    EXPECT_TRUE(visible.count("TEST_NAME_A"));
    EXPECT_TRUE(visible.count("TEST_NAME_B"));
    EXPECT_TRUE(visible.count("TEST_A_RATHER_L"));  // the system keeps the first 15 bytes
}

struct Scheduling {
    int policy = -1;
    int priority = -1;
};
// One slot per priority, 0 to 6. A thread writes only the slot of its own priority, so no lock is
// needed as long as no two threads running together share a priority.
Scheduling scheduling[7];

// Records the policy and priority the system really gave the thread, then waits at the barrier.
// The slot is filled before the wait, so it is complete once the thread is joined.
void recordSchedulingThenSleep()
{
    auto self = pb::adopt(pbThreadThis());
    Scheduling &s = scheduling[pbThreadPriority(self.get())];
    sched_param param{};
    pthread_getschedparam(pthread_self(), &s.policy, &param);
    s.priority = param.sched_priority;
    passArgumentBarrier();
}

TEST(ThreadTest, WithoutRealtimePrivilegeThreadsStillStart)
{
    for (Scheduling &s : scheduling) s = Scheduling{};
    // Not blocked from the start: nobody unblocks this barrier, and the join below relies on the
    // thread passing straight through.
    auto release = pb::adopt(pbBarrierCreate(PB_FALSE));
    auto thread = pb::adopt(pbThreadTrySpawnCstr("TEST_PLAIN", PB_THREAD_PRIORITY_CRITICAL,
                                                 recordSchedulingThenSleep, pbBarrierObj(release.get())));
    ASSERT_TRUE(thread);
    pbThreadJoin(thread.get());
    EXPECT_EQ(scheduling[PB_THREAD_PRIORITY_CRITICAL].policy, SCHED_OTHER);
}

/* The real-time path with threads that only sleep, so nothing can starve the machine. */
TEST(ThreadTest, RealtimePrioritiesSpanTheSystemRange)
{
    for (Scheduling &s : scheduling) s = Scheduling{};
    if (!pbtest::setRealtimeScheduling(true)) GTEST_SKIP() << "no CAP_SYS_NICE in this process";
    auto release = pb::adopt(pbBarrierCreate(PB_TRUE));
    std::vector<pb::Ref<pbThread>> threads;
    for (PB_INT prio = 0; prio <= 6; prio++)
        threads.push_back(pb::adopt(pbThreadTrySpawnCstr("TEST_REALTIME", prio, recordSchedulingThenSleep,
                                                         pbBarrierObj(release.get()))));
    // Turned off as soon as the seven threads are spawned, so that threads of later tests start
    // with the ordinary policy again.
    pbtest::setRealtimeScheduling(false);
    pbBarrierUnblock(release.get());
    for (auto &thread : threads) pbThreadJoin(thread.get());

    const int minPrio = sched_get_priority_min(SCHED_RR), maxPrio = sched_get_priority_max(SCHED_RR);
    for (int prio = 0; prio <= 6; prio++) {
        EXPECT_EQ(scheduling[prio].policy, SCHED_RR) << prio;
        // The seven priorities are spread evenly over the system's range, rounding down. With 1 to
        // 99, priority 1 gives 1 + 98 / 6 = 17 and priority 3 gives 1 + 294 / 6 = 50. Multiplying
        // before dividing matters: 6 * (98 / 6) would end at 97 instead of 99.
        EXPECT_EQ(scheduling[prio].priority, minPrio + prio * (maxPrio - minPrio) / 6) << prio;
    }
    // Literal values for the range 1 to 99, so that the mapping is also checked without repeating
    // its formula.
    if (minPrio == 1 && maxPrio == 99) {
        const int expected[] = {1, 17, 33, 50, 66, 82, 99};
        for (int prio = 0; prio <= 6; prio++) EXPECT_EQ(scheduling[prio].priority, expected[prio]);
    }
}

TEST(ThreadTest, PriorityNames)
{
    // The index of a name is its priority value, which lets the loop check the conversion in both
    // directions.
    const char *names[] = {"PB_THREAD_PRIORITY_IDLE", "PB_THREAD_PRIORITY_LOWEST", "PB_THREAD_PRIORITY_LOW",
                           "PB_THREAD_PRIORITY_NORMAL", "PB_THREAD_PRIORITY_HIGH", "PB_THREAD_PRIORITY_HIGHEST",
                           "PB_THREAD_PRIORITY_CRITICAL"};
    for (PB_INT prio = 0; prio <= 6; prio++) {
        EXPECT_EQ(pbtest::utf8(pb::adopt(pbThreadPriorityToString(prio)).get()), names[prio]);
        EXPECT_EQ(pbThreadPriorityFromString(text(names[prio]).get()), prio);
    }
    // Surrounding blanks are ignored, and decimal or hexadecimal numbers are accepted besides the
    // names. The result is -1 for a number outside 0 to 6, for trailing characters as in "2x", for
    // a name in lower case and for a mere prefix of a name.
    struct Case {
        const char *text;
        PB_INT value;
    } cases[] = {
        {" PB_THREAD_PRIORITY_HIGH\t", 4}, {"3", 3}, {"0x6", 6}, {"7", -1}, {"-1", -1}, {"2x", -1},
        {"", -1}, {"pb_thread_priority_low", -1}, {"PB_THREAD_PRIORITY", -1},
    };
    for (const Case &c : cases) EXPECT_EQ(pbThreadPriorityFromString(text(c.text).get()), c.value) << c.text;
}

void nothing() {}

// Each call runs in the child process of its own EXPECT_DEATH, so an abort ends only that child.
// The report must name both the source file and the text of the failed condition, so rewording a
// condition in the runtime means changing it here.
TEST(ThreadDeathTest, MisuseAborts)
{
    const std::string file = "source/pb/exec/pb_thread_unix";
    struct Case {
        std::function<void()> call;
        std::string file, expression;
    } cases[] = {
        {[] { pbThreadTrySpawnCstr("TEST", 7, nothing, nullptr); }, file, "PB_THREAD_PRIORITY_OK( prio )"},
        {[] { pbThreadTrySpawnCstr("TEST", -1, nothing, nullptr); }, file, "PB_THREAD_PRIORITY_OK( prio )"},
        {[] { pbThreadTrySpawnCstr("TEST", 3, nullptr, nullptr); }, file, "threadFunc"},
        {[] { pbThreadTrySpawnCstr("test", 3, nothing, nullptr); }, file, "pbNameUpperCaseOk( name, PB_TRUE )"},
        {[] { pbThreadPriorityToString(7); }, "source/pb/exec/pb_thread_priority", "PB_THREAD_PRIORITY_OK( prio )"},
        {[] { pbThreadName(nullptr); }, file, "thread"},
        {[] {
             // The spawn is part of the call and so happens in the child too. The join is then
             // made from a std::thread, which the runtime did not start, and must abort there.
             pbThread *thread = pbThreadTrySpawnCstr("TEST", 3, nothing, nullptr);
             std::thread([&] { pbThreadJoin(thread); }).join();  // not a runtime thread
         },
         "source/pb/exec/pb_exec_encapsulate", "pb___ExecEncapsulated()"},
    };
    for (const Case &c : cases) EXPECT_DEATH(c.call(), pbtest::abortReport(c.file, c.expression)) << c.expression;
}

/* In a child process that may not start threads (RLIMIT_NPROC at 0, which binds a user other than
   root without CAP_SYS_RESOURCE or CAP_SYS_ADMIN: a root child becomes nobody, which drops them), a
   failed spawn returns null and releases what it made: the thread object (the creator's reference
   and the one meant for the new thread), its name, its argument; shutdown does not wait for it. */
TEST(ThreadDeathTest, FailedSpawnReleasesEverything)
{
    pbtest::deathTestsInAFreshProgram();
    // Each failing step has its own exit code, so the status reported for the child tells which
    // one it was; 0 means that everything was released and the shutdown returned.
    auto childExitCode = [] {
        // The groups go first: once the user is no longer root, the process may not change them.
        if (geteuid() == 0 && (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0))
            return 10;
        struct rlimit none = {0, 0};
        if (setrlimit(RLIMIT_NPROC, &none) != 0) return 12;

        pbString *argument = pbStringCreateFromCstr("argument", -1);
        const PB_INT threadsBefore = pbSortObjects(pbThreadSort());
        pbThread *thread = pbThreadTrySpawnCstr("TEST_NEVER", PB_THREAD_PRIORITY_NORMAL, nothing, &argument->obj);
        if (thread) return 13;
        // An equal count of live thread objects shows that the failed spawn freed the one it had
        // made.
        if (pbSortObjects(pbThreadSort()) != threadsBefore) return 14;
        // Only the reference held by this function may be left. It also keeps the object alive, so
        // the count can be read here.
        if (argument->obj.retainCount != 1) return 15;
        pbStringRelease(argument);
        pbRuntimeShutdown();  // would wait for ever for a thread that was counted and never ran
        return 0;
    };
    // _exit: the leak checker needs a thread of its own, which this process may no longer start.
    EXPECT_EXIT(_exit(childExitCode()), testing::ExitedWithCode(0), "");
}

/* Thread-local clean-up, which runs after the thread function has returned, as libcrypto's
   destructor of a thread's state does. The count is plain: only the join orders its write before
   the reads below, which ThreadSanitizer checks. */
pthread_key_t cleanupKey;
int cleanedUp = 0;

void countCleanup(void *) { cleanedUp++; }

// The value only has to be non-null: pthreads runs a key's destructor at thread exit only for a
// thread whose value is not null.
void setCleanup() { pthread_setspecific(cleanupKey, &cleanedUp); }

std::atomic<int> sleepersDone{0};

void sleepThenCount()
{
    setCleanup();
    // The pause makes it likely that the shutdown is called while the threads are still running,
    // which is the case under test.
    pbSleepTimed(nullptr, 200);
    sleepersDone++;
}

/* Threads whose objects went before they ended, with their clean-up: all of it is over when the
   shutdown returns. */
TEST(ThreadTest, ShutdownWaitsForEveryThread)
{
    // The shutdown happens in the child, whose exit code is 0 only if three thread functions
    // finished and three clean-ups ran, 2 if the key could not be made, and 1 otherwise.
    EXPECT_EXIT(
        {
            if (pthread_key_create(&cleanupKey, countCleanup) != 0) _exit(2);
            for (int i = 0; i < 3; i++) pbThreadRelease(pbThreadTrySpawnCstr("TEST_SLEEPER", 3, sleepThenCount, nullptr));
            pbRuntimeShutdown();
            _exit(sleepersDone == 3 && cleanedUp == 3 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(ThreadConcurrency, JoinReturnsAfterTheThreadLocalCleanUp)
{
    ASSERT_EQ(pthread_key_create(&cleanupKey, countCleanup), 0);
    cleanedUp = 0;
    for (int i = 1; i <= 50; i++) {
        auto thread = pb::adopt(pbThreadTrySpawnCstr("TEST_CLEANUP", PB_THREAD_PRIORITY_NORMAL, setCleanup, nullptr));
        ASSERT_TRUE(thread);
        pbThreadJoin(thread.get());
        // Each thread is joined before the next one starts, so after round i exactly i clean-ups
        // have run. A join that returned too early would show i - 1; the 50 rounds give such a
        // race many chances.
        ASSERT_EQ(cleanedUp, i) << "the join returned before the clean-up of thread " << i;
    }
    EXPECT_EQ(pthread_key_delete(cleanupKey), 0);
}

/* Joined from four threads at once, and once more afterwards: each join returns after the clean-up. */
pbThread *joinedByMany = nullptr;
std::atomic<int> joinersSawCleanUp{0};

// The clean-up is registered before the wait, so it is still pending while the barrier holds the
// thread and the joiners gather.
void setCleanupThenPassBarrier()
{
    setCleanup();
    passArgumentBarrier();
}

// Takes no reference of its own: the test keeps the thread object alive and clears the pointer
// only after the joiners have been joined. Reading cleanedUp straight after the join tells whether
// this joiner was let go too early.
void joinTheSharedThread()
{
    pbThreadJoin(joinedByMany);
    if (cleanedUp == 1) joinersSawCleanUp++;
}

TEST(ThreadConcurrency, ManyJoinersOfOneThread)
{
    ASSERT_EQ(pthread_key_create(&cleanupKey, countCleanup), 0);
    cleanedUp = 0;
    joinersSawCleanUp = 0;
    auto release = pb::adopt(pbBarrierCreate(PB_TRUE));
    auto thread = pb::adopt(pbThreadTrySpawnCstr("TEST_JOINED", PB_THREAD_PRIORITY_NORMAL, setCleanupThenPassBarrier,
                                                 pbBarrierObj(release.get())));
    ASSERT_TRUE(thread);
    joinedByMany = thread.get();
    std::vector<pb::Ref<pbThread>> joiners;
    for (int i = 0; i < 4; i++)
        joiners.push_back(pb::adopt(pbThreadTrySpawnCstr("TEST_JOINER", PB_THREAD_PRIORITY_NORMAL, joinTheSharedThread, nullptr)));
    // Opened only after the four joiners are spawned, so they can already be waiting. One that
    // comes late joins an ended thread and must see the clean-up as well.
    pbBarrierUnblock(release.get());
    for (auto &joiner : joiners) pbThreadJoin(joiner.get());
    pbThreadJoin(thread.get());
    EXPECT_EQ(cleanedUp, 1);
    EXPECT_EQ(joinersSawCleanUp, 4);
    joinedByMany = nullptr;
    EXPECT_EQ(pthread_key_delete(cleanupKey), 0);
}

/* Runtime threads that start, join and signal each other in bulk. */
std::atomic<int> childrenRun{0};

// Unlatching moves the signal's reference from the thread to this function, which drops it on
// return. The signal is asserted before the child is counted, so the parent needs the join as well
// to be sure of the count.
void child()
{
    auto self = pb::adopt(pbThreadThis());
    auto sig = pb::adopt(pbThreadUnlatchArgument(self.get()));
    pbSignalAssert(pbSignalFrom(sig.get()));
    childrenRun++;
}

// Starts eight children with priorities 0 to 6 and then 0 again, each with its own signal. For
// each child it waits for the signal, joins, and checks the end flag. The vectors keep threads and
// signals referenced until the parent returns.
void parent()
{
    constexpr int kChildren = 8;
    std::vector<pb::Ref<pbThread>> children;
    std::vector<pb::Ref<pbSignal>> signals;
    for (int i = 0; i < kChildren; i++) {
        signals.push_back(pb::adopt(pbSignalCreate()));
        children.push_back(pb::adopt(pbThreadTrySpawnCstr("TEST_CHILD", i % 7, child, pbSignalObj(signals.back().get()))));
    }
    for (int i = 0; i < kChildren; i++) {
        // The wait has a limit, and a child that never signalled is not joined, since that join
        // could block for ever.
        if (!pbSignalWaitTimed(signals[i].get(), 60000)) {
            childrenRun += 1000;  // shows as a wrong count instead of hanging
            continue;
        }
        pbThreadJoin(children[i].get());
        if (!pbThreadEnd(children[i].get())) childrenRun += 1000;  // shows as a wrong count
    }
}

// Eight parents with eight children each make 64. A failure adds 1000, far above that total, so it
// cannot be hidden by a child that was not counted.
TEST(ThreadStress, SpawnJoinAndSignal)
{
    childrenRun = 0;
    std::vector<pb::Ref<pbThread>> parents;
    for (int i = 0; i < 8; i++) parents.push_back(pb::adopt(pbThreadTrySpawnCstr("TEST_PARENT", 3, parent, nullptr)));
    for (auto &p : parents) pbThreadJoin(p.get());
    EXPECT_EQ(childrenRun, 64);
}

}  // namespace

}  // namespace pb_thread_test

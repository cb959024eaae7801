/*
 * Tests process domains, which are named groups of threads that processes are spread over,
 * together with their options and the system domains of the runtime. Thread names serve as the
 * evidence: they show that threads started or ended, and their numeric suffix tells which thread a
 * process ran on. That index travels through one shared atomic, so runs are scheduled and awaited
 * one at a time. Checks that change the whole program, such as restarting the runtime, narrowing
 * the processor mask or limiting threads, run in a death-test child and report through its exit
 * code.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <sched.h>
#include <stdio.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "pb/base/pb_string.h"
#include "pb/exec/pb_process.h"
#include "pb/exec/pb_process_domain.h"
#include "pb/exec/pb_process_system.h"
#include "pb/exec/pb_process_system_private.h"
#include "pb/exec/pb_process_thread_private.h"
#include "pb/exec/pb_thread.h"
#include "pb/runtime/pb_ref.h"
#include "pb/runtime/pb_runtime.h"
#include "pb/runtime/pb_runtime_flags.h"
#include "support/pb_test_support.h"

namespace pb_process_domain_test {

namespace {

pb::Ref<pbString> text(const char *t) { return pb::adopt(pbStringCreateFromCstr(t, -1)); }

// Builds the names with zero-padded indexes: count 11 and width 2 give domain_00 to domain_10. The
// width must be at least the digits of the highest index, because the padding length is an
// unsigned difference and would wrap to a huge number.
std::set<std::string> expectedNames(const std::string &domain, int count, int width)
{
    std::set<std::string> names;
    for (int i = 0; i < count; i++) {
        std::string index = std::to_string(i);
        names.insert(domain + "_" + std::string(width - index.size(), '0') + index);
    }
    return names;
}

std::string joined(const std::set<std::string> &names)
{
    std::string out;
    for (const auto &name : names) out += name + " ";
    return out;
}

// Asks for a subset, not equality, since the program has other threads as well, such as that of
// the system domain.
bool containsAll(const std::set<std::string> &names, const std::set<std::string> &wanted)
{
    for (const auto &name : wanted)
        if (!names.count(name)) return false;
    return true;
}

TEST(ProcessDomainTest, ThreadNamesArePaddedToTheHighestIndex)
{
    struct Case {
        const char *name;
        int threads;
        // Digits of the highest index, which is one less than the count: ten threads end at 9 and
        // need one digit, eleven end at 10 and need two.
        int width;
    } cases[] = {{"PDT_ONE", 1, 1}, {"PDT_TEN", 10, 1}, {"PDT_ELEVEN", 11, 2}};
    for (const auto &c : cases) {
        auto opt = pb::adopt(pbProcessDomainOptionsCreate());
        pbProcessDomainOptionsSetThreadCount(opt.ptr(), c.threads);
        auto dom = pb::adopt(pbProcessDomainTryCreate(opt.get(), text(c.name).get()));
        ASSERT_TRUE(dom);
        EXPECT_EQ(pbProcessDomainThreadCount(dom.get()), c.threads);
        EXPECT_TRUE(pbtest::waitFor(
            [&] { return containsAll(pbtest::threadNames(), expectedNames(c.name, c.threads, c.width)); },
            "the domain's threads"))
            << c.name << ": " << joined(pbtest::threadNames());
        dom.reset();
        // Freeing the domain halted and joined its threads.
        EXPECT_TRUE(pbtest::waitFor(
            [&] {
                // One snapshot serves the whole check, so all the names are looked up in the same
                // list of threads.
                auto names = pbtest::threadNames();
                for (const auto &name : expectedNames(c.name, c.threads, c.width))
                    if (names.count(name)) return false;
                return true;
            },
            "the domain's threads to end"))
            << c.name;
    }
    EXPECT_TRUE(pbtest::threadNames().count("PB_0"));  // the tool-mode system domain
}

TEST(ProcessDomainTest, OptionsOverrideFallbacks)
{
    // Left empty, so that count, priority and both flags must come from the fallback arguments.
    auto opt = pb::adopt(pbProcessDomainOptionsCreate());
    auto fallback = pb::adopt(pbProcessDomainTryCreateWithFallback(opt.get(), text("PDT_FALLBACK").get(), 3,
                                                                   PB_THREAD_PRIORITY_LOW, PB_TRUE, PB_TRUE));
    ASSERT_TRUE(fallback);
    EXPECT_EQ(pbProcessDomainThreadCount(fallback.get()), 3);
    EXPECT_EQ(pbProcessDomainThreadPriority(fallback.get()), PB_THREAD_PRIORITY_LOW);
    EXPECT_TRUE(pbProcessDomainTrailOptimization(fallback.get()));
    EXPECT_TRUE(pbProcessDomainMaintainStatistics(fallback.get()));
    // Compares pointers: the domain hands back the very options it was given, without the
    // fallbacks written into a filled-in copy.
    EXPECT_EQ(pb::adopt(pbProcessDomainGetOptions(fallback.get())).get(), opt.get());
    EXPECT_EQ(pbtest::utf8(pb::adopt(pbProcessDomainName(fallback.get())).get()), "PDT_FALLBACK");
    fallback.reset();

    pbProcessDomainOptionsSetThreadCount(opt.ptr(), 500);
    pbProcessDomainOptionsSetThreadPriority(opt.ptr(), PB_THREAD_PRIORITY_HIGH);
    // An explicit false has to win over a fallback of true, so being set to false must differ from
    // not being set.
    pbProcessDomainOptionsSetTrailOptimization(opt.ptr(), PB_FALSE);
    pbProcessDomainOptionsSetMaintainStatistics(opt.ptr(), PB_FALSE);
    auto dom = pb::adopt(pbProcessDomainTryCreateWithFallback(opt.get(), text("PDT_MANY").get(), 3,
                                                              PB_THREAD_PRIORITY_LOW, PB_TRUE, PB_TRUE));
    ASSERT_TRUE(dom);
    // The domain caps the requested 500 threads at 128, which makes PDT_MANY_127 the last thread.
    EXPECT_EQ(pbProcessDomainThreadCount(dom.get()), 128);
    EXPECT_EQ(pbProcessDomainThreadPriority(dom.get()), PB_THREAD_PRIORITY_HIGH);
    EXPECT_FALSE(pbProcessDomainTrailOptimization(dom.get()));
    EXPECT_FALSE(pbProcessDomainMaintainStatistics(dom.get()));
    // The threads name themselves once they run, which on a loaded machine can be a while.
    EXPECT_TRUE(
        pbtest::waitFor([] { return pbtest::threadNames().count("PDT_MANY_127") == 1; }, "the thread PDT_MANY_127"));
}

// Index of the thread that ran the process last, -1 while none has. It is atomic because a domain
// thread writes it and the test's thread polls it.
std::atomic<int> ranOn{-1};
// Takes the number after the last underscore, because the domain name has underscores of its own:
// "PDT_FEWEST_2" gives 2. The thread's name must end in a number, or stoi throws.
void recordThread(pbObj *)
{
    auto self = pb::adopt(pbThreadThis());
    std::string name = pbtest::utf8(pb::adopt(pbThreadName(self.get())).get());
    ranOn = std::stoi(name.substr(name.rfind('_') + 1));
}

/* Runs the process once and gives the index of the thread it ran on, -1 when it did not run. */
int runOnce(pbProcess *prc)
{
    // Must come before the scheduling. A stale index would end the wait at once, and a reset made
    // afterwards could wipe out the new result.
    ranOn = -1;
    pbProcessSchedule(prc);
    EXPECT_TRUE(pbtest::waitFor([] { return ranOn >= 0; }, "the run"));
    return ranOn;
}

TEST(ProcessDomainTest, ProcessesGoToTheThreadWithTheFewest)
{
    auto opt = pb::adopt(pbProcessDomainOptionsCreate());
    pbProcessDomainOptionsSetThreadCount(opt.ptr(), 4);
    auto dom = pb::adopt(pbProcessDomainTryCreate(opt.get(), text("PDT_FEWEST").get()));
    ASSERT_TRUE(dom);
    // Live processes fill the threads in index order, round after round.
    std::vector<pb::Ref<pbProcess>> live;
    // Eight processes on four threads give 0, 1, 2, 3 and then 0, 1, 2, 3 again. The vector keeps
    // them all alive, so each still counts on its thread when the next is placed.
    for (int i = 0; i < 8; i++) {
        live.push_back(pb::adopt(pb___ProcessCreateWithDomain(dom.get(), recordThread, nullptr, "recordThread")));
        EXPECT_EQ(runOnce(live.back().get()), i % 4);
    }
    for (auto &prc : live) {
        pbProcessHalt(prc.get());
        // The halt does not wait for the end, so it is polled for. The placement check below
        // expects thread 0, which holds just when the earlier processes no longer count.
        EXPECT_TRUE(pbtest::waitFor([&] { return pbProcessEnd(prc.get()); }, "the final run"));
    }
    // With all ended every thread is free again: the lowest index wins.
    auto next = pb::adopt(pb___ProcessCreateWithDomain(dom.get(), recordThread, nullptr, "recordThread"));
    EXPECT_EQ(runOnce(next.get()), 0);
    pbProcessHalt(next.get());
    EXPECT_TRUE(pbtest::waitFor([&] { return pbProcessEnd(next.get()); }, "the final run"));
}

/* A process made beside another runs on its thread and counts there: the next ones fill the
   threads with fewer first. */
TEST(ProcessDomainTest, ProcessesBesideShareTheThreadAndCount)
{
    auto opt = pb::adopt(pbProcessDomainOptionsCreate());
    pbProcessDomainOptionsSetThreadCount(opt.ptr(), 3);
    auto dom = pb::adopt(pbProcessDomainTryCreate(opt.get(), text("PDT_BESIDE").get()));
    ASSERT_TRUE(dom);
    std::vector<pb::Ref<pbProcess>> live;
    // Creates a process placed by the domain, keeps it alive in the vector and returns the index
    // of its thread. Later code relies on the order of insertion: live[1] is the process on thread
    // 1.
    auto make = [&] {
        live.push_back(pb::adopt(pb___ProcessCreateWithDomain(dom.get(), recordThread, nullptr, "recordThread")));
        return runOnce(live.back().get());
    };
    EXPECT_EQ(make(), 0);
    EXPECT_EQ(make(), 1);
    live.push_back(pb::adopt(pb___ProcessCreateBeside(live[1].get(), recordThread, nullptr, "recordThread")));
    EXPECT_EQ(runOnce(live.back().get()), 1);
    // The three threads now hold 1, 2 and 0 processes, so thread 2 is next. That gives 1, 2, 1,
    // where the tie goes to thread 0, and then 2, 2, 1, which sends the last one to thread 2.
    EXPECT_EQ(make(), 2);
    EXPECT_EQ(make(), 0);  // thread 1 holds two already
    EXPECT_EQ(make(), 2);
    for (auto &prc : live) {
        pbProcessHalt(prc.get());
        EXPECT_TRUE(pbtest::waitFor([&] { return pbProcessEnd(prc.get()); }, "the final run"));
    }
}

TEST(ProcessDomainOptionsTest, HasSetDelAndCopyOnWrite)
{
    auto opt = pb::adopt(pbProcessDomainOptionsCreate());
    EXPECT_FALSE(pbProcessDomainOptionsHasThreadCount(opt.get()));
    // An unset count or priority reads as -1, which no setter call here uses as a value.
    EXPECT_EQ(pbProcessDomainOptionsThreadCount(opt.get()), -1);
    EXPECT_EQ(pbProcessDomainOptionsThreadPriority(opt.get()), -1);
    // A second reference makes the options shared, so the first setter has to work on a copy and
    // put that into opt. The object held here must stay unset.
    auto shared = pb::retain(opt.get());
    pbProcessDomainOptionsSetThreadCount(opt.ptr(), 4);
    pbProcessDomainOptionsSetThreadPriority(opt.ptr(), PB_THREAD_PRIORITY_IDLE);
    pbProcessDomainOptionsSetTrailOptimization(opt.ptr(), PB_TRUE);
    pbProcessDomainOptionsSetMaintainStatistics(opt.ptr(), PB_FALSE);
    EXPECT_NE(opt.get(), shared.get());
    EXPECT_FALSE(pbProcessDomainOptionsHasThreadCount(shared.get()));
    EXPECT_EQ(pbProcessDomainOptionsThreadCount(opt.get()), 4);
    EXPECT_EQ(pbProcessDomainOptionsThreadPriority(opt.get()), PB_THREAD_PRIORITY_IDLE);
    EXPECT_TRUE(pbProcessDomainOptionsHasTrailOptimization(opt.get()));
    EXPECT_TRUE(pbProcessDomainOptionsTrailOptimization(opt.get()));
    // Present yet false: the Has call is what tells this apart from a flag that was not set at
    // all.
    EXPECT_TRUE(pbProcessDomainOptionsHasMaintainStatistics(opt.get()));
    EXPECT_FALSE(pbProcessDomainOptionsMaintainStatistics(opt.get()));
    pbProcessDomainOptionsDelThreadCount(opt.ptr());
    pbProcessDomainOptionsDelThreadPriority(opt.ptr());
    pbProcessDomainOptionsDelTrailOptimization(opt.ptr());
    pbProcessDomainOptionsDelMaintainStatistics(opt.ptr());
    EXPECT_FALSE(pbProcessDomainOptionsHasThreadCount(opt.get()));
    EXPECT_FALSE(pbProcessDomainOptionsHasThreadPriority(opt.get()));
    EXPECT_FALSE(pbProcessDomainOptionsHasTrailOptimization(opt.get()));
    EXPECT_FALSE(pbProcessDomainOptionsHasMaintainStatistics(opt.get()));
}

// Renders one level as "threadCount=7;". It does not descend: a member without a value is shown as
// "<store>".
std::string storeText(pbStore *store)
{
    std::string out;
    for (PB_INT i = 0; i < pbStoreLength(store); i++) {
        auto address = pb::adopt(pbStoreAddressAt(store, i));
        auto value = pb::adopt(pbStoreValueAt(store, i));
        out += pbtest::utf8(address.get()) + "=" + (value ? pbtest::utf8(value.get()) : std::string("<store>")) + ";";
    }
    return out;
}

TEST(ProcessDomainOptionsTest, StoreAndRestore)
{
    auto opt = pb::adopt(pbProcessDomainOptionsCreate());
    // Unset options leave no member behind, so fresh options give an empty store.
    EXPECT_EQ(pbStoreLength(pb::adopt(pbProcessDomainOptionsStore(opt.get())).get()), 0);
    pbProcessDomainOptionsSetThreadPriority(opt.ptr(), PB_THREAD_PRIORITY_CRITICAL);
    EXPECT_EQ(storeText(pb::adopt(pbProcessDomainOptionsStore(opt.get())).get()),
              "threadPriority=PB_THREAD_PRIORITY_CRITICAL;");
    // The setters run in another order than the members appear in the expected text, which shows
    // that the stored order does not depend on the calls.
    pbProcessDomainOptionsSetMaintainStatistics(opt.ptr(), PB_TRUE);
    pbProcessDomainOptionsSetTrailOptimization(opt.ptr(), PB_FALSE);
    pbProcessDomainOptionsSetThreadCount(opt.ptr(), 7);
    auto store = pb::adopt(pbProcessDomainOptionsStore(opt.get()));
    EXPECT_EQ(storeText(store.get()),
              "maintainStatistics=true;threadCount=7;threadPriority=PB_THREAD_PRIORITY_CRITICAL;"
              "trailOptimization=false;");
    auto back = pb::adopt(pbProcessDomainOptionsRestore(store.get()));
    EXPECT_EQ(storeText(pb::adopt(pbProcessDomainOptionsStore(back.get())).get()), storeText(store.get()));

    // Values that do not read as the option's kind are ignored one by one.
    struct Case {
        const char *member;
        const char *value;
        // The expected getter results, with -1 for absent. A count of 500 is kept as it is, since
        // the cap of 128 applies when a domain is made. The 6 is the number behind
        // PB_THREAD_PRIORITY_CRITICAL.
        PB_INT count, priority;
        int trail;  // -1 absent
    } cases[] = {
        {"threadCount", "500", 500, -1, -1},
        {"threadCount", "0", -1, -1, -1},
        {"threadCount", "-3", -1, -1, -1},
        {"threadCount", "many", -1, -1, -1},
        {"threadPriority", "PB_THREAD_PRIORITY_CRITICAL", -1, 6, -1},
        {"threadPriority", "PB_THREAD_PRIORITY_URGENT", -1, -1, -1},
        {"trailOptimization", "true", -1, -1, 1},
        {"trailOptimization", "maybe", -1, -1, -1},
    };
    for (const auto &c : cases) {
        // Each case starts from a store with a single member, so the other options must come back
        // absent and a value landing in the wrong option would show.
        auto in = pb::adopt(pbStoreCreate());
        pbStoreSetValueCstr(in.ptr(), c.member, -1, text(c.value).get());
        auto restored = pb::adopt(pbProcessDomainOptionsRestore(in.get()));
        EXPECT_EQ(pbProcessDomainOptionsThreadCount(restored.get()), c.count) << c.member << " " << c.value;
        EXPECT_EQ(pbProcessDomainOptionsThreadPriority(restored.get()), c.priority) << c.member << " " << c.value;
        EXPECT_EQ(pbProcessDomainOptionsHasTrailOptimization(restored.get()), c.trail != -1) << c.value;
        if (c.trail != -1) {
            EXPECT_EQ(pbProcessDomainOptionsTrailOptimization(restored.get()), c.trail == 1);
        }
    }
}

TEST(ProcessSystemOptionsTest, StoreAndRestore)
{
    auto opt = pb::adopt(pbProcessSystemOptionsCreate());
    auto high = pb::adopt(pbProcessDomainOptionsCreate());
    pbProcessDomainOptionsSetThreadPriority(high.ptr(), PB_THREAD_PRIORITY_CRITICAL);
    // Keeps the options shared, so the setter below must replace opt with a copy.
    auto shared = pb::retain(opt.get());
    pbProcessSystemOptionsServerSetHighPriorityDomainOptions(opt.ptr(), high.get());
    EXPECT_NE(opt.get(), shared.get());
    auto store = pb::adopt(pbProcessSystemOptionsStore(opt.get()));
    // All three members appear although one was set. Unlike single domain options, the system
    // options write a sub-store even for a domain whose options are empty.
    EXPECT_EQ(storeText(store.get()),
              "serverHighPriorityDomainOptions=<store>;serverLowPriorityDomainOptions=<store>;"
              "toolDomainOptions=<store>;");

    auto back = pb::adopt(pbProcessSystemOptionsRestore(store.get()));
    auto backHigh = pb::adopt(pbProcessSystemOptionsServerHighPriorityDomainOptions(back.get()));
    EXPECT_EQ(pbProcessDomainOptionsThreadPriority(backHigh.get()), PB_THREAD_PRIORITY_CRITICAL);
    auto backLow = pb::adopt(pbProcessSystemOptionsServerLowPriorityDomainOptions(back.get()));
    EXPECT_FALSE(pbProcessDomainOptionsHasThreadPriority(backLow.get()));

    // A member that is a value, not a store, leaves its options empty.
    auto odd = pb::adopt(pbStoreCreate());
    pbStoreSetValueCstr(odd.ptr(), "toolDomainOptions", -1, text("4").get());
    auto oddOptions = pb::adopt(pbProcessSystemOptionsRestore(odd.get()));
    auto tool = pb::adopt(pbProcessSystemOptionsToolDomainOptions(oddOptions.get()));
    EXPECT_FALSE(pbProcessDomainOptionsHasThreadCount(tool.get()));

    auto copy = pb::adopt(pbProcessSystemOptionsCreateFrom(back.get()));
    auto copyHigh = pb::adopt(pbProcessSystemOptionsServerHighPriorityDomainOptions(copy.get()));
    // The same pointer on both sides: copying the system options shares the nested domain options
    // and does not clone them.
    EXPECT_EQ(copyHigh.get(), backHigh.get());
}

TEST(ProcessEnumTest, Names)
{
    EXPECT_EQ(pbtest::utf8(pb::adopt(pbProcessPriorityToString(PB_PROCESS_PRIORITY_HIGH)).get()),
              "PB_PROCESS_PRIORITY_HIGH");
    EXPECT_EQ(pbProcessPriorityFromString(text("PB_PROCESS_PRIORITY_LOW").get()), PB_PROCESS_PRIORITY_LOW);
    EXPECT_EQ(pbtest::utf8(pb::adopt(pbProcessSystemModeToString(PB_PROCESS_SYSTEM_MODE_SERVER)).get()),
              "PB_PROCESS_SYSTEM_MODE_SERVER");
    EXPECT_EQ(pbProcessSystemModeFromString(text("PB_PROCESS_SYSTEM_MODE_TOOL").get()), PB_PROCESS_SYSTEM_MODE_TOOL);
    // An unknown name gives -1, so callers can test for it. The opposite direction is stricter: a
    // number outside the enumeration aborts, as the two death checks below expect.
    EXPECT_EQ(pbProcessSystemModeFromString(text("PB_PROCESS_SYSTEM_MODE_X").get()), -1);
    EXPECT_DEATH(pbProcessPriorityToString(2),
                 pbtest::abortReport("source/pb/exec/pb_process_priority", "PB_PROCESS_PRIORITY_OK( priority )"));
    EXPECT_DEATH(pbProcessSystemModeToString(-1),
                 pbtest::abortReport("source/pb/exec/pb_process_system_mode", "PB_PROCESS_SYSTEM_MODE_OK( mode )"));
}

/* Run in a child: restarts the runtime in server mode; 0 when the system domains are as expected. */
int serverModeCheck()
{
    // The child inherits a runtime already started in tool mode, so that one has to end before a
    // start with the server flag can take effect.
    pbRuntimeShutdown();
    pbRuntimeStartup(PB_RUNTIME_FLAG_SERVER, -1, nullptr, nullptr, nullptr, nullptr);
    PB_INT count = pb___ExecSystemProcessorCount();
    // Each system domain has one thread per processor. With 16 processors the highest index is 15,
    // so names are padded to two digits.
    int width = (int)std::to_string(count - 1).size();
    auto low = pb::adopt(pb___ProcessSystemDomainForPriority(PB_PROCESS_PRIORITY_LOW));
    auto high = pb::adopt(pb___ProcessSystemDomainForPriority(PB_PROCESS_PRIORITY_HIGH));
    // The exit code of the child: 1 for a wrong mode or one domain serving both priorities, 2 for
    // missing threads, 3 for wrong settings. A later finding overwrites an earlier one, so 3 can
    // hide the others.
    int result = 0;
    if (pb___ProcessSystemMode() != PB_PROCESS_SYSTEM_MODE_SERVER || low.get() == high.get()) result = 1;
    if (!pbtest::waitFor(
            [&] {
                // Besides the new names, PB_0 must be absent, which shows that the tool-mode
                // domain went away with the first runtime.
                auto names = pbtest::threadNames();
                return containsAll(names, expectedNames("PB_LOW", (int)count, width)) &&
                       containsAll(names, expectedNames("PB_HIGH", (int)count, width)) && !names.count("PB_0");
            },
            "the system domains' threads")) {
        fprintf(stderr, "names: %s\n", joined(pbtest::threadNames()).c_str());
        result = 2;
    }
    if (pbProcessDomainThreadPriority(high.get()) != PB_THREAD_PRIORITY_HIGHEST ||
        pbProcessDomainThreadPriority(low.get()) != PB_THREAD_PRIORITY_NORMAL ||
        pbProcessDomainThreadCount(low.get()) != count || !pbProcessDomainTrailOptimization(high.get()) ||
        pbProcessDomainTrailOptimization(low.get()))
        result = 3;
    // Both references are dropped by hand, because the locals would otherwise be released at the
    // return, after the runtime has shut down.
    low.reset();
    high.reset();
    pbRuntimeShutdown();
    return result;
}

TEST(ProcessSystemTest, ServerModeHasLowAndHighDomains)
{
    // The restart would pull the runtime from under the other tests, hence the child. _exit ends
    // it without running exit handlers or static destructors.
    EXPECT_EXIT(_exit(serverModeCheck()), ::testing::ExitedWithCode(0), "");
}

/* Binds the calling process to the first processor of its mask, as "taskset -c" does; 0 when the
   processor count is then 1. */
int countOnOneProcessor()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 2;
    cpu_set_t one;
    CPU_ZERO(&one);
    // Picks the lowest processor of the current mask, not simply number 0, which may be outside
    // it. A mask of 4 and 5 gives 4.
    for (int cpu = 0; cpu < CPU_SETSIZE; cpu++) {
        if (CPU_ISSET(cpu, &set)) {
            CPU_SET(cpu, &one);
            break;
        }
    }
    // A failure to set up returns 2, which keeps it apart from 1, a wrong processor count.
    if (sched_setaffinity(0, sizeof one, &one) != 0) return 2;
    return pb___ExecSystemProcessorCount() == 1 ? 0 : 1;
}

TEST(ProcessSystemTest, ProcessorCountFollowsTheAffinityMask)
{
    // nproc counts the processors available to its own process, and a child started by popen
    // inherits the affinity mask, so both counts rest on the same mask.
    FILE *nproc = popen("nproc", "r");
    ASSERT_NE(nproc, nullptr);
    int expected = 0;
    ASSERT_EQ(fscanf(nproc, "%d", &expected), 1);
    pclose(nproc);
    EXPECT_EQ(pb___ExecSystemProcessorCount(), expected);
    // As under "taskset -c 0": a child bound to one processor counts one.
    EXPECT_EXIT(_exit(countOnOneProcessor()), ::testing::ExitedWithCode(0), "");
}

/* In a child that may start only two more threads (RLIMIT_NPROC binds a user other than root
   without CAP_SYS_RESOURCE: a root child becomes nobody, which drops it), a domain of eight threads
   cannot be created: the creation fails and the threads already started are halted and joined. */
int taskCount()
{
    // Linux lists each thread of the process as an entry in this directory. Names starting with a
    // dot are skipped; 0 means the directory could not be opened.
    int n = 0;
    if (DIR *dir = opendir("/proc/self/task")) {
        while (dirent *entry = readdir(dir))
            if (entry->d_name[0] != '.') n++;
        closedir(dir);
    }
    return n;
}

int domainWithTooFewThreads()
{
    // The group has to change first, since without root the process may no longer change it. Real,
    // effective and saved ids are all replaced, so root cannot be regained. Codes from 10 up name
    // the step that failed.
    if (geteuid() == 0 && (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0)) return 10;
    const int before = taskCount();
    // The kernel counts all threads of the user against this limit, not just those of this
    // process. At most two of the eight can start, and fewer if the user has other processes.
    struct rlimit few = {(rlim_t)before + 2, (rlim_t)before + 2};
    if (setrlimit(RLIMIT_NPROC, &few) != 0) return 11;
    auto opt = pb::adopt(pbProcessDomainOptionsCreate());
    pbProcessDomainOptionsSetThreadCount(opt.ptr(), 8);
    auto dom = pb::adopt(pbProcessDomainTryCreate(opt.get(), text("PDT_FEW").get()));
    // The creation must give nothing at all, not a domain with the two threads that did start.
    if (dom) return 12;
    // A joined thread has ended its function; it leaves the task list a moment later.
    auto noneLeft = [] {
        for (const auto &name : pbtest::threadNames())
            if (name.rfind("PDT_FEW_", 0) == 0) return false;
        return true;
    };
    if (!pbtest::waitFor(noneLeft, "no thread left")) return 13;
    // The name check would miss a leftover thread that had not named itself yet; the plain count
    // catches it.
    if (!pbtest::waitFor([&] { return taskCount() == before; }, "the task count back")) return 14;
    return 0;
}

TEST(ProcessDomainDeathTest, ThreadThatCannotStartFailsTheCreation)
{
    pbtest::deathTestsInAFreshProgram();
    // _exit: the leak checker needs a thread of its own, which this process may no longer start.
    EXPECT_EXIT(_exit(domainWithTooFewThreads()), ::testing::ExitedWithCode(0), "");
}

TEST(ProcessDomainDeathTest, CreationChecks)
{
    // Argument checks, each before a domain or its threads are made: a fork of this program serves them.
    auto opt = pb::adopt(pbProcessDomainOptionsCreate());
    EXPECT_DEATH(pbProcessDomainTryCreate(nullptr, text("PDT").get()),
                 pbtest::abortReport("source/pb/exec/pb_process_domain", "opt"));
    // Each call breaks one rule and keeps the other argument valid, so the report can be pinned to
    // a single check: first a count of 0 with priority 3, then a count of 1 with priority 7, one
    // above PB_THREAD_PRIORITY_CRITICAL.
    EXPECT_DEATH(pbProcessDomainTryCreateWithFallback(opt.get(), text("PDT").get(), 0, 3, PB_FALSE, PB_FALSE),
                 pbtest::abortReport("source/pb/exec/pb_process_domain", "fallbackThreadCount >= 1"));
    EXPECT_DEATH(pbProcessDomainTryCreateWithFallback(opt.get(), text("PDT").get(), 1, 7, PB_FALSE, PB_FALSE),
                 pbtest::abortReport("source/pb/exec/pb_process_domain", "PB_THREAD_PRIORITY_OK( fallbackThreadPriority )"));
    // A caller passing 0 is a programming error and aborts, whereas a stored "0" is input and is
    // ignored on restore.
    EXPECT_DEATH(pbProcessDomainOptionsSetThreadCount(opt.ptr(), 0),
                 pbtest::abortReport("source/pb/exec/pb_process_domain_options", "count >= 1"));
    // Both arguments are null, and the report names domainOptions, so that argument is checked
    // before the options object.
    EXPECT_DEATH(pbProcessSystemOptionsToolSetDomainOptions(nullptr, nullptr),
                 pbtest::abortReport("source/pb/exec/pb_process_system_options", "domainOptions"));
}

}  // namespace

}  // namespace pb_process_domain_test

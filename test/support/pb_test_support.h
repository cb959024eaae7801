/* Helpers shared by the test programs. */
#pragma once

#include <sched.h>
#include <sys/types.h>

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "pb/base/pb_string.h"
#include "pb/runtime/pb_ref.h"

typedef struct pbStore pbStore;

namespace pbtest {

/* The start of a skip's message when the skip comes of a missing dependency that `make deps` exists
   to provide (a package scripts/install-deps installs, the sshd it unpacks into build/deps):
       GTEST_SKIP() << pbtest::missingDependency("strace") << "is not installed";
   A CTest entry whose output shows it fails, and tools/build/skips, which lists every skipped case
   with its message, fails on it. Other skips (what a machine cannot help: namespaces denied) stay
   skips and are listed. */
inline std::string missingDependency(const std::string &name) { return "[make deps: " + name + "] "; }

/* The runtime flags the shared test main starts the runtime with (0 when no test file of the
   program defines it). */
[[gnu::weak]] extern const PB_INT runtimeFlags;

/* How long a test waits for anything it expects to come: far above any delay a busy machine adds,
   so that running out of it means the thing never came. */
inline constexpr int waitBoundMs = 60000;

/* Looks at condition, with a millisecond's sleep between looks, until it holds; a failure naming
   what was awaited once boundMs pass. Where the code under test offers a signal, wait on that
   (waitUntilWoken in support/pb_wait_test_support.h). */
[[nodiscard]] ::testing::AssertionResult waitFor(const std::function<bool()> &condition, const std::string &what,
                                                 int boundMs = waitBoundMs);

/* A string's text as UTF-8 (the string is borrowed). */
std::string utf8(pbString *pbs);

/* Takes over a new string and gives its text; "(null)" for null. */
std::string textOf(pbString *adopted);

/* Brings the program's module up as a program does: loaded by name from the build's binary
   directory before the first test; the runtime's shutdown unloads it. Every test program has one,
   in test/<module>/<module>_test_env.cpp:
       [[maybe_unused]] ::testing::Environment *const environment =
           ::testing::AddGlobalTestEnvironment(new pbtest::ModuleEnvironment("tr"));
   It also registers the module record check of the module (<Module>ModuleRecord.MatchesTable). */
class ModuleEnvironment : public ::testing::Environment {
public:
    explicit ModuleEnvironment(const char *module);
    void SetUp() override;

private:
    std::string module_;
};

/* Whether ZN_STRESS_FULL=1 asks the stress tests for their full counts, which take long under the
   sanitizers; by default they run a part that still reaches every path. */
bool stressFull();

/* Reads a child's output to its end from fd (then closes it), waits for the child and gives its
   wait status. */
int collectChild(int fd, pid_t pid, std::string *out);

/* Starts argv (its program searched on PATH) with its standard output and error on a pipe: the pid
   and, in *out, the pipe's end; -1 when it cannot start. */
pid_t spawnPiped(const std::vector<std::string> &argv, int *out);
/* Runs argv to its end: its exit code, 128 + the signal that ended it, or -1 when it cannot start. */
int runArgv(const std::vector<std::string> &argv, std::string *output);
/* This test program running only the named test (DISABLED_ ones too), through `env` with the
   settings ("NAME=value") and the leak check off. */
std::vector<std::string> selfTestArgs(const std::string &test, const std::vector<std::string> &settings);

/* The lines of an strace log (-y) that name a path below dir or dir itself. */
std::vector<std::string> straceLinesBelow(const std::string &log, const std::string &dir);
/* Whether lines show, from *at on, dir/name replaced whole: a temporary "." name ".tmp..." beside
   it opened with O_CREAT and O_EXCL (and createPart, such as a mode, when not empty), synced,
   renamed over it, then the directory synced; *at is left at that sync. A failure says which
   step is missing. */
bool straceShowsReplacement(const std::vector<std::string> &lines, const std::string &dir, const std::string &name,
                            const std::string &createPart, size_t *at);

/* Runs call, which may open the FIFO at fifo and read it, on a thread; true when it returns within
   waitBoundMs. Else false, once a writer came and went, which ends a blocked open and read. */
bool returnsWithoutAWriter(const std::string &fifo, const std::function<void()> &call);

/* Runs body in a child with a mount namespace of its own, in which each {source, target} pair is
   bind-mounted over its target (fixture files over /etc or /proc) once the child checked that its
   namespace is not its parent's, and gives what body returned;
   "(skip)" where mount namespaces are denied, "(child failed)" when a mount or the child fails. */
std::string inMountNamespace(const std::vector<std::pair<std::string, std::string>> &binds,
                             const std::function<std::string()> &body);

/* The death tests of a death suite (named ...DeathTest) fork the running program (GoogleTest's
   "fast" style, set by the test main): the child runs the statement alone, without the runtime's
   threads, and shares the parent's descriptors. A test whose death statements need those threads,
   run while a stack, channel, process, timer or thread of the test may be at work, or restart or
   shut down the runtime, calls this first: its death tests then run in a fresh run of the program
   (re-executed up to the statement). GoogleTest restores the style after the test. */
inline void deathTestsInAFreshProgram() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

/* Regex that matches a crash report's ABORT lines for a file and an expression. */
std::string abortReport(const std::string &file, const std::string &expression);
std::string abortMessage(const std::string &message);

/* Escapes regex metacharacters for use in EXPECT_DEATH patterns. */
std::string escape(const std::string &text);

/* Real-time scheduling for the threads the calling thread starts from now on (threads inherit it).
   The test main turns it off before anything else runs, so that a busy test thread at a real-time
   priority cannot starve the machine: CAP_SYS_NICE leaves the effective set (it stays permitted)
   and the soft limit for real-time priorities drops to 0. Only this process is affected. Turning
   it on raises CAP_SYS_NICE again and returns false when the process does not have it at all. */
bool setRealtimeScheduling(bool allowed);

/* Runs python3 with a program and collects its standard output and exit status; false when python3
   cannot be started. */
bool runPython(const std::string &program, std::string *out, bool *succeeded);

/* Runs /usr/bin/python3 on a peer script (a path below the source tree) with args and hands
   each line of its output, split at tabs, to check as it arrives; count lines are expected. */
void forEachPeerLine(const std::string &script, const std::vector<std::string> &args, int count,
                     const std::function<void(const std::vector<std::string> &)> &check);

/* Runs /usr/bin/python3 on a peer script (a path below the source tree) with "cases DIR SEED
   COUNT": it writes its cases as files NAME.old, NAME.new, ... into DIR (emptied first), below the
   test temporary directory, with GoogleTest's random seed. Gives DIR and the case names, sorted;
   fails the test when the peer fails or writes fewer than count cases. */
std::pair<std::string, std::vector<std::string>> peerCaseFiles(const std::string &script, const std::string &dirName,
                                                               int count);

/* Points OPENSSL_CONF at test/data/openssl/openssl.cnf unless the caller set it, so that the
   host's openssl.cnf changes no result of a program whose modules use libcrypto. Called from a
   static initialiser of the program's environment file, before libcrypto reads its configuration;
   gives true. */
bool pinOpensslConfig();

/* The folder test/data of the tree the tests were built from. */
const char *testDataDir();

/* While it lives, every thread of the process (and each it starts) runs on one core: the last of
   those the process may use. The threads get the process's former set back at the end. Code that
   waits by polling another thread's progress instead of sleeping on a condition hangs here. */
class OneCore {
public:
    OneCore();
    ~OneCore();
    OneCore(const OneCore &) = delete;
    OneCore &operator=(const OneCore &) = delete;
    int core() const { return core_; }

private:
    cpu_set_t former_;
    int core_ = -1;
};

/* While it lives, the calling thread runs at the lowest real-time priority, as the runtime's
   threads of a daemon started as root do: a thread of it that spins then leaves the others on its
   core almost no time. Threads started meanwhile inherit it. active() is false where the process
   may not raise it (no CAP_SYS_NICE). */
class RealtimeThread {
public:
    RealtimeThread();
    ~RealtimeThread();
    RealtimeThread(const RealtimeThread &) = delete;
    RealtimeThread &operator=(const RealtimeThread &) = delete;
    bool active() const { return active_; }

private:
    bool active_ = false;
};

/* The names of this process's threads, from /proc/self/task/<id>/comm. */
std::set<std::string> threadNames();

/* The standard text of a store: equal texts are equal stores, hints included, locations not. */
std::string storeText(pbStore *store);
/* A store from its standard text; null when it does not decode. */
pb::Ref<pbStore> storeFromText(const std::string &text);
/* A store file (the decoder its header names); null when it cannot be read or decoded. */
pb::Ref<pbStore> storeFromFile(const std::string &path);

}  // namespace pbtest

/*
 * Starts child programs, reads strace logs, changes thread scheduling and affinity, and turns the
 * runtime's strings and stores into C++ values for tests. A child's output comes through a pipe
 * whose read end goes to collectChild(), which drains it before reaping the child; spawnPiped(),
 * runPython() and inMountNamespace() close the parent's write end first, or that reading would not
 * end. Objects from the runtime go straight into pb::adopt(), so returning from a helper releases
 * what it held. Affinity and realtime policy are changed by objects that put them back in their
 * destructors.
 */
#include "support/pb_test_support.h"

#include <stdio.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <pthread.h>
#include <string.h>
#include <sched.h>
#include <linux/capability.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "pb/base/pb_buffer.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_store_decode.h"
#include "pb/base/pb_store_decode_standard.h"
#include "pb/base/pb_store_decode_standard_private.h"
#include "pb/base/pb_store_encode_standard.h"
#include "pb/base/pb_store_encode_standard_private.h"
#include "pb/runtime/pb_ref.h"
#include "pb/runtime/pb_runtime.h"
#include "pb/sys/pb_mem.h"

extern char **environ;

namespace pbtest {

namespace {

/* A file's bytes, or empty when it cannot be read. Read through a descriptor that is close-on-exec
   from the start, as a C++ stream's is not: a test's other threads may start programs meanwhile. */
std::string fileBytes(const std::string &path)
{
    std::string bytes;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return bytes;
    // Read in chunks up to the end, not by file size: the files in /proc that threadNames() reads
    // report a size of 0.
    char chunk[4096];
    for (;;) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        // An error other than an interruption ends the reading like the end of the file, and what
        // was read so far is returned.
        if (n <= 0) break;
        bytes.append(chunk, (size_t)n);
    }
    close(fd);
    return bytes;
}

}  // namespace

// The copy takes the length the conversion reports, so a zero byte inside the text does not cut it
// short.
std::string utf8(pbString *pbs)
{
    PB_INT length = 0;
    char *text = pbStringConvertToCstr(pbs, PB_FALSE, &length);
    std::string result(text ? text : "", (size_t)length);
    pbMemFree(text);
    return result;
}

// Takes over the caller's reference, which is gone on return. Null gives "(null)", so that it can
// be told from an empty string.
std::string textOf(pbString *adopted)
{
    if (!adopted) return "(null)";
    auto owned = pb::adopt(adopted);
    return utf8(owned.get());
}

/* In pb_module_record_test.cpp, beside the table. */
void registerModuleRecordTest(const std::string &module);

// The record test is registered on construction, since gtest calls SetUp() only once
// RUN_ALL_TESTS() has begun.
ModuleEnvironment::ModuleEnvironment(const char *module) : module_(module) { registerModuleRecordTest(module_); }

void ModuleEnvironment::SetUp()
{
    auto name = pb::adopt(pbStringCreateFromCstr(module_.c_str(), -1));
    // main() starts the runtime before RUN_ALL_TESTS(), so it is up here. A fatal failure in an
    // environment's SetUp() keeps gtest from running the tests.
    ASSERT_TRUE(pbRuntimeTryLoadModule(name.get())) << "cannot load the module " << module_;
}

// Only a value that atoi() reads as 1 counts: "1" does; "2", "yes" or an unset variable do not.
bool stressFull()
{
    const char *full = getenv("ZN_STRESS_FULL");
    return full && atoi(full) == 1;
}

// Reads to the end before waiting: a child with more output than the pipe holds blocks in its
// write, and waiting first would then hang both. Takes over fd, appends to out, and returns the
// raw wait status, to be decoded with WIFEXITED() and the like.
int collectChild(int fd, pid_t pid, std::string *out)
{
    char buf[65536];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) out->append(buf, (size_t)n);
    close(fd);
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

::testing::AssertionResult waitFor(const std::function<bool()> &condition, const std::string &what, int boundMs)
{
    // The steady clock keeps the bound independent of changes to the wall clock. The condition is
    // checked at least once, even with a bound of 0, and runs on the caller's thread.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    while (!condition()) {
        // Looked at again after the deadline, so that a thread starved past it still counts.
        if (std::chrono::steady_clock::now() > deadline)
            return condition() ? ::testing::AssertionSuccess()
                               : ::testing::AssertionFailure() << "waited " << boundMs << " ms for " << what;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return ::testing::AssertionSuccess();
}

// Runs the call on a thread of its own, since opening a FIFO for reading blocks until a writer
// comes. True means that it returned within waitBoundMs by itself; false that it had to be
// released.
bool returnsWithoutAWriter(const std::string &fifo, const std::function<void()> &call)
{
    auto running = std::async(std::launch::async, call);
    if (running.wait_for(std::chrono::milliseconds(waitBoundMs)) == std::future_status::ready) return true;
    // The future's destructor waits for the call, so a blocked one has to be let go before
    // returning. Opening the write end wakes a waiting reader, and closing it gives that reader
    // the end of the file. With no reader yet, O_NONBLOCK makes the open fail at once, and the
    // next round tries again.
    do {
        const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) close(fd);
    } while (running.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready);
    return false;
}

// Sends stdout and stderr into one pipe. On success the caller owns *out and has to reap the pid,
// as collectChild() does; on failure the result is -1 and *out is untouched.
pid_t spawnPiped(const std::vector<std::string> &argv, int *out)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copies made by dup2 lose close-on-exec while the pipe's own descriptors keep it, so the
    // program holds the write end only as its stdout and stderr.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    std::vector<char *> args;
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (pid < 0) close(fds[0]);
    else *out = fds[0];
    return pid;
}

// The result follows the shell: exit status 3 gives 3, death by signal 9 gives 128 + 9 = 137. -1
// means that the program was not started.
int runArgv(const std::vector<std::string> &argv, std::string *output)
{
    int fd = -1;
    const pid_t pid = spawnPiped(argv, &fd);
    if (pid < 0) return -1;
    const int status = collectChild(fd, pid, output);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::vector<std::string> selfTestArgs(const std::string &test, const std::vector<std::string> &settings)
{
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::vector<std::string> args = {"env", "ASAN_OPTIONS=detect_leaks=0"};
    // env applies assignments from left to right, so an ASAN_OPTIONS among the settings replaces
    // the one above.
    args.insert(args.end(), settings.begin(), settings.end());
    // readlink() adds no terminator, so the path is cut at n.
    args.insert(args.end(), {n > 0 ? std::string(self, (size_t)n) : std::string(), "--gtest_filter=" + test,
                             "--gtest_also_run_disabled_tests"});
    return args;
}

std::vector<std::string> straceLinesBelow(const std::string &log, const std::string &dir)
{
    std::vector<std::string> lines;
    const std::string text = fileBytes(log);
    for (size_t at = 0, end; at < text.size(); at = end + 1) {
        end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        // The "/" or ">" after the directory keeps out longer names: for /tmp/a, both "/tmp/a/x"
        // and the descriptor form 3</tmp/a> match, /tmp/ab does not.
        if (line.find(dir + "/") != std::string::npos || line.find(dir + ">") != std::string::npos) lines.push_back(line);
    }
    return lines;
}

// Looks for creation, file sync, rename and directory sync, each from the line where the step
// before was found, so the right calls in the wrong order fail. *at is where the search starts; on
// success it moves to the directory sync, so that a further replacement can be looked for from
// there, and on failure it stays.
bool straceShowsReplacement(const std::vector<std::string> &lines, const std::string &dir, const std::string &name,
                            const std::string &createPart, size_t *at)
{
    auto has = [](const std::string &line, const std::string &part) { return line.find(part) != std::string::npos; };
    auto find = [&](size_t from, auto pred) {
        for (size_t i = from; i < lines.size(); i++)
            if (pred(lines[i])) return i;
        return lines.size();
    };
    const std::string target = dir + "/" + name;
    const std::string tmpPrefix = dir + "/." + name + ".tmp";
    // "open" matches openat() too. O_EXCL shows that the file was new, and createPart is a further
    // piece the same line must hold.
    const size_t create = find(*at, [&](const std::string &l) {
        return has(l, "open") && has(l, "\"" + tmpPrefix) && has(l, "O_CREAT") && has(l, "O_EXCL") && has(l, createPart);
    });
    if (create == lines.size()) {
        ADD_FAILURE() << name << ": no temporary file in the same directory";
        return false;
    }
    // The real name is the prefix and whatever follows up to the closing quote: "/d/.conf.tmpA1"
    // in the line gives /d/.conf.tmpA1, and the later steps must name exactly that file.
    const size_t quote = lines[create].find("\"" + tmpPrefix) + 1;
    const std::string tmpName = lines[create].substr(quote, lines[create].find('"', quote) - quote);
    // Needs strace's descriptor paths, as in fsync(5</d/.conf.tmpA1>). Without this sync before
    // the rename, a crash could leave the new name on incomplete data.
    const size_t sync = find(create, [&](const std::string &l) { return has(l, "fsync(") && has(l, tmpName + ">"); });
    if (sync == lines.size()) {
        ADD_FAILURE() << name << ": the temporary file is not synced";
        return false;
    }
    // "rename" covers renameat() and renameat2() as well; ") = 0" leaves out calls that failed.
    const size_t renamed = find(sync, [&](const std::string &l) {
        return has(l, "rename") && has(l, "\"" + tmpName + "\"") && has(l, "\"" + target + "\"") && has(l, ") = 0");
    });
    if (renamed == lines.size()) {
        ADD_FAILURE() << name << ": not renamed over the file after the sync";
        return false;
    }
    // The ">" right after the directory means the directory itself and not a file in it. Its sync
    // is what makes the rename last through a crash.
    const size_t dirSync = find(renamed, [&](const std::string &l) { return has(l, "fsync(") && has(l, dir + ">"); });
    if (dirSync == lines.size()) {
        ADD_FAILURE() << name << ": the directory is not synced after the rename";
        return false;
    }
    *at = dirSync;
    return true;
}

// The body runs in a forked child, so only the text it returns reaches the caller; what it changes
// in memory is lost. "(skip)" means that the process may not make a mount namespace, the other
// texts in parentheses that something failed.
std::string inMountNamespace(const std::vector<std::pair<std::string, std::string>> &binds,
                             const std::function<std::string()> &body)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return "(pipe)";
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return "(fork)";
    }
    if (pid == 0) {
        close(fds[0]);
        // Status 3 is kept for the missing privilege and becomes "(skip)" below. The child leaves
        // through _exit(), so that the exit handlers inherited from the test program do not run in
        // it.
        if (unshare(CLONE_NEWNS) != 0) _exit(errno == EPERM ? 3 : 2);
        // Nothing is mounted unless this runs in a namespace other than its parent's.
        char own[64] = {}, parent[64] = {};
        const std::string parentLink = "/proc/" + std::to_string(getppid()) + "/ns/mnt";
        if (readlink("/proc/self/ns/mnt", own, sizeof own - 1) <= 0 ||
            readlink(parentLink.c_str(), parent, sizeof parent - 1) <= 0 || strcmp(own, parent) == 0)
            _exit(2);
        // Private first, so that no mount of the child reaches the machine's namespace.
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(2);
        // Bound in the order given and without MS_REC, so mounts below a source do not come along.
        for (const auto &[source, target] : binds)
            if (mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) _exit(2);
        const std::string text = body();
        if (write(fds[1], text.data(), text.size()) != (ssize_t)text.size()) _exit(2);
        _exit(0);
    }
    close(fds[1]);
    std::string out;
    const int status = collectChild(fds[0], pid, &out);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 3) return "(skip)";
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "(child failed)";
    return out;
}

// Makes text match itself in a regular expression: "f(a.b)" becomes "f\(a\.b\)".
std::string escape(const std::string &text)
{
    std::string out;
    for (char c : text) {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) out += '\\';
        out += c;
    }
    return out;
}

// The line number stays open, so that edits to the named file do not break the expectation.
std::string abortReport(const std::string &file, const std::string &expression)
{
    return "File      : " + escape(file) + "\n    Line      : [0-9]+\n    Expression: " + escape(expression) + "\n";
}

std::string abortMessage(const std::string &message) { return "Message   : " + escape(message) + "\n"; }

// Changes only the effective set, so a capability dropped here stays permitted and can be raised
// again. Capabilities belong to the calling thread and are inherited by threads it starts: main()
// drops this one before it starts the runtime.
bool setRealtimeScheduling(bool allowed)
{
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, data) != 0) return false;
    // The sets are split into 32-bit words: CAP_SYS_NICE, 23, is bit 23 of word 0.
    const unsigned word = CAP_SYS_NICE / 32, bit = 1u << (CAP_SYS_NICE % 32);
    if (allowed) {
        if (!(data[word].permitted & bit)) return false;
        data[word].effective |= bit;
    } else {
        data[word].effective &= ~bit;
    }
    if (syscall(SYS_capset, &header, data) != 0) return false;
    if (!allowed) {
        // A soft limit above 0 would allow realtime priorities even without the capability. The
        // limit is the whole process's, and allowing again does not restore it, as the capability
        // alone suffices.
        struct rlimit limit;
        if (getrlimit(RLIMIT_RTPRIO, &limit) == 0) {
            limit.rlim_cur = 0;
            setrlimit(RLIMIT_RTPRIO, &limit);
        }
    }
    return true;
}

// The result tells whether Python ran at all, *succeeded whether the program exited with 0;
// *succeeded is set only when the result is true. Only stdout is collected, stderr stays the
// test's own.
bool runPython(const std::string &program, std::string *out, bool *succeeded)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    const char *argv[] = {"python3", "-c", program.c_str(), nullptr};
    pid_t pid;
    int rc = posix_spawnp(&pid, "python3", &actions, nullptr, (char **)argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return false;
    }
    const int status = collectChild(fds[0], pid, out);
    // The shell convention: 127 means the program was not found.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127) return false;
    *succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return true;
}

std::pair<std::string, std::vector<std::string>> peerCaseFiles(const std::string &script, const std::string &dirName,
                                                               int count)
{
    const std::string dir = ::testing::TempDir() + "/" + dirName;
    const char *sourceDir = getenv("ZN_SOURCE_DIR");
    // The directory is removed first, so that cases of an earlier run are not counted. The seed is
    // gtest's, so the same seed asks the script for the same cases.
    const std::string command = "rm -rf '" + dir + "' && /usr/bin/python3 " +
                                std::string(sourceDir ? sourceDir : ".") + "/" + script + " cases '" + dir + "' " +
                                std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + " " +
                                std::to_string(count) + " >/dev/null";
    std::vector<std::string> names;
    EXPECT_EQ(system(command.c_str()), 0) << command;
    if (DIR *d = opendir(dir.c_str())) {
        for (dirent *e; (e = readdir(d));) {
            const std::string name = e->d_name;
            // A case is known by its .old file: "a1.old" gives "a1", while a bare ".old" has no
            // name left and is passed over.
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".old") == 0)
                names.push_back(name.substr(0, name.size() - 4));
        }
        closedir(d);
    }
    EXPECT_GE(names.size(), (size_t)count) << command;
    // readdir() promises no order; sorting gives the cases the same one in each run.
    std::sort(names.begin(), names.end());
    return {dir, names};
}

// Hands each output line to check as it arrives, split at tabs. The arguments are joined with
// spaces and read by the shell, so they have to be written as the shell expects them.
void forEachPeerLine(const std::string &script, const std::vector<std::string> &args, int count,
                     const std::function<void(const std::vector<std::string> &)> &check)
{
    const char *sourceDir = getenv("ZN_SOURCE_DIR");
    std::string command = "/usr/bin/python3 " + std::string(sourceDir ? sourceDir : ".") + "/" + script;
    for (const std::string &arg : args) command += " " + arg;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) {
        ADD_FAILURE() << "cannot run " << command;
        return;
    }
    int cases = 0;
    char *line = nullptr;
    size_t capacity = 0;
    std::vector<std::string> fields;
    for (ssize_t n; (n = getline(&line, &capacity, pipe)) > 0; cases++) {
        fields.clear();
        // The last line may come without a newline, so one is cut only where present.
        const char *end = line + n - (line[n - 1] == '\n' ? 1 : 0);
        // Empty fields are kept: "a", tab, tab, "b" gives "a", "" and "b", and an empty line gives
        // one empty field.
        for (const char *from = line;; from++) {
            const char *tab = std::find(from, end, '\t');
            fields.emplace_back(from, tab);
            if (tab == end) break;
            from = tab;
        }
        check(fields);
    }
    free(line);
    // Both are checked, so that a script that stops early does not pass on the lines it did print.
    EXPECT_EQ(pclose(pipe), 0) << command;
    EXPECT_EQ(cases, count) << command;
}

// A value set by the caller stays. OpenSSL looks at the variable when it loads its configuration,
// so this has to run before that.
bool pinOpensslConfig()
{
    setenv("OPENSSL_CONF", (std::string(testDataDir()) + "/openssl/openssl.cnf").c_str(), 0);
    return true;
}

namespace {

/* Sets the affinity of every thread of the process; threads that start meanwhile are caught by a
   second pass, since they inherit from a thread the first pass may have missed. */
void setEveryThread(const cpu_set_t &set)
{
    // Linux keeps affinity per thread, so each thread id is set by itself. A thread that ended
    // since it was listed only makes its call fail.
    for (int pass = 0; pass < 2; pass++) {
        DIR *dir = opendir("/proc/self/task");
        if (!dir) return;
        while (dirent *entry = readdir(dir))
            if (entry->d_name[0] != '.') sched_setaffinity((pid_t)atoi(entry->d_name), sizeof set, &set);
        closedir(dir);
    }
}

}  // namespace

OneCore::OneCore()
{
    CPU_ZERO(&former_);
    if (sched_getaffinity(0, sizeof former_, &former_) != 0) ADD_FAILURE() << "sched_getaffinity(): " << errno;
    // Takes the highest CPU the thread may use: with 0 to 3 allowed, core 3.
    for (int cpu = CPU_SETSIZE - 1; cpu >= 0 && core_ < 0; cpu--)
        if (CPU_ISSET(cpu, &former_)) core_ = cpu;
    cpu_set_t one;
    CPU_ZERO(&one);
    if (core_ >= 0) CPU_SET(core_, &one);
    setEveryThread(one);
}

// Threads started in the meantime inherited the single core, so they are widened here too.
OneCore::~OneCore() { setEveryThread(former_); }

// The capability is raised just for the one call; the policy stays with the thread after it is
// dropped again. Where realtime is not permitted the thread goes on as before, and active_ tells
// the destructor that there is nothing to undo.
RealtimeThread::RealtimeThread()
{
    if (!setRealtimeScheduling(true)) return;
    struct sched_param param = {};
    param.sched_priority = sched_get_priority_min(SCHED_RR);
    active_ = pthread_setschedparam(pthread_self(), SCHED_RR, &param) == 0;
    setRealtimeScheduling(false);
}

RealtimeThread::~RealtimeThread()
{
    if (!active_) return;
    // SCHED_OTHER takes no priority but 0, and going back to it needs no capability. It acts on
    // the calling thread, so the object has to be destroyed on the thread that made it.
    struct sched_param param = {};
    pthread_setschedparam(pthread_self(), SCHED_OTHER, &param);
}

// Threads that share a name appear once. One that ends before its name is read gives no bytes and
// is left out.
std::set<std::string> threadNames()
{
    std::set<std::string> names;
    if (DIR *dir = opendir("/proc/self/task")) {
        while (dirent *entry = readdir(dir)) {
            if (entry->d_name[0] == '.') continue;
            const std::string comm = fileBytes(std::string("/proc/self/task/") + entry->d_name + "/comm");
            if (!comm.empty()) names.insert(comm.substr(0, comm.find('\n')));
        }
        closedir(dir);
    }
    return names;
}

std::string storeText(pbStore *store)
{
    auto buffer = pb::adopt(pb___StoreEncodeStandardToBuffer(store));
    return std::string((const char *)pbBufferBacking(buffer.get()), (size_t)pbBufferLength(buffer.get()));
}

pb::Ref<pbStore> storeFromText(const std::string &text)
{
    auto result = pb::adopt(pb___StoreDecodeStandardBytes(text.data(), (PB_INT)text.size(), nullptr));
    // The store is held by a reference of its own, so it outlives the decode result released on
    // return.
    return pb::adopt(pbStoreDecodeResultStore(result.get()));
}

// A file that cannot be read reaches the decoder as an empty buffer, just as an empty file does.
pb::Ref<pbStore> storeFromFile(const std::string &path)
{
    const std::string bytes = fileBytes(path);
    auto buffer = pb::adopt(pbBufferCreateFromBytesCopy(bytes.data(), (PB_INT)bytes.size()));
    return pb::adopt(pbStoreTryDecode(buffer.get(), nullptr, nullptr));
}

}  // namespace pbtest

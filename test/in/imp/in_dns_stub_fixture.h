/* The stub DNS server's fixture for look-ups in the test's own network and mount namespaces:
   /etc/hosts, /etc/resolv.conf and /etc/nsswitch.conf bind-mounted from test files (only after the
   namespaces are checked to be the test's own), and in_dns_stub.py on 127.0.0.1:53 logging every
   question. A suite derives from StubDnsNetnsTest; its name must contain "Netns". */
#pragma once

#include <fcntl.h>
#include <net/if.h>
#include <poll.h>
#include <spawn.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pb/base/pb_signal.h"
#include "pb/base/pb_signalable.h"
#include "pb/runtime/pb_ref.h"
#include "support/pb_test_support.h"

extern char **environ;

namespace indnsstub {

inline std::string nsLink(const std::string &path)
{
    char buf[256];
    const ssize_t n = readlink(path.c_str(), buf, sizeof buf);
    return n > 0 ? std::string(buf, (size_t)n) : "";
}

/* Empty when the namespace runner started this program (ZN_IN_NETNS) and it is plainly so: a
   network namespace with lo alone, and mount and network namespaces that its parent does not
   share. Only then may the cases bind-mount over /etc and listen on port 53. */
inline std::string namespaceSkipReason()
{
    const std::string reason =
        "look-ups only in the namespaces of test/in/in_netns_run "
        "(or: ZN_IN_NETNS=1 unshare --mount --net <program>)";
    if (!getenv("ZN_IN_NETNS")) return reason;
    for (const char *ns : {"net", "mnt"}) {
        const std::string mine = nsLink(std::string("/proc/self/ns/") + ns);
        const std::string parents = nsLink("/proc/" + std::to_string(getppid()) + "/ns/" + ns);
        if (mine.empty() || parents.empty() || mine == parents) return reason + ": the " + ns + " namespace is shared";
    }
    struct if_nameindex *names = if_nameindex();
    bool loAlone = names && names[0].if_name && strcmp(names[0].if_name, "lo") == 0 && !names[1].if_name;
    if (names) if_freenameindex(names);
    if (!loAlone) return reason + ": the network namespace has interfaces besides lo";
    return "";
}

inline double monotonicNow()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

inline pid_t spawn(const std::vector<std::string> &args, int stdinFd, int stdoutFd, char **env = environ)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdinFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdinFd, 0);
    if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
    std::vector<char *> argv;
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), env);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

/* lo up, through ip as an argument vector when it is down. */
inline bool loopbackUp()
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    struct ifreq ifr = {};
    strcpy(ifr.ifr_name, "lo");
    const bool up = ioctl(fd, SIOCGIFFLAGS, &ifr) == 0 && (ifr.ifr_flags & IFF_UP);
    close(fd);
    if (up) return true;
    for (const char *ip : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"}) {
        if (access(ip, X_OK) != 0) continue;
        const pid_t pid = spawn({ip, "link", "set", "lo", "up"}, -1, -1);
        int status = 0;
        return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    return false;
}

inline void writeFile(const std::string &path, const std::string &text) { std::ofstream(path) << text; }

inline const char *const kHosts =
    "127.0.0.1 localhost\n::1 localhost\n198.51.100.7 hostsonly.test\n"
    "198.51.100.8 hostsdual.test\n2001:db8::8 hostsdual.test\n";

/* A stub question or answer: "Q" or "R", the time, the type and the name. */
struct LogEntry {
    std::string kind;
    double time;
    std::string type, name;
};

class StubDnsNetnsTest : public ::testing::Test {
public:
    static void SetUpTestSuite()
    {
        skip_ = namespaceSkipReason();
        if (!skip_.empty()) return;
        if (!loopbackUp()) {
            skip_ = "lo cannot be brought up";
            return;
        }
        // Nothing mounted here may reach the namespace the runner came from.
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            skip_ = "cannot make the mounts private";
            return;
        }
        const std::string dir = ::testing::TempDir() + "/in_imp_dns_" + std::to_string(getpid());
        mkdir(dir.c_str(), 0700);
        const std::vector<std::pair<std::string, std::string>> files = {
            {"hosts", kHosts},
            {"resolv.conf", "nameserver 127.0.0.1\noptions timeout:2 attempts:1\n"},
            {"nsswitch.conf", "hosts: files dns\n"}};
        for (const auto &[file, text] : files) {
            writeFile(dir + "/" + file, text);
            const std::string target = "/etc/" + file;
            if (mount((dir + "/" + file).c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) {
                skip_ = "cannot bind-mount " + target;
                return;
            }
            mounted_.push_back(target);
        }
        log_ = dir + "/stub.log";
        writeFile(log_, "");
        const char *sourceDir = getenv("ZN_SOURCE_DIR");
        const std::string script = std::string(sourceDir ? sourceDir : ".") + "/test/in/imp/in_dns_stub.py";
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
            skip_ = "no pipes";
            return;
        }
        stub_ = spawn({"python3", script, log_}, in[0], out[1]);
        close(in[0]);
        close(out[1]);
        stubIn_ = in[1];
        std::string ready;
        struct pollfd p = {out[0], POLLIN, 0};
        char c;
        while (stub_ > 0 && ready.find('\n') == std::string::npos && poll(&p, 1, 10000) == 1 &&
               read(out[0], &c, 1) == 1)
            ready += c;
        close(out[0]);
        if (ready != "ready\n") skip_ = pbtest::missingDependency("python3") + "the stub DNS server did not start";
    }

    static void TearDownTestSuite()
    {
        if (stubIn_ >= 0) close(stubIn_);
        stubIn_ = -1;
        if (stub_ > 0) waitpid(stub_, nullptr, 0);
        stub_ = -1;
        for (const std::string &target : mounted_) umount2(target.c_str(), MNT_DETACH);
        mounted_.clear();
    }

protected:
    void SetUp() override
    {
        if (!skip_.empty()) GTEST_SKIP() << skip_;
    }

    static std::vector<LogEntry> stubLog()
    {
        std::vector<LogEntry> entries;
        std::ifstream in(log_);
        LogEntry e;
        while (in >> e.kind >> e.time >> e.type >> e.name) entries.push_back(e);
        return entries;
    }

    /* Hands the stub a command (see in_dns_stub.py); returns once the stub has taken it. */
    static void stubCommand(const std::string &command)
    {
        auto commands = [] {
            int n = 0;
            for (const LogEntry &e : stubLog()) n += e.kind == "C";
            return n;
        };
        const int before = commands();
        const std::string line = command + "\n";
        ASSERT_EQ(write(stubIn_, line.data(), line.size()), (ssize_t)line.size());
        ASSERT_TRUE(pbtest::waitFor([&] { return commands() > before; }, "the stub to take " + command));
    }

    /* Down: questions are logged but left unanswered until the stub is up again. */
    static void setStubUp(bool up) { stubCommand(up ? "up" : "down"); }

    /* The stub down from here to the end of the scope, or to end(). */
    class StubDown {
    public:
        StubDown() { setStubUp(false); }
        ~StubDown() { end(); }
        StubDown(const StubDown &) = delete;
        StubDown &operator=(const StubDown &) = delete;
        void end()
        {
            if (down_) setStubUp(true);
            down_ = false;
        }

    private:
        bool down_ = true;
    };

    static int questions(const std::string &type, const std::string &name) { return logged("Q", type, name); }
    /* Answers are logged before they are sent: one not logged yet has not reached the asker. */
    static int answers(const std::string &type, const std::string &name) { return logged("R", type, name); }
    static int logged(const std::string &kind, const std::string &type, const std::string &name)
    {
        int n = 0;
        for (const LogEntry &e : stubLog()) n += e.kind == kind && e.type == type && e.name == name;
        return n;
    }

    static inline std::string skip_, log_;
    static inline std::vector<std::string> mounted_;
    static inline pid_t stub_ = -1;
    static inline int stubIn_ = -1;
};

/* Waits up to ten seconds for an imp's end through a signalable on its end signal. */
template <class Imp>
bool waitEnd(Imp *imp, void (*add)(Imp *, pbSignalable *), void (*del)(Imp *, pbSignalable *))
{
    auto done = pb::adopt(pbSignalCreate());
    auto signalable = pb::adopt(pbSignalableCreateWithSignal(done.get()));
    add(imp, signalable.get());
    const bool ended = pbSignalWaitTimed(done.get(), 10000);
    del(imp, signalable.get());
    return ended;
}

}  // namespace indnsstub

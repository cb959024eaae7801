/* The administration tool as the loader runs it: the probe loads the module and runs its
   personality in a child. Sub-commands that only read run anywhere; those that write /etc run in
   the mount namespace of test/in/in_netns_run with /etc an overlay, and "shutdown" runs as the
   first process of a PID namespace of its own, where the kernel answers reboot with a signal. */
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/pb_test_support.h"
#include "zna_admin/zna_admin_ipc_test_support.h"
#include "zna_admin/zna_admin_test_support.h"

namespace zna_admin_tool_test {
namespace {

const std::string N = "PB_MESSAGE_LEVEL_NORMAL ", E = "PB_MESSAGE_LEVEL_ERROR ";
const std::string T = "personality true", F = "personality false";
using Lines = std::vector<std::string>;

std::string binDirectory() { return std::filesystem::canonical("/proc/self/exe").parent_path().string(); }

/* env's settings, then the probe running the personality with args. */
std::vector<std::string> probeArgv(const std::vector<std::string> &args)
{
    static std::atomic<int> runs{0};
    const std::string bin = binDirectory();
    const std::string data = znatest::tempDirectory("zna_tool_data" + std::to_string(runs++));
    std::vector<std::string> argv = {"/usr/bin/env",
                                     "QJ_ZENTRELAD_BIN_PATH=" + bin,
                                     "QJ_ZENTRELAD_DATA_PATH=" + data,
                                     "ASAN_OPTIONS=detect_leaks=0",
                                     bin + "/zentrelad-pb-probe",
                                     "0",
                                     "-1",
                                     "personality:zna_admin"};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

/* The tool's messages and result, without the probe's closing "end". */
Lines tool(const std::vector<std::string> &args)
{
    std::string out;
    EXPECT_EQ(pbtest::runArgv(probeArgv(args), &out), 0) << out;
    Lines lines = znatest::lines(out);
    if (!lines.empty() && lines.back() == "end") lines.pop_back();
    return lines;
}

TEST(ZnaAdminToolTest, ReadingSubCommands)
{
    struct Case {
        std::vector<std::string> args;
        Lines lines;
    };
    const Case cases[] = {
        {{"print"}, {T}},
        {{"print", "--text", "one", "--te=two words", "--text", ""}, {N + "one", N + "two words", N, T}},
        {{"print", "stray"}, {E + "non-option argument disallowed", F}},
        {{"pri", "--text", "x"}, {N + "x", T}},
        {{"service"}, {E + "--name has to be specified!", F}},
        {{"service", "--name", "ssh", "--stop"}, {E + "service ssh not found!", F}},
        {{"service", "--name", "a", "--name", "b"}, {E + "--name: multiple options disallowed", F}},
        {{"shutdown", "--type", "ZNA_ADMIN_SHUTDOWN_TYPE_SLEEP"},
         {E + "ZNA_ADMIN_SHUTDOWN_TYPE_SLEEP: invalid shutdown-type specified", F}},
        {{"shutdown", "--type"}, {E + "--type: argument missing", F}},
        {{"version", "--name", "Bad"}, {E + "invalid product name: Bad", F}},
        {{"version", "--name", "zentrelmon", "--friendly", "bad  name"}, {E + "invalid friendly name: bad  name", F}},
        {{"version", "--name", "zentrelmon"}, {E + "could not retrieve version-info for zentrelmon!", F}},
        {{"timezone", "--timezone", "Not/A_Zone!"}, {}, },
        {{"hostname", "--bogus"}, {E + "--bogus: option undefined", F}},
    };
    // The probes run beside each other: each loads the runtime and its modules.
    std::vector<std::future<Lines>> runs;
    for (const Case &c : cases) runs.push_back(std::async(std::launch::async, tool, c.args));
    for (size_t i = 0; i < std::size(cases); i++) {
        const Case &c = cases[i];
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const Lines lines = runs[i].get();
        if (c.args[0] == "timezone") {
            // The current zone is the host's; the refusal follows it.
            ASSERT_EQ(lines.size(), 3u);
            EXPECT_EQ(lines[0].rfind(N + "current Timezone: ", 0), 0u) << lines[0];
            EXPECT_EQ(lines[1], E + "Not/A_Zone! is no valid timezone id");
            EXPECT_EQ(lines[2], F);
            continue;
        }
        EXPECT_EQ(lines, c.lines);
    }
}

/* The switch: an unknown or ambiguous name fails; the sub-commands of this build are there. */
TEST(ZnaAdminToolTest, Switch)
{
    const Lines unknown = tool({"nosuch"});
    ASSERT_FALSE(unknown.empty());
    EXPECT_EQ(unknown.back(), F);
    const Lines none = tool({});
    ASSERT_FALSE(none.empty());
    EXPECT_EQ(none.back(), F);
    const Lines all = tool({"version"});
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].rfind(N + "version info for all products is ", 0), 0u) << all[0];
    EXPECT_EQ(all[1], T);
}

/* Runs in the mount namespace of test/in/in_netns_run, /etc an overlay on a tmpfs. */
class ZnaAdminToolNetnsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!znatest::ownMountNamespace()) GTEST_SKIP() << "mounts only in a namespace of test/in/in_netns_run";
    }
};

TEST_F(ZnaAdminToolNetnsTest, HostnameAndTimezone)
{
    znatest::EtcOverlay overlay;
    ASSERT_TRUE(overlay.up());
    const std::string etc = znatest::systemRoot() + "/etc/";
    znatest::writeFile(etc + "hostname", "old\n");
    znatest::writeFile(etc + "hosts", "127.0.0.1 localhost\n127.0.1.1\told.example.com\told\n");
    znatest::writeFile(etc + "timezone", "Europe/Berlin\n");
    EXPECT_EQ(tool({"hostname", "--hostname", "new", "--domain", "example.org"}),
              (Lines{N + "current hostname: old", N + "current domain: example.com",
                     N + "hostname set to new, rebootRequired=true", N + "domain set to example.org, rebootRequired=true",
                     T}));
    EXPECT_EQ(znatest::readFile("/etc/hostname"), "new\n");
    EXPECT_EQ(tool({"hostname", "--hostname", "-bad-", "--domain", "example.net"}),
              (Lines{N + "current hostname: new", N + "current domain: example.org", E + "znaAdminSetHostname failed",
                     F}));
    EXPECT_EQ(znatest::readFile("/etc/hosts"), "127.0.0.1 localhost\n127.0.1.1\tnew.example.org\tnew\n");
    if (std::filesystem::exists("/usr/share/zoneinfo/Asia/Tokyo")) {
        EXPECT_EQ(tool({"timezone", "--timezone", "Asia/Tokyo"}),
                  (Lines{N + "current Timezone: Europe/Berlin", N + "timezone set to Asia/Tokyo, rebootRequired=true", T}));
        EXPECT_EQ(znatest::readFile("/etc/timezone"), "Asia/Tokyo");
    }
}

/* "proxy" on the real fragment: the probe's system root is "/", whose /etc is the overlay. apt
   reads what the merge wrote, the stored password included, which the tool itself only masks. */
TEST_F(ZnaAdminToolNetnsTest, ProxyOnTheRealFragment)
{
    znatest::EtcOverlay overlay;
    ASSERT_TRUE(overlay.up());
    const std::string fragment = "/etc/apt/apt.conf.d/02proxy", none = "<none>";
    const std::string banner = N + "+++++++++++++++++++ proxy ++++++++++++++++++++++";
    const std::string unread = "PB_MESSAGE_LEVEL_WARNING could not read repository proxy data!";
    const std::string http = "Acquire::http::Proxy \"http://u:secret@proxy.example:3128\";\n";
    const std::string shown = N + "http  -> host=proxy.example, port=3128, user=u, pass=***";
    const std::string bare =
        "Acquire::http::Proxy \"http://h.example:1\";\n# note\nAcquire::https::Proxy \"https://s.example:443\";\n";
    const Lines shownBare = {N + "http  -> host=h.example, port=1, user=null, pass=null",
                             N + "https -> host=s.example, port=443, user=null, pass=null"};
    const auto with = [](Lines lines, const std::vector<std::string> &more) {
        lines.insert(lines.end(), more.begin(), more.end());
        return lines;
    };
    const struct {
        std::string before;
        std::vector<std::string> args;
        Lines lines;
        std::string after;  // "": as before
        std::vector<std::string> aptSees;
    } rows[] = {
        {http, {"--http-port", "8080"}, {banner, shown, T},
         "Acquire::http::Proxy \"http://u:secret@proxy.example:8080\";\n",
         {"Acquire::http::Proxy \"http://u:secret@proxy.example:8080\";"}},
        {bare, {"--https-password", "x"}, with({banner}, with(shownBare, {T})),
         "Acquire::http::Proxy \"http://h.example:1\";\nAcquire::https::Proxy \"https://s.example:443\";\n",
         {"Acquire::http::Proxy \"http://h.example:1\";", "Acquire::https::Proxy \"https://s.example:443\";"}},
        {bare, {"--http-password", "x"}, with({banner}, with(shownBare, {T})), "", {}},
        {none, {"--http-hostname", "proxy.example"}, {banner, unread, T}, "", {}},
        {none, {"--http-port", "65536"}, {banner, E + "invalid http-port: 65536", F}, "", {}},
        {none, {"--https-hostname", "10.0.0.1", "--https-port", "65535"}, {banner, unread, T},
         "Acquire::https::Proxy \"https://10.0.0.1:65535\";\n", {"Acquire::https::Proxy \"https://10.0.0.1:65535\";"}},
        {http, {"--http-hostname", "a\"b"}, {banner, shown, E + "could not write repository proxy data!", F}, "", {}},
        {none, {"--https-hostname", "a\nb", "--https-port", "1"},
         {banner, unread, E + "could not write repository proxy data!", F}, "", {}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.args));
        std::filesystem::remove(fragment);
        if (row.before != none) znatest::writeFile(fragment, row.before);
        std::vector<std::string> args = {"proxy"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        EXPECT_EQ(tool(args), row.lines);
        const std::string after = row.after.empty() ? row.before : row.after;
        EXPECT_EQ(std::filesystem::exists(fragment) ? znatest::readFile(fragment) : none, after);
        if (row.aptSees.empty()) continue;
        std::string dump;
        ASSERT_EQ(pbtest::runArgv({"/usr/bin/apt-config", "-c", fragment, "dump"}, &dump), 0) << dump;
        Lines proxies;
        for (const std::string &line : znatest::lines(dump))
            if (line.rfind("Acquire::http::Proxy ", 0) == 0 || line.rfind("Acquire::https::Proxy ", 0) == 0)
                proxies.push_back(line);
        EXPECT_EQ(proxies, row.aptSees);
    }
}

/* The wait status of the probe run as the first process of a new PID namespace, or a negative code
   when the namespace could not be made. Nothing runs the probe unless that process is the first of
   a namespace other than this one. */
int shutdownInPidNamespace(const std::vector<std::string> &args)
{
    const std::vector<std::string> argv = probeArgv(args);
    std::vector<char *> pointers;
    for (const std::string &arg : argv) pointers.push_back(const_cast<char *>(arg.c_str()));
    pointers.push_back(nullptr);
    char parentNs[256] = {};
    if (readlink("/proc/self/ns/pid", parentNs, sizeof parentNs - 1) <= 0) return -1;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    const pid_t helper = fork();
    if (helper < 0) return -1;
    if (helper == 0) {
        close(fds[0]);
        if (unshare(CLONE_NEWPID) != 0) _exit(100);
        const pid_t init = fork();
        if (init < 0) _exit(101);
        if (init == 0) {
            char link[256] = {};
            const ssize_t n = readlink("/proc/self/ns/pid", link, sizeof link - 1);
            if (getpid() != 1 || n <= 0 || strcmp(link, parentNs) == 0) _exit(102);
            execv(pointers[0], pointers.data());
            _exit(103);
        }
        int status = 0;
        while (waitpid(init, &status, 0) < 0 && errno == EINTR) {
        }
        (void)!write(fds[1], &status, sizeof status);
        _exit(0);
    }
    close(fds[1]);
    int status = -1;
    const ssize_t got = read(fds[0], &status, sizeof status);
    close(fds[0]);
    int helperStatus = 0;
    waitpid(helper, &helperStatus, 0);
    if (got != (ssize_t)sizeof status) return WIFEXITED(helperStatus) ? -WEXITSTATUS(helperStatus) : -1;
    return status;
}

/* Without --type the host powers off (SIGINT to the namespace's first process), with the reboot
   type it reboots (SIGHUP). */
TEST_F(ZnaAdminToolNetnsTest, ShutdownInAPidNamespace)
{
    const struct {
        std::vector<std::string> args;
        int signal;
    } cases[] = {{{"shutdown"}, SIGINT}, {{"shutdown", "--type", "ZNA_ADMIN_SHUTDOWN_TYPE_REBOOT"}, SIGHUP}};
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const int status = shutdownInPidNamespace(c.args);
        if (status == -100) GTEST_SKIP() << "PID namespaces are denied here";
        ASSERT_GE(status, 0) << "helper failed: " << -status;
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), c.signal);
    }
}

}  // namespace
}  // namespace zna_admin_tool_test

/* What `make run` does, on this test tree's binaries in a temporary tree of its own: the script sets
   up IPC and starts `ldr --server main`; `ldr ipc execute` with the same data directory saves the
   configuration and ends the daemon; a second run keeps what the first wrote and ends on SIGTERM.
   In the test's own namespaces, where the stub DNS server answers the set-up's reverse look-up. */
#include <signal.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../in/imp/in_dns_stub_fixture.h"
#include "ins/support/ins_child_test_support.h"
#include "main_test_support.h"
#include "support/pb_test_support.h"

namespace main_run_netns_test {

class MainRunNetnsTest : public indnsstub::StubDnsNetnsTest {
protected:
    void SetUp() override
    {
        indnsstub::StubDnsNetnsTest::SetUp();
        if (IsSkipped()) return;
        tree_ = maintest::newDirectory("run");
        ASSERT_EQ(mkdir((tree_ + "/scripts").c_str(), 0700), 0);
        std::string out;
        ASSERT_EQ(pbtest::runArgv({"/bin/cp", maintest::sourceDir() + "/scripts/run-local", tree_ + "/scripts/"}, &out),
                  0)
            << out;
        port_ = maintest::freePort();
    }

    std::string data(const std::string &file) const { return tree_ + "/var/data/" + file; }

    /* Nothing of the test's environment but a PATH for the script's commands. */
    std::vector<std::string> env() const
    {
        return {"/usr/bin/env", "-i", "PATH=/usr/bin:/bin", "LD_LIBRARY_PATH=" + pbtest::binDir()};
    }

    /* `scripts/run-local <the test tree> [loader argument...]`, up once its IPC server takes
       connections. */
    std::unique_ptr<instest::Child> run(const std::vector<std::string> &loaderArgs = {})
    {
        std::vector<std::string> argv = env();
        const std::string bin = pbtest::binDir();
        argv.insert(argv.end(), {"RUN_PORT=" + std::to_string(port_), tree_ + "/scripts/run-local",
                                 bin + "/.."});
        argv.insert(argv.end(), loaderArgs.begin(), loaderArgs.end());
        auto daemon = std::make_unique<instest::Child>(argv, instest::ChildIo{.input = "/dev/null"});
        EXPECT_TRUE(pbtest::waitFor([&] { return maintest::accepting(port_); }, "the daemon's IPC server"))
            << daemon->output();
        return daemon;
    }

    /* `ldr ipc execute <command>` with the data directory of the run: its exit status. */
    int execute(const std::string &command, std::string *out) const
    {
        std::vector<std::string> argv = env();
        argv.insert(argv.end(), {"QJ_ZENTRELAD_BIN_PATH=" + pbtest::binDir() + "/", "QJ_ZENTRELAD_DATA_PATH=" + data(""),
                                 pbtest::binDir() + "/ldr", "ipc", "execute", command});
        return pbtest::runArgv(argv, out);
    }

    std::string tree_;
    PB_INT port_ = 0;
};

TEST_F(MainRunNetnsTest, ExecuteSavesAndTerminatesSigtermEnds)
{
    auto daemon = run();
    const std::string access = maintest::fileText(data("ipc.qjaccess"));
    ASSERT_NE(access, "(missing)") << daemon->output();
    struct stat before{};
    ASSERT_EQ(stat(data("cs.qjconfig").c_str(), &before), 0);

    std::string out;
    EXPECT_EQ(execute("mainConfigSave", &out), 0) << out;
    struct stat saved{};
    ASSERT_EQ(stat(data("cs.qjconfig").c_str(), &saved), 0);
    EXPECT_NE(saved.st_ino, before.st_ino) << "the configuration was not saved anew";
    EXPECT_EQ(saved.st_mode & 07777, 0600u);
    EXPECT_EQ(execute("mainTerminate", &out), 0) << out;
    EXPECT_EQ(daemon->wait(), 0) << daemon->output();

    // The second run keeps the configuration and access file of the first (compared whole, not
    // printed: they hold private keys); the loader takes the arguments and runs as a server.
    const std::string config = maintest::fileText(data("cs.qjconfig"));
    const std::string trace = tree_ + "/run.trace";
    daemon = run({"--trace", trace});
    EXPECT_NE(daemon->output().find("safe mode"), std::string::npos) << daemon->output();
    EXPECT_TRUE(maintest::fileText(data("ipc.qjaccess")) == access) << "the access file was written anew";
    EXPECT_TRUE(maintest::fileText(data("cs.qjconfig")) == config) << "the configuration was written anew";
    EXPECT_EQ(daemon->stop(SIGTERM), 0) << daemon->output();
    std::string decoded;
    ASSERT_EQ(pbtest::runArgv({"/usr/bin/python3", maintest::sourceDir() + "/test/trio/trio_decode.py", trace}, &decoded),
              0)
        << decoded.substr(0, 2000);
    EXPECT_NE(decoded.find("PB_RUNTIME_FLAG_SERVER"), std::string::npos) << "not in server mode";
    for (const char *dir : {"abort", "trace"}) {
        struct stat st{};
        EXPECT_EQ(stat((tree_ + "/var/" + dir).c_str(), &st), 0) << dir;
    }
}

}  // namespace main_run_netns_test

/* The account, SSH daemon and capability functions over the IPC server and the python client:
   each answer's store, the commands a set runs (stub usermod and chpasswd), the files the SSH set
   rewrites or leaves alone, a command that hangs (killed at its limit) and the session going on
   while a command runs. */
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pb/base/pb_store_address.h"
#include "support/pb_test_support.h"
#include "zna_admin/misc/zna_admin_capabilities_private.h"
#include "zna_admin/misc/zna_admin_command_private.h"
#include "zna_admin/zna_admin_ipc_test_support.h"
#include "zna_admin/zna_admin_test_support.h"

namespace zna_admin_account_ipc_test {
namespace {

using znatest::IpcAnswer;
using znatest::IpcClient;
using znatest::IpcRequest;
using znatest::IpcServer;
using znatest::storeJson;

std::string rooted(const std::string &path) { return znatest::systemRoot() + path; }

const std::string kLog = "/stub-account-ipc.log";
const std::string kBegin = "#zentrelad - all lines in section below will be overwritten!\n";
const std::string kEnd = "#zentrelad - all lines in section above will be overwritten!\n";

class ZnaAdminAccountIpcTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each argument gets a "|" in front, so an empty one stays visible: the empty expiry date
        // of an unlock shows as the "||" in "--expiredate||--".
        const std::string logLine =
            "#!/bin/sh\n{ printf '%s' \"$(basename \"$0\")\"; for a in \"$@\"; do printf '|%s' \"$a\"; "
            "done; echo; } >> " +
            rooted(kLog) + "\n";
        znatest::writeFile(rooted("/usr/sbin/usermod"), logLine, 0755);
        // chpasswd takes "name:password" on its standard input and not as an argument, so its stub
        // appends the input to the log as well.
        znatest::writeFile(rooted("/usr/sbin/chpasswd"), logLine + "cat >> " + rooted(kLog) + "\n", 0755);
        std::remove(rooted(kLog).c_str());
    }
    void TearDown() override
    {
        for (const char *file : {"/etc/shadow", "/etc/ssh/sshd_config", "/etc/ssh/sshd_config.bak"})
            std::remove(rooted(file).c_str());
        // The capabilities are kept between calls; they are worked out anew once the files are
        // gone, so that the next test does not get this one's.
        znaAdmin___CapabilitiesRecompute();
    }
};

TEST_F(ZnaAdminAccountIpcTest, AdminAccount)
{
    IpcServer server;
    ASSERT_TRUE(server.up());
    IpcClient client(server.port());
    ASSERT_TRUE(client.connected());
    // "!!" reads as no password, a plain hash as enabled and a hash behind "!" as an empty state;
    // without a line for znadmin the answer has no line at all. Enabling an account that is
    // enabled succeeds without usermod, hence the one set that answers true with an empty log.
    // Locking also sets the expiry to 1970-01-02, one day after the epoch, and unlocking clears
    // it.
    const struct {
        std::string shadow;
        IpcRequest request;
        std::vector<std::string> lines;
        std::string log;
    } steps[] = {
        {"znadmin:!!:1::::::\n", {"znaAdminAdminState", ""}, {"userState=ZNA_ADMIN_USER_STATE_NO_PASSWORD"}, ""},
        {"znadmin:$6$h:1::::::\n", {"znaAdminAdminState", ""}, {"userState=ZNA_ADMIN_USER_STATE_ENABLED"}, ""},
        {"znadmin:!$6$h:1::::::\n", {"znaAdminAdminState", ""}, {"userState="}, ""},
        {"other:$6$h:1::::::\n", {"znaAdminAdminState", ""}, {}, ""},
        {"znadmin:!$6$h:1::::::\n",
         {"znaAdminSetAdminState", storeJson({{"enabled", "TRUE"}})},
         {"success=true"},
         "usermod|--unlock|--expiredate||--|znadmin\n"},
        {"znadmin:!$6$h:1::::::\n",
         {"znaAdminSetAdminState", storeJson({{"enabled", "1"}})},
         {"success=true"},
         "usermod|--unlock|--expiredate||--|znadmin\n"},
        {"znadmin:$6$h:1::::::\n",
         {"znaAdminSetAdminState", storeJson({{"enabled", "false"}})},
         {"success=true"},
         "usermod|--lock|--expiredate|1970-01-02|--|znadmin\n"},
        {"znadmin:$6$h:1::::::\n", {"znaAdminSetAdminState", storeJson({{"enabled", "true"}})}, {"success=true"}, ""},
        {"znadmin:!$6$h:1::::::\n",
         {"znaAdminSetAdminState", storeJson({{"enabled", "maybe"}})},
         {"success=false"},
         ""},
        {"znadmin:!$6$h:1::::::\n", {"znaAdminSetAdminState", storeJson({{"enabled", ""}})}, {"success=false"}, ""},
        {"znadmin:!$6$h:1::::::\n", {"znaAdminSetAdminState", storeJson({{"enable", "true"}})}, {"success=false"}, ""},
        {"znadmin:!!:1::::::\n",
         {"znaAdminSetAdminPassword", storeJson({{"newPassword", "p\"$`\\ ;:x"}})},
         {"success=true"},
         "chpasswd\nznadmin:p\"$`\\ ;:x\n"},
        {"znadmin:!!:1::::::\n",
         {"znaAdminSetAdminPassword", storeJson({{"newPassword", "x\nroot:pw"}})},
         {"success=false"},
         ""},
        {"other:!!:1::::::\n", {"znaAdminSetAdminPassword", storeJson({{"newPassword", "pw"}})}, {"success=false"}, ""},
        // Text that is no Unicode (a lone surrogate, high or low) and an empty password run nothing.
        {"znadmin:!!:1::::::\n", {"znaAdminSetAdminPassword", R"({"newPassword": "p\ud800w"})"}, {"success=false"}, ""},
        {"znadmin:!!:1::::::\n", {"znaAdminSetAdminPassword", R"({"newPassword": "\udc00"})"}, {"success=false"}, ""},
        {"znadmin:!!:1::::::\n", {"znaAdminSetAdminPassword", storeJson({{"newPassword", ""}})}, {"success=false"}, ""},
        {"znadmin:!!:1::::::\n",
         {"znaAdminSetAdminPassword", R"({"newPassword": "\u00e4\ud83d\ude00"})"},
         {"success=true"},
         "chpasswd\nznadmin:\xc3\xa4\xf0\x9f\x98\x80\n"},
        {"znadmin:!!:1::::::\n", {"znaAdminSetAdminPassword", "{}"}, {"success=false"}, ""},
    };
    for (const auto &s : steps) {
        // The stubs change no account, so what a step starts from is its own shadow line alone,
        // whatever the steps before it set.
        znatest::writeFile(rooted("/etc/shadow"), s.shadow);
        // The stubs append to the log, so without this a step would also see the commands of those
        // before it.
        std::remove(rooted(kLog).c_str());
        const IpcAnswer answer = client.ask(s.request);
        // A refusal is still a call that was served: the outcome stays "ok" and only "success"
        // turns false.
        EXPECT_EQ(answer.outcome, "ok");
        EXPECT_EQ(answer.lines, s.lines) << s.request.function << " " << s.request.storeJson;
        EXPECT_EQ(znatest::readFile(rooted(kLog)), s.log) << s.request.function << " " << s.request.storeJson;
    }
}

/* A set whose command hangs answers false once the (shortened) limit passed: the command is
   killed and the lock file it made is gone, while a lock file naming another process stays. */
TEST_F(ZnaAdminAccountIpcTest, HangingCommandIsKilledAtItsLimit)
{
    IpcServer server;
    ASSERT_TRUE(server.up());
    IpcClient client(server.port());
    ASSERT_TRUE(client.connected());
    const std::string pidFile = rooted("/stub-hang.pid"), lock = rooted("/etc/shadow.lock");
    // The stub puts its own number into the lock file, then sleeps far past the limit. Its "exit
    // 0" would turn the answer true if nothing killed it.
    const std::string hang = "#!/bin/sh\necho $$ > " + lock + "\necho $$ > " + pidFile + "\nsleep 20\nexit 0\n";
    // "1" names a process other than the stub, so the clean-up has to compare the number and not
    // just delete lock files by their name.
    znatest::writeFile(rooted("/etc/gshadow.lock"), "1\n");
    znaAdmin___CommandSetTimeLimit(500);
    const struct {
        const char *program;
        IpcRequest request;
    } rows[] = {
        {"/usr/sbin/usermod", {"znaAdminSetAdminState", storeJson({{"enabled", "true"}})}},
        {"/usr/sbin/chpasswd", {"znaAdminSetAdminPassword", storeJson({{"newPassword", "pw"}})}},
    };
    for (const auto &row : rows) {
        // The account has to be locked here: enabling an enabled one runs no usermod, and nothing
        // would hang.
        znatest::writeFile(rooted("/etc/shadow"), "znadmin:!$6$h:1::::::\n");
        znatest::writeFile(rooted(row.program), hang, 0755);
        std::remove(pidFile.c_str());
        EXPECT_EQ(client.ask(row.request).lines, std::vector<std::string>{"success=false"}) << row.program;
        const std::string pid = znatest::readFile(pidFile);
        ASSERT_FALSE(pid.empty()) << row.program;
        // Signal 0 still finds a killed process until it is reaped, so this also shows that the
        // command was waited for.
        EXPECT_NE(kill((pid_t)std::stol(pid), 0), 0) << row.program << " still runs";
        EXPECT_FALSE(std::filesystem::exists(lock)) << row.program;
    }
    // TearDown does not touch the limit, so the test takes its short one back itself.
    znaAdmin___CommandSetTimeLimit(-1);
    EXPECT_EQ(znatest::readFile(rooted("/etc/gshadow.lock")), "1\n");
    std::remove(rooted("/etc/gshadow.lock").c_str());
}

/* Two requests at once on one session: the usermod of the first waits until the chpasswd of the
   second releases it, which happens only when the session serves the second while the first's
   command runs. Without that both stubs give up after 30 s and both answers are false. */
TEST_F(ZnaAdminAccountIpcTest, SessionGoesOnWhileACommandRuns)
{
    IpcServer server;
    ASSERT_TRUE(server.up());
    IpcClient client(server.port());
    ASSERT_TRUE(client.connected());
    const std::string fifo = rooted("/stub-release");
    std::remove(fifo.c_str());
    // Opening a FIFO for reading blocks until a writer opens it, and the other way round, so
    // neither stub gets past its open alone.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // With sh -c the word after the script becomes $0, here the path of the FIFO. timeout ends
    // with a failure status once the 30 s have passed, which turns the answer false.
    znatest::writeFile(rooted("/usr/sbin/usermod"), "#!/bin/sh\nexec timeout 30 sh -c 'read x < \"$0\"' " + fifo + "\n",
                       0755);
    // The password is read to its end first, so whoever writes it is not held up or cut off while
    // the stub waits at the FIFO.
    znatest::writeFile(rooted("/usr/sbin/chpasswd"),
                       "#!/bin/sh\ncat > /dev/null\nexec timeout 30 sh -c 'echo go > \"$0\"' " + fifo + "\n", 0755);
    znatest::writeFile(rooted("/etc/shadow"), "znadmin:!$6$h:1::::::\n");
    // Both go out in one call: with two calls of ask the second request would wait for the first
    // answer, and nothing would release usermod.
    const std::vector<IpcAnswer> answers = client.call(std::vector<IpcRequest>{
        {"znaAdminSetAdminState", storeJson({{"enabled", "true"}})},
        {"znaAdminSetAdminPassword", storeJson({{"newPassword", "pw"}})},
    });
    EXPECT_EQ(answers[0].lines, std::vector<std::string>{"success=true"});
    EXPECT_EQ(answers[1].lines, std::vector<std::string>{"success=true"});
    std::remove(fifo.c_str());
}

TEST_F(ZnaAdminAccountIpcTest, SshDaemon)
{
    const std::string before = "Port 22\nPermitRootLogin no\n";
    znatest::writeFile(rooted("/etc/ssh/sshd_config"), before);
    IpcServer server;
    ASSERT_TRUE(server.up());
    IpcClient client(server.port());
    ASSERT_TRUE(client.connected());

    // None of these changes the file, so the order in which they are served does not matter: the
    // two sets of the configuration carry no "addresses" and are refused.
    const std::vector<IpcAnswer> reads = client.call(std::vector<IpcRequest>{
        {"znaAdminSshdState", ""},
        {"znaAdminSetSshdState", storeJson({{"serviceState", "ZNA_ADMIN_SERVICE_STATE_STARTED"}})},
        {"znaAdminSshdConfig", ""},
        {"znaAdminSetSshdConfig", storeJson({{"configuration", "x"}})},
        {"znaAdminSetSshdConfig", "{}"},
    });
    EXPECT_TRUE(reads[0].lines.empty());
    EXPECT_EQ(reads[1].lines, std::vector<std::string>{"success=false"});
    EXPECT_EQ(reads[2].lines, std::vector<std::string>{"config/addresses/0/port=22"});
    EXPECT_EQ(reads[3].lines, std::vector<std::string>{"success=false"});
    EXPECT_EQ(reads[4].lines, std::vector<std::string>{"success=false"});
    EXPECT_EQ(znatest::readFile(rooted("/etc/ssh/sshd_config")), before);

    // Written: "success" true, also though the service's state cannot be read for a restart.
    // {"config": {"addresses": {"0": {"address": "192.0.2.1"}, "1": {"port": "2222"}}}}
    auto first = pb::adopt(pbStoreCreate()), second = pb::adopt(pbStoreCreate());
    pbStoreSetValueCstr(first.ptr(), "address", -1, znatest::str("192.0.2.1").get());
    pbStoreSetValueCstr(second.ptr(), "port", -1, znatest::str("2222").get());
    auto addresses = pb::adopt(pbStoreCreate()), nested = pb::adopt(pbStoreCreate()), config = pb::adopt(pbStoreCreate());
    pbStoreSetStoreCstr(addresses.ptr(), "0", -1, first.get());
    pbStoreSetStoreCstr(addresses.ptr(), "1", -1, second.get());
    pbStoreSetStoreCstr(nested.ptr(), "addresses", -1, addresses.get());
    pbStoreSetStoreCstr(config.ptr(), "config", -1, nested.get());
    EXPECT_EQ(client.ask({"znaAdminSetSshdConfig", storeJson(config.get())}).lines,
              std::vector<std::string>{"success=true"});
    // The old "Port 22" is commented out and not deleted, the other line stays, and the new
    // section follows after an empty line. The port is written before the address although the
    // request has it as entry 1.
    EXPECT_EQ(znatest::readFile(rooted("/etc/ssh/sshd_config")),
              "# Port 22\nPermitRootLogin no\n\n" + kBegin + "Port 2222\nListenAddress 192.0.2.1\n" + kEnd);
    EXPECT_EQ(znatest::readFile(rooted("/etc/ssh/sshd_config.bak")), before);
    // Entries are numbered in the order of the file, so the port sent as 1 is read back as 0; the
    // line that was commented out does not count.
    EXPECT_EQ(client.ask({"znaAdminSshdConfig", ""}).lines,
              (std::vector<std::string>{"config/addresses/0/port=2222", "config/addresses/1/address=192.0.2.1"}));

    // Without a file there is nothing to rewrite: the read answers no line, and the same set that
    // succeeded above is refused.
    std::remove(rooted("/etc/ssh/sshd_config").c_str());
    EXPECT_TRUE(client.ask({"znaAdminSshdConfig", ""}).lines.empty());
    EXPECT_EQ(client.ask({"znaAdminSetSshdConfig", storeJson(config.get())}).lines,
              std::vector<std::string>{"success=false"});
}

/* Restored, an entry that does not parse would lose its address or port and sshd would listen
   more widely ("x; id" with port 22 became "Port 22"): such a request changes nothing. */
TEST_F(ZnaAdminAccountIpcTest, SshListenEntriesThatDoNotParseAreRefused)
{
    const std::string before = "ListenAddress 127.0.0.1:22\nPermitRootLogin no\n";
    IpcServer server;
    ASSERT_TRUE(server.up());
    IpcClient client(server.port());
    ASSERT_TRUE(client.connected());
    // The addresses go in as raw JSON, so that a row can hold a wrong shape, such as text where a
    // store belongs.
    auto config = [](const std::string &addresses) {
        return IpcRequest{"znaAdminSetSshdConfig", R"({"config": {"addresses": )" + addresses + "}}"};
    };
    // One bad entry refuses the whole request, as the second row shows, whose entry 0 is valid.
    // Host names are not taken, ports 0 and 70000 lie outside 1 to 65535, and "22; id" is not cut
    // down to 22. An entry with neither member, or with only a misspelt one, is refused and not
    // skipped.
    for (const char *addresses : {
             R"({"0": {"address": "x; id", "port": "22"}})",
             R"({"0": {"address": "127.0.0.1", "port": "22"}, "1": {"address": "x; id"}})",
             R"({"0": {"address": "host.example", "port": "22"}})",
             R"({"0": {"address": "", "port": "22"}})",
             R"({"0": {"address": {"0": "127.0.0.1"}, "port": "22"}})",
             R"({"0": {"address": "127.0.0.1", "port": "0"}})",
             R"({"0": {"address": "127.0.0.1", "port": "70000"}})",
             R"({"0": {"address": "127.0.0.1", "port": "22; id"}})",
             R"({"0": {"port": "ssh"}})",
             R"({"0": {}})",
             R"({"0": {"adress": "127.0.0.1"}})",
             R"({"0": "127.0.0.1"})",
             R"("127.0.0.1:22")",
         }) {
        znatest::writeFile(rooted("/etc/ssh/sshd_config"), before);
        EXPECT_EQ(client.ask(config(addresses)).lines, std::vector<std::string>{"success=false"}) << addresses;
        EXPECT_EQ(znatest::readFile(rooted("/etc/ssh/sshd_config")), before) << addresses;
        EXPECT_NE(access(rooted("/etc/ssh/sshd_config.bak").c_str(), F_OK), 0) << addresses;
    }
    EXPECT_EQ(client.ask(config(R"({"0": {"address": "127.0.0.1", "port": "2222"}, "1": {"address": "::1"}})")).lines,
              std::vector<std::string>{"success=true"});
    // "::1" has no port and is written in brackets all the same; the old listen line is commented
    // out as a whole, its port included.
    EXPECT_EQ(znatest::readFile(rooted("/etc/ssh/sshd_config")),
              "# ListenAddress 127.0.0.1:22\nPermitRootLogin no\n\n" + kBegin +
                  "ListenAddress 127.0.0.1:2222\nListenAddress [::1]\n" + kEnd);
}

TEST_F(ZnaAdminAccountIpcTest, Capabilities)
{
    znatest::writeFile(rooted("/etc/shadow"), "znadmin:!!:1::::::\n");
    znatest::writeFile(rooted("/etc/apt/sources.list.d/zentrel.list"),
                       "deb https://packages.zentrel.invalid/ stable main\n");
    // Comes after both files are written, since the answer gives the capabilities found by the
    // last recompute.
    znaAdmin___CapabilitiesRecompute();
    IpcServer server;
    ASSERT_TRUE(server.up());
    IpcClient client(server.port());
    ASSERT_TRUE(client.connected());
    // The names are joined with "|" into a single line, so their order is compared as well as the
    // set.
    EXPECT_EQ(
        client.ask({"znaAdminCapabilities", "", "00"}).lines,
        std::vector<std::string>{
            "capabilities=ZNA_ADMIN_CAPABILITY_REBOOT|ZNA_ADMIN_CAPABILITY_SHUTDOWN|ZNA_ADMIN_CAPABILITY_SYSTEM_UPDATE|"
            "ZNA_ADMIN_CAPABILITY_ZENTREL_UPDATE|ZNA_ADMIN_CAPABILITY_REPO_CONFIGURED|"
            "ZNA_ADMIN_CAPABILITY_SET_TIMEZONE|ZNA_ADMIN_CAPABILITY_SET_HOSTNAME|ZNA_ADMIN_CAPABILITY_SET_DOMAIN|"
            "ZNA_ADMIN_CAPABILITY_CONFIGURE_ADMIN_USER|ZNA_ADMIN_CAPABILITY_PACKAGE_INSTALL|"
            "ZNA_ADMIN_CAPABILITY_REPOSITORY_CONFIGURE_PROXY"});
    // TearDown does not remove this file; it has to go before TearDown recomputes, or the next
    // test would find a configured repository.
    std::remove(rooted("/etc/apt/sources.list.d/zentrel.list").c_str());
}

}  // namespace
}  // namespace zna_admin_account_ipc_test

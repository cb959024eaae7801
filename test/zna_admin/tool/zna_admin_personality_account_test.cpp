/* The tool's "user" and "ssh" sub-commands called with an argument vector and a sink that
   records each message with its level: the texts, and false exactly when an error was written. */
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zna_admin/tool/zna_admin_personality_private.h"
#include "zna_admin/zna_admin_test_support.h"

namespace zna_admin_personality_account_test {
namespace {

std::string rooted(const std::string &path) { return znatest::systemRoot() + path; }

using znatest::runTool;

class ZnaAdminPersonalityAccountTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char *tool : {"/usr/sbin/usermod", "/usr/sbin/chpasswd"})
            znatest::writeFile(rooted(tool),
                               "#!/bin/sh\ncat > /dev/null\nexit \"$(cat " + rooted("/stub-tool.exit") + ")\"\n", 0755);
        znatest::writeFile(rooted("/stub-tool.exit"), "0\n");
    }
    void TearDown() override
    {
        for (const char *file : {"/etc/shadow", "/etc/ssh/sshd_config", "/etc/ssh/sshd_config.bak", "/stub-tool.exit"})
            std::remove(rooted(file).c_str());
    }
};

TEST_F(ZnaAdminPersonalityAccountTest, User)
{
    using V = std::vector<std::string>;
    const std::string locked = "znadmin:!$6$h:1::::::\n", enabled = "znadmin:$6$h:1::::::\n";
    const struct {
        std::string shadow;
        const char *exitStatus;
        V args;
        V out;
    } rows[] = {
        {enabled, "0", {}, {"false", "3 --username has to be specified!"}},
        {enabled, "0", {"--bogus"}, {"false", "3 --bogus: option undefined"}},
        {enabled,
         "0",
         {"--username", "znadmin", "--username", "x"},
         {"false", "3 --username: multiple options disallowed"}},
        {enabled,
         "0",
         {"--user", "znadmin"},
         {"true", "1 user znadmin is currently in state: ZNA_ADMIN_USER_STATE_ENABLED"}},
        {locked,
         "0",
         {"--username=znadmin", "--enable", "--password", "pw"},
         {"true", "1 user znadmin is currently in state: ", "1 password for user znadmin has been set",
          "1 user znadmin has been enabled"}},
        {enabled,
         "1",
         {"--username", "znadmin", "--disable", "--password", "pw"},
         {"false", "1 user znadmin is currently in state: ZNA_ADMIN_USER_STATE_ENABLED",
          "3 password for user znadmin could not be set!", "3 could not disable user znadmin!"}},
        {enabled,
         "0",
         {"--username", "znadmin", "--password", ""},
         {"false", "1 user znadmin is currently in state: ZNA_ADMIN_USER_STATE_ENABLED",
          "3 password for user znadmin not set: it is empty or holds NUL, CR, LF or no Unicode text!"}},
        {enabled,
         "1",
         {"--username", "znadmin", "--enable"},
         {"true", "1 user znadmin is currently in state: ZNA_ADMIN_USER_STATE_ENABLED",
          "1 user znadmin has been enabled"}},
        {enabled,
         "0",
         {"--username", "-oops", "--enable", "--disable"},
         {"false", "3 user -oops cannot be found!", "3 could not enable user -oops!",
          "3 could not disable user -oops!"}},
    };
    for (const auto &row : rows) {
        znatest::writeFile(rooted("/etc/shadow"), row.shadow);
        znatest::writeFile(rooted("/stub-tool.exit"), std::string(row.exitStatus) + "\n");
        EXPECT_EQ(runTool(znaAdmin___ModulePersonalityUser, row.args), row.out);
    }
}

TEST_F(ZnaAdminPersonalityAccountTest, Ssh)
{
    EXPECT_EQ(runTool(znaAdmin___ModulePersonalitySsh, {"ignored"}),
              (std::vector<std::string>{"false", "1 SSH state: -1", "3 could not read ssh config!"}));
    znatest::writeFile(rooted("/etc/ssh/sshd_config"), "Port 22\nListenAddress [2001:db8::1]:2200\n");
    EXPECT_EQ(runTool(znaAdmin___ModulePersonalitySsh, {}),
              (std::vector<std::string>{"true", "1 SSH state: -1", "1 0 -> Port 22",
                                        "1 1 -> ListenAddress [2001:DB8::1]:2200"}));
    EXPECT_EQ(
        znatest::readFile(rooted("/etc/ssh/sshd_config")),
        "# Port 22\n# ListenAddress [2001:db8::1]:2200\n\n"
        "#zentrelad - all lines in section below will be overwritten!\nPort 22\nListenAddress [2001:DB8::1]:2200\n"
        "#zentrelad - all lines in section above will be overwritten!\n");
}

}  // namespace
}  // namespace zna_admin_personality_account_test

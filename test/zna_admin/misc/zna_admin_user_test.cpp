/* The administration account under the test root, with stub usermod and chpasswd that log their
   arguments, environment and input: the state read from /etc/shadow, which command each change
   runs (or that none runs), and that the password reaches chpasswd only on its input, never its
   arguments, environment or a trace. */
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ins/support/ins_child_test_support.h"
#include "support/pb_test_support.h"
#include "support/pb_wait_test_support.h"
#include "tr/support/tr_recording_backend.h"
#include "zna_admin/misc/zna_admin_user.h"
#include "zna_admin/zna_admin_test_support.h"

namespace zna_admin_user_test {
namespace {

using znatest::str;

// Joins without adding a separator, so the path has to begin with "/". Stubs, log and shadow file
// go through it, which keeps them under the test root instead of in the host's own /etc and
// /usr/sbin.
std::string rooted(const std::string &path) { return znatest::systemRoot() + path; }

const std::string kLog = "/stub-account.log";
const std::string kEnv = "/stub-account.env";
// Optional: while this file is absent the stubs exit with 0, so a test writes it only to choose a
// status.
const std::string kExit = "/stub-account.exit";

/* Logs "NAME|arg|arg" and, for chpasswd, "input:" and what it read; exits with the status file's. */
void writeStubs()
{
    const std::string log = rooted(kLog), exitFile = rooted(kExit);
    // Each argument gets its own leading "|", so an empty one stays visible: --expiredate followed
    // by "" is logged as "--expiredate||". The quoted "$@" keeps an argument with spaces in one
    // piece, and ">>" appends, so several runs leave several lines.
    const std::string head =
        "{ printf '%s' \"$(basename \"$0\")\"; for a in \"$@\"; do printf '|%s' \"$a\"; done; echo; } >> " + log + "\n";
    // The status is read when the stub runs, not when it is written, so a test can switch between
    // success and failure without rewriting the stubs.
    const std::string tail = "exit \"$(cat " + exitFile + " 2>/dev/null || echo 0)\"\n";
    znatest::writeFile(rooted("/usr/sbin/usermod"), "#!/bin/sh\n" + head + tail, 0755);
    // "input:" is printed without a line feed and the raw input follows it, so the final line feed
    // in the log is the one the caller sent. The environment goes to a file of its own,
    // overwritten by each run, so that the log can be compared as a whole.
    znatest::writeFile(rooted("/usr/sbin/chpasswd"),
                       "#!/bin/sh\n" + head + "env > " + rooted(kEnv) + "\nprintf 'input:' >> " + log + "\ncat >> " +
                           log + "\n" + tail,
                       0755);
}

// Contains no colon, so it fits a shadow line without shifting the fields after it. The rows below
// put "!" in front of it to make the locked form.
const std::string kHash = "$6$salt$0123456789abcdef";

class ZnaAdminUserTest : public ::testing::Test {
protected:
    // The stubs append to the log and obey the status file, so leftovers of an earlier test would
    // count as this one's commands or make them fail.
    void SetUp() override
    {
        writeStubs();
        std::remove(rooted(kLog).c_str());
        std::remove(rooted(kExit).c_str());
    }
    // Without this the next test would start with this one's accounts. The stubs themselves stay,
    // since SetUp writes them again.
    void TearDown() override
    {
        std::remove(rooted("/etc/shadow").c_str());
        std::remove(rooted(kExit).c_str());
    }
    static void shadow(const std::string &content) { znatest::writeFile(rooted("/etc/shadow"), content); }
    static std::string log() { return znatest::readFile(rooted(kLog)); }
};

// The state is a pair of bits, 1 for no password and 2 for enabled, and -1 means that there is no
// such account. So "!!" gives 1, a plain hash 2, an empty password field 3, and a field that is
// "!" alone or "!" before a hash 0.
TEST_F(ZnaAdminUserTest, StateFromShadow)
{
    // The eighth field is the expiry day: 1 and -3 lie in the past and turn a hash from 2 into 0,
    // while 99999999 or a word that is no number leaves it at 2. A line cut short after the third
    // field gives 0, not -1. The name must match up to its colon, so neither "znadmin2:" nor a
    // bare "znadmin" counts, and of two lines for one name the first decides.
    const struct {
        const char *shadow;
        PB_INT state;
        const char *text;
    } rows[] = {
        {"znadmin:!!:19000:0:99999:7:::\n", 1, "ZNA_ADMIN_USER_STATE_NO_PASSWORD"},
        {"znadmin:$6$salt$hash:19000:0:99999:7:::\n", 2, "ZNA_ADMIN_USER_STATE_ENABLED"},
        {"znadmin::19000:0:99999:7:::\n", 3, "ZNA_ADMIN_USER_STATE_NO_PASSWORD|ZNA_ADMIN_USER_STATE_ENABLED"},
        {"znadmin:!$6$salt$hash:19000:0:99999:7:::\n", 0, ""},
        {"znadmin:!:19000:0:99999:7:::\n", 0, ""},
        {"znadmin:!!:19000:0:99999:7::1:\n", 1, "ZNA_ADMIN_USER_STATE_NO_PASSWORD"},
        {"znadmin:$6$salt$hash:19000:0:99999:7::1:\n", 0, ""},
        {"znadmin:$6$salt$hash:19000:0:99999:7::-3:\n", 0, ""},
        {"znadmin:$6$salt$hash:19000:0:99999:7::99999999:\n", 2, "ZNA_ADMIN_USER_STATE_ENABLED"},
        {"znadmin:$6$salt$hash:19000:0:99999:7::never:\n", 2, "ZNA_ADMIN_USER_STATE_ENABLED"},
        {"znadmin:$6$salt$hash:19000\n", 0, ""},
        {"root:*:1::::::\r\nznadmin:$6$h:1::::::\r\n", 2, "ZNA_ADMIN_USER_STATE_ENABLED"},
        {"znadmin2:$6$salt$hash:19000:0:99999:7:::\nznadmin\n", -1, nullptr},
        {"znadmin:$6$first:1::::::\nznadmin:!locked:1::::::\n", 2, "ZNA_ADMIN_USER_STATE_ENABLED"},
        {"", -1, nullptr},
    };
    for (const auto &row : rows) {
        shadow(row.shadow);
        EXPECT_EQ(znaAdminUserStateCstr("znadmin", -1), row.state) << row.shadow;
        if (row.text) EXPECT_EQ(pbtest::textOf(znaAdminUserStateToString(row.state)), row.text);
    }
    // A missing file gives the same -1 as a file without the account.
    std::remove(rooted("/etc/shadow").c_str());
    EXPECT_EQ(znaAdminUserStateCstr("znadmin", -1), -1);
    // 12 is binary 1100 and has neither of the two known bits, so only the 2 of the named flag is
    // left.
    EXPECT_EQ(znaAdminUserStateFromString(str("ZNA_ADMIN_USER_STATE_ENABLED | 12").get()), 2);
    // -1 has every bit set; keeping the two known ones gives 3.
    EXPECT_EQ(znaAdminUserStateNormalize(-1), 3);
    EXPECT_TRUE(log().empty());
}

TEST_F(ZnaAdminUserTest, EnableAndDisableRunUsermodOnlyForAChange)
{
    // 1970-01-02 is day 1 in the shadow file's count, the value the expired rows below carry in
    // the eighth field. The "--" ends the options, so the name after it cannot be taken for one.
    const std::string lock = "usermod|--lock|--expiredate|1970-01-02|--|znadmin\n";
    // The empty date takes the expiry away again and shows in the log as two bars in a row.
    const std::string unlock = "usermod|--unlock|--expiredate||--|znadmin\n";
    // The first three rows already are in the wanted state and run nothing; an expired account
    // counts as disabled even with an unlocked hash. Enabling undoes lock and expiry with one
    // command, whichever of them was set. In the row with status 1 the command is logged but the
    // result is false, and an unknown account fails without a command.
    const struct {
        std::string shadow;
        bool enabled;
        const char *exitStatus;
        bool result;
        std::string log;
    } rows[] = {
        {"znadmin:" + kHash + ":1::::::\n", true, "0", true, ""},
        {"znadmin:!" + kHash + ":1::::::\n", false, "0", true, ""},
        {"znadmin:" + kHash + ":1:::::1:\n", false, "0", true, ""},
        {"znadmin:" + kHash + ":1::::::\n", false, "0", true, lock},
        {"znadmin:!" + kHash + ":1::::::\n", true, "0", true, unlock},
        {"znadmin:" + kHash + ":1:::::1:\n", true, "0", true, unlock},
        {"znadmin:!!:1:::::1:\n", true, "0", true, unlock},
        {"znadmin:" + kHash + ":1::::::\n", false, "1", false, lock},
        {"other:" + kHash + ":1::::::\n", true, "0", false, ""},
    };
    for (const auto &row : rows) {
        shadow(row.shadow);
        // Written for every row, because the status 1 of the failing row would otherwise carry
        // over to the row after it.
        znatest::writeFile(rooted(kExit), std::string(row.exitStatus) + "\n");
        // The stubs append, so without this a row would also see the commands of the rows before
        // it.
        std::remove(rooted(kLog).c_str());
        EXPECT_EQ(znaAdminSetUserStateCstr("znadmin", -1, PB_BOOL_FROM(row.enabled)), PB_BOOL_FROM(row.result))
            << row.shadow << row.enabled;
        EXPECT_EQ(log(), row.log) << row.shadow << row.enabled;
    }
}

/* A password is handed over byte for byte on the input; the shell characters stay text. */
TEST_F(ZnaAdminUserTest, PasswordGoesToChpasswdInputOnly)
{
    shadow("znadmin:!!:1::::::\n");
    // If a shell ever evaluated this text, the $(touch ...) would create a file under the test
    // root. The colon checks that only the first one in the line separates name and password, and
    // the last two bytes are one UTF-8 character.
    const std::string password = "p\"$`\\ ;:x $(touch " + rooted("/pwned") + ") \xc3\xa4";
    // Has to exist before the call, so that what the call traces is recorded.
    trtest::RecordingBackend trace(0);
    ASSERT_TRUE(znaAdminSetUserPasswordCstr("znadmin", -1, str(password).get()));
    // "chpasswd" with no "|" behind it shows that the command got no arguments at all.
    EXPECT_EQ(log(), "chpasswd\ninput:znadmin:" + password + "\n");
    EXPECT_EQ(znatest::readFile(rooted(kEnv)).find("p\"$"), std::string::npos);
    EXPECT_FALSE(access(rooted("/pwned").c_str(), F_OK) == 0);
    // Looks for the start of the password with its quote escaped by a backslash; the next loop
    // looks for a word inside it that escaping leaves alone.
    for (const std::string &line : trace.lines()) EXPECT_EQ(line.find("p\\\"$"), std::string::npos) << line;
    for (const std::string &line : trace.lines()) EXPECT_EQ(line.find("touch"), std::string::npos) << line;

    // The same account now fails only because chpasswd ends with 1, so its exit status decides the
    // result.
    znatest::writeFile(rooted(kExit), "1\n");
    EXPECT_FALSE(znaAdminSetUserPasswordCstr("znadmin", -1, str("pw").get()));
}

/* A password chpasswd cannot get exactly (a surrogate has no UTF-8 form, so it would arrive as
   U+FFFD) or an empty one is refused before anything runs; other text arrives byte for byte. */
TEST_F(ZnaAdminUserTest, PasswordsMustBeWholeUnicodeText)
{
    shadow("znadmin:!!:1::::::\n");
    // Each element is a whole code point, so 0x1F600 is one entry and becomes four bytes. 0xFFFD
    // is accepted when it is really in the text: the refusal concerns surrogates, not the
    // character they would turn into.
    const struct {
        const char *name;
        std::vector<PB_CHAR> chars;
        const char *bytes;  // what chpasswd reads after "znadmin:", or null: refused
    } rows[] = {
        {"lone high surrogate", {'p', 0xD800, 'w'}, nullptr},
        {"lone low surrogate", {0xDC00}, nullptr},
        {"high surrogate last", {'p', 'w', 0xDBFF}, nullptr},
        {"empty", {}, nullptr},
        {"ASCII", {'S', 'e', 'c', 'r', 'e', 't', '-', '4', '2'}, "Secret-42"},
        {"non-ASCII",
         {0xE4, 0x20AC, 0x1F600, 0xFFFD, 0x10FFFF},
         "\xc3\xa4\xe2\x82\xac\xf0\x9f\x98\x80\xef\xbf\xbd\xf4\x8f\xbf\xbf"},
    };
    for (const auto &row : rows) {
        std::remove(rooted(kLog).c_str());
        // Appended one by one, because a lone surrogate cannot be written as valid UTF-8 and so
        // needs a way in that does not start from bytes.
        auto password = pb::adopt(pbStringCreate());
        for (PB_CHAR c : row.chars) pbStringAppendChar(password.ptr(), c);
        // The expected bytes double as the expected result: null means false and an empty log.
        EXPECT_EQ(znaAdminSetUserPasswordCstr("znadmin", -1, password.get()), PB_BOOL_FROM(row.bytes)) << row.name;
        EXPECT_EQ(log(), row.bytes ? "chpasswd\ninput:znadmin:" + std::string(row.bytes) + "\n" : "") << row.name;
    }
}

TEST_F(ZnaAdminUserTest, RefusedPasswordsAndAccountsRunNothing)
{
    shadow("znadmin:" + kHash + ":1::::::\n");
    // chpasswd reads one account per line, so the line feed in the first text would add a second
    // entry, for root. The explicit length 3 keeps the zero byte inside the last text, where a
    // plain literal would end at "a".
    for (const std::string &password : {std::string("x\nroot:pw"), std::string("a\rb"), std::string("a\0b", 3)}) {
        auto text = pb::adopt(pbStringCreateFromUtf8(password.data(), (PB_INT)password.size()));
        EXPECT_FALSE(znaAdminSetUserPasswordCstr("znadmin", -1, text.get()));
    }
    EXPECT_FALSE(znaAdminSetUserPasswordCstr("missing", -1, str("pw").get()));

    // Each bad name has a line of its own, so only the name rule keeps it from a command.
    const std::vector<std::string> bad = {"-oops",    "--help", "a b", "x/y", "a$b", "$", std::string(33, 'a'),
                                          "\xc3\xa4", "a\nb",   "-"};
    std::string lines;
    // Hash and expiry day 1 make a disabled account, so enabling it would have to run usermod if
    // the name were let through.
    for (const std::string &name : bad) lines += name + ":" + kHash + ":1:::::1:\n";
    shadow(lines);
    for (const std::string &name : bad) {
        auto user = pb::adopt(pbStringCreateFromUtf8(name.data(), (PB_INT)name.size()));
        EXPECT_EQ(znaAdminUserState(user.get()), -1) << name;
        EXPECT_FALSE(znaAdminSetUserState(user.get(), PB_TRUE)) << name;
        EXPECT_FALSE(znaAdminSetUserPassword(user.get(), str("pw").get())) << name;
    }
    EXPECT_EQ(znaAdminUserStateCstr("", -1), -1);
    // Covers the whole test so far: the refused passwords, the unknown account and the bad names.
    EXPECT_TRUE(log().empty()) << log();

    // The rule's edges that are names: 32 bytes, a final "$", dots and hyphens after the first.
    shadow(std::string(32, 'a') + ":x:1::::::\nhost$:x:1::::::\na.b-c_D9:x:1::::::\n");
    // "x" is neither empty nor locked, so an accepted name gives 2, while a refused one would give
    // -1. 32 letters pass where the 33 above do not, and "$" passes at the end but not alone.
    for (const std::string &name : {std::string(32, 'a'), std::string("host$"), std::string("a.b-c_D9")})
        EXPECT_EQ(znaAdminUserState(str(name).get()), 2) << name;
}

/* execve of every process the change starts, as strace sees it: chpasswd without the password. */
TEST_F(ZnaAdminUserTest, NoExecveCarriesThePassword)
{
    if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << pbtest::missingDependency("strace") << "no strace";
    shadow("znadmin:!!:1::::::\n");
    const std::string out = znatest::tempDirectory("zna_user_strace") + "/trace";
    const std::string pid = std::to_string(getpid());
    // Attaches to this test process, and -f follows the children it starts later. strace shortens
    // long strings by default; -s 4096 prevents that, since a cut argument could hide the password
    // and let the test pass wrongly.
    instest::Child strace({"/usr/bin/strace", "-f", "-e", "trace=execve", "-s", "4096", "-o", out, "-p", pid},
                          instest::ChildIo{});
    // Attached once this process has a tracer; strace ends at once where it may not attach.
    auto traced = [] {
        const std::string status = znatest::readFile("/proc/self/status");
        // The label is 11 characters long, so at + 11 is the first digit of the number. "0" and a
        // line feed there mean no tracer; a process id such as 105 differs.
        const size_t at = status.find("TracerPid:\t");
        return at != std::string::npos && status.compare(at + 11, 2, "0\n") != 0;
    };
    const std::string stat = "/proc/" + std::to_string(strace.pid()) + "/stat";
    auto ended = [&] {
        const std::string text = znatest::readFile(stat);
        // The command name stands in parentheses and may itself contain ")", so the last one is
        // taken. The state letter comes two characters later: "812 (strace) Z" gives "Z", a
        // process that has ended but was not yet waited for.
        const size_t close = text.rfind(')');
        return text.empty() || (close != std::string::npos && text.compare(close + 2, 1, "Z") == 0);
    };
    // Waiting for either outcome avoids running into the wait's limit where attaching is not
    // permitted.
    ASSERT_TRUE(pbtest::waitFor([&] { return traced() || ended(); }, "strace attached or ended"));
    if (!traced()) GTEST_SKIP() << "strace could not attach";
    const std::string password = "Secret-42-pw";
    EXPECT_TRUE(znaAdminSetUserPasswordCstr("znadmin", -1, str(password).get()));
    // On SIGINT strace detaches and finishes its output. The file is read only after the wait, so
    // that it is complete.
    kill(strace.pid(), SIGINT);
    strace.wait();
    const std::string trace = znatest::readFile(out);
    // Shows that the command really was traced; without it, an empty trace would satisfy the next
    // check.
    EXPECT_NE(trace.find("chpasswd"), std::string::npos) << trace;
    EXPECT_EQ(trace.find(password), std::string::npos) << trace;
}

}  // namespace
}  // namespace zna_admin_user_test

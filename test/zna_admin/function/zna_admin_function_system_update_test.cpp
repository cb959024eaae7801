/* The system update against stub apt-get and systemctl under the system root: each stub logs its
   arguments, its DEBIAN_FRONTEND and what its standard input is, prints a line and ends with the
   row's status. The sequences, their results, the abort (no command after it), the update
   nobody holds, and the module's unload while a command hangs. */
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pb/base/pb_signal.h"
#include "pb/base/pb_signalable.h"
#include "support/pb_test_support.h"
#include "zna_admin/function/zna_admin_function_system_update.h"
#include "zna_admin/function/zna_admin_function_system_update_private.h"
#include "zna_admin/zna_admin_test_support.h"

namespace zna_admin_function_system_update_test {
namespace {

using znatest::str;

// The four command lines serve twice: the update puts each one out before the program's own
// output, and a stub's log, its name and arguments joined by single spaces, has to read the same.
const std::string kUpdateLine = "apt-get update -y --allow-releaseinfo-change";
const std::string kUpgradeLine = "apt-get --yes dist-upgrade";
const std::string kInstallLine = "apt-get install -y zentrel zentrelfe zentrelad zentrelmon";
const std::string kSingleShotLine = "systemctl start zentrelad-update";
const std::string kUpdateOut = "Hit:1 file:/srv/repo stable InRelease";
const std::string kUpgradeOut = "Calculating upgrade... Done";
const std::string kInstallOut = "Setting up zentrelad (2.0)";
const std::string kSingleShotOut = "Started zentrelad-update.service";
// What the apt-get stub adds to its log line: the value of DEBIAN_FRONTEND and the target of its
// standard input. The systemctl stub logs the input alone, so its rows expect just " | /dev/null".
const std::string kAptLog = " | noninteractive | /dev/null";

/* What a stub does once it has logged and printed: "exit N", or a shell snippet. */
std::string exitWith(int status) { return "exit " + std::to_string(status) + "\n"; }
// $$ is the stub's own shell, which so dies by a signal and leaves no exit status; the result is
// then -1.
const std::string kKilled = "kill -9 $$\n";
/* Named under the root, never through $0. */
std::string removeAptGet() { return "rm -f '" + znatest::systemRoot() + "/usr/bin/apt-get'\nexit 0\n"; }

/* The stubs of one case, logging into dir/log; an empty step leaves the program out. */
struct Stubs {
    // Each step is shell text pasted behind the stub's echo, so it needs its own "exit" and a
    // closing newline; an apt-get step that falls through reaches the "exit 99" at the stub's end.
    std::string update = exitWith(0), upgrade = exitWith(0), install = exitWith(0), singleShot = exitWith(0);
    bool apt = true;
};

// Writes the programs under the system root and returns the directory that holds their log. It has
// to run before the update is created, since creating one already starts its commands.
std::string writeStubs(const Stubs &stubs, const std::string &name)
{
    const std::string dir = znatest::tempDirectory("zna_update_" + name);
    const std::string bin = znatest::systemRoot() + "/usr/bin/";
    // Only the name and the arguments are written here, without a newline; a later printf in each
    // stub ends the line. "for a" walks the positional parameters and puts a space before each.
    const std::string log = "printf '%s' \"$(basename \"$0\")\" >> " + dir +
                            "/log\nfor a; do printf ' %s' \"$a\" >> " + dir + "/log; done\n";
    // The cases share the system root, so an apt-get left by the one before would let the
    // "missing_program" row start it.
    std::filesystem::remove(bin + "apt-get");
    // The first argument picks the step; the upgrade is known by "--yes", as its command puts the
    // option before "dist-upgrade". Another first argument prints nothing and ends with 99.
    // ${DEBIAN_FRONTEND-unset} tells a variable that is not set from an empty one, and $$ stays
    // the stub's number inside the command substitution, so the input logged is the stub's and not
    // that of readlink.
    if (stubs.apt)
        znatest::writeFile(bin + "apt-get",
                           "#!/bin/sh\n" + log + "printf ' | %s | %s\\n' \"${DEBIAN_FRONTEND-unset}\" \"$(readlink /proc/$$/fd/0)\" >> " +
                               dir + "/log\ncase \"$1\" in\nupdate)\necho '" + kUpdateOut + "'\n" + stubs.update +
                               ";;\ninstall)\necho '" + kInstallOut + "'\n" + stubs.install + ";;\n--yes)\necho '" +
                               kUpgradeOut + "'\n" + stubs.upgrade + ";;\nesac\nexit 99\n",
                           0755);
    znatest::writeFile(bin + "systemctl",
                       "#!/bin/sh\n" + log + "printf ' | %s\\n' \"$(readlink /proc/$$/fd/0)\" >> " + dir +
                           "/log\necho '" + kSingleShotOut + "'\n" + stubs.singleShot,
                       0755);
    return dir;
}

std::vector<std::string> logLines(const std::string &dir)
{
    std::vector<std::string> lines;
    const std::string text = znatest::readFile(dir + "/log");
    // A last line without a newline counts, and a closing newline adds no empty line: "a\nb" gives
    // 0 to 1, then 2 to 3, and stops at 4; "a\n" stops at 2, its size.
    for (size_t at = 0, end; at < text.size(); at = end + 1) {
        end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
    }
    return lines;
}

struct Outcome {
    bool ended = false;
    std::vector<std::string> lines;
    PB_INT result = 0;
};

/* Waits for the end (bounded) and takes every line. */
Outcome finish(znaAdminFunctionSystemUpdate *update)
{
    Outcome out;
    auto end = pb::adopt(pbSignalCreate());
    auto signalable = pb::adopt(pbSignalableCreateWithSignal(end.get()));
    znaAdminFunctionSystemUpdateEndAddSignalable(update, signalable.get());
    out.ended = pbSignalWaitTimed(end.get(), pbtest::waitBoundMs);
    znaAdminFunctionSystemUpdateEndDelSignalable(update, signalable.get());
    while (auto line = pb::adopt(znaAdminFunctionSystemUpdateOutput(update))) out.lines.push_back(pbtest::utf8(line.get()));
    out.result = znaAdminFunctionSystemUpdateEndResult(update);
    EXPECT_EQ(PB_BOOL_FROM(out.ended), znaAdminFunctionSystemUpdateEnd(update));
    return out;
}

// The temporary string made from initiator lives to the end of the full expression, thus through
// the create call; without an initiator the call gets null.
pb::Ref<znaAdminFunctionSystemUpdate> create(bool singleShot, bool productOnly, const char *initiator = nullptr)
{
    return pb::adopt(znaAdminFunctionSystemUpdateCreate(PB_BOOL_FROM(singleShot), PB_BOOL_FROM(productOnly),
                                                        initiator ? str(initiator).get() : nullptr, nullptr));
}

struct Case {
    const char *name;
    bool singleShot, productOnly;
    Stubs stubs;
    std::vector<std::string> lines;
    std::vector<std::string> log;
    PB_INT result;
    const char *initiator = nullptr;
    // "zentrelad" occurs in the lines of the install and is seen; "zentrelmon" is in none of the
    // lines of the two rows that name it, so they expect false.
    bool initiatorSeen = false;
};

TEST(ZnaAdminFunctionSystemUpdateTest, SequencesAndResults)
{
    const Stubs fine;
    const std::vector<std::string> updateOnly = {kUpdateLine, kUpdateOut};
    const std::vector<std::string> updateLog = {kUpdateLine + kAptLog};
    // The result is that of the last command tried: 100 from the update step stops the sequence
    // before the upgrade or the install, 2 and 7 come from the second command. A death by signal
    // gives -1, a program that cannot be started PB_INT_MAX. In "second_start_fails" the update
    // stub deletes apt-get and exits 0, so the upgrade's line is put out but never logged.
    const Case cases[] = {
        {"default", false, false, fine, {kUpdateLine, kUpdateOut, kUpgradeLine, kUpgradeOut},
         {kUpdateLine + kAptLog, kUpgradeLine + kAptLog}, 0},
        {"update_fails", false, false, {.update = exitWith(100)}, updateOnly, updateLog, 100},
        {"update_fails_product_only", false, true, {.update = exitWith(100)}, updateOnly, updateLog, 100},
        {"upgrade_fails", false, false, {.upgrade = exitWith(2)}, {kUpdateLine, kUpdateOut, kUpgradeLine, kUpgradeOut},
         {kUpdateLine + kAptLog, kUpgradeLine + kAptLog}, 2},
        {"product_only", false, true, {.install = exitWith(7)}, {kUpdateLine, kUpdateOut, kInstallLine, kInstallOut},
         {kUpdateLine + kAptLog, kInstallLine + kAptLog}, 7},
        {"product_only_ok", false, true, fine, {kUpdateLine, kUpdateOut, kInstallLine, kInstallOut},
         {kUpdateLine + kAptLog, kInstallLine + kAptLog}, 0, "zentrelad", true},
        {"single_shot", true, false, {.singleShot = exitWith(3)}, {kSingleShotLine, kSingleShotOut},
         {kSingleShotLine + " | /dev/null"}, 3},
        {"single_shot_ignores_product_only", true, true, fine, {kSingleShotLine, kSingleShotOut},
         {kSingleShotLine + " | /dev/null"}, 0, "zentrelmon", false},
        {"killed", false, false, {.update = kKilled}, updateOnly, updateLog, -1},
        {"missing_program", false, false, {.apt = false}, {kUpdateLine}, {}, PB_INT_MAX},
        {"second_start_fails", false, false, {.update = removeAptGet()}, {kUpdateLine, kUpdateOut, kUpgradeLine},
         updateLog, PB_INT_MAX},
        {"initiator_not_seen", false, false, fine, {kUpdateLine, kUpdateOut, kUpgradeLine, kUpgradeOut},
         {kUpdateLine + kAptLog, kUpgradeLine + kAptLog}, 0, "zentrelmon", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = writeStubs(c.stubs, c.name);
        auto update = create(c.singleShot, c.productOnly, c.initiator);
        const Outcome outcome = finish(update.get());
        EXPECT_TRUE(outcome.ended);
        EXPECT_EQ(outcome.lines, c.lines);
        EXPECT_EQ(outcome.result, c.result);
        EXPECT_EQ(logLines(dir), c.log);
        EXPECT_EQ(znaAdmin___FunctionSystemUpdateImpInitiatorSeen(znaAdmin___FunctionSystemUpdateImpOf(update.get())),
                  PB_BOOL_FROM(c.initiatorSeen));
    }
}

/* An abort while "apt-get update" runs lets it finish and starts nothing after it: the smallest
   value, unless the running command failed. A later abort changes nothing. */
TEST(ZnaAdminFunctionSystemUpdateTest, AbortStartsNoFurtherCommand)
{
    struct AbortCase {
        const char *name;
        int updateStatus;
        PB_INT result;
    };
    for (const AbortCase &c : {AbortCase{"abort_ok", 0, PB_INT_MIN}, AbortCase{"abort_failed", 100, 100}}) {
        SCOPED_TRACE(c.name);
        const std::string dir = znatest::tempDirectory(std::string("zna_update_wait_") + c.name);
        Stubs stubs;
        // The stub shows that it runs by creating "started", then polls for "go" every 50 ms, so
        // the test decides when the command ends.
        stubs.update = ": > " + dir + "/started\nwhile [ ! -e " + dir + "/go ]; do sleep 0.05; done\n" +
                       exitWith(c.updateStatus);
        const std::string logDir = writeStubs(stubs, c.name);
        auto update = create(false, false);
        // Without this wait the abort could come before the first run, which gives the smallest
        // value as well, but no output and no log line.
        ASSERT_TRUE(pbtest::waitFor([&] { return std::filesystem::exists(dir + "/started"); }, "update started"));
        znaAdminFunctionSystemUpdateAbort(update.get());
        EXPECT_FALSE(znaAdminFunctionSystemUpdateEnd(update.get()));
        znatest::writeFile(dir + "/go", "");
        const Outcome outcome = finish(update.get());
        EXPECT_TRUE(outcome.ended);
        // Not even the upgrade's command line may appear: the abort takes effect before the next
        // command is announced.
        EXPECT_EQ(outcome.lines, (std::vector<std::string>{kUpdateLine, kUpdateOut}));
        EXPECT_EQ(outcome.result, c.result);
        EXPECT_EQ(logLines(logDir), std::vector<std::string>{kUpdateLine + kAptLog});
        znaAdminFunctionSystemUpdateAbort(update.get());
        EXPECT_EQ(znaAdminFunctionSystemUpdateEndResult(update.get()), c.result);
    }
}

/* An abort or a halt before the first run ends the update without the end signal and without a
   command; the abort leaves the smallest value. */
TEST(ZnaAdminFunctionSystemUpdateTest, StopBeforeTheFirstRun)
{
    const std::string dir = writeStubs({}, "before_first_run");
    for (const bool abort : {true, false}) {
        SCOPED_TRACE(abort ? "abort" : "halt");
        // The private object begins only with its own Start call, which leaves room to stop it
        // first; the public create gives no such gap.
        auto imp = pb::adopt(znaAdmin___FunctionSystemUpdateImpCreate(PB_FALSE, PB_FALSE, nullptr, nullptr));
        if (abort)
            znaAdmin___FunctionSystemUpdateImpAbort(imp.get());
        else
            znaAdmin___FunctionSystemUpdateImpHalt(imp.get());
        znaAdmin___FunctionSystemUpdateImpStart(imp.get());
        ASSERT_TRUE(pbtest::waitFor([&] { return znaAdmin___FunctionSystemUpdateImpHalted(imp.get()) != 0; }, "halted"));
        EXPECT_FALSE(pbSignalAsserted(pb::adopt(znaAdmin___FunctionSystemUpdateImpEndSignal(imp.get())).get()));
        // A halt leaves the result at 0, so a 0 alone does not prove that commands ran.
        EXPECT_EQ(znaAdmin___FunctionSystemUpdateImpEndResult(imp.get()), abort ? PB_INT_MIN : 0);
        EXPECT_FALSE(pb::adopt(znaAdmin___FunctionSystemUpdateImpOutput(imp.get())));
    }
    EXPECT_TRUE(logLines(dir).empty());
}

/* Releasing the update does not stop it: its process holds it to the end. */
TEST(ZnaAdminFunctionSystemUpdateTest, AnUpdateNobodyHoldsRunsToItsEnd)
{
    const std::string dir = writeStubs({}, "released");
    auto update = create(false, false);
    auto end = pb::adopt(znaAdmin___FunctionSystemUpdateImpEndSignal(znaAdmin___FunctionSystemUpdateImpOf(update.get())));
    update.reset();
    EXPECT_TRUE(pbSignalWaitTimed(end.get(), pbtest::waitBoundMs));
    EXPECT_EQ(logLines(dir), (std::vector<std::string>{kUpdateLine + kAptLog, kUpgradeLine + kAptLog}));
}

/* Run alone under strace: the programs themselves, no shell. */
TEST(ZnaAdminFunctionSystemUpdateTest, DISABLED_RunsUnderStrace)
{
    const std::string bin = znatest::systemRoot() + "/usr/bin/";
    std::filesystem::create_directories(bin);
    for (const char *name : {"apt-get", "systemctl"}) {
        std::filesystem::remove(bin + name);
        // A link to a binary and not a script: a stub with "#!/bin/sh" would put /bin/sh into the
        // trace and hide whether the update itself uses a shell.
        std::filesystem::create_symlink("/bin/true", bin + name);
    }
    EXPECT_EQ(finish(create(false, false).get()).result, 0);
    EXPECT_EQ(finish(create(false, true).get()).result, 0);
    EXPECT_EQ(finish(create(true, false).get()).result, 0);
}

TEST(ZnaAdminFunctionSystemUpdateTest, NoShellUnderStrace)
{
    if (access("/usr/bin/strace", X_OK) != 0)
        GTEST_SKIP() << pbtest::missingDependency("strace") << "strace is not installed";
    const std::string dir = znatest::tempDirectory("zna_update_strace");
    // -f follows child processes, without which the execve calls made in them would be missing; -o
    // keeps the trace apart from the output collected in out.
    std::vector<std::string> argv = {"strace", "-f", "-qq", "-e", "trace=execve", "-o", dir + "/log"};
    for (const std::string &arg :
         pbtest::selfTestArgs("ZnaAdminFunctionSystemUpdateTest.DISABLED_RunsUnderStrace",
                              {"ZN_SOURCE_DIR=" + std::string(getenv("ZN_SOURCE_DIR") ? getenv("ZN_SOURCE_DIR") : ".")}))
        argv.push_back(arg);
    std::string out;
    const int rc = pbtest::runArgv(argv, &out);
    // Asked before the exit status, since strace also fails where ptrace is forbidden, and that
    // says nothing about the update.
    if (out.find("PTRACE_TRACEME") != std::string::npos || out.find("Operation not permitted") != std::string::npos)
        GTEST_SKIP() << "ptrace is denied here";
    ASSERT_EQ(rc, 0) << out;
    const std::string log = znatest::readFile(dir + "/log");
    size_t aptGet = 0, systemctl = 0;
    // The executed path may carry the system root in front, while the quote before the second path
    // pins argv[0] to "/usr/bin/apt-get" without it. at++ moves past the hit, or find would return
    // it again.
    for (size_t at = 0; (at = log.find("/usr/bin/apt-get\", [\"/usr/bin/apt-get\"", at)) != std::string::npos; at++)
        aptGet++;
    for (size_t at = 0; (at = log.find("/usr/bin/systemctl\", [\"/usr/bin/systemctl\"", at)) != std::string::npos; at++)
        systemctl++;
    // Two runs of two apt-get commands each, one with the upgrade and one with the install, and
    // one systemctl for the single shot.
    EXPECT_EQ(aptGet, 4u) << log;
    EXPECT_EQ(systemctl, 1u) << log;
    EXPECT_EQ(log.find("/bin/sh"), std::string::npos) << log;
    EXPECT_EQ(log.find("\"-c\""), std::string::npos) << log;
}

constexpr const char kShutdownDir[] = "ZN_ZNA_UPDATE_SHUTDOWN_DIR";

/* Run by ShutdownEndsTheRunningCommand in a program of its own: a single-shot update whose
   command hangs and ignores SIGTERM, left running when the program shuts the runtime down. */
TEST(ZnaAdminFunctionSystemUpdateTest, DISABLED_ShutdownWhileACommandHangs)
{
    const char *dir = getenv(kShutdownDir);
    ASSERT_NE(dir, nullptr);
    const std::string pidFile = std::string(dir) + "/pid";
    // An ignored signal stays ignored across exec, so sleep ignores SIGTERM like the shell did,
    // and exec keeps the process number, so $$ is also that of sleep. The number goes to a .tmp
    // file that is then moved, so the pid file is complete once it exists.
    znatest::writeFile(znatest::systemRoot() + "/usr/bin/systemctl",
                       "#!/bin/sh\ntrap '' TERM\necho $$ > " + pidFile + ".tmp\nmv " + pidFile + ".tmp " + pidFile +
                           "\nexec sleep 600\n",
                       0755);
    create(true, false);  // its process holds it while the command runs
    ASSERT_TRUE(pbtest::waitFor([&] { return std::filesystem::exists(pidFile); }, "the command's start"));
}

/* Whether the process is the hanging stub's sleep. */
bool stubAlive(pid_t pid)
{
    if (kill(pid, 0) != 0) return false;
    // The number may belong to another process by now, so the command line decides: that of "sleep
    // 600" contains "600", while a dead process not yet reaped has an empty one.
    const std::string cmdline = znatest::readFile("/proc/" + std::to_string(pid) + "/cmdline");
    return cmdline.find("600") != std::string::npos;
}

TEST(ZnaAdminFunctionSystemUpdateTest, ShutdownEndsTheRunningCommand)
{
    const std::string dir = znatest::tempDirectory("zna_update_shutdown");
    std::string out;
    const int rc = pbtest::runArgv(
        pbtest::selfTestArgs("ZnaAdminFunctionSystemUpdateTest.DISABLED_ShutdownWhileACommandHangs",
                             {std::string(kShutdownDir) + "=" + dir}),
        &out);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_EQ(out.find("ABNORMAL PROGRAM TERMINATION"), std::string::npos) << out;
    const std::string pidText = znatest::readFile(dir + "/pid");
    // std::stol throws on an empty text, so the test has to stop here first.
    ASSERT_FALSE(pidText.empty()) << out;
    const pid_t pid = (pid_t)std::stol(pidText);
    EXPECT_FALSE(stubAlive(pid));
    // After a failure the sleep could stay for up to 600 seconds; the check is made again so that
    // no other process is killed.
    if (stubAlive(pid)) kill(pid, SIGKILL);
}

}  // namespace
}  // namespace zna_admin_function_system_update_test

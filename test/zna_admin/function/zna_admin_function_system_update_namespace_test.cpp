/* The system update on the real paths, each run in a fresh run of this program inside mount and
   network namespaces of its own (unshare -m -n), which the run checks before it mounts anything:
   stub programs bound over /usr/bin/apt-get and /usr/bin/systemctl; and the real apt-get against
   a file: repository made with dpkg-deb and dpkg-scanpackages, with every apt directory of
   APT_CONFIG below the test's directory, dpkg a stub, and the host's apt and dpkg state hidden
   under tmpfs as well. */
#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pb/base/pb_signal.h"
#include "pb/base/pb_signalable.h"
#include "support/pb_test_support.h"
#include "zna_admin/base/zna_admin_system_private.h"
#include "zna_admin/function/zna_admin_function_system_update.h"
#include "zna_admin/zna_admin_test_support.h"

namespace zna_admin_function_system_update_namespace_test {
namespace {

// The starting process puts its own mount namespace under this name in the fresh run's
// environment; the fresh run refuses to mount unless its namespace differs from it.
constexpr const char kParentNamespace[] = "ZNA_TEST_PARENT_MNT_NS";
constexpr const char kDir[] = "ZNA_TEST_UPDATE_DIR";

// Gives the link text of /proc/<pid>/ns/mnt, of the form "mnt:[4026531840]". Two processes share a
// mount namespace when their texts are equal. An unreadable link gives an empty string, which
// callers must treat as unknown.
std::string mountNamespace(const std::string &pid)
{
    // readlink writes no terminator, so the buffer starts zeroed and the call gets one byte less
    // than its size.
    char link[128] = {};
    const std::string path = "/proc/" + pid + "/ns/mnt";
    return readlink(path.c_str(), link, sizeof link - 1) > 0 ? link : "";
}

/* Runs the named test of this program in namespaces of its own; its output, or why it could not. */
::testing::AssertionResult runInOwnNamespaces(const std::string &test, const std::string &dir)
{
    if (access("/usr/bin/unshare", X_OK) != 0)
        return ::testing::AssertionFailure() << "(skip) " << pbtest::missingDependency("util-linux") << "no unshare";
    // -n leaves the run without the host's network. Private propagation keeps the mounts made
    // inside from reaching the host's mount tree.
    std::vector<std::string> argv = {"/usr/bin/unshare", "-m", "-n", "--propagation", "private"};
    const char *source = getenv("ZN_SOURCE_DIR");
    // mountNamespace("self") is evaluated here, before unshare runs, so the value passed on is the
    // namespace of the starting process.
    for (const std::string &arg :
         pbtest::selfTestArgs(test, {std::string(kParentNamespace) + "=" + mountNamespace("self"),
                                     std::string(kDir) + "=" + dir,
                                     "ZN_SOURCE_DIR=" + std::string(source ? source : ".")}))
        argv.push_back(arg);
    std::string out;
    const int rc = pbtest::runArgv(argv, &out);
    // This comes before the check of rc, because a host that forbids new namespaces is a reason to
    // skip, not to fail. The message has to start with "(skip)": the callers look for that prefix
    // at position 0.
    if (out.find("unshare failed") != std::string::npos) return ::testing::AssertionFailure() << "(skip) " << out;
    // An exit code of 0 is not enough: a gtest program whose filter matches no test also exits
    // with 0. Asking for an OK line catches a test name that no longer fits.
    if (rc != 0 || out.find("[       OK ]") == std::string::npos) return ::testing::AssertionFailure() << out;
    return ::testing::AssertionSuccess();
}

/* In the fresh run: true once it checked that it runs in a mount namespace other than the test's
   that started it, and made every mount private. Nothing is mounted otherwise. */
bool inOwnMountNamespace()
{
    const char *parent = getenv(kParentNamespace);
    const std::string own = mountNamespace("self");
    // A missing or empty variable, an unreadable link and an equal namespace all give false, so a
    // disabled test started by hand stops before its first mount.
    if (!parent || !*parent || own.empty() || own == parent) return false;
    // This call mounts nothing. It changes the propagation of "/" and, through MS_REC, of every
    // mount below it, so later mounts stay in this namespace.
    return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// What one update left behind. ended stays false when the wait timed out, and result then says
// nothing about a finished update.
struct Outcome {
    bool ended = false;
    std::vector<std::string> lines;
    PB_INT result = 0;
};

// Runs one update to its end: it waits on a signal, then drains the output, then reads the result.
// Output is collected after the wait, so lines holds the whole output of an update that ended.
Outcome run(bool singleShot, bool productOnly)
{
    auto update = pb::adopt(znaAdminFunctionSystemUpdateCreate(PB_BOOL_FROM(singleShot), PB_BOOL_FROM(productOnly),
                                                               nullptr, nullptr));
    Outcome out;
    auto end = pb::adopt(pbSignalCreate());
    auto signalable = pb::adopt(pbSignalableCreateWithSignal(end.get()));
    znaAdminFunctionSystemUpdateEndAddSignalable(update.get(), signalable.get());
    // The wait is bounded, so an update that hangs shows up as ended == false instead of blocking
    // the test program.
    out.ended = pbSignalWaitTimed(end.get(), pbtest::waitBoundMs);
    znaAdminFunctionSystemUpdateEndDelSignalable(update.get(), signalable.get());
    // A null line means that no more output is queued, and ends the loop.
    while (auto line = pb::adopt(znaAdminFunctionSystemUpdateOutput(update.get())))
        out.lines.push_back(pbtest::utf8(line.get()));
    out.result = znaAdminFunctionSystemUpdateEndResult(update.get());
    return out;
}

bool hasLine(const Outcome &outcome, const std::string &text)
{
    for (const std::string &line : outcome.lines)
        if (line.find(text) != std::string::npos) return true;
    return false;
}

// The DISABLED_ prefix keeps gtest from running this in an ordinary pass; the test of the same
// name without the prefix starts it in its own namespaces.
TEST(ZnaAdminFunctionSystemUpdateNamespaceTest, DISABLED_StubsOverTheRealPrograms)
{
    const char *dir = getenv(kDir);
    ASSERT_TRUE(dir);
    ASSERT_TRUE(inOwnMountNamespace());
    const std::string log = std::string(dir) + "/log";
    const std::string stub = std::string(dir) + "/stub";
    // One script stands in for both programs, and $0 in the log tells them apart.
    // ${DEBIAN_FRONTEND-unset} gives "unset" only if the variable does not exist; an empty value
    // would be logged as empty.
    znatest::writeFile(stub, "#!/bin/sh\necho \"$0 $* | ${DEBIAN_FRONTEND-unset}\" >> " + log + "\necho stubbed\n", 0755);
    for (const char *target : {"/usr/bin/apt-get", "/usr/bin/systemctl"})
        ASSERT_EQ(mount(stub.c_str(), target, nullptr, MS_BIND, nullptr), 0) << target;
    // Reading the stub's text through the real path proves that the bind mount took effect before
    // any update is started.
    ASSERT_EQ(znatest::readFile("/usr/bin/apt-get"), znatest::readFile(stub));
    // The null root makes the update use the real /usr/bin paths, which the stubs now cover. No
    // ASSERT stands between here and the call that puts the test root back, so an early return
    // cannot leave it cleared.
    znaAdmin___SystemSetRootCstr(nullptr);
    const Outcome update = run(false, false);
    const Outcome single = run(true, false);
    znaAdmin___SystemSetRootCstr(znatest::systemRoot().c_str());
    EXPECT_TRUE(update.ended);
    EXPECT_EQ(update.result, 0);
    // Each command appears as a line of its own, followed by what the program printed, so two
    // commands give four lines.
    EXPECT_EQ(update.lines, (std::vector<std::string>{"apt-get update -y --allow-releaseinfo-change", "stubbed",
                                                      "apt-get --yes dist-upgrade", "stubbed"}));
    EXPECT_EQ(single.result, 0);
    // systemctl keeps the environment it inherits.
    const char *frontend = getenv("DEBIAN_FRONTEND");
    // The stub appends, so the log also fixes the order: two apt-get calls from the first run,
    // then the single systemctl call of the single-shot run.
    EXPECT_EQ(znatest::readFile(log), "/usr/bin/apt-get update -y --allow-releaseinfo-change | noninteractive\n"
                                      "/usr/bin/apt-get --yes dist-upgrade | noninteractive\n"
                                      "/usr/bin/systemctl start zentrelad-update | " +
                                          std::string(frontend ? frontend : "unset") + "\n");
}

TEST(ZnaAdminFunctionSystemUpdateNamespaceTest, StubsOverTheRealPrograms)
{
    const std::string dir = znatest::tempDirectory("zna_update_bound");
    const ::testing::AssertionResult result =
        runInOwnNamespaces("ZnaAdminFunctionSystemUpdateNamespaceTest.DISABLED_StubsOverTheRealPrograms", dir);
    if (!result && std::string(result.message()).rfind("(skip)", 0) == 0) GTEST_SKIP() << result.message();
    EXPECT_TRUE(result);
}

/* apt's configuration for the test's tree: every directory below root, dpkg a stub, no sandbox
   user (the tree is root's). */
std::string aptConfig(const std::string &dir)
{
    const std::string root = dir + "/root";
    std::string config;
    // With dir "/t", the status entry becomes: Dir::State::status "/t/root/var/lib/dpkg/status";
    // Each path is written out in full, so no entry depends on how apt joins a key to its parent.
    for (const auto &[key, path] : std::vector<std::pair<std::string, std::string>>{
             {"Dir", "/"},
             {"Dir::State", "/var/lib/apt/"},
             {"Dir::State::lists", "/var/lib/apt/lists/"},
             {"Dir::State::status", "/var/lib/dpkg/status"},
             {"Dir::Cache", "/var/cache/apt/"},
             {"Dir::Cache::archives", "/var/cache/apt/archives/"},
             {"Dir::Etc", "/etc/apt/"},
             {"Dir::Etc::main", "/etc/apt/apt.conf"},
             {"Dir::Etc::parts", "/etc/apt/apt.conf.d/"},
             {"Dir::Etc::sourcelist", "/etc/apt/sources.list"},
             {"Dir::Etc::sourceparts", "/etc/apt/sources.list.d/"},
             {"Dir::Etc::preferences", "/etc/apt/preferences"},
             {"Dir::Etc::preferencesparts", "/etc/apt/preferences.d/"},
             {"Dir::Etc::trusted", "/etc/apt/trusted.gpg"},
             {"Dir::Etc::trustedparts", "/etc/apt/trusted.gpg.d/"},
             {"Dir::Log", "/var/log/apt/"},
             {"Dir::Media::MountPath", "/media/apt"}})
        config += key + " \"" + root + path + "\";\n";
    return config + "Dir::Bin::dpkg \"" + dir + "/dpkg\";\nAPT::Sandbox::User \"root\";\n";
}

/* The four product packages at 2.0, zentrelad with a new dependency, in a flat repository. */
bool makeRepository(const std::string &dir)
{
    const std::string repo = dir + "/repo";
    std::filesystem::create_directories(repo);
    const std::vector<std::pair<std::string, std::string>> packages = {
        {"zentrel", ""}, {"zentrelfe", ""}, {"zentrelad", "zentrelnew"}, {"zentrelmon", ""}, {"zentrelnew", ""}};
    // Only zentrelad gets a Depends line, naming zentrelnew. That makes the upgrade need a package
    // that is not yet installed, which dist-upgrade may add.
    for (const auto &[name, depends] : packages) {
        const std::string build = dir + "/build/" + name;
        znatest::writeFile(build + "/DEBIAN/control",
                           "Package: " + name + "\nVersion: 2.0\nArchitecture: all\nMaintainer: t <t@example.org>\n" +
                               (depends.empty() ? "" : "Depends: " + depends + "\n") + "Description: test\n");
        std::string out;
        if (pbtest::runArgv({"dpkg-deb", "--build", build, repo + "/" + name + "_2.0_all.deb"}, &out) != 0) return false;
    }
    std::string packagesFile;
    // Scanning from inside the repository makes the file names in the index relative to it, as apt
    // expects. Warnings go to /dev/null so that they cannot end up in the Packages text.
    if (pbtest::runArgv({"sh", "-c", "cd '" + repo + "' && dpkg-scanpackages . /dev/null 2>/dev/null"}, &packagesFile) != 0)
        return false;
    znatest::writeFile(repo + "/Packages", packagesFile);
    const std::string root = dir + "/root";
    for (const char *sub : {"/etc/apt/apt.conf.d", "/etc/apt/sources.list.d", "/etc/apt/preferences.d",
                            "/etc/apt/trusted.gpg.d", "/var/lib/apt/lists/partial", "/var/cache/apt/archives/partial",
                            "/var/lib/dpkg", "/var/log/apt"})
        std::filesystem::create_directories(root + sub);
    std::string status;
    // Four packages count as installed at 1.0. zentrelnew is left out, so apt has to treat it as
    // new.
    for (const char *name : {"zentrel", "zentrelfe", "zentrelad", "zentrelmon"})
        status += std::string("Package: ") + name +
                  "\nStatus: install ok installed\nVersion: 1.0\nArchitecture: all\nMaintainer: t <t@example.org>\n"
                  "Description: test\n\n";
    znatest::writeFile(root + "/var/lib/dpkg/status", status);
    // The stub logs its arguments and reports success but never touches the status file. To apt
    // the packages therefore stay at 1.0, and a later run finds the same work to do.
    znatest::writeFile(dir + "/dpkg", "#!/bin/sh\necho \"dpkg $*\" >> '" + dir + "/dpkg.log'\nexit 0\n", 0755);
    znatest::writeFile(dir + "/apt.conf", aptConfig(dir));
    return true;
}

// Points apt at one repository. The repository carries no signature, hence trusted=yes; "./" marks
// a flat layout, without suite or components.
void useSource(const std::string &dir, const std::string &repo)
{
    znatest::writeFile(dir + "/root/etc/apt/sources.list", "deb [trusted=yes] file:" + repo + " ./\n");
}

TEST(ZnaAdminFunctionSystemUpdateNamespaceTest, DISABLED_RealAptGet)
{
    const char *dir = getenv(kDir);
    ASSERT_TRUE(dir);
    ASSERT_TRUE(inOwnMountNamespace());
    // Should a setting miss, apt still finds nothing of the host's to change.
    for (const char *hidden : {"/var/lib/dpkg", "/var/lib/apt", "/var/cache/apt", "/var/log/apt", "/etc/apt"})
        ASSERT_EQ(mount("tmpfs", hidden, "tmpfs", 0, nullptr), 0) << hidden;
    // The host's status file must have vanished under the tmpfs before apt is started.
    ASSERT_FALSE(std::filesystem::exists("/var/lib/dpkg/status"));
    setenv("APT_CONFIG", (std::string(dir) + "/apt.conf").c_str(), 1);
    // The test root stays in force here, unlike in the stub test, so the real apt-get is made
    // reachable below it by a link. An old entry is removed first, because create_symlink throws
    // if the name exists.
    const std::string bin = znatest::systemRoot() + "/usr/bin";
    std::filesystem::create_directories(bin);
    std::filesystem::remove(bin + "/apt-get");
    std::filesystem::create_symlink("/usr/bin/apt-get", bin + "/apt-get");

    useSource(dir, std::string(dir) + "/repo");
    const Outcome upgrade = run(false, false);
    EXPECT_TRUE(upgrade.ended);
    EXPECT_EQ(upgrade.result, 0);
    EXPECT_TRUE(hasLine(upgrade, "apt-get --yes dist-upgrade"));
    // The four packages go from 1.0 to 2.0, and zentrelnew comes in as the dependency of
    // zentrelad.
    EXPECT_TRUE(hasLine(upgrade, "4 upgraded, 1 newly installed")) << ::testing::PrintToString(upgrade.lines);
    const Outcome install = run(false, true);
    EXPECT_EQ(install.result, 0) << ::testing::PrintToString(install.lines);
    EXPECT_TRUE(hasLine(install, "apt-get install -y zentrel zentrelfe zentrelad zentrelmon"));
    // apt-get prints "Abort." when its question is not confirmed. Installing zentrelnew, which the
    // command does not name, would raise that question, so this shows that -y answers it.
    EXPECT_FALSE(hasLine(install, "Abort."));
    const std::string dpkgLog = znatest::readFile(std::string(dir) + "/dpkg.log");
    EXPECT_NE(dpkgLog.find("zentrelnew_2.0_all.deb"), std::string::npos) << dpkgLog;

    useSource(dir, std::string(dir) + "/missing");
    const Outcome missing = run(false, false);
    // apt-get exits with 100 on an error. The failed update of the lists becomes the result, and
    // dist-upgrade is not started after it.
    EXPECT_EQ(missing.result, 100) << ::testing::PrintToString(missing.lines);
    EXPECT_FALSE(hasLine(missing, "apt-get --yes dist-upgrade"));
    unsetenv("APT_CONFIG");
}

TEST(ZnaAdminFunctionSystemUpdateNamespaceTest, RealAptGet)
{
    const struct {
        const char *program, *package;
    } tools[] = {
        {"/usr/bin/apt-get", "apt"}, {"/usr/bin/dpkg-deb", "dpkg"}, {"/usr/bin/dpkg-scanpackages", "dpkg-dev"}};
    // The tools are checked before anything is built, so a host without them skips and names the
    // package to install.
    for (const auto &tool : tools)
        if (access(tool.program, X_OK) != 0)
            GTEST_SKIP() << pbtest::missingDependency(tool.package) << tool.program << " is not installed";
    const std::string dir = znatest::tempDirectory("zna_update_apt");
    ASSERT_TRUE(makeRepository(dir));
    const ::testing::AssertionResult result =
        runInOwnNamespaces("ZnaAdminFunctionSystemUpdateNamespaceTest.DISABLED_RealAptGet", dir);
    if (!result && std::string(result.message()).rfind("(skip)", 0) == 0) GTEST_SKIP() << result.message();
    EXPECT_TRUE(result);
}

}  // namespace
}  // namespace zna_admin_function_system_update_namespace_test

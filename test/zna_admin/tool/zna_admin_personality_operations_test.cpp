/* The tool's "execute", "install", "temporary", "ar" and "signature" sub-commands: option errors
   and results in this process, a signed file checked against a key made here, and "ar" through
   the probe in a directory of its own, against the host's ar; "temporary" on a veth pair in the
   network namespace of test/in/in_netns_run. */
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pb/base/pb_signal.h"
#include "support/pb_test_support.h"
#include "zna_admin/function/zna_admin_function_package_install_private.h"
#include "zna_admin/tool/zna_admin_personality_private.h"
#include "zna_admin/zna_admin_test_support.h"

namespace zna_admin_personality_operations_test {
namespace {

namespace fs = std::filesystem;
using V = std::vector<std::string>;
using znatest::runTool;

struct Row {
    V args;
    V out;
};

void expectRows(pbToolSwitchToolFunc tool, const std::vector<Row> &rows)
{
    for (const Row &row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.args));
        EXPECT_EQ(runTool(tool, row.args), row.out);
    }
}

TEST(ZnaAdminPersonalityOperationsTest, Execute)
{
    const std::string dir = znatest::tempDirectory("zna_tool_execute");
    expectRows(znaAdmin___ModulePersonalityExecute,
               {{{}, {"false", "3 you need to specify a command to execute!"}},
                {{"--cmd", "echo one; echo two"}, {"true", "1 > one", "1 > two", "1 znaAdminExecute terminated with 0"}},
                // A followed command that fails makes the sub-command fail.
                {{"--cmd", "exit 3"}, {"false", "1 znaAdminExecute terminated with 3"}},
                {{"--cmd", "x", "--cmd", "y"}, {"false", "3 --cmd: multiple options disallowed"}}});
    // Daemonized: the log sits beside the command, named after it; the abort signal ends the wait.
    znatest::writeFile(dir + "/run.sh", "#!/bin/sh\nexit 0\n", 0755);
    auto aborted = pb::adopt(pbSignalCreate());
    pbSignalAssert(aborted.get());
    EXPECT_EQ(runTool(znaAdmin___ModulePersonalityExecute, {"--cmd", dir + "/run.sh", "--daemonize"}, aborted.get()),
              (V{"true", "1 waiting for parent process to be aborted with ctrl-c - logging into " + dir + "/run.log"}));
}

/* apt-get's stub under the system root: its arguments as output, and the status in dir/exit for
   the upgrade. */
TEST(ZnaAdminPersonalityOperationsTest, UpdateFollowedToItsEnd)
{
    const std::string dir = znatest::tempDirectory("zna_tool_update");
    const std::string aptGet = znatest::systemRoot() + "/usr/bin/apt-get";
    znatest::writeFile(aptGet,
                       "#!/bin/sh\necho \"stub $*\"\ncase \"$1\" in update) exit 0;; esac\nexit \"$(cat " + dir +
                           "/exit)\"\n",
                       0755);
    const struct {
        const char *exitStatus;
        V args;
        bool result;
        std::string closing;
    } rows[] = {
        {"0", {}, true, "1 znaAdminFunctionSystemUpdate terminated with 0"},
        {"7", {}, false, "1 znaAdminFunctionSystemUpdate terminated with 7"},
        {"0", {"--zentrel-only", "--zentrel-only"}, false, "3 --zentrel-only: multiple options disallowed"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.exitStatus);
        znatest::writeFile(dir + "/exit", std::string(row.exitStatus) + "\n");
        const V out = runTool(znaAdmin___ModulePersonalitySystemUpdate, row.args);
        ASSERT_GE(out.size(), 2u);
        EXPECT_EQ(out.front(), row.result ? "true" : "false");
        EXPECT_EQ(out.back(), row.closing);
        if (row.args.empty())
            EXPECT_NE(std::find(out.begin(), out.end(), "1 > stub update -y --allow-releaseinfo-change"), out.end())
                << ::testing::PrintToString(out);
    }
    std::filesystem::remove(aptGet);
}

TEST(ZnaAdminPersonalityOperationsTest, InstallRefusesBeforeCreating)
{
    const std::string dir = znatest::tempDirectory("zna_tool_install");
    znatest::writeFile(dir + "/empty.deb", "");
    expectRows(znaAdmin___ModulePersonalityInstallPackage,
               {{{}, {"false", "3 filename needs to be specified!"}},
                {{"--filename", dir + "/x.deb"}, {"false", "3 --signature must be specified"}},
                {{"--filename", dir + "/missing.deb", "--signature", "c2ln"},
                 {"false", "3 pbPathStat(" + dir + "/missing.deb) failed"}},
                {{"--filename", dir + "/empty.deb", "--signature", "c2ln"},
                 {"false", "3 file " + dir + "/empty.deb is too small for installation: 0"}},
                {{"--filename", "no such resource", "--local", "--signature", "c2ln"},
                 {"false", "3 no such resource is no valid resource!"}}});
}

/* A signed package named by none of the products is installed, not taken for a self-update, and
   followed to its end; apt-get is a stub under the system root. */
TEST(ZnaAdminPersonalityOperationsTest, InstallFollowedToItsEnd)
{
    const std::string dir = znatest::tempDirectory("zna_tool_install_followed");
    std::string out;
    ASSERT_EQ(pbtest::runArgv({"/bin/sh", "-c",
                               "set -e; cd \"$1\"\n"
                               "openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out key.pem 2>/dev/null\n"
                               "openssl pkey -in key.pem -pubout -out pub.pem\n"
                               "mkdir -p tree/DEBIAN\n"
                               "printf 'Package: hello-zn\\nVersion: 1.0\\nArchitecture: all\\nMaintainer: T "
                               "<t@example.invalid>\\nDescription: test\\n' > tree/DEBIAN/control\n"
                               "dpkg-deb --root-owner-group -b tree hello-zn.deb >/dev/null\n"
                               "openssl dgst -sha256 -sign key.pem -out p.sig hello-zn.deb\n"
                               "base64 -w0 p.sig > p.b64\n",
                               "sh", dir},
                              &out),
              0)
        << out;
    const std::string root = znatest::systemRoot();
    znatest::writeFile(root + "/usr/bin/apt-get", "#!/bin/sh\necho \"stub $*\"\nexit 0\n", 0755);
    fs::remove(root + "/usr/bin/dpkg-deb");
    fs::create_symlink("/usr/bin/dpkg-deb", root + "/usr/bin/dpkg-deb");
    std::string key;
    for (const std::string &line : znatest::lines(znatest::readFile(dir + "/pub.pem"))) key += line + "|";
    znaAdmin___FunctionPackageInstallSetPublicKeyChars(key.c_str());
    const V lines = runTool(znaAdmin___ModulePersonalityInstallPackage,
                            {"--filename", dir + "/hello-zn.deb", "--signature", znatest::readFile(dir + "/p.b64")});
    znaAdmin___FunctionPackageInstallSetPublicKeyChars(nullptr);
    fs::remove(root + "/usr/bin/apt-get");
    fs::remove(root + "/usr/bin/dpkg-deb");
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.front(), "true") << ::testing::PrintToString(lines);
    EXPECT_EQ(lines.back(), "1 znaAdminFunctionPackageInstall terminated with 0") << ::testing::PrintToString(lines);
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [](const std::string &l) { return l.find("stub -y install -- ") != std::string::npos; }),
              lines.end())
        << ::testing::PrintToString(lines);
}

TEST(ZnaAdminPersonalityOperationsTest, TemporaryOptionErrors)
{
    const std::string bits = "3 invalid address matching bits: ";
    expectRows(znaAdmin___ModulePersonalityTemporary,
               {{{"--address", "192.0.2.300"}, {"false", "3 192.0.2.300: invalid ip address specified"}},
                {{"--bits", "0"}, {"false", bits + "0"}},
                {{"--bits", "129"}, {"false", bits + "129"}},
                {{"--bits", "2x"}, {"false", bits + "2x"}},
                {{"--bits", "128"}, {"false", "3 --address must be specified"}},
                {{"--address", "2001:db8::10"}, {"false", "3 --interface must be specified"}},
                // IPv4 prefixes end at 32 bits.
                {{"--address", "192.0.2.10", "--interface", "lo", "--bits", "33"}, {"false", bits + "33"}}});
}

/* A key, a signed file and a copy with one byte changed. */
TEST(ZnaAdminPersonalityOperationsTest, Signature)
{
    const std::string dir = znatest::tempDirectory("zna_tool_signature");
    std::string out;
    ASSERT_EQ(pbtest::runArgv({"/bin/sh", "-c",
                               "set -e; cd \"$1\"\n"
                               "openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out key.pem 2>/dev/null\n"
                               "openssl pkey -in key.pem -pubout -out pub.pem\n"
                               "printf 'package bytes\\n' > p.deb; printf 'package bytez\\n' > tampered.deb\n"
                               "openssl dgst -sha256 -sign key.pem -out p.sig p.deb\n"
                               "base64 -w0 p.sig > p.b64\n",
                               "sh", dir},
                              &out),
              0)
        << out;
    std::string key;
    for (const std::string &line : znatest::lines(znatest::readFile(dir + "/pub.pem"))) key += line + "|";
    znaAdmin___FunctionPackageInstallSetPublicKeyChars(key.c_str());
    const std::string signature = znatest::readFile(dir + "/p.b64");
    expectRows(znaAdmin___ModulePersonalitySignatureCheck,
               {{{}, {"false", "3 parameter --filename expected!"}},
                {{"--filename", dir + "/p.deb"}, {"false", "3 parameter --signature expected!"}},
                {{"--filename", dir + "/p.deb", "--signature", signature}, {"true", "1 signature was verified"}},
                {{"--filename", dir + "/tampered.deb", "--signature", signature},
                 {"false", "3 signature was NOT verified!"}},
                {{"--filename", "no such resource", "--local", "--signature", signature},
                 {"false", "3 no such resource is no valid resource!"}}});
    znaAdmin___FunctionPackageInstallSetPublicKeyChars(nullptr);
}

/* "ar" run by the probe in dir: its lines without the probe's closing "end". */
V arThroughProbe(const std::string &dir, const V &args)
{
    const std::string bin = fs::canonical("/proc/self/exe").parent_path().string();
    V argv = {"/bin/sh",
              "-c",
              "cd \"$1\" && shift && exec /usr/bin/env \"$@\"",
              "sh",
              dir,
              "QJ_ZENTRELAD_BIN_PATH=" + bin,
              "QJ_ZENTRELAD_DATA_PATH=" + znatest::tempDirectory("zna_tool_ar_data"),
              "ASAN_OPTIONS=detect_leaks=0",
              bin + "/zentrelad-pb-probe",
              "0",
              "-1",
              "personality:zna_admin",
              "ar"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out;
    EXPECT_EQ(pbtest::runArgv(argv, &out), 0) << out;
    V lines = znatest::lines(out);
    if (!lines.empty() && lines.back() == "end") lines.pop_back();
    return lines;
}

std::string arMember(const std::string &name, const std::string &data)
{
    char header[61];
    snprintf(header, sizeof header, "%-16s%-12s%-6s%-6s%-8s%-10zu`\n", name.c_str(), "1700000000", "0", "0", "100644",
             data.size());
    return std::string(header, 60) + data + (data.size() % 2 ? "\n" : "");
}

/* A package listed and extracted as the host's ar does it. */
TEST(ZnaAdminPersonalityOperationsTest, ArLikeTheHostsAr)
{
    const std::string dir = znatest::tempDirectory("zna_tool_ar");
    std::string out;
    ASSERT_EQ(pbtest::runArgv({"/bin/sh", "-c",
                               "set -e; cd \"$1\"; mkdir -p tree/DEBIAN theirs ours\n"
                               "printf 'Package: zna-ar\\nVersion: 1.0\\nArchitecture: all\\nMaintainer: T "
                               "<t@example.invalid>\\nDescription: t\\n' > tree/DEBIAN/control\n"
                               "dpkg-deb --root-owner-group -b tree p.deb >/dev/null\n"
                               "cd theirs && ar x ../p.deb && cd .. && ar tv p.deb > listing\n",
                               "sh", dir},
                              &out),
              0)
        << out;
    // ar tv: mode, owner, size, date (four fields), name.
    V expected;
    for (const std::string &line : znatest::lines(znatest::readFile(dir + "/listing"))) {
        std::istringstream fields(line);
        std::string mode, owner, size, month, day, time, year, name;
        fields >> mode >> owner >> size >> month >> day >> time >> year >> name;
        expected.push_back(name + " " + size);
    }
    std::sort(expected.begin(), expected.end());
    const V lines = arThroughProbe(dir + "/ours", {"--name", "../p.deb", "--extract"});
    ASSERT_EQ(lines.size(), expected.size() + 1);
    EXPECT_EQ(lines.back(), "personality true");
    V listed;
    const std::string prefix = "PB_MESSAGE_LEVEL_NORMAL znaAdminArFile: ";
    for (size_t i = 0; i + 1 < lines.size(); i++) {
        ASSERT_EQ(lines[i].rfind(prefix, 0), 0u) << lines[i];
        const std::string rest = lines[i].substr(prefix.size());
        listed.push_back(rest.substr(0, rest.find(' ')) + rest.substr(rest.rfind(' ')));
    }
    EXPECT_EQ(listed, expected);
    for (const auto &entry : fs::directory_iterator(dir + "/theirs")) {
        const std::string name = entry.path().filename().string();
        EXPECT_EQ(znatest::readFile(dir + "/ours/" + name), znatest::readFile(entry.path().string())) << name;
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir + "/ours"), fs::directory_iterator()),
              std::distance(fs::directory_iterator(dir + "/theirs"), fs::directory_iterator()));
}

/* Members whose names lead out of the directory are listed, not written. */
TEST(ZnaAdminPersonalityOperationsTest, ArExtractsPlainNamesOnly)
{
    const std::string dir = znatest::tempDirectory("zna_tool_ar_names");
    fs::create_directories(dir + "/work/sub");
    znatest::writeFile(dir + "/a.ar", "!<arch>\n" + arMember("../escape", "out\n") + arMember("sub/x", "sub\n") +
                                          arMember("..", "up") + arMember(".", "here") + arMember("ok.txt", "fine\n"));
    const V lines = arThroughProbe(dir + "/work", {"--name", "../a.ar", "--extract"});
    const std::string n = "PB_MESSAGE_LEVEL_NORMAL znaAdminArFile: ", e = "PB_MESSAGE_LEVEL_ERROR member ";
    V names;
    for (const std::string &line : lines)
        names.push_back(line.rfind(n, 0) == 0 ? n + line.substr(n.size(), line.find(' ', n.size()) - n.size()) : line);
    EXPECT_EQ(names, (V{n + ".", e + ". not extracted: not a plain file name", n + "..",
                        e + ".. not extracted: not a plain file name", n + "../escape",
                        e + "../escape not extracted: not a plain file name", n + "ok.txt", n + "sub/x",
                        e + "sub/x not extracted: not a plain file name", "personality false"}));
    EXPECT_EQ(znatest::readFile(dir + "/work/ok.txt"), "fine\n");
    EXPECT_FALSE(fs::exists(dir + "/escape"));
    EXPECT_FALSE(fs::exists(dir + "/work/sub/x"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir + "/work"), fs::directory_iterator()), 2);

    expectRows(znaAdmin___ModulePersonalityAr,
               {{{}, {"false", "3 --name has to be specified!"}},
                {{"--name", dir + "/missing.ar"}, {"false", "3 pbFileOpenByteSource( " + dir + "/missing.ar ) failed"}},
                {{"--name", dir + "/work/ok.txt"},
                 {"false", "3 znaAdminArTryCreateFromByteSource( " + dir + "/work/ok.txt ) failed!"}}});
}

/* `ip` run by the shell (the namespace runner's PATH may lack sbin); its exit code. */
int ipShell(const std::string &arguments, std::string *out = nullptr)
{
    std::string text;
    const int code = pbtest::runArgv({"/bin/sh", "-c", "PATH=/usr/sbin:/sbin:$PATH; ip " + arguments}, &text);
    if (out) *out = text;
    return code;
}

bool listed(const std::string &address, int prefix)
{
    std::string out;
    ipShell("-j addr show dev zntool0", &out);
    return out.find("\"local\":\"" + address + "\",\"prefixlen\":" + std::to_string(prefix) + ",") != std::string::npos;
}

/* "temporary" holds the address on a veth pair until the abort signal, then it goes. */
TEST(ZnaAdminPersonalityNetnsTest, TemporaryHoldsTheAddressUntilAborted)
{
    if (!getenv("ZN_IN_NETNS")) GTEST_SKIP() << "needs the namespace of test/in/in_netns_run";
    ASSERT_EQ(ipShell("link add zntool0 type veth peer name zntool1"), 0);
    ASSERT_EQ(ipShell("link set zntool0 up"), 0);
    ASSERT_EQ(ipShell("link set zntool1 up"), 0);
    const struct {
        std::string address;
        V bits;
        int prefix;
    } rows[] = {{"192.0.2.20", {}, 24}, {"2001:db8::20", {"--bits", "128"}, 128}, {"2001:db8::21", {"--bits", "100"}, 100}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.address);
        V args = {"--address", row.address, "--interface", "zntool0"};
        args.insert(args.end(), row.bits.begin(), row.bits.end());
        auto abortSignal = pb::adopt(pbSignalCreate());
        // The kernel lists the address before its acknowledgement reaches the object, and an abort
        // before the tool saw the object up ends it without the report: abort after the report.
        std::atomic<bool> reportedUp{false};
        auto run = std::async(std::launch::async, [&] {
            return runTool(znaAdmin___ModulePersonalityTemporary, args, abortSignal.get(), [&](const std::string &line) {
                if (line.find(" has gone to state up!") != std::string::npos) reportedUp = true;
            });
        });
        EXPECT_TRUE(pbtest::waitFor([&] { return reportedUp.load(); }, "the tool's report of the address up"));
        EXPECT_TRUE(listed(row.address, row.prefix)) << "reported up, not listed";
        pbSignalAssert(abortSignal.get());
        const V out = run.get();
        ASSERT_GE(out.size(), 2u);
        EXPECT_EQ(out[0], "true");
        for (size_t i = 1; i < out.size(); i++) {
            EXPECT_EQ(out[i].rfind("3 temporary in address ", 0), 0u) << out[i];
            EXPECT_NE(out[i].find(" has gone to state up!"), std::string::npos) << out[i];
        }
        EXPECT_TRUE(pbtest::waitFor([&] { return !listed(row.address, row.prefix); }, "the address gone"));
    }
    ipShell("link del zntool0");
}

}  // namespace
}  // namespace zna_admin_personality_operations_test

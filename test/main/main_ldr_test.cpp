/* The loader run as a program: a table of command lines with their output and status, the system
   mode and the system log inside mount namespaces the tests make, a trace file, and the main
   program ended by SIGTERM and by SIGINT during its configuration load. */
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cs/config/cs_config_store_internal.h"
#include "main_test_support.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_store_address.h"
#include "pb/io/pb_path.h"
#include "pb/runtime/pb_ref.h"
#include "pb/runtime/pb_runtime_child.h"
#include "support/pb_test_support.h"

namespace main_ldr_test {

using Store = pb::Ref<pbStore>;

std::string ldr() { return pbtest::binDir() + "/ldr"; }

std::vector<std::string> environmentFor(const std::string &dir)
{
    return {"QJ_ZENTRELAD_BIN_PATH=" + pbtest::binDir(), "QJ_ZENTRELAD_DATA_PATH=" + dir + "/data",
            "QJ_ZENTRELAD_ABORT_PATH=" + dir + "/abort", "QJ_ZENTRELAD_TRACE_PATH=" + dir + "/trace"};
}

pbtest::ChildResult runLdr(const std::vector<std::string> &args, const std::vector<std::string> &env)
{
    std::vector<std::string> argv = {ldr()};
    argv.insert(argv.end(), args.begin(), args.end());
    return pbtest::runChild(argv, env);
}

bool exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

std::string versionLine()
{
    auto child = runLdr({"-v"}, environmentFor(maintest::newDirectory("version")));
    return child.out;
}

TEST(LdrTest, CommandLines)
{
    const std::string dir = maintest::newDirectory("ldr");
    const std::string version = versionLine();
    ASSERT_EQ(version.rfind("zentrelad/", 0), 0u) << version;
    ASSERT_EQ(pbtest::lines(version).size(), 1u) << version;
    const std::string data = "data " + dir + "/data";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::vector<std::string> lines;  // "data" stands for the data line
    };
    const Case cases[] = {
        {{}, 1, {"personality expected"}},
        {{"-v"}, 0, {version.substr(0, version.size() - 1)}},
        {{"-q", "-v"}, 0, {}},
        {{"-v", "-v"}, 0, {version.substr(0, version.size() - 1), version.substr(0, version.size() - 1)}},
        {{"-v", "-q", "-v"}, 0, {}},
        {{"ldrtm", "a", "b c"}, 0, {"flags 0x0", "data", "arg a", "arg b c"}},
        {{"ldrtm", "fail"}, 1, {"flags 0x0", "data", "arg fail"}},
        {{"ldrtm", "-v", "--server"}, 0, {"flags 0x0", "data", "arg -v", "arg --server"}},
        {{"--server", "ldrtm"}, 0, {"flags 0x4", "data"}},
        {{"--no-module-extensions", "ldrtm"}, 0, {"flags 0x4000", "data"}},
        {{"-D", "ldrtm"}, 0, {"flags 0x1058", "data"}},
        {{"-DD", "ldrtm"}, 0, {"flags 0x30d8", "data"}},
        {{"-D", "--debug", "-D", "ldrtm"}, 0, {"flags 0x31d8", "data"}},
        {{"-DDDD", "ldrtm"}, 0, {"flags 0x33d8", "data"}},
        {{"-DDDDDD", "ldrtm"}, 0, {"flags 0x33f8", "data"}},
        {{"-S", "-q", "ldrtm"}, 0, {"flags 0x0", "data"}},
        {{"--unload-module-timeout", "5000", "ldrtm"}, 0, {"flags 0x0", "data"}},
        {{"--unload-module-timeout=-1", "ldrtm"}, 1, {"unload module timeout invalid: -1"}},
        {{"--unload-module-timeout", "soon", "--server", "ldrtm"}, 1, {"unload module timeout invalid: soon"}},
        {{"-t", "a", "-t", "b", "ldrtm"}, 1, {"-t: multiple options disallowed"}},
        {{"--runtime-version", "ldrtm"}, 1, {"--runtime-version: abbreviated option disallowed"}},
        {{"--nonsense", "ldrtm"}, 1, {"--nonsense: option undefined"}},
        {{"-m", "Upper", "ldrtm"}, 1, {"module invalid: Upper"}},
        {{"Upper"}, 1, {"personality invalid"}},
        {{"nosuchmodule"}, 1, {"failed to load module(s)"}},
        {{"-m", "nosuchmodule", "ldrtm"}, 1, {"failed to load module(s)"}},
        {{"unix"}, 1, {"module has no personality"}},
        {{"--", "ldrtm", "-v"}, 0, {"flags 0x0", "data", "arg -v"}},
        {{"-v", "ldrtm"}, 0, {version.substr(0, version.size() - 1), "flags 0x0", "data"}},
    };
    for (const Case &c : cases) {
        std::string shown;
        for (const auto &arg : c.args) shown += " " + arg;
        SCOPED_TRACE("ldr" + shown);
        auto child = runLdr(c.args, environmentFor(dir));
        ASSERT_TRUE(child.started);
        EXPECT_EQ(child.status, c.status) << child.out;
        std::vector<std::string> expected;
        for (const auto &line : c.lines) expected.push_back(line == "data" ? data : line);
        // Module debugging's lines aside; the data directory's text may end with a slash.
        std::vector<std::string> lines;
        for (auto line : pbtest::lines(child.out)) {
            if (line.rfind("[pb", 0) == 0) continue;
            if (line.rfind("data ", 0) == 0 && line.back() == '/') line.pop_back();
            lines.push_back(line);
        }
        EXPECT_EQ(lines, expected) << child.out;
    }
    auto info = runLdr({"--runtime-version-information"}, environmentFor(dir));
    EXPECT_EQ(info.status, 0);
    const char *keys[] = {"productName: zentrelad", "productVersion: ", "productFriendlyName: ", "osIdentifier: ",
                          "hardwareIdentifier: ", "variantIdentifier: "};
    auto lines = pbtest::lines(info.out);
    ASSERT_EQ(lines.size(), 6u) << info.out;
    for (size_t i = 0; i < 6; i++) EXPECT_EQ(lines[i].rfind(keys[i], 0), 0u) << lines[i];
}

/* The trace file holds the whole run, the main module's stream among it, and decodes. */
TEST(LdrTest, TraceFile)
{
    const std::string dir = maintest::newDirectory("trace");
    const std::string file = dir + "/run.trace";
    auto child = runLdr({"--trace", file, "-m", "main", "ldrtm"}, environmentFor(dir));
    EXPECT_EQ(child.status, 0) << child.out;
    std::string decoded;
    ASSERT_EQ(pbtest::runArgv({"/usr/bin/python3", maintest::sourceDir() + "/test/trio/trio_decode.py", file}, &decoded),
              0)
        << decoded;
    bool mainStream = false;
    for (const auto &line : pbtest::lines(decoded))
        if (line.rfind("streamStart ", 0) == 0 && line.size() > 5 && line.substr(line.size() - 5) == " main")
            mainStream = true;
    EXPECT_TRUE(mainStream) << decoded.substr(0, 2000);
}

/* Runs ldr with args until marker exists (when not empty), then sends sig; its status and output. */
pbtest::ChildResult signalled(const std::vector<std::string> &args, const std::vector<std::string> &env,
                              const std::string &marker, int sig)
{
    std::vector<std::string> argv = {"/usr/bin/env", "-i"};
    argv.insert(argv.end(), env.begin(), env.end());
    argv.push_back(ldr());
    argv.insert(argv.end(), args.begin(), args.end());
    pbtest::ChildResult result;
    int fd = -1;
    const pid_t pid = pbtest::spawnPiped(argv, &fd);
    if (pid < 0) return result;
    result.started = true;
    EXPECT_TRUE(pbtest::waitFor([&] { return exists(marker); }, marker));
    kill(pid, sig);
    const int status = pbtest::collectChild(fd, pid, &result.out);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

void saveConfig(const std::string &file, pbStore *config)
{
    auto path = pb::adopt(pbPathTryDecodeCstr(file.c_str(), -1));
    ASSERT_TRUE(cs___ConfigStoreSaveToFile(config, path.get()));
}

/* The daemon's run: the configuration's objects are made, SIGTERM ends it with status 0. */
TEST(LdrTest, MainEndsOnSigterm)
{
    const std::string dir = maintest::newDirectory("sigterm");
    const std::string traceFile = dir + "/configured.trace";
    Store fileConfig = pb::adopt(pbStoreCreate());
    maintest::setText(fileConfig.ptr(), "filename", traceFile);
    Store object = pb::adopt(pbStoreCreate());
    maintest::setText(object.ptr(), "sort", "TRIO_FILE");
    pbStoreSetStoreCstr(object.ptr(), "config", -1, fileConfig.get());
    Store objects = pb::adopt(pbStoreCreate());
    pbStoreSetStoreCstr(objects.ptr(), "traceFile", -1, object.get());
    Store config = pb::adopt(pbStoreCreate());
    pbStoreSetStoreCstr(config.ptr(), "objects", -1, objects.get());
    const std::string configFile = dir + "/config.qjconfig";
    saveConfig(configFile, config.get());
    auto child = signalled({"-m", "trio", "main", "--configuration-file", configFile}, environmentFor(dir), traceFile,
                           SIGTERM);
    ASSERT_TRUE(child.started);
    EXPECT_EQ(child.status, 0) << child.out;
    EXPECT_TRUE(exists(traceFile));
    EXPECT_EQ(child.out.find("ABNORMAL"), std::string::npos) << child.out;
}

/* SIGINT while a migration holds the configuration load: the program returns at once and the
   runtime shuts the main module down while the load still runs; the load reads the module's
   terminate signal and options after that and ends before the module is gone. Without module
   extensions: a newer module that releases a migration (trio) would wait for the held one first. */
TEST(LdrTest, SigintDuringTheLoad)
{
    const std::string dir = maintest::newDirectory("sigint");
    ASSERT_EQ(mkdir((dir + "/data").c_str(), 0700), 0);
    Store config = pb::adopt(pbStoreCreate());
    maintest::setText(config.ptr(), "marker", "x");
    saveConfig(dir + "/data/cs.qjconfig", config.get());
    auto env = environmentFor(dir);
    env.push_back("LDRTM_HOLD_DIR=" + dir);
    auto child = signalled({"--no-module-extensions", "-m", "ldrtm", "main"}, env, dir + "/held", SIGINT);
    ASSERT_TRUE(child.started);
    EXPECT_EQ(child.status, 0) << child.out;
    EXPECT_TRUE(exists(dir + "/migrated")) << "the load did not end";
    EXPECT_EQ(child.out.find("ABNORMAL"), std::string::npos) << child.out;
}

/* In a mount namespace of its own, checked before anything is mounted (pbtest::inMountNamespace):
   a directory of the test over /var/opt; the system mode keeps its data there. */
TEST(LdrNamespaceTest, SystemModeDataUnderVarOpt)
{
    const std::string dir = maintest::newDirectory("system");
    const std::string out = pbtest::inMountNamespace({{dir, "/var/opt"}}, [&] {
        auto child = runLdr({"-s", "ldrtm"}, {"QJ_ZENTRELAD_BIN_PATH=" + pbtest::binDir()});
        return std::to_string(child.status) + "\n" + child.out;
    });
    if (out == "(skip)") GTEST_SKIP() << "mount namespaces are not available here";
    auto lines = pbtest::lines(out);
    ASSERT_EQ(lines.size(), 3u) << out;
    EXPECT_EQ(lines[0], "0");
    EXPECT_EQ(lines[1], "flags 0x2");
    EXPECT_EQ(lines[2].rfind("data /var/opt/morvell/zentrelad", 0), 0u) << lines[2];
}

/* "-S": the runtime's lines go to the system log, here a datagram socket of the test at /dev/log
   on a tmpfs over /dev (with the host's /dev/null bound in), inside a mount namespace the test
   made; the personality's terminal lines still go to standard output. */
TEST(LdrNamespaceTest, SyslogThroughDevLog)
{
    const std::string dir = maintest::newDirectory("syslog");
    const std::string nullFile = dir + "/null", received = dir + "/received";
    close(open(nullFile.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    const std::string out = pbtest::inMountNamespace({{"/dev/null", nullFile}}, [&]() -> std::string {
        if (mount("tmpfs", "/dev", "tmpfs", 0, "mode=0755") != 0) return "(tmpfs)";
        close(open("/dev/null", O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
        if (mount(nullFile.c_str(), "/dev/null", nullptr, MS_BIND, nullptr) != 0) return "(null)";
        const std::string server = "import socket\n"
                                   "s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)\n"
                                   "s.bind('/dev/log')\n"
                                   "out = open('" + received + "', 'w')\n"
                                   "while True:\n"
                                   "    d = s.recv(65536).decode('utf-8', 'replace')\n"
                                   "    if d == 'STOP': break\n"
                                   "    out.write(d.replace('\\n', ' ') + '\\n')\n"
                                   "    out.flush()\n";
        int fd = -1;
        const pid_t python = pbtest::spawnPiped({"/usr/bin/python3", "-c", server}, &fd);
        if (python < 0) return "(python)";
        if (!pbtest::waitFor([] { return access("/dev/log", F_OK) == 0; }, "/dev/log")) return "(no /dev/log)";
        auto env = environmentFor(dir);
        auto info = runLdr({"-S", "--runtime-version-information"}, env);
        auto personality = runLdr({"-q", "-S", "ldrtm"}, env);
        int sock = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        struct sockaddr_un addr = {};
        addr.sun_family = AF_UNIX;
        strcpy(addr.sun_path, "/dev/log");
        sendto(sock, "STOP", 4, 0, (struct sockaddr *)&addr, sizeof addr);
        close(sock);
        std::string pythonOut;
        pbtest::collectChild(fd, python, &pythonOut);
        return std::to_string(info.status) + "|" + info.out + "|" + std::to_string(personality.status) + "|" +
               personality.out;
    });
    if (out == "(skip)") GTEST_SKIP() << "mount namespaces are not available here";
    EXPECT_EQ(out.substr(0, 3), "0||") << out;
    EXPECT_NE(out.find("|0|flags 0x0\n"), std::string::npos) << out;
    auto lines = pbtest::lines(maintest::fileText(received));
    ASSERT_EQ(lines.size(), 6u) << maintest::fileText(received);
    for (const auto &line : lines) EXPECT_EQ(line.rfind("<14>", 0), 0u) << line;
    EXPECT_NE(lines[0].find("productName: zentrelad"), std::string::npos) << lines[0];
    EXPECT_NE(lines[5].find("variantIdentifier: "), std::string::npos) << lines[5];
}

}  // namespace main_ldr_test

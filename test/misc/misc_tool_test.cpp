/* The module's tools and its virtualisation detection, run as a program runs them: the probe loads
   the module and runs its personality in a child whose PATH holds only the test's stub of the
   detection command. Lines, levels and results are compared. */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "misc/virtualization/misc_virtualization_private.h"
#include "misc_test_support.h"
#include "pb/base/pb_vector.h"
#include "pb/deprecated/pb_deprecated_store.h"
#include "pb/runtime/pb_ref.h"
#include "pb/runtime/pb_runtime_child.h"
#include "pb/runtime/pb_runtime_flags.h"
#include "pb/runtime/pb_runtime_info.h"
#include "support/pb_test_support.h"
#include "tr/support/tr_recording_backend.h"

namespace misc_tool_test {

namespace {

const std::string N = "PB_MESSAGE_LEVEL_NORMAL ";
const std::string E = "PB_MESSAGE_LEVEL_ERROR ";
const std::string T = "personality true", F = "personality false";

/* Stubs of the detection command, each a script for /bin/sh that finds nothing on PATH, unless it
   names its interpreter. The ones that overrun a bound print a type first, which counts only if the
   bound is missing. */
struct Stub {
    const char *what;
    const char *script;  // null: no command on PATH
    const char *type;    // null: none detected
};

/* "kvm", when no descriptor but the standard three reached the command (and the one listing them). */
const char *const kKvm =
    "#!/usr/bin/python3 -SE\n"
    "import os\n"
    "print('kvm' if len([f for f in os.listdir('/proc/self/fd') if int(f) > 2]) == 1 else 'leak')";

const Stub kStubs[] = {
    {"kvm, exit 0", kKvm, "kvm"},
    {"blanks around the type", "printf '  vmware \\n\\n'", "vmware"},
    {"none, exit 1", "echo none; exit 1", nullptr},
    {"none, exit 0", "echo none", nullptr},
    {"a type with exit 1", "echo kvm; exit 1", nullptr},
    {"nothing printed", "exit 0", nullptr},
    {"no command", nullptr, nullptr},
    {"hangs after the type", "echo kvm; exec /bin/sleep 60", nullptr},
    {"1 MB after the type", "echo kvm; /usr/bin/head -c 1048576 /dev/zero | /usr/bin/tr '\\0' ' '", nullptr},
};

class MiscToolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = std::filesystem::path(misctest::tempDirectory("misc_tool")).lexically_normal().string();
    }

    /* A directory holding the stub alone (or nothing). */
    std::string stubDirectory(const Stub &stub)
    {
        const std::string bin = dir + "/bin" + std::to_string(stubs++);
        mkdir(bin.c_str(), 0755);
        if (stub.script) {
            const std::string path = bin + "/systemd-detect-virt";
            const bool named = std::string(stub.script).rfind("#!", 0) == 0;
            std::ofstream(path) << (named ? "" : "#!/bin/sh\n") << stub.script << "\n";
            chmod(path.c_str(), 0755);
        }
        return bin;
    }

    pbtest::StartedChild startProbe(const std::vector<std::string> &commands, const std::string &path,
                                    const std::string &flags = "0", const std::vector<std::string> &wrapper = {})
    {
        std::vector<std::string> argv = wrapper;
        argv.insert(argv.end(), {pbtest::binDir() + "/zentrelad-pb-probe", flags, "-1"});
        argv.insert(argv.end(), commands.begin(), commands.end());
        std::vector<std::string> env = {"QJ_ZENTRELAD_BIN_PATH=" + pbtest::binDir(),
                                        "QJ_ZENTRELAD_DATA_PATH=" + dir + "/data", "PATH=" + path};
        // The leak checker cannot run under a tracer.
        if (!wrapper.empty()) env.push_back("ASAN_OPTIONS=detect_leaks=0");
        return pbtest::startChild(argv, env);
    }

    /* The probe's lines up to its closing "end". */
    static std::vector<std::string> probeLines(const pbtest::ChildResult &child)
    {
        EXPECT_TRUE(child.started);
        EXPECT_EQ(child.status, 0) << child.out;
        auto lines = pbtest::lines(child.out);
        EXPECT_FALSE(lines.empty());
        if (!lines.empty() && lines.back() == "end") lines.pop_back();
        return lines;
    }

    std::vector<std::string> probe(const std::vector<std::string> &commands, const std::string &path,
                                   const std::string &flags = "0", const std::vector<std::string> &wrapper = {})
    {
        return probeLines(pbtest::finishChild(startProbe(commands, path, flags, wrapper)));
    }

    /* The tool's messages and the personality's result. */
    std::vector<std::string> run(const std::vector<std::string> &args, const std::string &path = "")
    {
        std::vector<std::string> commands = {"personality:misc"};
        commands.insert(commands.end(), args.begin(), args.end());
        return probe(commands, path.empty() ? stubDirectory({"", nullptr, nullptr}) : path);
    }

    std::string dir;
    int stubs = 0;
};

TEST_F(MiscToolTest, Virtualization)
{
    // The probes run beside the detections in this process: with the stub that hangs, each waits
    // out the run's bound. All start before the descriptor below is opened.
    std::vector<std::string> bins;
    std::vector<std::future<pbtest::ChildResult>> probes;
    for (const Stub &stub : kStubs) {
        bins.push_back(stubDirectory(stub));
        probes.push_back(std::async(std::launch::async, pbtest::finishChild,
                                    startProbe({"personality:misc", "virtualization"}, bins.back())));
    }

    for (size_t i = 0; i < std::size(kStubs); i++) {
        const Stub &stub = kStubs[i];
        SCOPED_TRACE(stub.what);
        // The same detection in this process, with its trace and a descriptor open without
        // close-on-exec that the command must not inherit.
        // Kept at the number open gives: a dup2 onto the lowest free number found by a scan is
        // that same number, and closing both closed it twice (the second time, another thread's).
        const int leaked = open("/dev/null", O_RDONLY);
        ASSERT_GE(leaked, 0);
        ASSERT_EQ(fcntl(leaked, F_GETFD) & FD_CLOEXEC, 0);
        const char *saved = getenv("PATH");
        const std::string savedPath = saved ? saved : "";
        setenv("PATH", bins[i].c_str(), 1);
        trtest::RecordingBackend rec(0);
        auto trs = pb::adopt(trStreamCreateCstr("MISC_VIRTUALIZATION_TEST", -1));
        rec.take();
        auto type = pb::adopt(misc___VirtualizationDetect(trs.get()));
        setenv("PATH", savedPath.c_str(), 1);
        close(leaked);
        EXPECT_EQ(type ? pbtest::utf8(type.get()) : "(null)", stub.type ? stub.type : "(null)");
        const auto properties = trtest::matching(rec.take(), "vmType");
        if (stub.type) {
            ASSERT_EQ(properties.size(), 1u);
            EXPECT_NE(properties[0].find("vmType=\"" + std::string(stub.type) + "\""), std::string::npos)
                << properties[0];
        } else {
            EXPECT_TRUE(properties.empty());
        }
    }

    for (size_t i = 0; i < std::size(kStubs); i++) {
        const Stub &stub = kStubs[i];
        SCOPED_TRACE(stub.what);
        const std::string line =
            stub.type ? "virtualization detected: " + std::string(stub.type) : "no virtualization detected!";
        EXPECT_EQ(probeLines(probes[i].get()), (std::vector<std::string>{N + line, T}));
    }
}

/* The command runs as an argument vector, found on PATH, with no shell between. */
TEST_F(MiscToolTest, DetectionRunsWithoutAShell)
{
    const std::string bin = stubDirectory(kStubs[0]);
    const std::string log = dir + "/strace.log";
    const auto lines = probe({"personality:misc", "virtualization"}, bin, "0",
                             {"/usr/bin/strace", "-f", "-qq", "-e", "trace=execve", "-e", "signal=none", "-o", log});
    EXPECT_EQ(lines, (std::vector<std::string>{N + "virtualization detected: kvm", T}));
    std::ifstream in(log);
    std::vector<std::string> execs;
    for (std::string line; std::getline(in, line);)
        if (line.find("execve(") != std::string::npos && line.find("= 0") != std::string::npos) execs.push_back(line);
    ASSERT_EQ(execs.size(), 2u) << "the probe, then the stub";
    EXPECT_NE(execs[1].find("execve(\"" + bin + "/systemd-detect-virt\", [\"systemd-detect-virt\", \"--vm\"]"),
              std::string::npos)
        << execs[1];
}

/* The switch reports a missing or unknown name and fails; a unique prefix runs the tool. */
TEST_F(MiscToolTest, Switch)
{
    const std::string tools = N + "<fileinfo, systeminfo, virtualization>";
    const struct Case {
        std::vector<std::string> args;
        std::vector<std::string> lines;
    } cases[] = {
        {{}, {E + "missing argument", tools, F}},
        {{"v"}, {N + "no virtualization detected!", T}},
        {{"virtualization", "ignored"}, {N + "no virtualization detected!", T}},
        {{"bogus"}, {E + "bogus: invalid argument", tools, F}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.empty() ? "no arguments" : c.args[0]);
        EXPECT_EQ(run(c.args), c.lines);
    }
}

TEST_F(MiscToolTest, SystemInfo)
{
    auto info = pb::adopt(pbRuntimeInfo());
    auto encoded = pb::adopt(pbStoreLegacyTextEncodeToStringVector(info.get()));
    std::vector<std::string> want;
    for (PB_INT i = 0; i < pbVectorLength(encoded.get()); i++)
        want.push_back(N + pbtest::textOf(pbStringFrom(pbVectorObjAt(encoded.get(), i))));
    want.push_back(N);
    want.push_back(N + "pbRuntimePaths:");

    for (const char *name : {"systeminfo", "sys"}) {
        SCOPED_TRACE(name);
        const auto lines = probe({"paths", "personality:misc", name}, stubDirectory({"", nullptr, nullptr}));
        ASSERT_EQ(lines.size(), 9 + want.size() + 9 + 1);
        // The child's own start time aside, its runtime is described as this one.
        for (size_t i = 0; i < want.size(); i++) {
            const std::string &line = lines[9 + i];
            if (line.rfind(N + "startTime=", 0) == 0)
                EXPECT_EQ(want[i].rfind(N + "startTime=", 0), 0u);
            else
                EXPECT_EQ(line, want[i]);
        }
        for (size_t kind = 0; kind < 9; kind++) {
            const std::string &path = lines[kind];
            const auto eq = path.find('=');
            const std::string value = path.substr(eq + 1);
            EXPECT_EQ(lines[9 + want.size() + kind],
                      N + path.substr(0, eq) + " -> " + (value == "-" ? "null" : "[" + value + "]"));
        }
        EXPECT_EQ(lines.back(), T);
    }
}

std::string calendar(long seconds)
{
    const time_t t = (time_t)seconds;
    struct tm tm;
    gmtime_r(&t, &tm);
    char text[64];
    strftime(text, sizeof text, "UTC %Y-%m-%d %H:%M:%S (%A)", &tm);
    return text;
}

/* Existence, size and modification time as Python's os.stat sees them, for a file, a directory,
   the directory named with a trailing "/" (a directory path, which is no file) and a missing path,
   in the order given. The query times are the tool's own. */
TEST_F(MiscToolTest, FileInfo)
{
    const std::string file = dir + "/file", sub = dir + "/sub", missing = dir + "/missing";
    std::ofstream(file) << "twelve bytes";
    mkdir(sub.c_str(), 0755);
    const struct timespec times[2] = {{951782400, 0}, {951782400, 0}}, subTimes[2] = {{1700000000, 0}, {1700000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    ASSERT_EQ(utimensat(AT_FDCWD, sub.c_str(), subTimes, 0), 0);
    const std::vector<std::string> paths = {file, sub, sub + "/", missing};

    std::string program = "import os\nfor p in [";
    for (const auto &path : paths) program += "'" + path + "',";
    program +=
        "]:\n"
        "    try:\n"
        "        s = os.stat(p)\n"
        "        file = os.path.isfile(p)\n"
        "        print(int(not p.endswith('/')), s.st_size if file else -1, int(s.st_mtime))\n"
        "    except FileNotFoundError:\n"
        "        print(0, -1, -1)\n";
    std::string out;
    bool succeeded = false;
    ASSERT_TRUE(pbtest::runPython(program, &out, &succeeded));
    ASSERT_TRUE(succeeded) << out;
    const auto facts = pbtest::lines(out);
    ASSERT_EQ(facts.size(), paths.size());

    std::vector<std::string> args = {"fileinfo"};
    for (const auto &path : paths) args.insert(args.end(), {"--file", path});
    const auto lines = run(args);
    ASSERT_EQ(lines.size(), paths.size() + 1);
    const std::regex form(N + "\\[(.*)\\] -> exists (\\d) \\(\\d+\\), size (-?\\d+) \\(\\d+\\), mod (.*)");
    for (size_t i = 0; i < paths.size(); i++) {
        SCOPED_TRACE(paths[i]);
        std::smatch m;
        ASSERT_TRUE(std::regex_match(lines[i], m, form)) << lines[i];
        int exists = 0;
        long size = 0, mtime = 0;
        ASSERT_EQ(sscanf(facts[i].c_str(), "%d %ld %ld", &exists, &size, &mtime), 3) << facts[i];
        EXPECT_EQ(m[1].str(), paths[i]);
        EXPECT_EQ(m[2].str(), std::to_string(exists));
        EXPECT_EQ(m[3].str(), std::to_string(size));
        EXPECT_EQ(m[4].str(), mtime < 0 ? "null" : calendar(mtime));
    }
    EXPECT_EQ(lines.back(), T);
    EXPECT_EQ(calendar(951782400), "UTC 2000-02-29 00:00:00 (Tuesday)");
}

/* Option errors and paths that do not decode end the tool before any file is queried; it still
   succeeds. */
TEST_F(MiscToolTest, FileInfoArguments)
{
    const std::string file = dir + "/file";
    std::ofstream(file) << "";
    const struct Case {
        std::vector<std::string> args;
        std::vector<std::string> lines;  // a path's line starts with "[path] -> exists"
    } cases[] = {
        {{}, {T}},
        {{"--fi", file}, {"[" + file + "] -> exists 1", T}},
        {{"--file=" + file, "--file", dir}, {"[" + file + "] -> exists 1", "[" + dir + "] -> exists 1", T}},
        {{"--file", file, "bare"}, {E + "non-option argument disallowed", T}},
        // Above the root: neither a Windows nor a Unix path.
        {{"--file", file, "--file", "/../x"}, {E + "invalid filename: /../x", T}},
        {{"--file"}, {E + "--file: argument missing", T}},
        {{"--bogus", "--file", file}, {E + "--bogus: option undefined", T}},
    };
    for (const Case &c : cases) {
        std::string shown;
        for (const auto &a : c.args) shown += " '" + a + "'";
        SCOPED_TRACE(shown);
        auto lines = run([&] {
            std::vector<std::string> args = {"fileinfo"};
            args.insert(args.end(), c.args.begin(), c.args.end());
            return args;
        }());
        // A path line is compared up to its times.
        for (auto &line : lines)
            if (line.rfind(N + "[", 0) == 0) line = line.substr(N.size(), line.find(" (") - N.size());
        EXPECT_EQ(lines, c.lines);
    }
}

/* Loaded as cs's extension, the module starts after cs and stops before it, and leaves no thread,
   descriptor or child process behind that cs alone does not. Its start leaves the detection
   running (here a command that hangs) rather than waiting out the run's bound; the unload ends it. */
TEST_F(MiscToolTest, ExtensionOfCs)
{
    const std::string bin = stubDirectory({"hangs", "exec /bin/sleep 60", nullptr});
    const std::vector<std::string> commands = {"load:cs", "modules", "children", "unload",
                                               "threads", "fds",     "children"};
    const auto alone = probe(commands, bin, std::to_string(PB_RUNTIME_FLAG_NO_MODULE_EXTENSIONS));
    const auto extended = probe(commands, bin, "0");
    // Unloading prints nothing.
    ASSERT_EQ(alone.size(), commands.size() - 1);
    ASSERT_EQ(extended.size(), commands.size() - 1);
    EXPECT_EQ(alone[1].find(" misc"), std::string::npos) << alone[1];
    const auto cs = extended[1].find(" cs"), misc = extended[1].find(" misc");
    ASSERT_NE(misc, std::string::npos) << extended[1];
    EXPECT_LT(cs, misc) << extended[1];
    EXPECT_EQ(extended[2], "children 1");
    for (size_t i = 3; i < extended.size(); i++) EXPECT_EQ(extended[i], alone[i]);
}

}  // namespace

}  // namespace misc_tool_test

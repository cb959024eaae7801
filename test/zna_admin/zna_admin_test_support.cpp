/* Helpers of the administration tests. */
#include "zna_admin_test_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "pb/base/pb_signal.h"
#include "pb/base/pb_signalable.h"
#include "pb/base/pb_vector.h"
#include "pb/io/pb_message.h"
#include "pb/io/pb_message_sink.h"
#include "support/pb_test_support.h"

namespace znatest {

// The process id keeps test processes running at the same time apart. Within one process a
// repeated name yields the same path, and whatever the earlier call left there is deleted.
std::string tempDirectory(const std::string &name)
{
    const std::string path = ::testing::TempDir() + "/" + name + "_" + std::to_string(getpid());
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
    return path;
}

const std::string &systemRoot()
{
    // Built by the first call only. Running the lambda again would wipe the tree, fixtures
    // included, because tempDirectory clears the path it returns.
    static const std::string root = [] {
        const std::string dir = tempDirectory("zna_root");
        std::filesystem::create_directories(dir + "/bin");
        std::filesystem::create_directories(dir + "/sys/fs/cgroup");
        std::filesystem::create_symlink("/bin/sh", dir + "/bin/sh");
        return dir;
    }();
    return root;
}

void writeFile(const std::string &path, const std::string &content, unsigned mode)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The content goes to a sibling file first and is renamed over the target, so a reader of path
    // finds the old file or the complete new one, not a half-written one.
    const std::string tmp = path + ".new";
    {
        // The inner block closes the stream, which flushes it before the mode change and the
        // rename.
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << content;
    }
    // Set before the rename so that path appears with its final mode; chmod, unlike file creation,
    // is not narrowed by the umask.
    chmod(tmp.c_str(), mode);
    std::filesystem::rename(tmp, path);
}

std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    // Empty lines are kept and a final newline adds none: "a\n\nb\n" gives "a", "", "b", and empty
    // text gives no lines.
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

pb::Ref<pbString> str(const std::string &text) { return pb::adopt(pbStringCreateFromCstr(text.c_str(), -1)); }

Outcome finish(znaAdminExecute *exec)
{
    Outcome out;
    auto end = pb::adopt(pbSignalCreate());
    // A registration lasts as long as its signalable.
    auto signalable = pb::adopt(pbSignalableCreateWithSignal(end.get()));
    znaAdminExecuteEndAddSignalable(exec, signalable.get());
    pbSignalWait(end.get());
    znaAdminExecuteEndDelSignalable(exec, signalable.get());
    while (auto line = pb::adopt(znaAdminExecuteOutput(exec))) out.lines.push_back(pbtest::utf8(line.get()));
    out.result = znaAdminExecuteEndResult(exec);
    return out;
}

// A command that cannot be created fails the test without stopping it, and the returned Outcome
// has no lines and keeps its initial result of -2.
Outcome runShell(const std::string &command, PB_INT charset, PB_INT nlfFlags)
{
    auto options = pb::adopt(znaAdminExecuteOptionsCreate(str(command).get()));
    znaAdminExecuteOptionsSetCharset(options.ptr(), charset);
    znaAdminExecuteOptionsSetNlfFlags(options.ptr(), nlfFlags);
    auto exec = pb::adopt(znaAdminExecuteTryCreate(options.get(), nullptr));
    EXPECT_TRUE(exec) << command;
    if (!exec) return {};
    return finish(exec.get());
}

namespace {

// record reaches the current runTool call through these two pointers, so calls must not overlap or
// nest.
std::vector<std::string> *recorded = nullptr;
const std::function<void(const std::string &)> *recordedSeen = nullptr;

PB_BOOL record(pbObj *, pbMessage *msg)
{
    recorded->push_back(std::to_string(pbMessageLevel(msg)) + " " + pbtest::textOf(pbMessageText(msg)));
    // An empty function tests false and is skipped.
    if (*recordedSeen) (*recordedSeen)(recorded->back());
    return PB_TRUE;
}

PB_BOOL flushNothing(pbObj *) { return PB_TRUE; }

}  // namespace

std::vector<std::string> runTool(pbToolSwitchToolFunc tool, const std::vector<std::string> &args, pbSignal *abortSignal,
                                 const std::function<void(const std::string &)> &seen)
{
    std::vector<std::string> out;
    recorded = &out;
    recordedSeen = &seen;
    auto argv = pb::adopt(pbVectorCreate());
    for (const std::string &arg : args) pbVectorAppendObj(argv.ptr(), pbStringObj(str(arg).get()));
    auto sink = pb::adopt(pb___MessageSinkCreate(record, flushNothing, nullptr));
    const bool result = tool(argv.get(), sink.get(), abortSignal);
    // The result is known only after the messages are recorded, so it is put in front: {"2 x"}
    // becomes {"true", "2 x"}.
    out.insert(out.begin(), result ? "true" : "false");
    recorded = nullptr;
    recordedSeen = nullptr;
    return out;
}

}  // namespace znatest

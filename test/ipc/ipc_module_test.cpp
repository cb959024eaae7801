/* The module as a program loads it: its extensions start after it and leave nothing behind, and
   its personality picks its tools by name or unique prefix. */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ipc/support/ipc_probe_test_support.h"

namespace ipc_module_test {
namespace {

/* With extensions the modules the build has start after ipc, the ones it lacks are skipped, and
   after the unload no thread or descriptor is left that ipc alone does not leave. */
TEST(IpcModuleTest, ExtensionsLoadAfterItAndLeaveNothing)
{
    const std::string data = pbtest::makeTempDir("ipc_module");
    const std::vector<std::string> commands = {"load:ipc", "modules", "unload", "threads", "fds"};
    const auto alone = ipcprobetest::probe(commands, data, "0x4000");
    const auto extended = ipcprobetest::probe(commands, data, "0");
    ASSERT_EQ(alone.size(), commands.size() - 1);
    ASSERT_EQ(extended.size(), commands.size() - 1);
    EXPECT_EQ(extended[0], "load ok");
    EXPECT_TRUE(alone[1].ends_with(" ipc")) << alone[1];
    const std::string &modules = extended[1];
    const auto ipc = modules.find(" ipc ");
    ASSERT_NE(ipc, std::string::npos) << modules;
    for (const char *name : {" res", " trio", " main", " zna_admin", " dbg", " csipc"}) {
        const auto at = (modules + " ").find(std::string(name) + " ");
        EXPECT_NE(at, std::string::npos) << name << ": " << modules;
        EXPECT_GT(at, ipc) << name << ": " << modules;
    }
    EXPECT_EQ(extended[2], alone[2]);
    EXPECT_EQ(extended[3], alone[3]);
}

/* The tool switch's own refusals, with the list of its tools: no tool, names of neither tool. */
TEST(IpcModuleTest, PersonalityRefusesWhatNamesNoTool)
{
    const std::string data = pbtest::makeTempDir("ipc_personality");
    const std::string kTools = "PB_MESSAGE_LEVEL_NORMAL <execute, initialize>";
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> lines;
    } cases[] = {
        {{}, {"PB_MESSAGE_LEVEL_ERROR missing argument", kTools, "personality false"}},
        {{"frobnicate"}, {"PB_MESSAGE_LEVEL_ERROR frobnicate: invalid argument", kTools, "personality false"}},
        {{"initializeX"}, {"PB_MESSAGE_LEVEL_ERROR initializeX: invalid argument", kTools, "personality false"}},
    };
    for (const auto &c : cases) EXPECT_EQ(ipcprobetest::personality(c.args, data), c.lines);
}

}  // namespace
}  // namespace ipc_module_test

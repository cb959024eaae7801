/* The ipc module in a child runtime (zentrelad-pb-probe): its extensions loaded as a program
   loads them, and its personality's tools with a data directory and a PATH of the test's. */
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pb/runtime/pb_runtime_child.h"

namespace ipcprobetest {

/* The probe's lines without its closing "end"; flags as the probe takes them. */
inline std::vector<std::string> probe(const std::vector<std::string> &commands, const std::string &dataDir,
                                      const std::string &flags = "0", const std::vector<std::string> &extraEnv = {})
{
    std::vector<std::string> argv = {pbtest::binDir() + "/zentrelad-pb-probe", flags, "-1"};
    argv.insert(argv.end(), commands.begin(), commands.end());
    // No host command runs: the PATH holds nothing.
    std::vector<std::string> env = {"QJ_ZENTRELAD_BIN_PATH=" + pbtest::binDir(), "QJ_ZENTRELAD_DATA_PATH=" + dataDir,
                                    "PATH=" + dataDir + "/no-commands"};
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    const pbtest::ChildResult child = pbtest::runChild(argv, env);
    EXPECT_TRUE(child.started);
    EXPECT_EQ(child.status, 0) << child.out;
    auto lines = pbtest::lines(child.out);
    EXPECT_FALSE(lines.empty());
    if (!lines.empty() && lines.back() == "end") lines.pop_back();
    return lines;
}

/* The personality's messages ("<level> <text>") and its result ("personality true|false"). */
inline std::vector<std::string> personality(const std::vector<std::string> &args, const std::string &dataDir,
                                            const std::vector<std::string> &extraEnv = {})
{
    std::vector<std::string> commands = {"personality:ipc"};
    commands.insert(commands.end(), args.begin(), args.end());
    return probe(commands, dataDir, "0x4000", extraEnv);
}

}  // namespace ipcprobetest

/* The client command "csipcControlTerminateSetDesired" as the execute tool runs it in a program
   of its own (the probe's personality:ipc, csipc loaded beside ipc), over an access file
   naming the test's TLS server: a flag the server registered becomes desired; a wrong count
   of arguments sends nothing, and an identifier the daemon refuses fails the command. */
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cs/control/cs_control_terminate.h"
#include "cs/control/cs_control_terminate_internal.h"
#include "ipc/support/ipc_probe_test_support.h"
#include "ipc/support/ipc_tls_server_test_support.h"
#include "pb/base/pb_identifier.h"
#include "pb/runtime/pb_ref.h"
#include "support/pb_test_support.h"

namespace csipc_execute_test {

namespace {

/* The personality's lines in a probe that loads csipc alone beside ipc, not ipc's other
   extensions. */
std::vector<std::string> execute(const std::vector<std::string> &args, const std::string &data)
{
    std::vector<std::string> commands = {"load:csipc", "personality:ipc"};
    commands.insert(commands.end(), args.begin(), args.end());
    std::vector<std::string> lines = ipcprobetest::probe(commands, data, "0x4000");
    EXPECT_FALSE(lines.empty() || lines[0] != "load ok") << (lines.empty() ? "" : lines[0]);
    if (!lines.empty()) lines.erase(lines.begin());
    return lines;
}

TEST(CsipcExecuteTest, TerminateSetDesiredThroughTheTool)
{
    ipctest::TlsServer server;
    ASSERT_TRUE(server.up());
    const std::string data = pbtest::makeTempDir("csipc_execute");
    const std::string accessFile = ipctest::accessFile(server.port(), data);

    auto flag = pb::adopt(csControlTerminateCreate(nullptr));
    const std::string id = pbtest::textOf(pbIdentifierString(pb::adopt(cs___ControlTerminateIdentifier(flag.get())).get()));
    std::string lower = id;
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    const std::string invalid = "PB_MESSAGE_LEVEL_ERROR argv invalid";
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {{}, {invalid, "personality false"}},
        {{id, id}, {invalid, "personality false"}},
        {{lower}, {"PB_MESSAGE_LEVEL_ERROR ipcClientRequestError(): true", "personality false"}},
    };
    for (const Case &k : cases) {
        std::vector<std::string> args = {"execute", "--access-file=" + accessFile, "csipcControlTerminateSetDesired"};
        args.insert(args.end(), k.args.begin(), k.args.end());
        EXPECT_EQ(execute(args, data), k.lines) << k.args.size() << " arguments";
        EXPECT_FALSE(csControlTerminateDesired(flag.get()));
    }
    EXPECT_EQ(execute({"execute", "--access-file=" + accessFile, "csipcControlTerminateSetDesired", id}, data),
              (std::vector<std::string>{"personality true"}));
    EXPECT_TRUE(csControlTerminateDesired(flag.get()));
}

}  // namespace

}  // namespace csipc_execute_test

/* Unloading the module in a program of its own: the halt ends every session's status server at
   once, each observation sending its end notify while its session is still open. */
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "csipc/csipc_test_support.h"
#include "ipc/support/ipc_tls_server_test_support.h"
#include "pb/runtime/pb_runtime.h"
#include "support/pb_test_support.h"

namespace csipc_unload_test {

namespace {

using csipctest::buf;
using csipctest::identifier;
using csipctest::s;

/* The child's exit status: 0 when the client saw both end notifies, else the lines it saw. */
void observeAndUnload()
{
    auto *server = new ipctest::TlsServer();
    if (!server->up()) _exit(2);
    csipctest::Client client(server->port());
    if (!client.connected()) _exit(3);
    const std::vector<std::string> answered =
        client.call({{"csipcModuleStatusStartObserve", {buf(identifier(1)), s("nosuchmodule")}},
                     {"csipcObjectStatusStartObserve", {buf(identifier(2)), s("csipcNothing")}}});
    if (answered != std::vector<std::string>{"R 0 empty", "R 1 empty"}) _exit(4);
    // The configuration's objects stay: unloading the modules ends them as it ends everything.
    pbRuntimeUnloadAllModules();
    const std::vector<std::string> ended = client.notifies(2);
    const std::vector<std::string> expected = {"N " + identifier(2) + " 2", "N " + identifier(1) + " 2"};
    if (ended != expected) {
        for (const std::string &line : ended) fprintf(stderr, "seen: %s\n", line.c_str());
        _exit(5);
    }
    _exit(0);
}

TEST(CsipcUnloadDeathTest, HaltSendsEndNotifiesWhileTheSessionIsOpen)
{
    pbtest::deathTestsInAFreshProgram();
    EXPECT_EXIT(observeAndUnload(), ::testing::ExitedWithCode(0), "");
}

}  // namespace

}  // namespace csipc_unload_test

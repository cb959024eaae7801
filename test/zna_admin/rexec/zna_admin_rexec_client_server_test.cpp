/* The remote execution client against the daemon's own server (a TLS IPC server of the test with
   the module loaded) running the test function: lines and the exit value, a function that ends
   with nothing printed, lines that come while reads are held, a start the server refuses, a client
   terminated while its function runs, and a write that reaches the function. */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pb/base/pb_buffer.h"
#include "pb/base/pb_store_address.h"
#include "support/pb_test_support.h"
#include "zna_admin/rexec/zna_admin_rexec_client.h"
#include "zna_admin/rexec/zna_admin_rexec_server_test_support.h"
#include "zna_admin/rexec/zna_admin_rexec_test_support.h"
#include "zna_admin/zna_admin_ipc_test_support.h"
#include "zna_admin/zna_admin_test_support.h"

namespace zna_admin_rexec_client_server_test {
namespace {

using znatest::RexecTestFunction;
using znatest::str;
using Lines = std::vector<std::string>;

constexpr PB_INT kRunsOn = PB_INT_MIN;

class ZnaAdminRexecClientServerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.up()); }

    // Made first and dropped last, as the server's channels hold its tasks.
    RexecTestFunction function;
    znatest::IpcServer server;
};

TEST_F(ZnaAdminRexecClientServerTest, RunsTheFunctionToItsEnd)
{
    const struct {
        const char *name;
        const char *command;
        std::vector<std::pair<std::string, std::string>> parameters;
        PB_INT timeout;       // -1: the default
        Lines emit;           // lines the task prints once started, then
        PB_INT end;           // then its end result, or kRunsOn: the client is terminated
        Lines expected;
        PB_INT exitValue;
        bool error;
    } cases[] = {
        {"queued_then_ended", "rexecTest", {{"tag", "c1"}, {"lines", "3"}, {"exit", "0"}}, -1, {}, -1,
         {"line 0", "line 1", "line 2"}, 0, false},
        {"nothing_printed", "rexecTest", {{"tag", "c2"}, {"exit", "7"}}, -1, {}, -1, {}, 7, false},
        {"lines_while_held", "rexecTest", {{"tag", "c3"}}, 200, {"a", "b"}, 3, {"a", "b"}, 3, false},
        {"immediate_reads", "rexecTest", {{"tag", "c4"}}, 0, {"x"}, 0, {"x"}, 0, false},
        {"unknown_function", "nothing", {}, -1, {}, -1, {}, -1, true},
        {"refused_parameters", "rexecTest", {{"tag", "c5"}, {"refuse", "1"}}, -1, {}, -1, {}, -1, true},
        {"terminated_running", "rexecTest", {{"tag", "c6"}}, 2000, {"first"}, kRunsOn, {"first"}, -1, false},
    };
    auto session = znatest::rexecSession(server.port());
    ASSERT_TRUE(session);
    for (const auto &c : cases) {
        auto options = pb::adopt(znaAdminRexecOptionsCreate(str(c.command).get()));
        auto parameters = pb::adopt(pbStoreCreate());
        for (const auto &[key, value] : c.parameters) pbStoreSetValueCstr(parameters.ptr(), key.c_str(), -1, str(value).get());
        if (!c.parameters.empty()) znaAdminRexecOptionsSetParameters(options.ptr(), parameters.get());
        if (c.timeout >= 0) znaAdminRexecOptionsSetRequestTimeout(options.ptr(), c.timeout);
        auto client = pb::adopt(znaAdminRexecClientCreate(session.get(), options.get(), nullptr));
        const std::string tag = c.parameters.empty() ? "" : c.parameters[0].second;
        if (!c.emit.empty()) {
            ASSERT_TRUE(pbtest::waitFor([&] { return RexecTestFunction::started(tag); }, tag)) << c.name;
            for (const std::string &line : c.emit) RexecTestFunction::emit(tag, line);
        }
        Lines got;
        if (c.end == kRunsOn && !c.emit.empty()) {
            // Runs on: the lines come, then the terminate ends the client.
            for (size_t i = 0; i < c.emit.size(); i++)
                got.push_back(pbtest::textOf(znaAdminRexecClientBlockReceive(client.get(), nullptr)));
            znaAdminRexecClientTerminate(client.get());
        } else if (!c.emit.empty()) {
            RexecTestFunction::end(tag, c.end);
        }
        while (pbString *line = znaAdminRexecClientBlockReceive(client.get(), nullptr)) got.push_back(pbtest::textOf(line));
        EXPECT_EQ(got, c.expected) << c.name;
        EXPECT_TRUE(znaAdminRexecClientEnd(client.get())) << c.name;
        EXPECT_EQ(znaAdminRexecClientExitValue(client.get()), c.exitValue) << c.name;
        EXPECT_EQ(znaAdminRexecClientError(client.get()), c.error) << c.name;
    }
}

/* The bytes of a write reach the function; the channel keeps running. */
TEST_F(ZnaAdminRexecClientServerTest, WritesReachTheFunction)
{
    auto session = znatest::rexecSession(server.port());
    ASSERT_TRUE(session);
    auto options = pb::adopt(znaAdminRexecOptionsCreate(str("rexecTest").get()));
    auto parameters = pb::adopt(pbStoreCreate());
    pbStoreSetValueCstr(parameters.ptr(), "tag", -1, str("w1").get());
    znaAdminRexecOptionsSetParameters(options.ptr(), parameters.get());
    auto client = pb::adopt(znaAdminRexecClientCreate(session.get(), options.get(), nullptr));
    ASSERT_TRUE(pbtest::waitFor([] { return RexecTestFunction::started("w1"); }, "w1"));
    const uint8_t bytes[] = {0x61, 0x00, 0xff};
    EXPECT_TRUE(znaAdminRexecClientWrite(client.get(), pb::adopt(pbBufferCreateFromBytesCopy(bytes, 3)).get()));
    EXPECT_EQ(RexecTestFunction::writes("w1"), Lines{"6100ff"});
    EXPECT_FALSE(znaAdminRexecClientEnd(client.get()));
    RexecTestFunction::end("w1", 0);
    EXPECT_EQ(znaAdminRexecClientBlockReceive(client.get(), nullptr), nullptr);
    EXPECT_EQ(znaAdminRexecClientExitValue(client.get()), 0);
}

}  // namespace
}  // namespace zna_admin_rexec_client_server_test

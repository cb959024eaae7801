/* The execute tool's command "znaAdminRexec" against a stand-in for the daemon
   (zna_admin_rexec_peer.py): the command line (parameters, names no store takes, parser errors),
   what the start carries, the printed lines and their level, the result; then through the tool
   of a child program as an operator runs it: lines, the exit value, a trace file and SIGINT. */
#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ins/support/ins_child_test_support.h"
#include "pb/runtime/pb_runtime_child.h"
#include "support/pb_test_support.h"
#include "zna_admin/rexec/zna_admin_rexec_test_support.h"
#include "zna_admin/zna_admin_test_support.h"

namespace zna_admin_rexec_command_test {
namespace {

using Lines = std::vector<std::string>;

const char *const kStart = "znaAdminRexecServerStart";

class RexecCommandTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { peer_ = new znatest::RexecStandIn; }
    static void TearDownTestSuite()
    {
        delete peer_;
        peer_ = nullptr;
    }
    static inline znatest::RexecStandIn *peer_ = nullptr;
};

/* The result and messages ("3 text": error level), and what the start carried ("-" for none). */
TEST_F(RexecCommandTest, CommandLineAndOutcome)
{
    const std::string failed = "3 Rexec failed with ";
    const struct {
        const char *tag;
        const char *script;
        Lines args;
        Lines expected;
        const char *start;
    } cases[] = {
        {"plain", "reads=exit:0", {"--command", "systemUpdate"}, {"true"}, "command=systemUpdate;requestTimeout=1000"},
        {"abbreviated", "reads=exit:0", {"--comm=systemUpdate"}, {"true"}, "command=systemUpdate;requestTimeout=1000"},
        {"value_with_equals", "reads=exit:0", {"--command", "systemUpdate", "a=b=c"}, {"true"},
         "command=systemUpdate;parameters.a=b=c;requestTimeout=1000"},
        {"later_value_wins", "reads=exit:0", {"a=b=c", "--command", "systemUpdate", "a=d", "e="}, {"true"},
         "command=systemUpdate;parameters.a=d;parameters.e=;requestTimeout=1000"},
        {"passed_over", "reads=exit:0", {"--command", "x", "=1", "plain", "=", "k.v-1_2=ok"}, {"true"},
         "command=x;parameters.k.v-1_2=ok;requestTimeout=1000"},
        // Every line at error level, ordinary output too.
        {"lines", "reads=lines:2/both:1:0", {"--command", "x"}, {"true", "3 line 0", "3 line 1", "3 line 0"},
         "command=x;requestTimeout=1000"},
        {"exit_value", "reads=lines:1/exit:3", {"--command", "x"}, {"false", "3 line 0", failed + "3"},
         "command=x;requestTimeout=1000"},
        {"start_refused", "start=err", {"--command", "nothing"}, {"false", failed + "-1"},
         "command=nothing;requestTimeout=1000"},
        {"read_refused", "reads=err", {"--command", "x"}, {"false", failed + "-1"}, "command=x;requestTimeout=1000"},
        // Refused before anything is sent.
        {"no_command", "start=err", {"a=b"}, {"false", "3 --command argument is required"}, "-"},
        {"command_twice", "start=err", {"--command", "a", "--command", "b"}, {"false", "3 --command: multiple options disallowed"},
         "-"},
        {"undefined_option", "start=err", {"--command", "a", "--x"}, {"false", "3 --x: option undefined"}, "-"},
        {"missing_argument", "start=err", {"--command"}, {"false", "3 --command: argument missing"}, "-"},
        {"blank_in_key", "start=err", {"--command", "a", "a b=c"}, {"false", "3 invalid parameter name: a b"}, "-"},
        {"umlaut_key", "start=err", {"--command", "a", "\xc3\xa4=1"}, {"false", "3 invalid parameter name: \xc3\xa4"}, "-"},
        {"slash_key", "start=err", {"--command", "a", "x/y=1"}, {"false", "3 invalid parameter name: x/y"}, "-"},
    };
    for (const auto &c : cases) {
        const PB_INT port = peer_->serve(c.tag, c.script);
        ASSERT_GT(port, 0) << c.tag;
        auto session = znatest::rexecSession(port);
        ASSERT_TRUE(session) << c.tag;
        EXPECT_EQ(znatest::runRexecCommand(session.get(), c.args), c.expected) << c.tag;
        const auto starts = peer_->requests(c.tag, kStart);
        if (std::string(c.start) == "-") {
            EXPECT_TRUE(starts.empty()) << c.tag;
        } else {
            ASSERT_EQ(starts.size(), 1u) << c.tag;
            EXPECT_EQ(starts[0].detail, c.start) << c.tag;
        }
    }
}

/* The probe running ipc's personality, the execute tool with the access file and the command. */
std::unique_ptr<instest::Child> tool(const std::string &tag, PB_INT port, const Lines &args, bool sigint = false)
{
    const std::string bin = pbtest::binDir();
    const std::string data = znatest::tempDirectory("rexec_tool_" + tag);
    Lines argv = {"/usr/bin/env",
                  "QJ_ZENTRELAD_BIN_PATH=" + bin,
                  "QJ_ZENTRELAD_DATA_PATH=" + data,
                  "PATH=" + data + "/no-commands",
                  bin + "/zentrelad-pb-probe",
                  "0",
                  "-1",
                  sigint ? "personality-sigint:ipc" : "personality:ipc",
                  "execute",
                  "--access-file=" + znatest::rexecAccessFile(port),
                  "znaAdminRexec"};
    argv.insert(argv.end(), args.begin(), args.end());
    return std::make_unique<instest::Child>(argv);
}

/* The child's lines from the first printed message on, without the probe's "end". */
Lines toolLines(instest::Child &child)
{
    EXPECT_EQ(child.wait(), 0) << child.output();
    Lines lines = znatest::lines(child.output());
    if (!lines.empty() && lines.back() == "end") lines.pop_back();
    Lines out;
    for (const std::string &line : lines)
        if (line.rfind("PB_MESSAGE_LEVEL_", 0) == 0 || line.rfind("personality ", 0) == 0) out.push_back(line);
    return out;
}

TEST_F(RexecCommandTest, ThroughTheExecuteTool)
{
    const std::string error = "PB_MESSAGE_LEVEL_ERROR ";
    const struct {
        const char *tag;
        const char *script;
        Lines expected;
    } cases[] = {
        {"tool_lines", "reads=lines:2/exit:0", {error + "line 0", error + "line 1", "personality true"}},
        {"tool_exit", "reads=both:1:4", {error + "line 0", error + "Rexec failed with 4", "personality false"}},
    };
    for (const auto &c : cases) {
        const PB_INT port = peer_->serve(c.tag, c.script);
        ASSERT_GT(port, 0);
        auto child = tool(c.tag, port, {"--command", "systemUpdate", "initiator=zentrelad"});
        EXPECT_EQ(toolLines(*child), c.expected) << c.tag;
        EXPECT_EQ(peer_->requests(c.tag, kStart).at(0).detail,
                  "command=systemUpdate;parameters.initiator=zentrelad;requestTimeout=1000");
    }

    // The trace of the tool's process goes to the file while the command runs, as the decoder reads it.
    const PB_INT port = peer_->serve("tool_trace", "reads=exit:0");
    const std::string trace = znatest::tempDirectory("rexec_tool_trace") + "/rexec.trace";
    auto child = tool("tool_trace", port, {"--tracefile", trace, "--command", "systemUpdate"});
    EXPECT_EQ(toolLines(*child), Lines{"personality true"});
    std::string decoded;
    const std::string decoder = std::string(getenv("ZN_SOURCE_DIR") ? getenv("ZN_SOURCE_DIR") : ".") + "/test/trio/trio_decode.py";
    EXPECT_EQ(pbtest::runArgv({"/usr/bin/python3", decoder, trace}, &decoded), 0) << decoded;
    // The trace writer takes records on its own thread, so what came last (the client's own
    // stream on a fast run) may be cut off by the file's release; its start record is there.
    EXPECT_NE(decoded.find("\nstart\n"), std::string::npos) << decoded.substr(0, 2000);
}

/* SIGINT while the daemon holds a read: the client is terminated, the lines that came are printed,
   and the result is a failure without an exit value. */
TEST_F(RexecCommandTest, SigintTerminates)
{
    const PB_INT port = peer_->serve("sigint", "reads=lines:1/hold");
    ASSERT_GT(port, 0);
    auto child = tool("sigint", port, {"--command", "systemUpdate"}, true);
    ASSERT_TRUE(child->waitOutput("sigint armed\n"));
    // The second read is held: the first one's line has been received by then.
    ASSERT_TRUE(peer_->waitRequests("sigint", "znaAdminRexecServerRead", 2));
    kill(child->pid(), SIGINT);
    EXPECT_EQ(toolLines(*child),
              (Lines{"PB_MESSAGE_LEVEL_ERROR line 0", "PB_MESSAGE_LEVEL_ERROR Rexec failed with -1", "personality false"}));
    EXPECT_EQ(peer_->requests("sigint", "znaAdminRexecServerStop").size(), 1u);
}

}  // namespace
}  // namespace zna_admin_rexec_command_test

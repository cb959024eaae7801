/* The client commands, run on a session of the library's own client to a plain TCP server on
   loopback in this process: the statistics text, the trace options and their errors, the
   processes options, formats and files, and the abort's wait that ends without an answer. */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dbg/dbg_private.h"
#include "dbg/dbg_statistics.h"
#include "dbg/dbg_test_support.h"
#include "in/base/in_address.h"
#include "in/stack/in_options.h"
#include "in/stack/in_stack.h"
#include "ipc/client/ipc_client.h"
#include "ipc/client/ipc_client_options.h"
#include "ipc/client/ipc_client_session.h"
#include "ipc/server/ipc_server.h"
#include "ipc/server/ipc_server_options.h"
#include "ipc/transport/ipc_transport.h"
#include "pb/base/pb_signal.h"
#include "pb/base/pb_store.h"
#include "pb/io/pb_message.h"
#include "pb/io/pb_message_sink.h"
#include "pb/runtime/pb_ref.h"
#include "support/pb_test_support.h"

namespace dbg_execute_test {

namespace {

using Command = PB_BOOL (*)(pbObj *, ipcClientSession *, pbVector *, pbMessageSink *, pbSignal *);

// Filled by collect while a command runs and read once it has returned. It is global because
// collect ignores its object argument, so whoever starts a capture must clear it first.
std::vector<std::string> messages;
// Stores each message as "level:text". An error therefore starts with "3:" in the expected strings
// below.
PB_BOOL collect(pbObj *, pbMessage *msg)
{
    messages.push_back(std::to_string(pbMessageLevel(msg)) + ":" + pbtest::textOf(pbMessageText(msg)));
    return PB_TRUE;
}
PB_BOOL flushed(pbObj *) { return PB_TRUE; }

// Lets the kernel choose a port by binding to port 0 on loopback, reads the choice back with
// getsockname and closes the socket again. Afterwards nothing of this process listens there, which
// the abort test relies on.
PB_INT freePort()
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Zero initialisation leaves sin_port at 0, which asks bind for any unused port.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(fd, (sockaddr *)&a, sizeof a);
    getsockname(fd, (sockaddr *)&a, &len);
    close(fd);
    // The port is stored in network byte order: the bytes 1F 90 become 8080 on any host.
    return ntohs(a.sin_port);
}

// Used for the server and for the client sessions, so both ends stay on 127.0.0.1.
pb::Ref<inStack> loopbackStack()
{
    auto options = pb::adopt(inOptionsCreate());
    inOptionsSetAddress(options.ptr(), pb::adopt(inAddressTryCreateFromString(dbgtest::str("127.0.0.1").get())).get());
    return pb::adopt(inStackCreate(options.get(), nullptr));
}

// Returns without waiting for a connection, so the session may still be inactive, or may never
// become active when nothing listens on the port. A caller that needs an answer waits for
// ipcClientSessionActive first, as SetUpTestSuite does.
pb::Ref<ipcClientSession> sessionTo(PB_INT port)
{
    auto options = pb::adopt(ipcClientOptionsCreate());
    ipcClientOptionsSetTransport(options.ptr(), IPC_TRANSPORT_TCP);
    ipcClientOptionsSetPort(options.ptr(), port);
    ipcClientOptionsSetInStack(options.ptr(), loopbackStack().get());
    ipcClientOptionsSetHost(options.ptr(), dbgtest::str("127.0.0.1").get());
    auto client = pb::adopt(ipcClientCreate(options.get(), nullptr));
    return pb::adopt(ipcClientSessionCreate(client.get(), nullptr));
}

// The server and the session are made once and shared by the tests of the suite. A trace started
// in one test would still run in the next, so the test that starts one also stops it.
class DbgExecuteTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The same number goes to the server and to the session, so it is picked once here.
        const PB_INT port = freePort();
        auto options = pb::adopt(ipcServerOptionsCreate());
        ipcServerOptionsSetTransport(options.ptr(), IPC_TRANSPORT_TCP);
        ipcServerOptionsSetPort(options.ptr(), port);
        ipcServerOptionsSetInStack(options.ptr(), loopbackStack().get());
        server = ipcServerCreate(options.get(), nullptr);
        // The session is created only after the server reports that it is up, so its first
        // connection attempt finds a listener.
        EXPECT_TRUE(pbtest::waitFor([] { return ipcServerUp(server) != PB_FALSE; }, "the server"));
        // release() hands the reference to the static pointer. It lives until TearDownTestSuite
        // drops it.
        session = sessionTo(port).release();
        EXPECT_TRUE(pbtest::waitFor([] { return ipcClientSessionActive(session) != PB_FALSE; }, "the session"));
    }
    static void TearDownTestSuite()
    {
        // The session goes before the server it is connected to. Both pointers end up null.
        pb::replace(&session, nullptr);
        pb::replace(&server, nullptr);
    }

    /* The result, then the messages as "level:text". */
    static std::string run(Command command, const std::vector<std::string> &args, ipcClientSession *on = nullptr,
                           pbSignal *abort = nullptr)
    {
        // Drops what an earlier run left, so the returned text holds this command's messages
        // alone.
        messages.clear();
        auto argv = pb::adopt(pbVectorCreate());
        for (const std::string &arg : args) pbVectorAppendStringCstr(argv.ptr(), arg.c_str(), -1);
        auto sink = pb::adopt(pb___MessageSinkCreate(collect, flushed, nullptr));
        // Without a session of its own the command runs on the shared one. A refused option gives,
        // for example, "false | 3:--nonsense: option undefined".
        std::string out = command(nullptr, on ? on : session, argv.get(), sink.get(), abort) ? "true" : "false";
        for (const std::string &m : messages) out += " | " + m;
        return out;
    }

    // Plain pointers that each own one reference, taken in SetUpTestSuite and given back in
    // TearDownTestSuite.
    static ipcServer *server;
    static ipcClientSession *session;
};

ipcServer *DbgExecuteTest::server = nullptr;
ipcClientSession *DbgExecuteTest::session = nullptr;

TEST_F(DbgExecuteTest, StatisticsPrintsTheAnswer)
{
    // Without the object database every figure is 0: the text is the one of this runtime.
    auto expected = pb::adopt(dbgStatisticsRestore(pb::adopt(dbgStatisticsStore(pb::adopt(dbgStatisticsCreate()).get())).get()));
    // Built in the format run returns, the result first and then " | " before each message, so the
    // two strings can be compared whole.
    std::string text = "true";
    messages.clear();
    auto sink = pb::adopt(pb___MessageSinkCreate(collect, flushed, nullptr));
    dbg___StatisticsWriteText(expected.get(), sink.get());
    for (const std::string &m : messages) text += " | " + m;
    // The expected messages are already copied into text, as run clears the vector. The extra
    // argument must not change the result.
    EXPECT_EQ(run(dbg___ExecuteStatistics, {"ignored"}), text);
}

TEST_F(DbgExecuteTest, TraceOptionsAndTheirErrors)
{
    const std::string root = dbgtest::traceRoot();
    std::error_code ignored;
    std::filesystem::create_directories(root, ignored);
    // A file left by an earlier run would satisfy the wait for x.trace below before this start has
    // made its own.
    std::filesystem::remove(root + "/x.trace", ignored);
    const std::string outside = ::testing::TempDir() + "dbg-execute-outside";
    // The order counts: the stop comes first, while no trace of this test runs, and the one
    // successful start comes last, so its trace is still running after the loop. The name outside
    // the trace root is the case whose error is reported as a failed request instead of an option
    // message.
    const struct {
        Command command;
        std::vector<std::string> args;
        std::string expected;
    } cases[] = {
        {dbg___ExecuteTraceStop, {}, "true"},
        {dbg___ExecuteTraceStart, {"--version", "TRIO_VERSION_20991231"},
         "false | 3:--version: invalid version 'TRIO_VERSION_20991231'"},
        {dbg___ExecuteTraceStart, {"--filename", "a", "--filename", "b"}, "false | 3:--filename: multiple options disallowed"},
        {dbg___ExecuteTraceStart, {"--nonsense", "x"}, "false | 3:--nonsense: option undefined"},
        {dbg___ExecuteTraceStart, {"--filename"}, "false | 3:--filename: argument missing"},
        {dbg___ExecuteTraceStart, {"--filename", outside}, "false | 3:ipcClientRequestError(): true"},
        {dbg___ExecuteTraceStart,
         {"--filename", "x.trace", "--version", "TRIO_VERSION_20181004", "--flags", "TRIO_FLAG_MARKED"},
         "true"},
    };
    for (const auto &c : cases) {
        std::string args;
        for (const std::string &a : c.args) args += " " + a;
        EXPECT_EQ(run(c.command, c.args), c.expected) << args;
    }
    // The trace output opens its file on its own process.
    EXPECT_TRUE(pbtest::waitFor([&] { return std::filesystem::exists(root + "/x.trace", ignored); }, "the file"));
    // Ends the trace that the last case started.
    EXPECT_EQ(run(dbg___ExecuteTraceStop, {"ignored"}), "true");
    EXPECT_FALSE(std::filesystem::exists(outside, ignored));
}

TEST_F(DbgExecuteTest, ProcessesOptionsFormatsAndFiles)
{
    const std::string dir = ::testing::TempDir();
    const std::string json = dir + "dbg-execute.json", csv = dir + "dbg-execute.csv", csvAll = dir + "dbg-execute-all.csv",
                      text = dir + "dbg-execute.store";
    // A repeated format is accepted, while two different ones conflict. -o and --output-file count
    // as one option, and the error names the spelling that came second. -r alone succeeds without
    // an output file. The last case has valid options and fails only at writing, because the
    // directory does not exist.
    const struct {
        std::vector<std::string> args;
        std::string expected;
    } cases[] = {
        {{}, "false | 3:[dbg___ExecuteProcesses()] --output-file/-o is required"},
        {{"-r"}, "true"},
        {{"--json", "--csv", "-o", json}, "false | 3:[dbg___ExecuteProcesses()] --csv: conflicting formats"},
        {{"-o", json, "--output-file", json}, "false | 3:[dbg___ExecuteProcesses()] --output-file: multiple options disallowed"},
        {{"--bogus"}, "false | 3:[dbg___ExecuteProcesses()] --bogus: option undefined"},
        {{"--json", "--json", "-o", json}, "true"},
        {{"-o", text}, "true"},
        {{"--csv", "-o", csv}, "true"},
        {{"--csv", "--all", "-o", csvAll}, "true"},
        {{"--json", "-o", dir + "no-such-directory/x.json"},
         "false | 3:[dbg___ExecuteProcessesTryWriteJson()] pbPathFileWriteBuffer(): false"},
    };
    for (const auto &c : cases) {
        std::string args;
        for (const std::string &a : c.args) args += " " + a;
        EXPECT_EQ(run(dbg___ExecuteProcesses, c.args), c.expected) << args;
    }
    // The cases above wrote these files, so the checks must follow the loop.
    EXPECT_FALSE(dbgtest::outputCheck({"json", json}).empty());
    EXPECT_TRUE(std::filesystem::exists(text));
    for (const auto &[mode, file] : {std::pair<std::string, std::string>{"csv", csv}, {"csv-all", csvAll}}) {
        const std::vector<std::string> lines = dbgtest::linesOf(dbgtest::outputCheck({mode, file}));
        ASSERT_FALSE(lines.empty()) << mode;  // the header, and a row per family or process that keeps figures
        // rfind with position 0 matches at the start of the line only, which makes it a prefix
        // test.
        EXPECT_EQ(lines[0].rfind("header name, ", 0), 0u) << lines[0];
        // Starts at 1 to skip the header. The last three characters of every row must be " ok".
        for (size_t i = 1; i < lines.size(); i++) EXPECT_EQ(lines[i].substr(lines[i].size() - 3), " ok") << lines[i];
    }
}

TEST_F(DbgExecuteTest, AbortReturnsTrueWithoutAnAnswer)
{
    // A session whose server is gone: the request fails, the command still succeeds.
    auto nowhere = sessionTo(freePort());
    // The session is passed explicitly because the shared one leads to the server in this very
    // process, which an abort would end together with the tests.
    EXPECT_EQ(run(dbg___ExecuteAbort, {}, nowhere.get()), "true");
    // An abort signal given ends the wait too.
    auto abort = pb::adopt(pbSignalCreate());
    // Asserted before the command starts, so the wait finds the signal already set and the test
    // depends on no timing.
    pbSignalAssert(abort.get());
    EXPECT_EQ(run(dbg___ExecuteAbort, {}, nowhere.get(), abort.get()), "true");
}

}  // namespace

}  // namespace dbg_execute_test

/* Client commands and the execute tool: the prefix look-up, the tool's failures as a table, a
   command that runs a request on the session the tool connected over plain TCP on loopback, an
   abort while connecting, and the registration's checks. */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cry/support/cry_test_support.h"
#include "in/base/in_address.h"
#include "in/stack/in_options.h"
#include "in/stack/in_stack.h"
#include "ipc/access/ipc_access.h"
#include "ipc/client/ipc_client_request.h"
#include "ipc/client/ipc_client_request_private.h"
#include "ipc/execute/ipc_execute.h"
#include "ipc/execute/ipc_execute_private.h"
#include "ipc/function/ipc_function.h"
#include "ipc/server/ipc_server.h"
#include "ipc/server/ipc_server_options.h"
#include "ipc/server/ipc_server_request.h"
#include "ipc/transport/ipc_transport.h"
#include "pb/io/pb_message.h"
#include "pb/io/pb_message_sink.h"
#include "pb/io/pb_path.h"
#include "pb/runtime/pb_ref.h"
#include "support/pb_test_support.h"

namespace ipc_execute_test {
namespace {

using crytest::str;

// Registers four commands with one recording callback, runs the execute tool on argument lists and
// compares its result and messages as a single string. The sink and command callbacks are plain
// functions, so they record into globals that are cleared before each fixture test. For a complete
// run the fixture starts a loopback server with an echo function and writes an access file for it;
// the tool connects with that file, and the command sends a request over the session and records
// the echo.
std::vector<std::string> messages;

// An entry is the level, a colon and the text: an error reads "3:no such command", a normal
// message "1:done".
PB_BOOL recordMessage(pbObj *, pbMessage *msg)
{
    messages.push_back(std::to_string(pbMessageLevel(msg)) + ":" + pbtest::textOf(pbMessageText(msg)));
    return PB_TRUE;
}

PB_BOOL flushNothing(pbObj *) { return PB_TRUE; }

// An empty list gives an empty vector, which is how the tool is run without a command.
pb::Ref<pbVector> argvOf(const std::vector<std::string> &items)
{
    auto argv = pb::adopt(pbVectorCreate());
    for (const std::string &item : items) pbVectorAppendStringCstr(argv.ptr(), item.c_str(), -1);
    return argv;
}

/* What each test command saw: its name and arguments, and the echo its request got back. */
std::vector<std::string> calls;

// Builds one line from the command's name, which is its closure, the arguments and the echoed
// bytes, such as "ipcTestLonger --verbose x -> ping". The "done" message goes to the tool's sink,
// so it turns up in the messages and not in this line.
PB_BOOL recordCall(pbObj *closure, ipcClientSession *sess, pbVector *argv, pbMessageSink *out, pbSignal *)
{
    // The closure is borrowed, while textOf() uses up the reference it gets, hence the retain.
    std::string call = pbtest::textOf(pbStringFrom(pbObjRetain(closure)));
    for (PB_INT i = 0; i < pbVectorLength(argv); i++) call += " " + pbtest::textOf(pbStringFrom(pbVectorObjAt(argv, i)));
    auto payload = pb::adopt(pbBufferCreate());
    pbBufferAppendBytes(payload.ptr(), (const uint8_t *)"ping", 4);
    auto req = pb::adopt(ipcClientRequestCreateCstr(sess, "ipc___TestExecuteEcho", -1, payload.get(), nullptr));
    // The response is read after the request has ended; before that its absence would not yet mean
    // a failure.
    ipc___ClientRequestEndWait(req.get(), nullptr);
    auto response = pb::adopt(ipcClientRequestResponsePayload(req.get()));
    // The buffer isn't zero-terminated, so the string takes its length from it.
    call += response ? " -> " + std::string((const char *)pbBufferBacking(response.get()), pbBufferLength(response.get()))
                     : " -> failed";
    calls.push_back(call);
    pbMessageSinkWriteCstr(out, PB_MESSAGE_LEVEL_NORMAL, nullptr, "done", -1);
    return PB_TRUE;
}

void echo(pbObj *, ipcServerRequest *req)
{
    ipcServerRequestRespond(req, PB_TRUE, pb::adopt(ipcServerRequestPayload(req)).get());
}

// Binds to port 0, which makes the kernel pick an unused port, reads the number back and closes
// the socket so that the port can be bound by a server. Nothing listens on it until then.
PB_INT freePort()
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(fd, (sockaddr *)&a, sizeof a);
    getsockname(fd, (sockaddr *)&a, &len);
    close(fd);
    return ntohs(a.sin_port);
}

pb::Ref<inAddress> loopback() { return pb::adopt(inAddressTryCreateFromString(str("127.0.0.1").get())); }

class ExecuteTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        messages.clear();
        calls.clear();
        // The names are picked for the prefix look-up: two share "dbgTrace", and "ipcTest" is both
        // a full name and a prefix of "ipcTestLonger".
        for (const char *name : {"dbgTraceStart", "dbgTraceStop", "ipcTest", "ipcTestLonger"})
            commands_.push_back(pb::adopt(ipcExecuteCreateCstr(name, -1, recordCall, pbStringObj(str(name).get()))));
        // Just the path; the file exists once writeAccess() has saved it.
        accessFile_ = crytest::tempDir("ipc_execute") + "/ipc.qjaccess";
    }

    /* A plain TCP server on loopback with the echo function, and an access file for it. */
    void serve()
    {
        // The function is registered before the server comes up, and the test holds it, so it is
        // there when the request arrives.
        function_ = pb::adopt(ipcFunctionCreateCstr("ipc___TestExecuteEcho", -1, echo, nullptr));
        const PB_INT port = freePort();
        auto inOptions = pb::adopt(inOptionsCreate());
        inOptionsSetAddress(inOptions.ptr(), loopback().get());
        auto stack = pb::adopt(inStackCreate(inOptions.get(), nullptr));
        auto options = pb::adopt(ipcServerOptionsCreate());
        ipcServerOptionsSetTransport(options.ptr(), IPC_TRANSPORT_TCP);
        ipcServerOptionsSetPort(options.ptr(), port);
        ipcServerOptionsSetInStack(options.ptr(), stack.get());
        server_ = pb::adopt(ipcServerCreate(options.get(), nullptr));
        // A failed ASSERT leaves this helper but not the test that called it; the access file is
        // then not written.
        ASSERT_TRUE(pbtest::waitFor([&] { return ipcServerUp(server_.get()); }, "server up"));
        writeAccess(port);
    }

    // Transport, address and port have to match what serve() sets up; the abort test passes a port
    // without a server.
    void writeAccess(PB_INT port)
    {
        auto acc = pb::adopt(ipcAccessCreate());
        ipcAccessSetTransport(acc.ptr(), IPC_TRANSPORT_TCP);
        ipcAccessSetAddress(acc.ptr(), loopback().get());
        ipcAccessSetPort(acc.ptr(), port);
        ASSERT_TRUE(ipcAccessSaveToFile(acc.get(), pb::adopt(pbPathTryDecode(str(accessFile_).get())).get()));
    }

    /* The tool's result, then its messages. */
    std::string run(const std::vector<std::string> &args, pbSignal *abort = nullptr)
    {
        // A test may call run() many times, so the messages of the run before are dropped; calls
        // are kept until the next SetUp().
        messages.clear();
        auto sink = pb::adopt(pb___MessageSinkCreate(recordMessage, flushNothing, nullptr));
        // The tool has to finish before the messages are appended, as they arrive while it runs. A
        // successful run reads "true | 1:done".
        std::string out = ipc___ExecuteTool(argvOf(args).get(), sink.get(), abort) ? "true" : "false";
        for (const std::string &m : messages) out += " | " + m;
        return out;
    }

    // Members are destroyed in reverse order, so the server goes before the function it calls and
    // the commands go last.
    std::vector<pb::Ref<ipcExecute>> commands_;
    pb::Ref<ipcFunction> function_;
    pb::Ref<ipcServer> server_;
    std::string accessFile_;
};

TEST_F(ExecuteTest, LookUpByNameOrUniquePrefix)
{
    struct Case {
        const char *name;
        const char *found;
        bool ambiguous;
    } cases[] = {
        {"dbgTraceStart", "dbgTraceStart", false}, {"dbgTraceSta", "dbgTraceStart", false},
        {"dbgTrace", "", true},                    {"ipcTest", "ipcTest", false},
        {"ipcTestL", "ipcTestLonger", false},      {"zzz", "", false},
    };
    for (const Case &c : cases) {
        // Starts out true, so the look-up has to write false itself for the rows that aren't
        // ambiguous.
        PB_BOOL ambiguous = PB_TRUE;
        auto rec = pb::adopt(ipc___ExecuteTableRecord(str(c.name).get(), &ambiguous));
        // The record keeps its name, so the text helper gets a reference of its own. "ipcTest"
        // must find itself although "ipcTestLonger" starts with it too, and "dbgTrace" finds
        // nothing and sets the flag.
        EXPECT_EQ(rec ? pbtest::textOf(pbStringRetain(ipc___RegistryRecordName(rec.get()))) : "", c.found) << c.name;
        EXPECT_EQ(ambiguous != 0, c.ambiguous) << c.name;
    }
    // The last command made is "ipcTestLonger". Dropping its reference must take the name out of
    // the table, and the look-up accepts null for the flag.
    commands_.pop_back();
    EXPECT_FALSE(pb::adopt(ipc___ExecuteTableRecord(str("ipcTestLonger").get(), nullptr))) << "freed, unregistered";
}

/* Every failure is one error message and false; none tries to connect. */
TEST_F(ExecuteTest, FailuresOfTheTool)
{
    // A directory that exists with a file that doesn't, so the path is valid and it is the loading
    // that fails.
    const std::string missing = "--access-file=" + crytest::tempDir("ipc_execute_none") + "/none";
    struct Case {
        std::vector<std::string> args;
        const char *out;
    } cases[] = {
        {{}, "false | 3:command expected"},
        {{"--access-file=x"}, "false | 3:command expected"},
        {{"--access-file=/..", "ipcTest"}, "false | 3:--access-file: path invalid"},
        {{"--access=/a/../..", "ipcTest"}, "false | 3:--access: path invalid"},
        {{"--access-file=a", "--access-file=b", "ipcTest"}, "false | 3:--access-file: multiple options disallowed"},
        {{"--bogus", "ipcTest"}, "false | 3:--bogus: option undefined"},
        {{"NotCamel"}, "false | 3:NotCamel: invalid command"},
        {{"dbgTrace"}, "false | 3:command name ambiguous"},
        {{"nothingLikeIt"}, "false | 3:no such command"},
        {{missing, "ipcTest"}, "false | 3:failed to load access file"},
    };
    for (const Case &c : cases) {
        std::string joined;
        for (const std::string &a : c.args) joined += a + " ";
        EXPECT_EQ(run(c.args), c.out) << joined;
    }
    // No failure may get as far as running a command.
    EXPECT_TRUE(calls.empty());
}

TEST_F(ExecuteTest, CommandRunsARequestOnTheSessionItGets)
{
    serve();
    // Options before the command may be shortened and belong to the tool. What follows the command
    // name goes to the command unread, so "--verbose" isn't refused as undefined the way "--bogus"
    // is.
    EXPECT_EQ(run({"--access-f=" + accessFile_, "ipcTestL", "--verbose", "x"}), "true | 1:done");
    // The name in this line comes from the closure, so the arguments handed to the command don't
    // include the command name.
    EXPECT_EQ(calls, std::vector<std::string>{"ipcTestLonger --verbose x -> ping"});
}

TEST_F(ExecuteTest, AnAbortWhileConnectingFailsToConnect)
{
    // The access file is valid but no server listens on its port, so loading succeeds and the run
    // reaches the connecting.
    writeAccess(freePort());
    auto abort = pb::adopt(pbSignalCreate());
    // Asserted before the run, so the abort is already pending when the tool starts to connect.
    pbSignalAssert(abort.get());
    EXPECT_EQ(run({"--access-file=" + accessFile_, "ipcTest"}, abort.get()), "false | 3:failed to connect");
    EXPECT_TRUE(calls.empty());
}

// Serves as a valid callback where the name is what gets refused; it isn't run.
PB_BOOL nothing(pbObj *, ipcClientSession *, pbVector *, pbMessageSink *, pbSignal *) { return PB_TRUE; }

TEST(IpcExecuteDeathTest, RegistrationChecks)
{
    struct Case {
        const char *expression;
        void (*call)();
    } cases[] = {
        {"pbNameCamelCaseOk( name, PB_TRUE )", [] { pb::adopt(ipcExecuteCreateCstr("Bad", -1, nothing, nullptr)); }},
        {"func", [] { pb::adopt(ipcExecuteCreateCstr("ipcTestNull", -1, nullptr, nullptr)); }},
        {"!pbDictHasStringKey( reg->dict, name )",
         [] {
             // The first registration has to stay alive in a variable. As a temporary it would be
             // gone before the second, and the name would be free again.
             auto first = pb::adopt(ipcExecuteCreateCstr("ipcTestTwice", -1, nothing, nullptr));
             pb::adopt(ipcExecuteCreateCstr("ipcTestTwice", -1, nothing, nullptr));
         }},
    };
    // The three checks are reported from the registry's source and not from the execute code,
    // hence the one file name for these rows.
    for (const Case &c : cases)
        EXPECT_DEATH(c.call(), pbtest::abortReport("source/ipc/ipc_registry", c.expression));
}

}  // namespace
}  // namespace ipc_execute_test

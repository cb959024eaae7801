/* The five IPC functions against a client written apart (dbg_ipc_client.py: python's TLS, the
   shared frame codec, a legacy binary store reader of its own): the statistics answers, a read of
   the process statistics that resets nothing, trace files kept below the trace root, the abort's
   crash report, and payloads and certificates the server refuses. */
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dbg/dbg_private.h"
#include "dbg/dbg_statistics.h"
#include "dbg/dbg_test_support.h"
#include "ipc/support/ipc_probe_test_support.h"
#include "ipc/support/ipc_tls_server_test_support.h"
#include "pb/base/pb_store_address.h"
#include "pb/base/pb_string.h"
#include "pb/deprecated/pb_encoder.h"
#include "pb/exec/pb_process.h"
#include "pb/exec/pb_process_domain.h"
#include "pb/exec/pb_process_domain_options.h"
#include "pb/exec/pb_process_statistics_flags.h"
#include "pb/exec/pb_process_statistics_query.h"
#include "pb/io/pb_path.h"
#include "pb/runtime/pb_ref.h"
#include "pb/runtime/pb_runtime.h"
#include "pb/runtime/pb_runtime_paths.h"
#include "res/res_name.h"
#include "support/pb_test_support.h"
#include "trio/base/trio_flags.h"
#include "trio/base/trio_version.h"
#include "trio/file/trio_file_options.h"

namespace dbg_ipc_test {

namespace {

using dbgtest::IpcAnswer;
using dbgtest::IpcClient;
using dbgtest::IpcRequest;

std::string storeHexOf(const std::vector<std::pair<const char *, const char *>> &values)
{
    auto store = pb::adopt(pbStoreCreate());
    for (const auto &[key, value] : values) pbStoreSetValueCstr(store.ptr(), key, -1, dbgtest::str(value).get());
    return dbgtest::storeHex(store.get());
}

/* A query store in the binary value codec (what the command sends). */
std::string queryHex(pbStore *store)
{
    auto encoder = pb::adopt(pbEncoderCreate());
    pbEncoderEncodeStore(encoder.get(), store);
    return dbgtest::hexOf(pb::adopt(pbEncoderBuffer(encoder.get())).get());
}

std::string emptyQueryHex() { return queryHex(pb::adopt(pbStoreCreate()).get()); }

/* The value of the line PATH=VALUE; "" without one. */
std::string valueOf(const std::vector<std::string> &lines, const std::string &path)
{
    for (const std::string &line : lines)
        if (line.rfind(path + "=", 0) == 0) return line.substr(path.size() + 1);
    return "";
}

/* The index key of the family of that name in a process statistics answer ("families/<key>"). */
std::string familyPath(const std::vector<std::string> &lines, const std::string &name)
{
    for (const std::string &line : lines) {
        const size_t slash = line.find('/', 9);
        if (line.rfind("families/", 0) == 0 && slash != std::string::npos && line.substr(slash) == "/name=" + name)
            return line.substr(0, slash);
    }
    return "";
}

class DbgIpcTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        server = new dbgtest::IpcServer();
        client = new IpcClient(server->port());
    }
    static void TearDownTestSuite()
    {
        delete client;
        client = nullptr;
        delete server;
        server = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(server->up());
        ASSERT_TRUE(client->connected());
    }

    static dbgtest::IpcServer *server;
    static IpcClient *client;
};

dbgtest::IpcServer *DbgIpcTest::server = nullptr;
IpcClient *DbgIpcTest::client = nullptr;

TEST_F(DbgIpcTest, StatisticsAnswersTheStoreOfTheRunningRuntime)
{
    const IpcAnswer answer = client->ask({"dbgStatistics", ""});
    ASSERT_EQ(answer.outcome, "ok");
    // Without the object database every figure is 0, so the answer is the store made here.
    auto expected = pb::adopt(dbgStatisticsStore(pb::adopt(dbgStatisticsCreate()).get()));
    EXPECT_EQ(answer.lines, dbgtest::storeLines(expected.get()));
    EXPECT_EQ(valueOf(answer.lines, "objects"), "0");
    const auto firstName = std::find_if(answer.lines.begin(), answer.lines.end(),
                                        [](const std::string &line) { return line.find("/name=") != std::string::npos; });
    ASSERT_NE(firstName, answer.lines.end());
    EXPECT_EQ(firstName->substr(firstName->size() - 3), "=pb");
}

/* A family of ended processes the test made, in a domain that keeps statistics. */
std::atomic<int> runs{0};
void countRun(pbObj *) { runs++; }

TEST_F(DbgIpcTest, ProcessesWithoutFlagsReadsAndResetsNothing)
{
    auto options = pb::adopt(pbProcessDomainOptionsCreate());
    pbProcessDomainOptionsSetThreadCount(options.ptr(), 1);
    pbProcessDomainOptionsSetMaintainStatistics(options.ptr(), PB_TRUE);
    auto domain = pb::adopt(pbProcessDomainTryCreate(options.get(), dbgtest::str("DBGTEST_DOMAIN").get()));
    ASSERT_TRUE(domain);
    for (int i = 0; i < 3; i++) {
        auto process = pb::adopt(pbProcessCreateWithDomain(domain.get(), countRun, nullptr,
                                                           dbgtest::str("DBGTEST_ENDED").get()));
        const int before = runs;
        pbProcessSchedule(process.get());
        ASSERT_TRUE(pbtest::waitFor([&] { return runs.load() > before; }, "a run"));
        pbProcessHalt(process.get());
        ASSERT_TRUE(pbtest::waitFor([&] { return pbProcessEnd(process.get()) != PB_FALSE; }, "the end"));
    }

    const std::vector<IpcAnswer> answers = std::vector<IpcAnswer>{client->ask({"dbgProcesses", emptyQueryHex()})};
    const IpcAnswer second = client->ask({"dbgProcesses", emptyQueryHex()});
    ASSERT_EQ(answers.at(0).outcome, "ok");
    ASSERT_EQ(second.outcome, "ok");
    const std::string first = familyPath(answers[0].lines, "DBGTEST_ENDED");
    const std::string again = familyPath(second.lines, "DBGTEST_ENDED");
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(again.empty());
    const std::string count = valueOf(answers[0].lines, first + "/pastSinceReset/count");
    ASSERT_FALSE(count.empty());
    EXPECT_GE(std::stoll(count), 3);
    // A reset by the first read would have taken the second's back to 0.
    EXPECT_GE(std::stoll(valueOf(second.lines, again + "/pastSinceReset/count")), std::stoll(count));
    // Everything else is read: the per-process lists too.
    EXPECT_FALSE(valueOf(answers[0].lines, first + "/past/count").empty());
    EXPECT_FALSE(valueOf(answers[0].lines, first + "/currentSinceCreation/count").empty());

    // A query that asks for the reset still gets it.
    auto reset = pb::adopt(pbStoreCreate());
    pbStoreSetValueCstr(reset.ptr(), "flags", -1,
                        dbgtest::str("PB_PROCESS_STATISTICS_FLAG_FAMILIES|PB_PROCESS_STATISTICS_FLAG_GROUP_PAST_SINCE_RESET|"
                                    "PB_PROCESS_STATISTICS_FLAG_GROUP_PAST_SINCE_RESET_RESET")
                            .get());
    ASSERT_EQ(client->ask({"dbgProcesses", queryHex(reset.get())}).outcome, "ok");
    const IpcAnswer after = client->ask({"dbgProcesses", emptyQueryHex()});
    const std::string path = familyPath(after.lines, "DBGTEST_ENDED");
    EXPECT_EQ(path.empty() ? "0" : valueOf(after.lines, path + "/pastSinceReset/count"), "0");
}

/* Malformed payloads of the four functions that read theirs: each gets an error answer, the same
   session goes on, a well-formed request in the same batch is served, and so is another session. */
TEST_F(DbgIpcTest, MalformedPayloadsGetErrorAnswersAndChangeNothing)
{
    const std::string good = storeHexOf({});
    const std::string query = emptyQueryHex();
    struct Case {
        const char *function;
        std::string payload;
    };
    const Case cases[] = {
        {"dbgStatistics", "00"},
        {"dbgTraceStop", "00"},
        {"dbgTraceStop", "ffffffff"},
        {"dbgTraceStart", good + "00"},            // a byte more
        {"dbgTraceStart", good.substr(0, 0) + "05"},  // a count with nothing after it
        {"dbgTraceStart", "ff"},
        {"dbgProcesses", ""},                       // no store at all
        {"dbgProcesses", query + "00"},
        {"dbgProcesses", query.substr(0, query.size() - 2) + "7f"},
        {"dbgProcesses", "8101"},  // a count below 0
    };
    std::vector<IpcRequest> requests;
    for (const Case &c : cases) requests.push_back({c.function, c.payload});
    requests.push_back({"dbgStatistics", ""});
    const std::vector<IpcAnswer> answers = client->call(requests);
    ASSERT_EQ(answers.size(), requests.size());
    for (size_t i = 0; i < std::size(cases); i++)
        EXPECT_EQ(answers[i].outcome, "error") << cases[i].function << " " << cases[i].payload;
    EXPECT_EQ(answers.back().outcome, "ok");
    // Another session is served as well.
    IpcClient other(server->port());
    ASSERT_TRUE(other.connected());
    EXPECT_EQ(other.ask({"dbgStatistics", ""}).outcome, "ok");
    // No trace file was started by the refused starts.
    std::error_code ignored;
    EXPECT_FALSE(std::filesystem::exists(dbgtest::traceRoot() + "/t.trace", ignored));
}

TEST_F(DbgIpcTest, ClientsWithoutThePinnedCertificateAreRefused)
{
    for (dbgtest::Identity identity : {dbgtest::Identity::kNone, dbgtest::Identity::kStranger}) {
        IpcClient stranger(server->port(), identity);
        if (stranger.connected()) EXPECT_EQ(stranger.ask({"dbgStatistics", ""}).outcome, "closed");
    }
    EXPECT_EQ(client->ask({"dbgStatistics", ""}).outcome, "ok");
}

/* The options store of a start. */
std::string traceStartHex(const char *filename, trioVersion version, trioFlags flags)
{
    auto options = pb::adopt(trioFileOptionsCreate());
    if (filename) trioFileOptionsSetFilename(options.ptr(), dbgtest::str(filename).get());
    trioFileOptionsSetVersion(options.ptr(), version);
    trioFileOptionsSetFlags(options.ptr(), flags);
    return dbgtest::storeHex(pb::adopt(trioFileOptionsStore(options.get(), PB_FALSE)).get());
}

/* trio_decode.py's header lines of the file, or its error. */
std::string decodedHeader(const std::string &path)
{
    const char *root = getenv("ZN_SOURCE_DIR");
    instest::Child decoder({"/usr/bin/python3", std::string(root ? root : ".") + "/test/trio/trio_decode.py",
                            "--header", path});
    const int status = decoder.wait();
    std::istringstream lines(decoder.output());
    std::string out;
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("header version", 0) == 0 || line.rfind("header trioFlags", 0) == 0) out += line + "\n";
    return status == 0 ? out : "status " + std::to_string(status) + ": " + decoder.output();
}

TEST_F(DbgIpcTest, TraceFilesLandBelowTheTraceRootAndASecondStartEndsTheFirst)
{
    const std::string root = dbgtest::traceRoot();
    ASSERT_FALSE(root.empty());
    std::error_code ignored;
    std::filesystem::create_directories(root, ignored);
    std::filesystem::remove(root + "/t.trace", ignored);
    std::filesystem::remove(root + "/u.trace", ignored);

    // Stopping when nothing runs succeeds.
    EXPECT_EQ(client->ask({"dbgTraceStop", ""}).outcome, "empty");

    // Names that leave the trace root are refused and leave the running file alone. Only names
    // whose writing would be harmless go over the wire (the decoding table below has the rest),
    // so that a fault here cannot overwrite a file of the machine.
    ASSERT_EQ(client->ask({"dbgTraceStart", traceStartHex("t.trace", TRIO_VERSION_20181004, TRIO_FLAG_MARKED)})
                  .outcome,
              "empty");
    // The trace output opens its file on its own process.
    EXPECT_TRUE(pbtest::waitFor([&] { return std::filesystem::exists(root + "/t.trace", ignored); }, "t.trace"));
    const std::string outside = ::testing::TempDir() + "dbg-trace-outside";
    std::filesystem::remove(outside, ignored);
    EXPECT_EQ(client->ask({"dbgTraceStart", storeHexOf({{"filename", outside.c_str()}})}).outcome, "error");
    EXPECT_EQ(client->ask({"dbgTraceStart", storeHexOf({{"resName", "RES_ROOT_STORAGE/dbg-trace-outside"}})}).outcome,
              "error");
    EXPECT_FALSE(std::filesystem::exists(outside, ignored));

    // A second start makes its file, then ends the first; both decode with their options.
    ASSERT_EQ(client->ask({"dbgTraceStart",
                            traceStartHex("u.trace", TRIO_VERSION_20191112, TRIO_FLAG_IGNORE_HIGH_VOLUME_MESSAGES)})
                  .outcome,
              "empty");
    EXPECT_TRUE(pbtest::waitFor([&] { return std::filesystem::exists(root + "/u.trace", ignored); }, "u.trace"));
    ASSERT_EQ(client->ask({"dbgTraceStop", ""}).outcome, "empty");
    const std::string first = "header version 20181004\nheader trioFlags TRIO_FLAG_MARKED\n";
    const std::string second = "header version 20191112\nheader trioFlags TRIO_FLAG_IGNORE_HIGH_VOLUME_MESSAGES\n";
    // An ended file is closed by the trace output's own process, a moment after the answer.
    EXPECT_TRUE(pbtest::waitFor([&] { return decodedHeader(root + "/u.trace") == second; }, "u.trace closed"));
    EXPECT_EQ(decodedHeader(root + "/t.trace"), first);
    EXPECT_EQ(decodedHeader(root + "/u.trace"), second);

    // A resource name under the trace root is taken as it is.
    std::filesystem::remove(root + "/t.trace", ignored);
    ASSERT_EQ(client->ask({"dbgTraceStart", storeHexOf({{"resName", "RES_ROOT_TRACE/t.trace"}})}).outcome, "empty");
    EXPECT_TRUE(pbtest::waitFor([&] { return std::filesystem::exists(root + "/t.trace", ignored); }, "t.trace"));
    ASSERT_EQ(client->ask({"dbgTraceStop", ""}).outcome, "empty");
}

/* The client commands as an operator runs them: the execute tool of a child program (the probe's
   personality:ipc, dbg loaded as ipc's extension) with an access file for the pinned client. */
TEST_F(DbgIpcTest, CommandsThroughTheExecuteTool)
{
    const std::string dir = pbtest::makeTempDir("dbg_execute_tool");
    const std::string access = "--access-file=" + ipctest::accessFile(server->port(), dir);
    const std::string root = dbgtest::traceRoot();
    std::error_code ignored;
    std::filesystem::create_directories(root, ignored);
    std::filesystem::remove(root + "/tool.trace", ignored);
    const std::string json = dir + "/p.json", csv = dir + "/p.csv";
    const std::string error = "PB_MESSAGE_LEVEL_ERROR ";
    // The personality's messages ("<level> <text>") and result, with ipc's extensions loaded.
    auto tool = [&](const std::vector<std::string> &args) {
        std::vector<std::string> commands = {"personality:ipc"};
        commands.insert(commands.end(), args.begin(), args.end());
        return ipcprobetest::probe(commands, dir, "0");
    };
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> expected;  // the last lines, the result last
    } cases[] = {
        {{"dbgTraceStart", "--version", "TRIO_VERSION_20991231"},
         {error + "--version: invalid version 'TRIO_VERSION_20991231'", "personality false"}},
        {{"dbgTraceStart", "--filename", "tool.trace", "--version", "TRIO_VERSION_20181004"}, {"personality true"}},
        {{"dbgTraceStop"}, {"personality true"}},
        {{"dbgProcesses"}, {error + "[dbg___ExecuteProcesses()] --output-file/-o is required", "personality false"}},
        {{"dbgProcesses", "--json", "-o", json}, {"personality true"}},
        {{"dbgProcesses", "--csv", "--all", "-o", csv}, {"personality true"}},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {"execute", access};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const std::vector<std::string> lines = tool(args);
        ASSERT_GE(lines.size(), c.expected.size()) << c.args[0];
        EXPECT_EQ(std::vector<std::string>(lines.end() - (long)c.expected.size(), lines.end()), c.expected)
            << c.args[0] << (c.args.size() > 1 ? " " + c.args[1] : "");
    }
    EXPECT_EQ(decodedHeader(root + "/tool.trace"), "header version 20181004\nheader trioFlags \n");
    EXPECT_FALSE(dbgtest::outputCheck({"json", json}).empty());
    const std::vector<std::string> rows = dbgtest::linesOf(dbgtest::outputCheck({"csv-all", csv}));
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0].rfind("header name, ", 0), 0u) << rows[0];
    for (size_t i = 1; i < rows.size(); i++) EXPECT_EQ(rows[i].substr(rows[i].size() - 3), " ok") << rows[i];

    // The statistics print as the command prints them in this process.
    const std::vector<std::string> stats = tool({"execute", access, "dbgStatistics"});
    ASSERT_FALSE(stats.empty());
    EXPECT_EQ(stats.back(), "personality true");
    EXPECT_GT(stats.size(), 2u);
}

/* The trace options a start's payload decodes to, as "resName=...", "filename=..." or "refused",
   without starting anything. */
std::string decodedTarget(const std::vector<std::pair<const char *, const char *>> &values)
{
    std::string hex = storeHexOf(values);
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back((uint8_t)std::stoi(hex.substr(i, 2), nullptr, 16));
    auto payload = pb::adopt(pbBufferCreateFromBytesCopy(bytes.data(), (PB_INT)bytes.size()));
    pb::Ref<struct trioFileOptions> options;
    if (!dbg___TraceStartDecode(payload.get(), options.ptr())) return "undecodable";
    if (!options) return "refused";
    std::string out;
    if (trioFileOptionsHasFilename(options.get())) out += "filename=" + pbtest::textOf(trioFileOptionsFilename(options.get()));
    if (trioFileOptionsHasResName(options.get()))
        out += "resName=" + pbtest::textOf(resNameEncode(pb::adopt(trioFileOptionsResName(options.get())).get()));
    return out;
}

TEST(DbgTraceStartTest, OnlyNamesBelowTheTraceRootDecode)
{
    const struct {
        const char *key;
        const char *value;
        const char *expected;
    } cases[] = {
        {"filename", "t.trace", "resName=RES_ROOT_TRACE/t.trace"},
        {"resName", "RES_ROOT_TRACE/t.trace", "resName=RES_ROOT_TRACE/t.trace"},
        {"resName", "RES_ROOT_TRACE/sub/t.trace", "resName=RES_ROOT_TRACE/sub/t.trace"},
        {"filename", "/tmp/x", "refused"},
        {"filename", "../x", "refused"},
        {"filename", "..", "refused"},
        {"filename", "a/b", "refused"},
        {"filename", "", "refused"},
        {"filename", "/etc/shadow", "refused"},
        {"filename", "RES_ROOT_TRACE/t.trace", "refused"},
        {"resName", "RES_ROOT_STORAGE/x", "refused"},
        {"resName", "RES_ROOT_RES/x", "refused"},
        {"resName", "RES_ROOT_TRACE/../x", "refused"},
        {"resName", "/etc/shadow", "refused"},
        {"resName", "no name", "refused"},
    };
    for (const auto &c : cases) EXPECT_EQ(decodedTarget({{c.key, c.value}}), c.expected) << c.key << "=" << c.value;
    // Both: the file name decides, and must be one component.
    EXPECT_EQ(decodedTarget({{"filename", "/etc/shadow"}, {"resName", "RES_ROOT_TRACE/t.trace"}}), "refused");
    EXPECT_EQ(decodedTarget({{"filename", "u.trace"}, {"resName", "RES_ROOT_STORAGE/t.trace"}}),
              "resName=RES_ROOT_TRACE/u.trace");
    // No target at all is the trace output's default.
    EXPECT_EQ(decodedTarget({}), "");
}

/* The abort directory of the runtime's paths. */
std::string abortDirectory()
{
    auto paths = pb::adopt(pbRuntimePaths());
    auto dir = pb::adopt(pbRuntimePathsPath(paths.get(), PB_RUNTIME_PATH_DATA_ABORT));
    return dir ? pbtest::textOf(pbPathTryEncode(dir.get())) : "";
}

std::vector<std::string> filesIn(const std::string &dir)
{
    std::vector<std::string> out;
    std::error_code ignored;
    for (const auto &entry : std::filesystem::directory_iterator(dir, ignored)) out.push_back(entry.path().string());
    std::sort(out.begin(), out.end());
    return out;
}

TEST(DbgIpcDeathTest, AbortEndsTheServerWithTheCrashReport)
{
    pbtest::deathTestsInAFreshProgram();
    const std::string dir = abortDirectory();
    ASSERT_FALSE(dir.empty());
    std::error_code ignored;
    std::filesystem::create_directories(dir, ignored);
    const std::vector<std::string> before = filesIn(dir);
    EXPECT_DEATH(
        {
            dbgtest::IpcServer server;
            IpcClient client(server.port());
            client.ask({"dbgAbort", ""});
            _exit(0);
        },
        pbtest::abortMessage("Process aborted via IPC."));
    std::vector<std::string> made;
    for (const std::string &file : filesIn(dir))
        if (!std::binary_search(before.begin(), before.end(), file)) made.push_back(file);
    ASSERT_EQ(made.size(), 1u);
    std::ifstream in(made[0]);
    const std::string report((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(report.find("ABNORMAL PROGRAM TERMINATION"), std::string::npos) << report;
    EXPECT_NE(report.find("Process aborted via IPC."), std::string::npos) << report;
}

}  // namespace

}  // namespace dbg_ipc_test

/* The files of the process statistics: the result of a query of the running runtime written as
   store text, JSON and CSV, read back by pb's store decoder and by python's json and csv
   modules; the averages and rates of the CSV recomputed there by their rule. */
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dbg/dbg_private.h"
#include "dbg/dbg_test_support.h"
#include "pb/base/pb_store_decode.h"
#include "pb/base/pb_store_decode_result.h"
#include "pb/base/pb_store_encoding.h"
#include "pb/base/pb_store_address.h"
#include "pb/exec/pb_process.h"
#include "pb/exec/pb_process_domain.h"
#include "pb/exec/pb_process_domain_options.h"
#include "pb/exec/pb_process_statistics_family.h"
#include "pb/exec/pb_process_statistics_flags.h"
#include "pb/exec/pb_process_statistics_query.h"
#include "pb/exec/pb_process_statistics_result.h"
#include "pb/io/pb_message.h"
#include "pb/io/pb_message_sink.h"
#include "pb/io/pb_path.h"
#include "pb/runtime/pb_ref.h"
#include "support/pb_test_support.h"

namespace dbg_processes_output_test {

namespace {

// Atomic because countRun raises it from whatever thread runs the process while the test's own
// thread polls it in SetUpTestSuite.
std::atomic<int> runs{0};
void countRun(pbObj *) { runs++; }

std::vector<std::string> messages;
// Keeps the text of each message in order, so a failing write can be compared word for word with
// the message expected of it.
PB_BOOL collect(pbObj *, pbMessage *msg)
{
    messages.push_back(pbtest::textOf(pbMessageText(msg)));
    return PB_TRUE;
}
PB_BOOL flushed(pbObj *) { return PB_TRUE; }

std::string fileIn(const std::string &name) { return ::testing::TempDir() + "dbg-processes-" + name; }

pb::Ref<pbPath> pathOf(const std::string &text) { return pb::adopt(pbPathTryDecode(dbgtest::str(text.c_str()).get())); }

/* Array positions in a store's paths are zero-padded keys; as numbers, as JSON has them. */
std::string unpadded(const std::string &line)
{
    // Splits just the part before the first '=', so slashes and digits in a value stay as they
    // are: "a/0012/name=x/007" becomes "a/12/name=x/007". The line must hold a '=', since substr
    // throws at npos.
    std::string out;
    std::istringstream in(line.substr(0, line.find('=')));
    for (std::string part; std::getline(in, part, '/');) {
        // The test for an empty part is needed: all_of is true of an empty range, and stoll would
        // then throw on the empty string.
        if (!part.empty() && std::all_of(part.begin(), part.end(), ::isdigit))
            part = std::to_string(std::stoll(part));
        out += (out.empty() ? "" : "/") + part;
    }
    return out + line.substr(line.find('='));
}

// The domain and its processes are made once for the suite and shared by its tests, which query
// them but don't change them. The row counts expected of the CSV files rest on exactly this set of
// processes.
class DbgProcessesOutputTest : public ::testing::Test {
protected:
    /* Ended processes and two live ones in a family, in a domain that keeps statistics. */
    static void SetUpTestSuite()
    {
        auto options = pb::adopt(pbProcessDomainOptionsCreate());
        pbProcessDomainOptionsSetThreadCount(options.ptr(), 1);
        pbProcessDomainOptionsSetMaintainStatistics(options.ptr(), PB_TRUE);
        domain = pbProcessDomainTryCreate(options.get(), dbgtest::str("DBGTEST_OUTPUT_DOMAIN").get());
        for (int i = 0; i < 4; i++) {
            pbProcess *process = pbProcessCreateWithDomain(domain, countRun, nullptr, dbgtest::str("DBGTEST_OUTPUT").get());
            // Read before the process is scheduled. Read afterwards, it could already include the
            // run, and the wait for a higher count would time out.
            const int before = runs;
            pbProcessSchedule(process);
            EXPECT_TRUE(pbtest::waitFor([&] { return runs.load() > before; }, "a run"));
            // Processes 0 and 1 stay live, with their reference kept in the list; 2 and 3 are
            // halted, awaited and released here. All four share one name, hence one family but two
            // live processes.
            if (i < 2) {
                live.push_back(process);
                continue;
            }
            pbProcessHalt(process);
            // The halt alone is not taken as the end: pbProcessEnd is polled until it reports
            // true, and the reference is given up after that.
            EXPECT_TRUE(pbtest::waitFor([&] { return pbProcessEnd(process) != PB_FALSE; }, "the end"));
            pbProcessRelease(process);
        }
    }
    static void TearDownTestSuite()
    {
        // The same order as in the set-up: halt, wait for the end, release. The domain goes last,
        // when its processes have ended.
        for (pbProcess *process : live) {
            pbProcessHalt(process);
            EXPECT_TRUE(pbtest::waitFor([&] { return pbProcessEnd(process) != PB_FALSE; }, "the end"));
            pbProcessRelease(process);
        }
        live.clear();
        pb::replace(&domain, nullptr);
    }

    /* The query the command sends: the base word, with all the per-process one. */
    static pb::Ref<pbProcessStatisticsResult> query(bool all)
    {
        auto q = pb::adopt(pbProcessStatisticsQueryCreate());
        // The larger word holds all the bits of the smaller one and adds 0x380: 0x37 + 0x380 =
        // 0x3b7.
        pbProcessStatisticsQuerySetFlags(q.ptr(), all ? 0x3b7 : 0x37);
        return pb::adopt(pbProcessStatisticsQueryExecute(q.get()));
    }

    bool write(pbProcessStatisticsResult *result, const std::string &file, PB_INT format, bool all)
    {
        // Emptied first, so that after the call the list holds the messages of this write alone.
        messages.clear();
        auto sink = pb::adopt(pb___MessageSinkCreate(collect, flushed, nullptr));
        return dbg___ProcessesTryWrite(result, pathOf(file).get(), format, all ? PB_TRUE : PB_FALSE, sink.get());
    }

    // Static since SetUpTestSuite runs without a fixture object. Holds one reference, dropped in
    // TearDownTestSuite.
    static pbProcessDomain *domain;
    // Raw pointers, each standing for the reference from its creation; whoever removes one from
    // the list has to release it.
    static std::vector<pbProcess *> live;
};

pbProcessDomain *DbgProcessesOutputTest::domain = nullptr;
std::vector<pbProcess *> DbgProcessesOutputTest::live;

TEST_F(DbgProcessesOutputTest, StoreAndJsonHoldTheResultStore)
{
    // One result serves both files and the expected store. The processes are live, so a second
    // query could give other figures and the comparisons would fail.
    auto result = query(true);
    auto store = pb::adopt(pbProcessStatisticsResultStore(result.get()));
    ASSERT_TRUE(write(result.get(), fileIn("store"), DBG___PROCESSES_FORMAT_STORE, true));
    ASSERT_TRUE(write(result.get(), fileIn("json"), DBG___PROCESSES_FORMAT_JSON, true));
    EXPECT_TRUE(messages.empty());

    // Read in binary mode, so the decoder gets the bytes exactly as they were written.
    std::ifstream in(fileIn("store"), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto bytes = pb::adopt(pbBufferCreateFromBytesCopy(text.data(), (PB_INT)text.size()));
    // The encoding is named here because the file is read as a headerless store; it has to match
    // what the store writer produces.
    auto decoded = pb::adopt(pbStoreDecodeHeaderless(bytes.get(), nullptr, PB_STORE_ENCODING_HEADERLESS_STANDARD));
    auto back = pb::adopt(pbStoreDecodeResultStore(decoded.get()));
    // Stops here if nothing was decoded, before storeLines is handed a null store.
    ASSERT_TRUE(back);
    EXPECT_EQ(dbgtest::storeLines(back.get()), dbgtest::storeLines(store.get()));

    std::vector<std::string> expected;
    for (const std::string &line : dbgtest::storeLines(store.get())) expected.push_back(unpadded(line));
    std::vector<std::string> fromJson = dbgtest::linesOf(dbgtest::outputCheck({"json", fileIn("json")}));
    // Both lists are sorted because the order of lines isn't under test, and dropping the padding
    // changes it: "02" sorts before "10", but "10" before "2".
    std::sort(expected.begin(), expected.end());
    std::sort(fromJson.begin(), fromJson.end());
    EXPECT_EQ(fromJson, expected);
    // Two empty lists would be equal as well, so this makes sure the result really held the test's
    // family.
    EXPECT_NE(std::find_if(expected.begin(), expected.end(),
                           [](const std::string &l) { return l.find("/name=DBGTEST_OUTPUT") != std::string::npos; }),
              expected.end());
}

TEST_F(DbgProcessesOutputTest, CsvRowsRecomputeByTheRule)
{
    // One flag picks the query's flags, the completeness check and the writer together; mode is
    // both the check's name for outputCheck and the ending of the file name.
    struct Case {
        bool all;
        const char *mode;
        const char *header;
        size_t ourRows;  // rows of the test's family
    };
    const Case cases[] = {
        {false, "csv",
         "header name, P_count, P_exec, P_lat_max, P_lat_tot, P_lat_avg, P_rt_max, P_rt_tot, P_rt_avg, C_count, C_exec, "
         "C_lat_max, C_lat_tot, C_lat_avg, C_rt_max, C_rt_tot, C_rt_avg",
         1},
        {true, "csv-all",
         "header name, identifier, domain, thread_hint, interval, exec_tot, exec_sec, lat_max, lat_tot, lat_avg, "
         "rt_max, rt_tot, rt_avg",
         2},
    };
    for (const Case &c : cases) {
        auto result = query(c.all);
        ASSERT_TRUE(dbg___ProcessesResultComplete(result.get(), c.all ? PB_TRUE : PB_FALSE));
        const std::string file = fileIn(c.mode);
        ASSERT_TRUE(write(result.get(), file, DBG___PROCESSES_FORMAT_CSV, c.all)) << c.mode;
        const std::vector<std::string> lines = dbgtest::linesOf(dbgtest::outputCheck({c.mode, file}));
        ASSERT_FALSE(lines.empty()) << c.mode;
        EXPECT_EQ(lines[0], c.header);
        size_t ours = 0;
        for (size_t i = 1; i < lines.size(); i++) {
            EXPECT_EQ(lines[i].substr(lines[i].size() - 3), " ok") << lines[i];
            // The character after the name is part of the match, so a longer name that merely
            // begins alike, such as DBGTEST_OUTPUT_DOMAIN, isn't counted.
            if (lines[i].rfind("row DBGTEST_OUTPUT ", 0) == 0 || lines[i].rfind("row DBGTEST_OUTPUT/", 0) == 0) ours++;
        }
        EXPECT_EQ(ours, c.ourRows) << c.mode;
    }
}

TEST_F(DbgProcessesOutputTest, IncompleteResultsAndUnwritableFiles)
{
    // A family without its since-reset groups is no answer of the daemon's.
    auto family = pb::adopt(pbProcessStatisticsFamilyCreate(dbgtest::str("DBGTEST_BARE").get()));
    auto bare = pb::adopt(pbProcessStatisticsResultCreate());
    pbProcessStatisticsResultSetFamily(bare.ptr(), family.get());
    EXPECT_FALSE(dbg___ProcessesResultComplete(bare.get(), PB_FALSE));
    // A result without any family is complete, even when the per-process figures are asked for.
    EXPECT_TRUE(dbg___ProcessesResultComplete(pb::adopt(pbProcessStatisticsResultCreate()).get(), PB_TRUE));

    // An empty result: an empty document, a CSV of its header alone.
    auto empty = pb::adopt(pbProcessStatisticsResultCreate());
    ASSERT_TRUE(write(empty.get(), fileIn("empty.json"), DBG___PROCESSES_FORMAT_JSON, false));
    // The check prints one line per entry, so an empty document leaves nothing but a line end.
    EXPECT_EQ(dbgtest::outputCheck({"json", fileIn("empty.json")}), "\n");
    ASSERT_TRUE(write(empty.get(), fileIn("empty.csv"), DBG___PROCESSES_FORMAT_CSV, false));
    EXPECT_EQ(dbgtest::linesOf(dbgtest::outputCheck({"csv", fileIn("empty.csv")})).size(), 1u);

    // The directory is never made, so opening the file fails in each format.
    const std::string missing = fileIn("no-such-directory/out");
    // The message names the writer and the call that failed. The flag matters for CSV, where it
    // chooses between two writers, so that format appears twice.
    const struct {
        PB_INT format;
        bool all;
        const char *message;
    } failures[] = {
        {DBG___PROCESSES_FORMAT_STORE, false, "[dbg___ExecuteProcessesTryWriteStore()] pbPathFileWriteBuffer(): false"},
        {DBG___PROCESSES_FORMAT_JSON, false, "[dbg___ExecuteProcessesTryWriteJson()] pbPathFileWriteBuffer(): false"},
        {DBG___PROCESSES_FORMAT_CSV, false, "[dbg___ExecuteProcessesTryWriteCsv()] pbFileOpenLineSink(): null"},
        {DBG___PROCESSES_FORMAT_CSV, true, "[dbg___ExecuteProcessesTryWriteCsvAll()] pbFileOpenLineSink(): null"},
    };
    for (const auto &f : failures) {
        EXPECT_FALSE(write(empty.get(), missing, f.format, f.all));
        // Compares the whole list: a failure must give exactly one message, with none before or
        // after it.
        EXPECT_EQ(messages, std::vector<std::string>{f.message});
    }
}

}  // namespace

}  // namespace dbg_processes_output_test

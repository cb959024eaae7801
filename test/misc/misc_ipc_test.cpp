/* The time zones and the ODBC driver list over IPC, against a client written apart (python, its
   own frame and store codec, misc_ipc_client.py): the zone table, each zone's offset against
   python's zoneinfo, the host's zone in a mount namespace whose /etc the test makes, and the
   drivers against odbcinst under the test's ODBCSYSINI. Payloads are not read. */
#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "misc/misc_test_support.h"
#include "misc/misc_ipc_test_support.h"
#include "pb/base/pb_timezone.h"
#include "pb/base/pb_vector.h"
#include "pb/runtime/pb_ref.h"
#include "pb/runtime/pb_runtime_child.h"
#include "support/pb_test_support.h"

namespace misc_ipc_test {

namespace {

/* The values of the lines under a prefix ("timezones/"), in order. */
std::vector<std::string> valuesUnder(const std::vector<std::string> &lines, const std::string &prefix)
{
    std::vector<std::string> values;
    for (const std::string &line : lines) {
        if (line.rfind(prefix, 0) != 0) continue;
        const size_t eq = line.find('=');
        values.push_back(eq == std::string::npos ? line : line.substr(eq + 1));
    }
    return values;
}

/* "timezonesEx" as name -> delta text ("" without one), and the names in order. */
std::map<std::string, std::string> deltas(const std::vector<std::string> &lines, std::vector<std::string> *names)
{
    std::map<std::string, std::string> byEntry, out;
    std::map<std::string, std::string> nameOf;
    std::vector<std::string> entries;
    for (const std::string &line : lines) {
        if (line.rfind("timezonesEx/", 0) != 0) continue;
        const size_t slash = line.find('/', 12), eq = line.find('=');
        if (slash == std::string::npos || eq == std::string::npos) continue;
        const std::string entry = line.substr(12, slash - 12), field = line.substr(slash + 1, eq - slash - 1);
        if (field == "name") {
            nameOf[entry] = line.substr(eq + 1);
            entries.push_back(entry);
        } else if (field == "delta") {
            byEntry[entry] = line.substr(eq + 1);
        }
    }
    for (const std::string &entry : entries) {
        names->push_back(nameOf[entry]);
        out[nameOf[entry]] = byEntry.count(entry) ? byEntry[entry] : "";
    }
    return out;
}

std::vector<std::string> table()
{
    auto list = pb::adopt(pbTimezoneList());
    std::vector<std::string> names;
    for (PB_INT i = 0; i < pbVectorLength(list.get()); i++)
        names.push_back(pbtest::textOf(pbStringFrom(pbVectorObjAt(list.get(), i))));
    return names;
}

class MiscIpcTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        server_ = new misctest::IpcServer();
        if (server_->up()) client_ = new misctest::IpcClient(server_->port());
    }
    static void TearDownTestSuite()
    {
        delete client_;
        client_ = nullptr;
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(server_->up());
        ASSERT_TRUE(client_->connected());
    }
    static inline misctest::IpcServer *server_ = nullptr;
    static inline misctest::IpcClient *client_ = nullptr;
};

TEST_F(MiscIpcTest, Timezones)
{
    std::string checked;
    const auto answers = client_->call({{"miscTimezonesListEx", "", ""}, {"miscTimezonesList", "ff00", ""},
                                        {"miscTimezone", "", "{\"ignored\": \"x\"}"}},
                                       "zoneinfo", &checked);
    ASSERT_EQ(answers.size(), 3u);
    for (const auto &answer : answers) EXPECT_EQ(answer.outcome, "ok");

    // Each zone's delta is zoneinfo's offset in the request's minute; the zones of the table in
    // its order, those without a zone file left out.
    EXPECT_EQ(checked.rfind("Z ok", 0), 0u) << checked;
    std::vector<std::string> names;
    const auto byName = deltas(answers[0].lines, &names);
    const std::vector<std::string> zones = table();
    std::vector<std::string> listed;
    std::copy_if(zones.begin(), zones.end(), std::back_inserter(listed),
                 [&](const std::string &zone) { return byName.count(zone) != 0; });
    EXPECT_EQ(names, listed);
    EXPECT_GT(names.size(), zones.size() * 9 / 10);
    const struct {
        const char *zone;
        std::vector<std::string> deltas;  // standard and summer time
    } offsets[] = {
        {"Asia/Calcutta", {"330"}},
        {"America/St_Johns", {"-210", "-150"}},
        {"Australia/Lord_Howe", {"630", "660"}},
        {"Etc/UTC", {"0"}},
    };
    for (const auto &o : offsets) {
        SCOPED_TRACE(o.zone);
        ASSERT_TRUE(byName.count(o.zone));
        EXPECT_NE(std::find(o.deltas.begin(), o.deltas.end(), byName.at(o.zone)), o.deltas.end()) << byName.at(o.zone);
    }

    EXPECT_EQ(valuesUnder(answers[1].lines, "timezones/"), zones);
    EXPECT_EQ(answers[2].lines, std::vector<std::string>{"currentTimezone=" + pbtest::textOf(pbTimezone())});
}

/* The drivers odbcinst lists under the configuration the environment wrote, whatever the payload. */
TEST_F(MiscIpcTest, OdbcInfo)
{
    const char *configuration = getenv("ODBCSYSINI");
    ASSERT_TRUE(configuration);
    auto child = pbtest::runChild({"/usr/bin/odbcinst", "-q", "-d"}, {std::string("ODBCSYSINI=") + configuration});
    ASSERT_TRUE(child.started);
    std::vector<std::string> expected;
    for (const auto &line : pbtest::lines(child.out))
        if (line.size() > 2 && line.front() == '[' && line.back() == ']') expected.push_back(line.substr(1, line.size() - 2));
    ASSERT_EQ(expected, (std::vector<std::string>{"Alpha", "Beta", "Alpha"}));

    const auto answers = client_->call({{"miscOdbcInfo", "", ""}, {"miscOdbcInfo", "0102ffff", ""},
                                        {"miscOdbcInfo", "", "{\"odbcDrivers\": {\"0\": {\"name\": \"x\"}}}"}});
    for (const auto &answer : answers) {
        EXPECT_EQ(answer.outcome, "ok");
        EXPECT_EQ(valuesUnder(answer.lines, "odbcDrivers/"), expected);
    }
}

/* /etc of the namespace: a directory in which every entry of the host's /etc but the zone
   configuration is bound from the host (symbolic links copied), and the files given. */
std::vector<std::pair<std::string, std::string>> etcBinds(const std::string &dir,
                                                           const std::map<std::string, std::string> &files)
{
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::vector<std::pair<std::string, std::string>> binds;
    for (const auto &entry : std::filesystem::directory_iterator("/etc")) {
        const std::string name = entry.path().filename();
        if (name == "timezone" || name == "localtime" || name == "TIMEZONE" || name == "sysconfig") continue;
        std::error_code error;
        if (entry.is_symlink(error)) {
            std::filesystem::copy_symlink(entry.path(), dir + "/" + name, error);
        } else if (entry.is_directory(error)) {
            std::filesystem::create_directory(dir + "/" + name, error);
            binds.push_back({entry.path(), dir + "/" + name});
        } else if (entry.is_regular_file(error)) {
            std::ofstream(dir + "/" + name).flush();
            binds.push_back({entry.path(), dir + "/" + name});
        }
    }
    for (const auto &[name, content] : files) std::ofstream(dir + "/" + name) << content;
    binds.push_back({dir, "/etc"});
    return binds;
}

/* "miscTimezone" answered by this program run afresh in a mount namespace whose /etc says Europe/
   Berlin, then says nothing of a zone; the whole program runs there, so that its server's
   threads read that /etc. */
TEST_F(MiscIpcTest, TimezoneInMountNamespace)
{
    const struct {
        const char *what;
        std::map<std::string, std::string> files;
        std::string expected;
    } cases[] = {
        {"/etc/timezone says Europe/Berlin", {{"timezone", "Europe/Berlin\n"}}, "currentTimezone=Europe/Berlin"},
        {"no zone configuration", {}, "currentTimezone="},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = misctest::tempDirectory("etc_" + std::to_string(n++));
        const std::string out = pbtest::inMountNamespace(etcBinds(dir + "/etc", c.files), [] {
            std::string output;
            pbtest::runArgv(pbtest::selfTestArgs("MiscIpcTest.DISABLED_ServeCurrentTimezone", {}), &output);
            return output;
        });
        if (out == "(skip)") GTEST_SKIP() << "mount namespaces are not allowed here";
        EXPECT_NE(out.find("\nserved: " + c.expected + "\n"), std::string::npos) << out;
    }
}

/* Run by the test above in its namespace: the answer as one line. */
TEST_F(MiscIpcTest, DISABLED_ServeCurrentTimezone)
{
    const auto answers = client_->call({"miscTimezone", "", ""});
    ASSERT_EQ(answers.size(), 1u);
    ASSERT_EQ(answers[0].outcome, "ok");
    ASSERT_EQ(answers[0].lines.size(), 1u);
    printf("\nserved: %s\n", answers[0].lines[0].c_str());
    fflush(stdout);
}

}  // namespace

}  // namespace misc_ipc_test

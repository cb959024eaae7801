/* Time reporters on a calendar clock the test turns: the minutes of 08:00 and 17:00 local time
   around each change of offset in 2024-2026 from Python's zoneinfo, the edge cases in a table,
   and reporters made, reconfigured and deleted through the configuration. */
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include "cs/config/cs_config.h"
#include "cs/object/cs_object_table.h"
#include "cs/sort/cs_sort_table.h"
#include "cs/status/cs_status.h"
#include "cs/status/cs_status_item.h"
#include "cs/status/cs_status_items.h"
#include "misc/time/misc_time_reporter.h"
#include "misc/time/misc_time_reporter_private.h"
#include "misc_time_test_support.h"
#include "pb/base/pb_buffer.h"
#include "pb/base/pb_store_decode.h"
#include "pb/runtime/pb_ref.h"
#include "support/pb_test_support.h"
#include "tr/support/tr_recording_backend.h"
#include "tr/tr_anchor.h"
#include "tr/tr_anchor_flags.h"
#include "tr/tr_stream.h"

namespace misc_time_reporter_test {
namespace {

using misctest::at;
using misctest::FakeClock;
using misctest::str;
using misctest::text;
using Options = pb::Ref<struct miscTimeReporterOptions>;
using Reporter = pb::Ref<miscTimeReporter>;

/* 2024-07-01 12:00:00 UTC, a Monday. */
constexpr PB_INT kJuly = 1719835200;

/* A store from its standard text, written with ";" between members. */
pb::Ref<pbStore> parse(std::string source)
{
    for (char &c : source)
        if (c == ';') c = '\n';
    auto result = pb::adopt(
        pbStoreDecode(pb::adopt(pbBufferCreateFromBytesCopy(source.data(), (PB_INT)source.size())).get(), nullptr));
    pb::Ref<pbStore> store = pb::adopt(pbStoreDecodeResultStore(result.get()));
    EXPECT_TRUE(store) << source;
    return store ? store : pb::adopt(pbStoreCreate());
}

Options options(const std::string &source) { return pb::adopt(miscTimeReporterOptionsRestore(parse(source).get())); }

/* "-" without the item, else "true" or "false". */
std::string item(csStatus *status)
{
    auto items = pb::adopt(csStatusItems(status));
    auto entry = pb::adopt(csStatusItemsItemCstr(items.get(), "miscTimeReporter", -1));
    if (!entry) return "-";
    if (!csStatusItemHasBoolValue(entry.get())) return "?";
    return csStatusItemBoolValue(entry.get()) ? "true" : "false";
}

std::string item(miscTimeReporter *tr) { return item(pb::adopt(miscTimeReporterCsStatus(tr)).get()); }

class MiscTimeReporterTest : public ::testing::Test {
protected:
    /* The texts the reporters wrote since the last call. */
    std::vector<std::string> texts()
    {
        std::vector<std::string> out;
        for (const std::string &line : trtest::matching(trace_.take(), "condition changed")) {
            out.push_back(line.substr(line.find("condition changed")));
        }
        return out;
    }

    /* Lets the reporter's next run happen at the time and waits until it has. */
    void turn(miscTimeReporter *tr, PB_INT seconds)
    {
        const PB_INT runs = misc___TimeReporterDbgRuns(tr);
        clock_.turn(seconds);
        ASSERT_TRUE(pbtest::waitFor([&] { return misc___TimeReporterDbgRuns(tr) > runs; }, "the reporter's next run"));
    }

    /* Waits for the first run, or the one after new options. */
    void settle(miscTimeReporter *tr, PB_INT runs)
    {
        ASSERT_TRUE(pbtest::waitFor([&] { return misc___TimeReporterDbgRuns(tr) > runs; }, "the reporter's next run"));
    }

    FakeClock clock_{kJuly};
    trtest::RecordingBackend trace_;
};

const std::vector<std::string> kNone;
const std::vector<std::string> kToTrue = {"condition changed( 0 ): false -> true"};
const std::vector<std::string> kToFalse = {"condition changed: true -> false"};

/* For each zone, the days around its offset changes: the item and the trace text change in the
   minute of 08:00 and of 17:00 local time, once each, and never in between. */
TEST_F(MiscTimeReporterTest, WindowFollowsLocalTimeAcrossOffsetChanges)
{
    const char *sourceDir = getenv("ZN_SOURCE_DIR");
    const std::string list = ::testing::TempDir() + "/misc_time_zones." + std::to_string(getpid()) + ".txt";
    FILE *zones = fopen(list.c_str(), "w");
    ASSERT_TRUE(zones);
    fputs("Europe/Berlin\nAmerica/Sao_Paulo\nAsia/Calcutta\nAustralia/Lord_Howe\nPacific/Chatham\n", zones);
    fclose(zones);
    const std::string command = "/usr/bin/python3 " + std::string(sourceDir ? sourceDir : ".") +
                                "/test/misc/misc_time_model.py instants " + list;
    FILE *pipe = popen(command.c_str(), "r");
    ASSERT_TRUE(pipe) << command;
    std::map<std::string, std::vector<std::pair<PB_INT, PB_INT>>> days;
    char zone[64], date[16];
    long long t8, t17;
    while (fscanf(pipe, "%63s %15s %lld %lld", zone, date, &t8, &t17) == 4) days[zone].push_back({t8, t17});
    EXPECT_EQ(pclose(pipe), 0) << command;
    remove(list.c_str());
    ASSERT_EQ(days.size(), 5u);

    for (const auto &[name, instants] : days) {
        SCOPED_TRACE(name);
        Options opt = options("timezone \"" + name + "\";conditions [ {;startTime \"08:00\";stopTime \"17:00\";} ]");
        ASSERT_FALSE(miscTimeReporterOptionsTimezoneDefault(opt.get()));
        clock_.set(instants.front().first - 3 * 3600);
        texts();
        Reporter tr = pb::adopt(miscTimeReporterCreate(opt.get(), nullptr));
        settle(tr.get(), 0);
        EXPECT_EQ(item(tr.get()), "false");
        EXPECT_EQ(texts(), kToFalse);
        PB_INT last = instants.front().first - 3 * 3600;
        for (const auto &[at8, at17] : instants) {
            const struct {
                PB_INT at;
                const char *item;
                const std::vector<std::string> &texts;
            } steps[] = {
                {at8 - 1, "false", kNone}, {at8, "true", kToTrue},    {at8 + 60, "true", kNone},
                {at17 - 1, "true", kNone}, {at17, "false", kToFalse}, {at17 + 60, "false", kNone},
            };
            for (const auto &step : steps) {
                // Each step falls in another minute field, or the reporter would not look.
                ASSERT_NE((step.at / 60) % 60, (last / 60) % 60) << step.at;
                last = step.at;
                turn(tr.get(), step.at);
                EXPECT_EQ(item(tr.get()), step.item) << "at " << step.at;
                EXPECT_EQ(texts(), step.texts) << "at " << step.at;
            }
        }
    }
}

/* 2024-07-01 (Monday) at UTC: the edge cases of one reporter each. */
TEST_F(MiscTimeReporterTest, EdgeCases)
{
    const PB_INT at0730 = kJuly - 4 * 3600 - 1800, at0830 = at0730 + 3600;
    const std::string office = "conditions [ {;startTime \"08:00\";stopTime \"17:00\";} ]";
    const struct {
        const char *what;
        std::string config;
        PB_INT start;
        const char *item;
        std::vector<std::string> texts;
        std::function<void(miscTimeReporter *)> then;
    } cases[] = {
        {"no conditions", "", kJuly, "false", kToFalse, {}},
        {"no conditions, a day on", "", kJuly, "false", kToFalse,
         [&](miscTimeReporter *tr) {
             for (PB_INT minute = 1; minute <= 3; minute++) {
                 turn(tr, kJuly + 60 * minute);
                 EXPECT_EQ(item(tr), "false");
                 EXPECT_EQ(texts(), kNone);
             }
         }},
        {"default zone", office, at0830 - 3600, "false", kToFalse,
         [&](miscTimeReporter *tr) {
             turn(tr, kJuly - 4 * 3600);
             EXPECT_EQ(item(tr), "true") << "08:00 UTC";
             EXPECT_EQ(texts(), kToTrue);
             auto store = pb::adopt(miscTimeReporterOptionsStore(pb::adopt(miscTimeReporterOptions(tr)).get(), PB_FALSE));
             EXPECT_FALSE(pbStoreHasValueCstr(store.get(), "timezone", -1));
         }},
        {"the first holding index",
         "conditions [ {;weekdays \"\";} {;startTime \"10:00\";stopTime \"11:00\";} { } ]", kJuly, "true",
         {"condition changed( 2 ): false -> true"}, {}},
        {"both hold: the first", "conditions [ {;startTime \"10:00\";stopTime \"14:00\";} { } ]", kJuly, "true",
         kToTrue, {}},
        {"equal options: no new evaluation", office, at0730, "false", kToFalse,
         [&](miscTimeReporter *tr) {
             // An hour on the minute field is the same: only new options would look again.
             clock_.set(at0830);
             const PB_INT runs = misc___TimeReporterDbgRuns(tr);
             Options same = options(office);
             miscTimeReporterSetOptions(tr, same.get());
             settle(tr, runs);
             EXPECT_EQ(item(tr), "false");
             EXPECT_EQ(texts(), kNone);
             Options other = options(office + ";timezone \"Etc/UTC\"");
             ASSERT_TRUE(miscTimeReporterOptionsEquals(other.get(), same.get()));
             miscTimeReporterSetOptions(tr, other.get());
             settle(tr, runs + 1);
             EXPECT_EQ(item(tr), "false");
             EXPECT_EQ(texts(), kNone);
             // Options that differ are evaluated at once, in the same minute.
             Options changed = options("conditions [ {;weekdays \"\";} {;startTime \"08:00\";stopTime \"17:00\";} ]");
             miscTimeReporterSetOptions(tr, changed.get());
             settle(tr, runs + 2);
             EXPECT_EQ(item(tr), "true");
             EXPECT_EQ(texts(), (std::vector<std::string>{"condition changed( 1 ): false -> true"}));
             EXPECT_TRUE(miscTimeReporterOptionsEquals(pb::adopt(miscTimeReporterOptions(tr)).get(), changed.get()));
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        clock_.set(c.start);
        texts();
        Reporter tr = pb::adopt(miscTimeReporterCreate(options(c.config).get(), nullptr));
        settle(tr.get(), 0);
        EXPECT_EQ(item(tr.get()), c.item);
        EXPECT_EQ(texts(), c.texts);
        if (c.then) c.then(tr.get());
    }
}

/* The trace: the given anchor links to the reporter's stream, which carries the options' short
   store as its configuration and links on to its status reporter's stream. */
TEST_F(MiscTimeReporterTest, TraceStreamAndAnchor)
{
    trace_.take();
    auto parent = pb::adopt(trStreamCreateCstr("PARENT", -1));
    auto anchor = pb::adopt(trAnchorCreate(parent.get(), TR_ANCHOR_FLAG_OUTGOING | TR_LINK_FLAG_FORWARD));
    Reporter tr = pb::adopt(
        miscTimeReporterCreate(options("timezone \"Europe/Berlin\";conditions [ { } ]").get(), anchor.get()));
    settle(tr.get(), 0);
    // Stream indexes as the trace system gave them: the second word of each stream's start.
    auto index = [](const std::string &line) {
        const size_t from = line.find(' ') + 1;
        return line.substr(from, line.find(' ', from) - from);
    };
    // Other objects trace meanwhile on their own threads (a reporter of an earlier test ending
    // late, a TLS context the program makes), and an index an ended stream had comes back: only
    // the parent's stream and those it links count, each from its newest start.
    const std::vector<std::string> taken = trace_.take();
    std::map<std::string, size_t> newest;
    for (size_t i = 0; i < taken.size(); i++)
        if (taken[i].rfind("streamStart ", 0) == 0) newest[index(taken[i])] = i;
    const auto current = [&](size_t i) {
        const auto at = newest.find(index(taken[i]));
        return at != newest.end() && i >= at->second;
    };
    std::set<std::string> ours;
    for (size_t i = 0; i < taken.size(); i++) {
        std::istringstream words(taken[i]);
        std::string kind, from, annotation, to;
        words >> kind >> from >> annotation >> to;
        if (!current(i)) continue;
        if (kind == "streamStart" && taken[i].substr(taken[i].rfind(' ') + 1) == "PARENT") ours.insert(from);
        if (kind == "setLink" && ours.count(from)) ours.insert(to);
    }
    std::vector<std::string> lines;
    for (size_t i = 0; i < taken.size(); i++)
        if (current(i) && ours.count(index(taken[i]))) lines.push_back(taken[i]);
    ASSERT_EQ(lines.size(), 8u) << ::testing::PrintToString(lines);
    const std::string p = index(lines[0]), r = index(lines[1]), s = index(lines[4]);
    lines[3] = lines[3].substr(0, lines[3].find('=') + 1);
    const std::vector<std::string> expected = {
        "streamStart " + p + " PARENT",
        "streamStart " + r + " MISC_TIME_REPORTER",
        "setLink " + p + " - " + r + " - 1",
        "setProperty " + r + " trConfiguration=",
        "streamStart " + s + " CS_STATUS_REPORTER",
        "setLink " + r + " - " + s + " - 1",
        "setProperty " + s + " miscTimeReporter=true",
        "message " + r + " condition changed( 0 ): false -> true",
    };
    EXPECT_EQ(lines, expected);
}

/* The sort backend: made, reconfigured and deleted by the configuration; its configuration and
   normal form are the options' store. */
TEST_F(MiscTimeReporterTest, ConfiguredObject)
{
    auto name = str("clock");
    const std::string first = "timezone \"Europe/Berlin\";conditions [ {;startTime \"08:00\";stopTime \"17:00\";} ]";
    const std::string second = "holidays [ \"2024-12-25\" ];conditions [ {;weekdays \"MISC_TIME_DAYS_FLAG_HOLIDAY\";} ]";
    auto config = [](const std::string &body) {
        return parse("objects {\n clock {\n sort \"MISC_TIME_REPORTER\"\n config {\n" + body + "\n }\n }\n}\n");
    };
    csConfigSetConfig(config(first).get());
    pbObj *found = csObjectTableLookupObjectByNameAndSort(name.get(), miscTimeReporterSort());
    ASSERT_TRUE(found);
    Reporter tr = pb::adopt(miscTimeReporterFrom(found));
    settle(tr.get(), 0);
    EXPECT_EQ(item(tr.get()), "true") << "Monday 14:00 in Berlin";
    EXPECT_TRUE(miscTimeReporterOptionsEquals(pb::adopt(miscTimeReporterOptions(tr.get())).get(), options(first).get()));

    const PB_INT runs = misc___TimeReporterDbgRuns(tr.get());
    csConfigSetConfig(config(second).get());
    EXPECT_EQ(pb::adopt(csObjectTableLookupObjectByName(name.get())).get(), (pbObj *)tr.get()) << "the same object";
    settle(tr.get(), runs);
    EXPECT_TRUE(pbtest::waitFor([&] { return item(tr.get()) == "false"; }, "the item false"));
    EXPECT_TRUE(miscTimeReporterOptionsEquals(pb::adopt(miscTimeReporterOptions(tr.get())).get(), options(second).get()));

    auto process = pb::adopt(misc___TimeReporterDbgProcess(tr.get()));
    csConfigSetConfig(parse("objects {}\n").get());
    EXPECT_FALSE(pb::adopt(csObjectTableLookupObjectByName(name.get())));
    tr = nullptr;
    EXPECT_TRUE(pbtest::waitFor([&] { return pbProcessEnd(process.get()) != 0; }, "the final run")) << "halted";

    // The normal form: restored and stored again; a zone outside the table is UTC's.
    const struct {
        const char *source;
        PB_BOOL full;
        const char *timezone;  // null: left out
    } normal[] = {
        {"timezone \"Mars/Olympus\"", PB_TRUE, "Etc/UTC"},
        {"timezone \"Mars/Olympus\"", PB_FALSE, nullptr},
        {"timezone \"Pacific/Chatham\"", PB_FALSE, "Pacific/Chatham"},
        {"", PB_TRUE, "Etc/UTC"},
    };
    for (const auto &c : normal) {
        auto store = pb::adopt(csSortNormalizeConfig(miscTimeReporterSort(), parse(c.source).get(), c.full, PB_FALSE));
        ASSERT_TRUE(store) << c.source;
        auto zone = pb::adopt(pbStoreValueCstr(store.get(), "timezone", -1));
        EXPECT_EQ(zone ? text(zone.get()) : "-", c.timezone ? c.timezone : "-") << c.source;
        auto expected = pb::adopt(miscTimeReporterOptionsStore(options(c.source).get(), c.full));
        EXPECT_TRUE(pbStoreEquals(store.get(), expected.get())) << c.source;
    }
}

TEST(MiscTimeReporterDeathTest, Preconditions)
{
    // Argument checks, each before a lock or the reporter's process: a fork of this program serves them.
    const std::string file = "source/misc/time/misc_time_reporter";
    const std::string impFile = "source/misc/time/misc_time_reporter_imp";
    Reporter reporter = pb::adopt(miscTimeReporterCreate(options("").get(), nullptr));
    const struct {
        const std::string &file;
        const char *expression;
        std::function<void()> call;
    } cases[] = {
        {file, "options", [] { miscTimeReporterCreate(nullptr, nullptr); }},
        {file, "tr", [] { miscTimeReporterCsStatus(nullptr); }},
        {impFile, "opt", [&] { miscTimeReporterSetOptions(reporter.get(), nullptr); }},
    };
    for (const auto &c : cases) EXPECT_DEATH(c.call(), pbtest::abortReport(c.file, c.expression)) << c.expression;
}

}  // namespace
}  // namespace misc_time_reporter_test

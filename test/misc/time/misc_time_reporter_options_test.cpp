/* Time reporter options: store forms and restores in tables, the evaluation at a UTC moment with
   the index it gives, compare, and misuse. */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "misc/time/misc_time_reporter_options.h"
#include "misc_time_test_support.h"
#include "pb/base/pb_store_decode.h"
#include "pb/base/pb_store_encode_standard.h"
#include "pb/base/pb_store_encode_standard_internal.h"
#include "pb/base/pb_buffer.h"
#include "pb/runtime/pb_ref.h"
#include "support/pb_test_support.h"

namespace misc_time_reporter_options_test {
namespace {

using misctest::at;
using misctest::str;
using misctest::text;
using Options = pb::Ref<struct miscTimeReporterOptions>;
using Store = pb::Ref<pbStore>;

/* A store from its standard text, written with ";" between members. */
Store parse(std::string source)
{
    // Every semicolon becomes a line end, even one inside quotes, so the values in the sources
    // can't hold any. The source "timezone {;x "1";}" turns into three lines.
    for (char &c : source)
        if (c == ';') c = '\n';
    auto result = pb::adopt(
        pbStoreDecode(pb::adopt(pbBufferCreateFromBytesCopy(source.data(), (PB_INT)source.size())).get(), nullptr));
    Store store = pb::adopt(pbStoreDecodeResultStore(result.get()));
    EXPECT_TRUE(store) << source;
    // A source that doesn't decode fails the test but still yields an empty store, because the
    // restore aborts on null.
    return store ? store : pb::adopt(pbStoreCreate());
}

/* The store's standard text on one line. */
std::string flat(pbStore *store)
{
    auto buffer = pb::adopt(pb___StoreEncodeStandardToBuffer(store));
    // Copied by length, so the bytes need no zero at their end, and copied before the buffer is
    // released on return.
    std::string out((const char *)pbBufferBacking(buffer.get()), (size_t)pbBufferLength(buffer.get()));
    std::string joined;
    for (char c : out) {
        if (c == '\n') c = ' ';
        // Drops a blank at the start or after another blank, so indentation and line ends shrink
        // to single spaces: "a {", a line end and an indented "b" become "a { b". Blanks within
        // quoted values shrink as well.
        if (c == ' ' && (joined.empty() || joined.back() == ' ')) continue;
        joined += c;
    }
    while (!joined.empty() && joined.back() == ' ') joined.pop_back();
    return joined;
}

// 08:00 to 17:00, with the weekdays left at their default, which is every day and holidays. The
// caller owns the result and has to adopt it.
miscTimeCondition *office()
{
    miscTimeCondition *cond = miscTimeConditionCreate();
    miscTimeConditionSetStartTime(&cond, at(0, 1, 1, 8).get());
    miscTimeConditionSetStopTime(&cond, at(0, 1, 1, 17).get());
    return cond;
}

/* The restored options' stores in both forms. */
TEST(MiscTimeReporterOptionsTest, RestoreAndStore)
{
    // The full form writes out defaults, the short form leaves them out. A zone that can't be used
    // falls back to the default, so the short form drops it, while "Etc/UTC" written out stays.
    // Unreadable holidays and conditions are skipped, and the holidays come out sorted. An empty
    // holidays list is kept in both forms, an empty conditions list in neither. Weekdays of ""
    // mean no day at all, unlike leaving them out, which means all of them.
    const struct {
        const char *what, *source, *full, *shortForm;
    } cases[] = {
        {"empty", "", "timezone \"Etc/UTC\"", ""},
        {"zone", "timezone \"Europe/Berlin\"", "timezone \"Europe/Berlin\"", "timezone \"Europe/Berlin\""},
        {"zone outside the table", "timezone \"Mars/Olympus\"", "timezone \"Etc/UTC\"", ""},
        {"zone as a store", "timezone {;x \"1\";}", "timezone \"Etc/UTC\"", ""},
        {"the default zone written", "timezone \"Etc/UTC\"", "timezone \"Etc/UTC\"", "timezone \"Etc/UTC\""},
        {"holidays", "holidays [ \"2024-12-25\" \"x\" { } \"UTC 2024-12-24 00:00:00 (Tuesday)\" ]",
         "holidays [ \"UTC 2024-12-24 00:00:00 (Tuesday)\" \"UTC 2024-12-25 00:00:00 (Wednesday)\" ] timezone \"Etc/UTC\"",
         "holidays [ \"UTC 2024-12-24 00:00:00 (Tuesday)\" \"UTC 2024-12-25 00:00:00 (Wednesday)\" ]"},
        {"empty holidays", "holidays [ ]", "holidays [] timezone \"Etc/UTC\"", "holidays []"},
        {"holidays as a value", "holidays \"2024-12-25\"", "timezone \"Etc/UTC\"", ""},
        {"conditions", "conditions [ {;startTime \"8\";stopTime \"17:00\";} \"x\" {;weekdays \"\";} ]",
         "conditions [ { startTime \"08:00\" stopTime \"17:00\" weekdays "
         "\"MISC_TIME_DAYS_FLAG_MONDAY|MISC_TIME_DAYS_FLAG_TUESDAY|MISC_TIME_DAYS_FLAG_WEDNESDAY|"
         "MISC_TIME_DAYS_FLAG_THURSDAY|MISC_TIME_DAYS_FLAG_FRIDAY|MISC_TIME_DAYS_FLAG_SATURDAY|"
         "MISC_TIME_DAYS_FLAG_SUNDAY|MISC_TIME_DAYS_FLAG_HOLIDAY\" } { startTime \"00:00\" stopTime \"00:00\" "
         "weekdays \"\" } ] timezone \"Etc/UTC\"",
         "conditions [ { startTime \"08:00\" stopTime \"17:00\" } { weekdays \"\" } ]"},
        {"no conditions", "conditions [ ]", "timezone \"Etc/UTC\"", ""},
    };
    for (const auto &c : cases) {
        Options opt = pb::adopt(miscTimeReporterOptionsRestore(parse(c.source).get()));
        EXPECT_EQ(flat(pb::adopt(miscTimeReporterOptionsStore(opt.get(), PB_TRUE)).get()), c.full) << c.what;
        EXPECT_EQ(flat(pb::adopt(miscTimeReporterOptionsStore(opt.get(), PB_FALSE)).get()), c.shortForm) << c.what;
        // Stored and restored again, the options compare equal.
        for (PB_BOOL full : {PB_FALSE, PB_TRUE}) {
            // The full form of default options names "Etc/UTC", so the options restored from it
            // count the zone as set; they are still equal because the comparison ignores that
            // marker.
            auto store = pb::adopt(miscTimeReporterOptionsStore(opt.get(), full));
            EXPECT_TRUE(miscTimeReporterOptionsEquals(pb::adopt(miscTimeReporterOptionsRestore(store.get())).get(),
                                                      opt.get()))
                << c.what;
        }
    }
}

// One chain of changes to b, with a left untouched as the reference; the comparisons at each step
// rely on the steps before it.
TEST(MiscTimeReporterOptionsTest, FieldsCompareAndCopyOnWrite)
{
    Options a = pb::adopt(miscTimeReporterOptionsCreate());
    EXPECT_EQ(text(pb::adopt(miscTimeReporterOptionsTimezone(a.get())).get()), "Etc/UTC");
    EXPECT_TRUE(miscTimeReporterOptionsTimezoneDefault(a.get()));
    EXPECT_FALSE(miscTimeReporterOptionsHasHolidays(a.get()));
    EXPECT_FALSE(pb::adopt(miscTimeReporterOptionsHolidays(a.get())));

    // Both names share one object here. The setter must then give b its own copy, even though the
    // text of the zone stays the same, and leave a as it was.
    Options b = pb::retain(a.get());
    miscTimeReporterOptionsSetTimezone(b.ptr(), str("Etc/UTC").get());
    EXPECT_NE(a.get(), b.get());
    EXPECT_FALSE(miscTimeReporterOptionsTimezoneDefault(b.get()));
    EXPECT_EQ(miscTimeReporterOptionsCompare(a.get(), b.get()), 0) << "the marker takes no part";
    miscTimeReporterOptionsSetTimezoneDefault(b.ptr());
    EXPECT_TRUE(miscTimeReporterOptionsTimezoneDefault(b.get()));

    miscTimeReporterOptionsConditionAppend(b.ptr(), pb::adopt(office()).get());
    miscTimeReporterOptionsConditionAppend(b.ptr(), pb::adopt(miscTimeConditionCreate()).get());
    EXPECT_EQ(miscTimeReporterOptionsConditionsLength(a.get()), 0);
    EXPECT_EQ(miscTimeReporterOptionsConditionsLength(b.get()), 2);
    EXPECT_GT(miscTimeReporterOptionsCompare(b.get(), a.get()), 0);
    // Deleting index 0 removes the office hours and moves the default condition down from 1 to 0.
    miscTimeReporterOptionsConditionDelete(b.ptr(), 0);
    EXPECT_TRUE(miscTimeConditionEquals(pb::adopt(miscTimeReporterOptionsConditionAt(b.get(), 0)).get(),
                                        pb::adopt(miscTimeConditionCreate()).get()));
    // With no conditions left, b equals a again, so the holidays set next are the only difference
    // between them.
    miscTimeReporterOptionsConditionsClear(b.ptr());
    EXPECT_EQ(miscTimeReporterOptionsCompare(a.get(), b.get()), 0);

    // An empty list of dates still counts as having holidays, which is not the same as having none
    // set.
    miscTimeReporterOptionsSetHolidays(b.ptr(), pb::adopt(miscTimeDatesCreate()).get());
    EXPECT_TRUE(miscTimeReporterOptionsHasHolidays(b.get()));
    EXPECT_LT(miscTimeReporterOptionsCompare(a.get(), b.get()), 0) << "no holidays come first";
    miscTimeReporterOptionsDelHolidays(b.ptr());
    EXPECT_EQ(miscTimeReporterOptionsCompare(a.get(), b.get()), 0);
    miscTimeReporterOptionsSetTimezone(b.ptr(), str("Europe/Berlin").get());
    EXPECT_GT(miscTimeReporterOptionsCompare(b.get(), a.get()), 0) << "Europe/... after Etc/...";
}

/* 2024-07-01 is a Monday; Berlin is two hours ahead of UTC then. */
TEST(MiscTimeReporterOptionsTest, Trigger)
{
    Options none = pb::adopt(miscTimeReporterOptionsCreate());
    Options berlin = pb::adopt(miscTimeReporterOptionsCreate());
    miscTimeReporterOptionsSetTimezone(berlin.ptr(), str("Europe/Berlin").get());
    miscTimeReporterOptionsConditionAppend(berlin.ptr(), pb::adopt(office()).get());
    // Starts as a second reference to berlin; the append then copies, so berlin keeps its one
    // condition and this one has two.
    Options both = pb::retain(berlin.get());
    miscTimeReporterOptionsConditionAppend(both.ptr(), pb::adopt(miscTimeConditionCreate()).get());
    Options secondFirst = pb::adopt(miscTimeReporterOptionsCreate());
    miscTimeCondition *never = miscTimeConditionCreate();
    // With no weekday flag set the condition holds on no day, so index 0 has to be passed over.
    miscTimeConditionSetWeekdays(&never, 0);
    miscTimeReporterOptionsConditionAppend(secondFirst.ptr(), pb::adopt(never).get());
    miscTimeReporterOptionsConditionAppend(secondFirst.ptr(), pb::adopt(office()).get());
    // Holds all day, so a search that went on past the first match would give 2 instead of 1.
    miscTimeReporterOptionsConditionAppend(secondFirst.ptr(), pb::adopt(miscTimeConditionCreate()).get());
    // The table keeps plain pointers to the options, so the references above have to outlive it.
    // The start minute belongs to the window, the stop minute doesn't: 15:00 UTC is 17:00 in
    // Berlin in July and gives false. In January Berlin is one hour ahead, so 07:00 UTC is 08:00.
    // At 20:00 UTC, 22:00 in Berlin, the office hours fail and the default condition, open all
    // day, gives index 1. An index of -1 means evaluated without a match; a moment with no local
    // time leaves the index alone.
    const struct {
        const char *what;
        struct miscTimeReporterOptions *opt;
        pb::Ref<pbTime> moment;
        bool result;
        PB_INT index;  // 7: left as it was
    } cases[] = {
        {"no conditions", none.get(), at(2024, 7, 1, 12), false, -1},
        {"Berlin 08:00", berlin.get(), at(2024, 7, 1, 6), true, 0},
        {"Berlin 07:59", berlin.get(), at(2024, 7, 1, 5, 59, 59), false, -1},
        {"Berlin 17:00", berlin.get(), at(2024, 7, 1, 15), false, -1},
        {"Berlin 08:00 in winter", berlin.get(), at(2024, 1, 8, 7), true, 0},
        {"both hold: the first", both.get(), at(2024, 7, 1, 10), true, 0},
        {"only the second", both.get(), at(2024, 7, 1, 20), true, 1},
        {"the first holding", secondFirst.get(), at(2024, 7, 1, 10), true, 1},
        {"no wall-clock time", berlin.get(), at(5000000000, 1, 1, 10), false, 7},
    };
    for (const auto &c : cases) {
        // Set anew for each case, to a value that no evaluation here gives, so an index left
        // unwritten shows up.
        PB_INT index = 7;
        EXPECT_EQ(miscTimeReporterOptionsTrigger(c.opt, c.moment.get(), &index) != 0, c.result) << c.what;
        EXPECT_EQ(index, c.index) << c.what;
        // The index is optional: with null the result must be the same.
        EXPECT_EQ(miscTimeReporterOptionsTrigger(c.opt, c.moment.get(), nullptr) != 0, c.result) << c.what;
    }
}

// EXPECT_DEATH makes each call in a child process, so neither the abort nor a change to opt
// reaches the next case.
TEST(MiscTimeReporterOptionsDeathTest, Preconditions)
{
    Options opt = pb::adopt(miscTimeReporterOptionsCreate());
    // A valid moment, so that the null options are the only thing wrong in the call that uses it.
    auto moment = at(2024, 1, 1);
    const std::string file = "source/misc/time/misc_time_reporter_options";
    const struct {
        // The text of the failed check as the abort report is expected to show it, inner spaces
        // included, so rewording a check in the source means changing it here too.
        const char *expression;
        std::function<void()> call;
    } cases[] = {
        {"pbTimezoneIanaOk( tz )", [&] { miscTimeReporterOptionsSetTimezone(opt.ptr(), str("Mars/Olympus").get()); }},
        {"tz", [&] { miscTimeReporterOptionsSetTimezone(opt.ptr(), nullptr); }},
        {"days", [&] { miscTimeReporterOptionsSetHolidays(opt.ptr(), nullptr); }},
        {"cond", [&] { miscTimeReporterOptionsConditionAppend(opt.ptr(), nullptr); }},
        {"moment", [&] { miscTimeReporterOptionsTrigger(opt.get(), nullptr, nullptr); }},
        {"opt", [&] { miscTimeReporterOptionsTrigger(nullptr, moment.get(), nullptr); }},
        {"*opt",
         [&] {
             // The address passed is valid and the pointer stored there is null, which is why the
             // expression expected is *opt and not opt.
             struct miscTimeReporterOptions *none = nullptr;
             miscTimeReporterOptionsSetTimezoneDefault(&none);
         }},
        {"from", [&] { miscTimeReporterOptionsCreateFrom(nullptr); }},
        {"store", [&] { miscTimeReporterOptionsRestore(nullptr); }},
    };
    for (const auto &c : cases) EXPECT_DEATH(c.call(), pbtest::abortReport(file, c.expression)) << c.expression;
}

}  // namespace
}  // namespace misc_time_reporter_options_test

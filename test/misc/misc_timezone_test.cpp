/* miscTimezoneTimeFromUtc: wall-clock times of the zone table's names, no time for a name outside
   the table or a zone whose file is missing, and a zone file's change seen. */
#include <dlfcn.h>

#include <stdio.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "misc/timezone/misc_timezone.h"
#include "misc/timezone/misc_timezone_private.h"
#include "misc/timezone/misc_tz.h"
#include "misc_test_support.h"
#include "pb/base/pb_store.h"
#include "pb/base/pb_store_address.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_time.h"
#include "pb/base/pb_timezone.h"
#include "pb/base/pb_vector.h"
#include "pb/deprecated/pb_decoder.h"
#include "pb/deprecated/pb_encoder.h"
#include "pb/runtime/pb_ref.h"
#include "support/pb_test_support.h"

namespace misc_timezone_test {
namespace {

pb::Ref<pbTime> utc(const char *text)
{
    auto string = pb::adopt(pbStringCreateFromCstr(text, -1));
    return pb::adopt(pbTimeTryCreateFromString(string.get()));
}

/* The wall-clock time as "UTC y-m-d h:m:s (weekday)" text, or "null". */
std::string wallClock(const char *zone, const char *time)
{
    auto name = pb::adopt(pbStringCreateFromCstr(zone, -1));
    auto when = utc(time);
    if (!when) return "bad input";
    pb::Ref<pbTime> wall = pb::adopt(miscTimezoneTimeFromUtc(name.get(), when.get()));
    return wall ? pbtest::textOf(pbTimeToString(wall.get())) : "null";
}

TEST(MiscTimezoneTest, WallClockOfTableZones)
{
    struct Row {
        const char *zone, *utc, *want;
    } rows[] = {
        {"Etc/UTC", "2021-07-15 12:34:56", "UTC 2021-07-15 12:34:56 (Thursday)"},
        {"Asia/Calcutta", "2021-07-15 12:00:00", "UTC 2021-07-15 17:30:00 (Thursday)"},   // +330 minutes
        {"America/St_Johns", "2021-01-15 12:00:00", "UTC 2021-01-15 08:30:00 (Friday)"},  // -210
        {"Europe/Berlin", "2021-03-28 00:59:59", "UTC 2021-03-28 01:59:59 (Sunday)"},     // DST begins
        {"Europe/Berlin", "2021-03-28 01:00:00", "UTC 2021-03-28 03:00:00 (Sunday)"},
        {"Pacific/Kiritimati", "2021-12-31 23:00:00", "UTC 2022-01-01 13:00:00 (Saturday)"},
        // Outside the table, though zone files of these names exist.
        {"posixrules", "2021-07-15 12:00:00", "null"},
        {"right/Europe/Berlin", "2021-07-15 12:00:00", "null"},
        {"No/Such_Zone", "2021-07-15 12:00:00", "null"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.zone);
        EXPECT_EQ(wallClock(row.zone, row.utc), row.want);
    }
}

/* Runs of instants in one zone, forwards and back across its changes, from before its first
   transition to beyond its last and on both sides of 1970, give what the zone's own record gives
   each instant alone. */
TEST(MiscTimezoneTest, RunsInOneZoneMatchTheRecord)
{
    for (const char *zone : {"Europe/Berlin", "America/St_Johns", "Australia/Lord_Howe", "Asia/Calcutta", "Etc/UTC"}) {
        SCOPED_TRACE(zone);
        auto name = pb::adopt(pbStringCreateFromCstr(zone, -1));
        misctest::Zone record = misctest::zone(tz_alloc(zone));
        ASSERT_TRUE(record);
        std::vector<time_t> instants;
        for (int64_t t = -5000000000; t < 6000000000; t += 7776013) instants.push_back((time_t)t);
        instants.insert(instants.end(), instants.rbegin(), instants.rend());
        int mismatches = 0;
        for (const time_t t : instants) {
            struct tm want = {};
            ASSERT_TRUE(tz_localtime_r(record.get(), &t, &want));
            auto when = pb::adopt(pbTimeTryCreateFromTimeT((PB_INT)t));
            pb::Ref<pbTime> wall = pb::adopt(miscTimezoneTimeFromUtc(name.get(), when.get()));
            ASSERT_TRUE(wall) << t;
            const PB_INT got[6] = {pbTimeYear(wall.get()), pbTimeMonth(wall.get()), pbTimeDay(wall.get()),
                                   pbTimeHour(wall.get()), pbTimeMinute(wall.get()), pbTimeSecond(wall.get())};
            const PB_INT expected[6] = {want.tm_year + 1900, want.tm_mon + 1, want.tm_mday,
                                        want.tm_hour,        want.tm_min,     want.tm_sec};
            if (!std::equal(got, got + 6, expected) && ++mismatches <= 5)
                ADD_FAILURE() << t << ": got " << pbtest::textOf(pbTimeToString(wall.get())) << ", want "
                              << misctest::fields(want);
        }
        EXPECT_EQ(mismatches, 0);
    }
}

TEST(MiscTimezoneTest, TableZoneWithoutItsFileGivesNoTime)
{
    // A zone directory without Asia/Calcutta (the table's name), but with the fallback's GMT.
    const std::string dir = misctest::tempDirectory("zoneinfo_nocalcutta");
    std::filesystem::create_directories(dir + "/Etc");
    std::filesystem::copy_file("/usr/share/zoneinfo/Etc/UTC", dir + "/Etc/UTC");
    std::filesystem::copy_file("/usr/share/zoneinfo/Etc/UTC", dir + "/GMT");
    const std::string out = pbtest::inMountNamespace({{dir, "/usr/share/zoneinfo"}}, [] {
        return wallClock("Asia/Calcutta", "2021-07-15 12:00:00") + "; " + wallClock("Etc/UTC", "2021-07-15 12:00:00");
    });
    std::filesystem::remove_all(dir);
    if (out == "(skip)") GTEST_SKIP() << "mount namespaces are not allowed here";
    EXPECT_EQ(out, "null; UTC 2021-07-15 12:00:00 (Thursday)");
}

/* A zone is kept loaded between calls; once it is looked at again, a file replaced (another inode)
   or rewritten in place (another size) is loaded afresh, and a file gone gives no time. */
TEST(MiscTimezoneTest, ChangedZoneFileIsSeen)
{
    // The zone directory in the namespace, and the files it is changed to, which the namespace
    // hides where they are.
    const std::string dir = misctest::tempDirectory("zoneinfo_changing"), other = dir + "_files";
    std::filesystem::create_directories(dir + "/Europe");
    std::filesystem::create_directories(other);
    std::filesystem::copy_file("/usr/share/zoneinfo/Europe/Berlin", dir + "/Europe/Berlin");
    std::filesystem::copy_file("/usr/share/zoneinfo/Asia/Calcutta", other + "/Calcutta");
    std::filesystem::copy_file("/usr/share/zoneinfo/Etc/UTC", other + "/UTC");
    const std::string berlin = dir + "/Europe/Berlin";
    const std::string out = pbtest::inMountNamespace({{dir, "/usr/share/zoneinfo"}}, [&] {
        const auto now = [] { return wallClock("Europe/Berlin", "2021-07-15 12:00:00"); };
        std::error_code error;
        std::string seen = now();
        // Replaced by rename, as tzdata updates do.
        std::filesystem::copy_file(other + "/Calcutta", berlin + ".new", error);
        std::filesystem::rename(berlin + ".new", berlin, error);
        misc___TimezoneCacheExpire();
        seen += "; " + now();
        // Written over in place.
        std::filesystem::copy_file(other + "/UTC", berlin, std::filesystem::copy_options::overwrite_existing, error);
        misc___TimezoneCacheExpire();
        seen += "; " + now();
        std::filesystem::remove(berlin, error);
        misc___TimezoneCacheExpire();
        return seen + "; " + now();
    });
    std::filesystem::remove_all(dir);
    std::filesystem::remove_all(other);
    if (out == "(skip)") GTEST_SKIP() << "mount namespaces are not allowed here";
    EXPECT_EQ(out, "UTC 2021-07-15 14:00:00 (Thursday); UTC 2021-07-15 17:30:00 (Thursday); "
                   "UTC 2021-07-15 12:00:00 (Thursday); null");
}

/* "address=name" of each entry of a zone list store, in its order. */
std::string entries(pbStore *zones)
{
    std::string out;
    for (PB_INT i = 0; i < pbStoreLength(zones); i++) {
        auto zone = pb::adopt(pbStoreStoreAt(zones, i));
        auto name = zone ? pb::adopt(pbStoreValueCstr(zone.get(), "name", -1)) : pb::Ref<pbString>();
        out += pbtest::textOf(pbStoreAddressAt(zones, i)) + "=" + (name ? pbtest::textOf(name.release()) : "?") + " ";
    }
    return out;
}

/* A zone left out of the offsets (its file does not load, or there is none) takes its number with
   it: every other zone keeps its number in the zone list, also after the binary codec. */
TEST(MiscTimezoneTest, OffsetsKeepEachZonesNumber)
{
    const std::vector<std::string> kept = {"Asia/Calcutta", "Etc/UTC", "Europe/Berlin"};
    const std::string dir = misctest::tempDirectory("zoneinfo_offsets");
    for (const std::string &zone : kept) {
        std::filesystem::create_directories(std::filesystem::path(dir + "/" + zone).parent_path());
        std::filesystem::copy_file("/usr/share/zoneinfo/" + zone, dir + "/" + zone);
    }
    std::filesystem::copy_file("/usr/share/zoneinfo/Etc/UTC", dir + "/GMT");
    // Ahead of the kept ones in the list: a file that does not load.
    std::filesystem::create_directories(dir + "/America");
    std::ofstream(dir + "/America/St_Johns") << "TZif2 not a zone file";
    const std::string out = pbtest::inMountNamespace({{dir, "/usr/share/zoneinfo"}}, [] {
        auto zones = pb::adopt(miscTimezoneOffsetsNow());
        auto encoder = pb::adopt(pbEncoderCreate());
        pbEncoderEncodeStore(encoder.get(), zones.get());
        auto decoder = pb::adopt(pbDecoderCreate(pb::adopt(pbEncoderBuffer(encoder.get())).get()));
        pb::Ref<pbStore> decoded;
        if (!pbDecoderTryDecodeStore(decoder.get(), decoded.ptr())) return std::string("no store");
        return entries(zones.get()) + "| " + entries(decoded.get());
    });
    std::filesystem::remove_all(dir);
    if (out == "(skip)") GTEST_SKIP() << "mount namespaces are not allowed here";

    auto list = pb::adopt(pbTimezoneList());
    const PB_INT count = pbVectorLength(list.get());
    const int width = (int)std::to_string(count - 1).size();
    std::string want;
    bool brokenSeen = false;
    for (PB_INT i = 0; i < count; i++) {
        const std::string name = pbtest::textOf(pbStringFrom(pbVectorObjAt(list.get(), i)));
        brokenSeen = brokenSeen || name == "America/St_Johns";
        if (std::find(kept.begin(), kept.end(), name) == kept.end()) continue;
        ASSERT_TRUE(brokenSeen) << "the broken zone comes before " << name;
        char address[32];
        snprintf(address, sizeof address, "%0*lld=", width, (long long)i);
        want += address + name + " ";
    }
    EXPECT_EQ(out, want + "| " + want);
}

/* The conversion keeps zones by their ASCII names of fewer than 64 characters; the table holds no
   other. */
TEST(MiscTimezoneTest, TableNamesAreShortAscii)
{
    auto list = pb::adopt(pbTimezoneList());
    ASSERT_GT(pbVectorLength(list.get()), 0);
    for (PB_INT i = 0; i < pbVectorLength(list.get()); i++) {
        pbString *name = pbStringFrom(pbVectorBacking(list.get())[i]);
        EXPECT_LT(pbStringLength(name), 64);
        for (PB_INT c = 0; c < pbStringLength(name); c++) EXPECT_LE(pbStringBacking(name)[c], 0x7fu);
    }
}

// libcrypto and every other user of these names in a process that loads misc keeps the C
// library's functions.
TEST(MiscTimezoneTest, CLibraryNamesStayTheCLibrarys)
{
    void *misc = dlopen("libzentrelad-misc.so", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_TRUE(misc);
    for (const char *name : {"gmtime", "gmtime_r", "ctime", "ctime_r", "gmt_is_set"}) {
        SCOPED_TRACE(name);
        Dl_info info = {};
        void *address = dlsym(misc, name);
        if (address && dladdr(address, &info)) EXPECT_EQ(std::string(info.dli_fname).find("libzentrelad-misc"), std::string::npos);
    }
    for (const char *name : {"tz_gmtime", "tz_gmtime_r", "tz_ctime", "tz_ctime_r", "tzsetwall"}) EXPECT_TRUE(dlsym(misc, name)) << name;
    dlclose(misc);
}

TEST(MiscTimezoneDeathTest, NullArgumentsAbort)
{
    auto name = pb::adopt(pbStringCreateFromCstr("Etc/UTC", -1));
    auto when = utc("2021-07-15 12:00:00");
    EXPECT_DEATH(miscTimezoneTimeFromUtc(nullptr, when.get()),
                 pbtest::abortReport("source/misc/timezone/misc_timezone", "tz"));
    EXPECT_DEATH(miscTimezoneTimeFromUtc(name.get(), nullptr),
                 pbtest::abortReport("source/misc/timezone/misc_timezone", "utc"));
}

}  // namespace
}  // namespace misc_timezone_test

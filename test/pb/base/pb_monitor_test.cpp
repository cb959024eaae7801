#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "pb/base/pb_barrier.h"
#include "pb/base/pb_monitor.h"
#include "pb/base/pb_monitor_private.h"
#include "pb/base/pb_region.h"
#include "pb/base/pb_region_private.h"
#include "pb/runtime/pb_ref.h"
#include "support/pb_test_support.h"

namespace pb_monitor_test {

namespace {

const std::string kMonitorFile = "source/pb/base/pb_monitor";
const std::string kRegionFile = "source/pb/base/pb_region";

TEST(MonitorTest, EnterLeaveAndGuard)
{
    auto monitor = pb::adopt(pbMonitorCreate());
    EXPECT_EQ(monitor->entered, 0);
    {
        pb::MonitorGuard guard(monitor.get());
        EXPECT_EQ(monitor->entered, 1);
    }
    EXPECT_EQ(monitor->entered, 0);
    pbMonitorEnter(monitor.get());
    pbMonitorLeave(monitor.get());
}

TEST(MonitorDeathTest, MisuseAborts)
{
    // Entering twice from one thread must abort with the check's text, not hang on the lock.
    EXPECT_DEATH(
        {
            pbMonitor *monitor = pbMonitorCreate();
            pbMonitorEnter(monitor);
            pbMonitorEnter(monitor);
        },
        pbtest::abortReport(kMonitorFile, "!monitor->entered"));
    EXPECT_DEATH(pbMonitorLeave(pbMonitorCreate()), pbtest::abortReport(kMonitorFile, "monitor->entered"));
    EXPECT_DEATH(pbMonitorEnter(nullptr), pbtest::abortReport(kMonitorFile, "monitor"));
    EXPECT_DEATH(pbMonitorLeave(nullptr), pbtest::abortReport(kMonitorFile, "monitor"));
    EXPECT_DEATH(
        {
            pbMonitor *monitor = pbMonitorCreate();
            pbMonitorEnter(monitor);
            pbMonitorRelease(monitor);
        },
        pbtest::abortReport(kMonitorFile, "!monitor->entered"));
    // A thread that does not hold the monitor cannot leave it for the holder.
    EXPECT_DEATH(
        {
            pbMonitor *monitor = pbMonitorCreate();
            pbMonitorEnter(monitor);
            std::thread([&] { pbMonitorLeave(monitor); }).join();
        },
        pbtest::abortReport(kMonitorFile, "monitor->entered"));
}

TEST(MonitorDeathTest, RegionMisuseAborts)
{
    EXPECT_DEATH(
        {
            pbRegion *region = pbRegionCreate();
            pbRegionEnterShared(region);
            pbRegionEnterShared(region);
        },
        pbtest::abortReport(kRegionFile, "!region->entered"));
    EXPECT_DEATH(pbRegionLeave(pbRegionCreate()), pbtest::abortReport(kRegionFile, "region->entered"));
    EXPECT_DEATH(pbRegionEnterExclusive(nullptr), pbtest::abortReport(kRegionFile, "region"));
    EXPECT_DEATH(
        {
            pbRegion *region = pbRegionCreate();
            pbRegionEnterExclusive(region);
            pbRegionRelease(region);
        },
        pbtest::abortReport(kRegionFile, "!region->entered"));
}

TEST(MonitorTest, SharedRegionEntriesExcludeEachOther)
{
    auto region = pb::adopt(pbRegionCreate());
    auto entered = pb::adopt(pbBarrierCreate(PB_TRUE));
    std::atomic<bool> secondInside{false};

    pbRegionEnterShared(region.get());
    std::thread second([&] {
        pbBarrierUnblock(entered.get());
        pb::RegionGuard guard(region.get(), false);
        secondInside = true;
    });
    pbBarrierPass(entered.get());
    // The second reader is blocked for as long as the first holds the region.
    EXPECT_FALSE(pbBarrierPassTimed(pb::adopt(pbBarrierCreate(PB_TRUE)).get(), 50));
    EXPECT_FALSE(secondInside);
    pbRegionLeave(region.get());
    second.join();
    EXPECT_TRUE(secondInside);
}

}  // namespace

}  // namespace pb_monitor_test

/* Time synchronisation through the test clocks: checks are made by the test, never by waiting. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pb/base/pb_string.h"
#include "pb/base/pb_time.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_timestamp.h"
#include "support/pb_test_support.h"
#include "tr/support/tr_recording_backend.h"
#include "tr/tr_time_sync.h"
#include "tr/tr_time_sync_private.h"

namespace tr_time_sync_test {

namespace {

/* The test clocks: the monotonic clock in milliseconds, the calendar clock in seconds since the
   epoch, the local offset in seconds. Only the test thread reads them: while they are set, the
   timed checks do not run. */
PB_INT fakeTimestamp = 0;
PB_INT fakeTimeT = 0;
PB_INT fakeUtcOffset = 0;

PB_INT readTimestamp() { return fakeTimestamp; }
pbTime *readTimeNow() { return pbTimeTryCreateFromTimeT(fakeTimeT); }
PB_INT readUtcOffset() { return fakeUtcOffset; }

using Event = trtest::RecordingBackend::Event;

/* The timeSync calls a backend received. */
std::vector<Event> timeSyncs(const trtest::RecordingBackend &rec)
{
    std::vector<Event> out;
    for (const Event &e : rec.events())
        if (e.line.rfind("timeSync ", 0) == 0) out.push_back(e);
    return out;
}

/* Seconds since the epoch of a calendar time the recorder wrote as text. */
PB_INT timeT(const std::string &text)
{
    pb::Ref<pbTime> tm = pb::adopt(pbTimeTryCreateFromString(pb::adopt(pbStringCreateFromCstr(text.c_str(), -1)).get()));
    PB_INT result = 0;
    EXPECT_TRUE(tm && pbTimeTryConvertToTimeT(tm.get(), &result)) << text;
    return result;
}

class TimeSyncTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fakeTimestamp = pbTimestamp() + 1000;
        fakeTimeT = 1700000000;
        fakeUtcOffset = 3600;
        tr___TimeSyncDbgSetClocks(readTimestamp, readTimeNow, readUtcOffset);
    }
    void TearDown() override { tr___TimeSyncDbgSetClocks(nullptr, nullptr, nullptr); }

    /* Advances both clocks by the interval of the timed checks, the calendar clock by extra seconds more. */
    static void advance(PB_INT milliseconds, PB_INT extraSeconds)
    {
        fakeTimestamp += milliseconds;
        fakeTimeT += milliseconds / 1000 + extraSeconds;
    }
};

TEST_F(TimeSyncTest, ClockStepsBeyondThreeSecondsSync)
{
    struct Case {
        PB_INT stepSeconds;
        PB_INT offsetChange;
        bool syncs;
    } cases[] = {
        {0, 0, false},  {3, 0, false},  {-3, 0, false}, {4, 0, true},     {-4, 0, true},
        {10, 0, true},  {-10, 0, true}, {0, 1800, true}, {0, -3600, true}, {2, 60, true},
    };
    for (const Case &c : cases) {
        SetUp();
        advance(6000, c.stepSeconds);
        fakeUtcOffset += c.offsetChange;
        EXPECT_EQ(tr___TimeSyncDbgCheck(), c.syncs) << "step " << c.stepSeconds << " offset " << c.offsetChange;
        // The comparison is against the last synchronisation sent: a check right after changes nothing.
        advance(6000, 0);
        EXPECT_FALSE(tr___TimeSyncDbgCheck()) << "step " << c.stepSeconds << " offset " << c.offsetChange;
    }
}

TEST_F(TimeSyncTest, SmallStepsAddUpAgainstTheLastSynchronisation)
{
    // +2 s twice: the second check sees 4 s against the last synchronisation, not 2 s against the first check.
    advance(6000, 2);
    EXPECT_FALSE(tr___TimeSyncDbgCheck());
    advance(6000, 2);
    EXPECT_TRUE(tr___TimeSyncDbgCheck());
}

TEST_F(TimeSyncTest, DriftOfOneSecondPerMinuteSyncsAboutEveryFourMinutes)
{
    // The calendar clock gains 1 s per 60 s of the monotonic clock; checks every 6 s for 30 minutes.
    const PB_INT baseTimestamp = fakeTimestamp, baseTimeT = fakeTimeT;
    std::vector<PB_INT> syncedAt;
    for (PB_INT check = 1; check <= 300; check++) {
        const PB_INT elapsed = check * 6000;
        fakeTimestamp = baseTimestamp + elapsed;
        fakeTimeT = baseTimeT + elapsed * 61 / 60000;
        if (tr___TimeSyncDbgCheck()) syncedAt.push_back(elapsed);
    }
    ASSERT_EQ(syncedAt.size(), 7u);
    PB_INT previous = 0;
    for (PB_INT at : syncedAt) {
        EXPECT_GE(at - previous, 210000) << at;
        EXPECT_LE(at - previous, 270000) << at;
        previous = at;
    }
}

TEST_F(TimeSyncTest, BackendsReceiveTheSynchronisationWithItsOwnTimestamp)
{
    trtest::RecordingBackend early(0);
    early.clear();
    advance(6000, 10);
    ASSERT_TRUE(tr___TimeSyncDbgCheck());
    const std::vector<Event> seen = timeSyncs(early);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].timestamp, fakeTimestamp);
    EXPECT_EQ(timeT(seen[0].time), fakeTimeT);
    EXPECT_EQ(seen[0].line, "timeSync " + std::to_string(fakeUtcOffset));

    // A backend registered later gets the last synchronisation sent, not the clocks' reading now.
    const PB_INT sentTimestamp = fakeTimestamp, sentTimeT = fakeTimeT;
    advance(6000, 1);
    trtest::RecordingBackend late(0);
    const std::vector<Event> replayed = timeSyncs(late);
    ASSERT_EQ(replayed.size(), 1u);
    EXPECT_EQ(replayed[0].timestamp, sentTimestamp);
    EXPECT_EQ(timeT(replayed[0].time), sentTimeT);
    EXPECT_EQ(replayed[0].line, "timeSync 3600");
}

TEST_F(TimeSyncTest, ClocksBackToTheSystemSyncAtOnce)
{
    trtest::RecordingBackend rec(0);
    rec.clear();
    tr___TimeSyncDbgSetClocks(nullptr, nullptr, nullptr);
    const std::vector<Event> seen = timeSyncs(rec);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_LE(seen[0].timestamp, pbTimestamp());
    pb::Ref<pbTime> now = pb::adopt(pbTimeNow());
    PB_INT nowT = 0;
    ASSERT_TRUE(pbTimeTryConvertToTimeT(now.get(), &nowT));
    EXPECT_LE(nowT - timeT(seen[0].time), 2);
    SetUp();
}

TEST(TimeSyncDeathTest, MonotonicClockGoingBackAborts)
{
    EXPECT_DEATH(
        {
            fakeTimestamp = pbTimestamp() + 1000;
            fakeTimeT = 1700000000;
            tr___TimeSyncDbgSetClocks(readTimestamp, readTimeNow, readUtcOffset);
            fakeTimestamp -= 1;
            tr___TimeSyncDbgCheck();
        },
        pbtest::abortReport("source/tr/tr_time_sync", "timestamp >= lastTimestamp"));
}

}  // namespace

}  // namespace tr_time_sync_test

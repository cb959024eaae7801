/* Time synchronisation. A drift is measured against the last synchronisation sent, not against the
   previous check, so a slow drift adds up until it passes the tolerance. */
#include "tr/tr_time_sync.h"
#include "tr/tr_time_sync_private.h"

#include "pb/base/pb_time.h"
#include "pb/base/pb_timezone.h"
#include "pb/exec/pb_process.h"
#include "pb/exec/pb_process_priority.h"
#include "pb/exec/pb_timer.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_lock.h"
#include "pb/sys/pb_timestamp.h"
#include "tr/tr_private.h"
#include "tr/tr_system.h"
#include "tr/tr_system_private.h"

namespace {

constexpr PB_INT kCheckIntervalMilliseconds = 6000;
constexpr PB_INT kToleratedDriftSeconds = 3;

struct Clocks {
    tr___TimeSyncDbgTimestampFunc timestamp;
    tr___TimeSyncDbgTimeNowFunc timeNow;
    tr___TimeSyncDbgUtcOffsetFunc utcOffset;
};
constexpr Clocks kSystemClocks{pbTimestamp, pbTimeNow, pbTimezoneUtcOffset};

/* Serialises the checks of the process with those a test makes; taken before the system lock. */
pb___Lock stateLock;
Clocks clocks = kSystemClocks;
bool testClocks = false;

/* The last synchronisation sent. */
PB_INT lastTimestamp = -1;
pbTime *lastTime = nullptr;
PB_INT lastUtcOffset = 0;

pbProcess *process = nullptr;
pbTimer *timer = nullptr;

/* State lock held. */
void send(PB_INT timestamp, pbTime *now, PB_INT utcOffset)
{
    lastTimestamp = timestamp;
    pb::replace(&lastTime, pbTimeRetain(now));
    lastUtcOffset = utcOffset;
    tr___SystemTimeSync(timestamp, now, utcOffset);
}

void syncLocked()
{
    const PB_INT timestamp = clocks.timestamp();
    pb::Ref<pbTime> now = pb::adopt(clocks.timeNow());
    send(timestamp, now.get(), clocks.utcOffset());
}

bool checkLocked()
{
    const PB_INT timestamp = clocks.timestamp();
    pb::Ref<pbTime> now = pb::adopt(clocks.timeNow());
    const PB_INT utcOffset = clocks.utcOffset();
    PB_ASSERT(timestamp >= lastTimestamp);

    // Whole seconds only: calendar times have a resolution of one second.
    pb::Ref<pbTime> expected = pb::adopt(pbTimeCreateFrom(lastTime));
    pbTimeShiftSeconds(expected.ptr(), (timestamp - lastTimestamp) / 1000);
    PB_INT delta = 0;
    const bool computed = pbTimeDeltaSeconds(expected.get(), now.get(), &delta);
    if (computed && delta >= -kToleratedDriftSeconds && delta <= kToleratedDriftSeconds &&
        utcOffset == lastUtcOffset)
        return false;
    send(timestamp, now.get(), utcOffset);
    return true;
}

}  // namespace

extern "C" {

void tr___TimeSyncStartup(void)
{
    pb___LockInitialize(&stateLock);
    {
        pb::LockGuard guard(&stateLock);
        syncLocked();
    }
    process = pb___ProcessCreate(PB_PROCESS_PRIORITY_LOW, tr___TimeSyncProcessFunc, nullptr,
                                 "tr___TimeSyncProcessFunc");
    timer = pbTimerCreateWithProcess(process);
    pbTimerSchedule(timer, kCheckIntervalMilliseconds);
}

void tr___TimeSyncShutdown(void)
{
    pbProcessHalt(process);
    pb___ProcessEndWait(process);
    pbTimerUnschedule(timer);
    pb::replace(&timer, nullptr);
    pb::replace(&process, nullptr);
    pb::replace(&lastTime, nullptr);
    lastTimestamp = -1;
    lastUtcOffset = 0;
    clocks = kSystemClocks;
    testClocks = false;
    pb___LockFinalize(&stateLock);
}

void tr___TimeSyncProcessFunc(pbObj *argument)
{
    PB_ASSERT(!argument);
    {
        pb::LockGuard guard(&stateLock);
        if (!testClocks) checkLocked();
    }
    pbTimerSchedule(timer, kCheckIntervalMilliseconds);
}

void tr___TimeSyncDbgSetClocks(tr___TimeSyncDbgTimestampFunc timestampFunc, tr___TimeSyncDbgTimeNowFunc timeNowFunc,
                               tr___TimeSyncDbgUtcOffsetFunc utcOffsetFunc)
{
    const bool any = timestampFunc || timeNowFunc || utcOffsetFunc;
    PB_ASSERT(!any || (timestampFunc && timeNowFunc && utcOffsetFunc));
    pb::LockGuard guard(&stateLock);
    clocks = any ? Clocks{timestampFunc, timeNowFunc, utcOffsetFunc} : kSystemClocks;
    testClocks = any;
    // The clocks changed under the last synchronisation, so the next one starts from them.
    syncLocked();
}

PB_BOOL tr___TimeSyncDbgCheck(void)
{
    pb::LockGuard guard(&stateLock);
    return checkLocked();
}

}  // extern "C"

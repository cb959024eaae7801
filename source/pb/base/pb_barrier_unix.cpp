/* Barriers on a POSIX mutex and condition variable with default attributes. The condition's
   deadlines are on the real-time clock, so a timed pass waits in slices of at most one second
   and measures the total on the monotonic clock: a step of the calendar clock costs at most a
   slice. */
#include "pb/base/pb_barrier.h"
#include "pb/base/pb_barrier_private.h"

#include <errno.h>
#include <time.h>

#include "pb/sys/pb_int.h"
#include "pb/sys/pb_timestamp.h"

namespace {

constexpr PB_INT kSliceMillisec = 1000;

pb___BarrierDbgWaitFunc dbgWaitFunc = nullptr;

void lockMutex(pbBarrier *barrier)
{
    if (pthread_mutex_lock(&barrier->mutex) != 0) PB_ABORT_MSG("failed to lock mutex");
}

void unlockMutex(pbBarrier *barrier)
{
    if (pthread_mutex_unlock(&barrier->mutex) != 0) PB_ABORT_MSG("failed to unlock mutex");
}

/* Waits on the condition until millisec from now on the real-time clock. */
void waitSlice(pbBarrier *barrier, PB_INT millisec)
{
    if (auto func = __atomic_load_n(&dbgWaitFunc, __ATOMIC_ACQUIRE)) func(millisec);
    struct timespec ts;
    if (clock_gettime(CLOCK_REALTIME, &ts) != 0) PB_ABORT_MSG("failed to get time (realtime)");
    PB_ASSERT(ts.tv_nsec < 1000000000L);
    ts.tv_sec += millisec / 1000;
    ts.tv_nsec += (millisec % 1000) * 1000000L;
    if (ts.tv_nsec >= 1000000000L) {
        ts.tv_sec += 1;
        ts.tv_nsec -= 1000000000L;
    }
    int err = pthread_cond_timedwait(&barrier->condition, &barrier->mutex, &ts);
    if (err != 0 && err != ETIMEDOUT) PB_ABORT_MSG("failed to wait on condition variable");
}

void barrierFree(pbObj *obj)
{
    pbBarrier *barrier = (pbBarrier *)obj;
    if (pthread_cond_destroy(&barrier->condition) != 0) PB_ABORT_MSG("cond destruction failed");
    if (pthread_mutex_destroy(&barrier->mutex) != 0) PB_ABORT_MSG("mutex destruction failed");
}

}  // namespace

PB_TYPE_DEFINE(pb, PB_BARRIER, pbBarrier, pbBarrier, barrierFree, nullptr, nullptr);

extern "C" {

pbBarrier *pbBarrierCreate(PB_BOOL blocked)
{
    pbBarrier *barrier = pbBarrierCreateObj();
    if (pthread_mutex_init(&barrier->mutex, nullptr) != 0) PB_ABORT_MSG("mutex initialization failed");
    if (pthread_cond_init(&barrier->condition, nullptr) != 0) PB_ABORT_MSG("cond initialization failed");
    barrier->open = blocked ? 0 : 1;
    return barrier;
}

PB_BOOL pbBarrierIsBlocked(pbBarrier *barrier)
{
    PB_ASSERT(barrier);
    lockMutex(barrier);
    PB_BOOL blocked = !barrier->open;
    unlockMutex(barrier);
    return blocked;
}

void pbBarrierPass(pbBarrier *barrier)
{
    PB_ASSERT(barrier);
    lockMutex(barrier);
    while (!barrier->open)
        if (pthread_cond_wait(&barrier->condition, &barrier->mutex) != 0) PB_ABORT_MSG("cond wait failed");
    unlockMutex(barrier);
}

PB_BOOL pbBarrierPassTimed(pbBarrier *barrier, PB_INT millisec)
{
    PB_ASSERT(barrier);
    PB_ASSERT(millisec == -1 || millisec >= 0);
    if (millisec == -1) {
        pbBarrierPass(barrier);
        return PB_TRUE;
    }
    const PB_INT start = pb___Timestamp();
    lockMutex(barrier);
    PB_BOOL result;
    for (;;) {
        if (barrier->open) {
            result = PB_TRUE;
            break;
        }
        PB_INT elapsed = pbTimestampDiff(pb___Timestamp(), start);
        if (elapsed >= millisec) {
            result = PB_FALSE;
            break;
        }
        waitSlice(barrier, pbIntMin(millisec - elapsed, kSliceMillisec));
    }
    unlockMutex(barrier);
    return result;
}

void pbBarrierBlock(pbBarrier *barrier)
{
    PB_ASSERT(barrier);
    lockMutex(barrier);
    barrier->open = 0;
    unlockMutex(barrier);
}

void pbBarrierUnblock(pbBarrier *barrier)
{
    PB_ASSERT(barrier);
    lockMutex(barrier);
    barrier->open = 1;
    if (pthread_cond_broadcast(&barrier->condition) != 0) PB_ABORT_MSG("failed to broadcast condition");
    unlockMutex(barrier);
}

void pb___BarrierDbgSetWaitFunc(pb___BarrierDbgWaitFunc func) { __atomic_store_n(&dbgWaitFunc, func, __ATOMIC_RELEASE); }

}  // extern "C"

/* Monitors. The entered flag is only touched by the holder; the owner field is what lets a
   thread see that it already holds the monitor before it would block on its own lock. */
#include "pb/base/pb_monitor.h"
#include "pb/base/pb_monitor_private.h"

namespace {

bool heldByCaller(pbMonitor *monitor)
{
    pthread_t owner = __atomic_load_n(&monitor->owner, __ATOMIC_RELAXED);
    return owner != 0 && pthread_equal(owner, pthread_self());
}

void monitorFree(pbObj *obj)
{
    pbMonitor *monitor = (pbMonitor *)obj;
    PB_ASSERT(!monitor->entered);
    pb___LockFinalize(&monitor->lock);
}

}  // namespace

PB_TYPE_DEFINE(pb, PB_MONITOR, pbMonitor, pbMonitor, monitorFree, nullptr, nullptr);

extern "C" {

pbMonitor *pbMonitorCreate(void)
{
    pbMonitor *monitor = pbMonitorCreateObj();
    pb___LockInitialize(&monitor->lock);
    return monitor;
}

void pbMonitorEnter(pbMonitor *monitor)
{
    PB_ASSERT(monitor);
    if (heldByCaller(monitor)) pb___Abort(nullptr, PB___SOURCE_FILE, __LINE__, "!monitor->entered");
    pb___LockAcquire(&monitor->lock);
    PB_ASSERT(!monitor->entered);
    monitor->entered = 1;
    __atomic_store_n(&monitor->owner, pthread_self(), __ATOMIC_RELAXED);
}

void pbMonitorLeave(pbMonitor *monitor)
{
    PB_ASSERT(monitor);
    // Leaving a monitor the caller does not hold would unlock another thread's lock.
    if (!heldByCaller(monitor)) pb___Abort(nullptr, PB___SOURCE_FILE, __LINE__, "monitor->entered");
    PB_ASSERT(monitor->entered);
    monitor->entered = 0;
    __atomic_store_n(&monitor->owner, (pthread_t)0, __ATOMIC_RELAXED);
    pb___LockRelease(&monitor->lock);
}

}  // extern "C"

/* Monitors: the non-recursive lock with which objects and global tables guard their state. */
#pragma once

#include <pthread.h>

#include "pb/runtime/pb_sort.h"
#include "pb/sys/pb_lock.h"

PB_EXTERN_C_BEGIN

typedef struct pbMonitor pbMonitor;

pbMonitor *pbMonitorCreate(void);
void pbMonitorEnter(pbMonitor *monitor);
void pbMonitorLeave(pbMonitor *monitor);

PB_EXTERN_C_END

PB_TYPE_DECLARE(pb, PB_MONITOR, pbMonitor, pbMonitor);

#ifdef __cplusplus
namespace pb {

/* Scoped entry of a monitor: left on every path out of the scope. */
class MonitorGuard {
public:
    explicit MonitorGuard(pbMonitor *monitor) : monitor_(monitor) { pbMonitorEnter(monitor_); }
    ~MonitorGuard() { pbMonitorLeave(monitor_); }
    MonitorGuard(const MonitorGuard &) = delete;
    MonitorGuard &operator=(const MonitorGuard &) = delete;

private:
    pbMonitor *monitor_;
};

}  // namespace pb
#endif

/* The CARP implementation object and the module-wide CARP globals. The process and its timer
   exist so that behaviour has a place to go; neither has work yet. */
#include "pb/base/pb_dict.h"
#include "pb/base/pb_monitor.h"
#include "pb/exec/pb_process.h"
#include "pb/exec/pb_process_priority.h"
#include "pb/exec/pb_timer.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "tr/tr_stream.h"
#include "zna_admin/carp/zna_admin_carp_private.h"

// Keeps the live CARP implementation objects in a dictionary guarded by a monitor, next to a
// process and a timer with the same lifetime. Start-up makes these globals, creating or halting an
// object enters or removes it, and shutdown empties the dictionary before shutdown-wait drops the
// globals. Creation and halt assert the monitor, so they fit only between start-up and
// shutdown-wait.
struct znaAdmin___CarpImp {
    pbObj obj;
    trStream *trace;
};

namespace {

trStream *carpProcessTrace = nullptr;
pbProcess *carpProcess = nullptr;
pbTimer *carpTimer = nullptr;
pbMonitor *carpMonitor = nullptr;
pbDict *carpImps = nullptr;

void carpImpFree(pbObj *obj) { pb::replace(&znaAdmin___CarpImpFrom(obj)->trace, nullptr); }

}  // namespace

PB_TYPE_DEFINE(zna_admin, ZNA_ADMIN___CARP_IMP, znaAdmin___CarpImp, znaAdmin___CarpImp, carpImpFree, nullptr, nullptr);

extern "C" {

znaAdmin___CarpImp *znaAdmin___CarpImpCreate(trAnchor *anchor)
{
    PB_ASSERT(carpMonitor);
    auto imp = pb::adopt(znaAdmin___CarpImpCreateObj());
    imp.get()->trace = trStreamCreateCstr("ZNA_ADMIN_CARP", -1);
    if (anchor) trAnchorComplete(anchor, imp.get()->trace);
    pb::MonitorGuard guard(carpMonitor);
    // The object is both key and value, so the dictionary serves as a set and the halt can find
    // the entry by the object alone.
    pbDictSetObjKey(&carpImps, znaAdmin___CarpImpObj(imp.get()), znaAdmin___CarpImpObj(imp.get()));
    return imp.release();
}

void znaAdmin___CarpImpHalt(znaAdmin___CarpImp *imp)
{
    PB_ASSERT(imp);
    PB_ASSERT(carpMonitor);
    pb::MonitorGuard guard(carpMonitor);
    pbDictDelObjKey(&carpImps, znaAdmin___CarpImpObj(imp));
}

void znaAdmin___CarpImpTraceCompleteAnchor(znaAdmin___CarpImp *imp, trAnchor *anchor)
{
    PB_ASSERT(imp);
    PB_ASSERT(anchor);
    trAnchorComplete(anchor, imp->trace);
}

void znaAdmin___CarpStartup(void)
{
    carpProcessTrace = trStreamCreateCstr("ZNA_ADMIN_CARP_PROCESS", -1);
    carpProcess = pb___ProcessCreate(PB_PROCESS_PRIORITY_LOW, znaAdmin___CarpProcessFunc, nullptr, "znaAdmin___CarpProcessFunc");
    // The timer is bound to the process, so the process has to be created first.
    carpTimer = pbTimerCreateWithProcess(carpProcess);
    carpMonitor = pbMonitorCreate();
    carpImps = pbDictCreate();
}

void znaAdmin___CarpHalt(void) { pbProcessHalt(carpProcess); }

void znaAdmin___CarpShutdown(void)
{
    pbProcess *const znaAdmin___CarpProcess = carpProcess;  // the name the report shows
    PB_ASSERT(pbProcessHalted( znaAdmin___CarpProcess ));
    // The process is waited for before the dictionary is emptied; the halt hook must have run by
    // now, or the assertion above fails.
    pb___ProcessEndWait(carpProcess);
    pb::MonitorGuard guard(carpMonitor);
    pbDictClear(&carpImps);
}

void znaAdmin___CarpShutdownWait(void)
{
    pb::replace(&carpProcessTrace, nullptr);
    pb::replace(&carpProcess, nullptr);
    pb::replace(&carpTimer, nullptr);
    pb::replace(&carpMonitor, nullptr);
    pb::replace(&carpImps, nullptr);
}

void znaAdmin___CarpProcessFunc(pbObj *) {}

pbVector *znaAdmin___CarpImpsVector(void)
{
    PB_ASSERT(carpMonitor);
    // Held while the keys are gathered, so a creation or halt on another thread cannot change the
    // dictionary midway.
    pb::MonitorGuard guard(carpMonitor);
    return pbDictKeysVector(carpImps);
}

}  // extern "C"

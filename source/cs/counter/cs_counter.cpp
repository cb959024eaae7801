/* Counters: the handle and its implementation. The status reporter is called inside the counter's
   monitor, so the item always shows the value. Freeing deletes the item. */
#include "cs/counter/cs_counter.h"

#include "pb/base/pb_monitor.h"
#include "pb/base/pb_name.h"
#include "pb/base/pb_signal.h"
#include "pb/base/pb_string.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "pb/sys/pb_int.h"
#include "cs/cs_private.h"
#include "cs/status/cs_status_reporter.h"

// Keeps a running value, mirrors it to a status item and wakes watchers when it changes. The
// handle only forwards to the implementation, whose monitor covers the value and the current
// update signal; the reporter and name stay fixed from creation to free. A change passes through
// csCounterModifyValue, which updates the value, the item and the signal as one step.
struct cs___CounterImp {
    pbObj obj;
    csStatusReporter *statusReporter;
    pbMonitor *monitor;
    pbString *name;
    pbSignal *updateSignal;
    PB_INT extValue;
};

struct csCounter {
    pbObj obj;
    cs___CounterImp *imp;
};

namespace {

void counterImpFree(pbObj *obj)
{
    auto *imp = reinterpret_cast<cs___CounterImp *>(obj);
    // The item is deleted first, while the reporter and the name it is filed under are both still
    // held.
    if (imp->statusReporter && imp->name) csStatusReporterDelItem(imp->statusReporter, imp->name);
    if (imp->statusReporter) csStatusReporterRelease(imp->statusReporter);
    if (imp->monitor) pbMonitorRelease(imp->monitor);
    if (imp->name) pbStringRelease(imp->name);
    if (imp->updateSignal) pbSignalRelease(imp->updateSignal);
}

}  // namespace

PB_TYPE_DEFINE(cs, CS___COUNTER_IMP, cs___CounterImp, cs___CounterImp, counterImpFree, nullptr, nullptr);

namespace {

void counterFree(pbObj *obj)
{
    csCounter *counter = csCounterFrom(obj);
    // Halting the implementation only checks it.
    if (counter->imp) cs___CounterImpRelease(counter->imp);
}

}  // namespace

PB_TYPE_DEFINE(cs, CS_COUNTER, csCounter, csCounter, counterFree, nullptr, nullptr);

extern "C" {

csCounter *csCounterCreate(csStatusReporter *rep, pbString *name)
{
    PB_ASSERT(rep);
    PB_ASSERT(name);
    PB_ASSERT(pbNameCamelCaseOk( name, PB_TRUE ));
    auto imp = pb::adopt(cs___CounterImpCreateObj());
    imp->statusReporter = csStatusReporterRetain(rep);
    imp->monitor = pbMonitorCreate();
    imp->name = pbStringRetain(name);
    imp->updateSignal = pbSignalCreate();
    // Publishes the starting value at once, so the item exists before the first change; extValue
    // is not written here and relies on a new object starting zeroed.
    csStatusReporterSetItemInt(rep, name, 0);
    csCounter *counter = csCounterCreateObj();
    counter->imp = imp.release();
    return counter;
}

csCounter *csCounterCreateCstr(csStatusReporter *rep, const char *name, PB_INT length)
{
    // The temporary name lives until the call returns, by which time the counter has retained it.
    return csCounterCreate(rep, cs::nameFromCstr(name, length).get());
}

csCounter *csCounterCreateWcstr(csStatusReporter *rep, const PB_CHAR *name, PB_INT length)
{
    return csCounterCreate(rep, cs::nameFromWcstr(name, length).get());
}

pbString *csCounterName(csCounter *counter)
{
    PB_ASSERT(counter);
    // Needs no monitor, as the name does not change after creation.
    return pbStringRetain(counter->imp->name);
}

PB_INT csCounterValue(csCounter *counter)
{
    PB_ASSERT(counter);
    pb::MonitorGuard guard(counter->imp->monitor);
    return counter->imp->extValue;
}

void csCounterModifyValue(csCounter *counter, PB_INT delta)
{
    PB_ASSERT(counter);
    if (delta == 0) return;
    cs___CounterImp *imp = counter->imp;
    pb::MonitorGuard guard(imp->monitor);
    // Checked before the addition, since signed overflow is undefined in C++.
    PB_ASSERT(PB_INT_ADD_OK( imp->extValue, delta ));
    imp->extValue += delta;
    csStatusReporterSetItemInt(imp->statusReporter, imp->name, imp->extValue);
    // With value 5 and delta -2, the item shows 3 before the watchers wake. They were registered
    // on the signal asserted here, and the fresh one below serves the next change, so a watcher
    // should register again first and then read the value: a change in between still fires.
    pbSignalAssert(imp->updateSignal);
    pb::replace(&imp->updateSignal, pbSignalCreate());
}

void csCounterUpdateAddSignalable(csCounter *counter, pbSignalable *sigb)
{
    PB_ASSERT(counter);
    pb::MonitorGuard guard(counter->imp->monitor);
    // The monitor keeps csCounterModifyValue from replacing the signal during the registration.
    pbSignalAddSignalable(counter->imp->updateSignal, sigb);
}

void csCounterUpdateDelSignalable(csCounter *counter, pbSignalable *sigb)
{
    PB_ASSERT(counter);
    pb::MonitorGuard guard(counter->imp->monitor);
    pbSignalDelSignalable(counter->imp->updateSignal, sigb);
}

}  // extern "C"

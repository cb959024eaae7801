/* The firewall table. A low-priority process enumerates the entries, swaps the table under the
   monitor when it changed and reschedules itself. Refreshes are serialised by a lock of their own,
   so a test's refresh never interleaves with the process's; the enumeration runs outside the
   monitor and the old update signal fires after leaving it, so watchers never wait on readers. */
#include "misc/firewall/misc_firewall.h"

#include <atomic>

#include "misc/firewall/misc_firewall_private.h"
#include "misc/misc_private.h"
#include "pb/base/pb_dict.h"
#include "pb/base/pb_monitor.h"
#include "pb/base/pb_signal.h"
#include "pb/exec/pb_process.h"
#include "pb/exec/pb_process_priority.h"
#include "pb/exec/pb_timer.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "pb/sys/pb_lock.h"
#include "tr/tr_stream.h"

namespace {

// Keeps the latest enumeration as a dictionary from entry name to entry and hands it to readers as
// a vector. A run of processFunc refreshes the table and then arms the timer for the next run, so
// the process keeps itself going until it is halted; the interval setters schedule an extra run.
// Start-up returns only after the first run. Going down takes three calls in order: halt, then
// shutdown, which waits for the process and empties the table, then shutdown-wait, which releases
// the globals.
constexpr PB_INT kDefaultIntervalMilliseconds = 60000;

trStream *trs = nullptr;
pbSignal *enumeratedOnce = nullptr;
pbProcess *process = nullptr;
pbTimer *timer = nullptr;
pb___Lock refreshLock;

/* Guards the four below. */
pbMonitor *monitor = nullptr;
pbSignal *updateSignal = nullptr;
pbDict *table = nullptr;
PB_INT interval = kDefaultIntervalMilliseconds;
bool intervalDefault = true;

std::atomic<misc___FirewallEnumerateFunc> enumerateFunc{nullptr};

// Gives an empty vector and not null, which the assertion in refresh() would reject.
pbVector *enumerateNothing() { return pbVectorCreate(); }

/* A later entry of a name replaces an earlier one. */
pbDict *dictOf(pbVector *entries)
{
    auto dict = pb::adopt(pbDictCreate());
    const PB_INT length = pbVectorLength(entries);
    for (PB_INT i = 0; i < length; i++) {
        auto fe = pb::adopt(miscFirewallEntryFrom(pbVectorObjAt(entries, i)));
        PB_ASSERT(fe);
        auto name = pb::adopt(miscFirewallEntryName(fe.get()));
        pbDictSetStringKey(dict.ptr(), name.get(), miscFirewallEntryObj(fe.get()));
    }
    return dict.release();
}

pbStore *storeOf(pbDict *dict)
{
    auto array = pb::adopt(pbStoreCreateArray());
    const PB_INT length = pbDictLength(dict);
    for (PB_INT i = 0; i < length; i++) {
        auto fe = pb::adopt(miscFirewallEntryFrom(pbDictValueAt(dict, i)));
        auto store = pb::adopt(miscFirewallEntryStore(fe.get()));
        pbStoreAppendStore(array.ptr(), store.get());
    }
    return array.release();
}

void refresh()
{
    // Taken before the monitor, so code that holds the monitor must not call refresh(): two
    // threads could then block each other.
    pb::LockGuard serial(&refreshLock);
    auto entries = pb::adopt(misc___FirewallEnumerate());
    PB_ASSERT(entries);
    auto fresh = pb::adopt(dictOf(entries.get()));
    pb::Ref<pbSignal> fired;
    {
        pb::MonitorGuard guard(monitor);
        // An unchanged table ends the refresh here. Watchers stay registered on the current signal
        // and the trace property is not written again.
        if (pbDictEquals(fresh.get(), table)) return;
        pb::replace(&table, fresh.release());
        auto store = pb::adopt(storeOf(table));
        trStreamSetPropertyCstrStore(trs, "miscFirewalls", -1, store.get());
        // fired takes over the reference to the old signal, hence the plain assignment below:
        // pb::replace would release it a second time. Whoever registers from now on lands on the
        // new signal and hears of the next change only.
        fired = pb::adopt(updateSignal);
        updateSignal = pbSignalCreate();
    }
    pbSignalAssert(fired.get());
}

void processFunc(pbObj *argument)
{
    PB_ASSERT(!argument);
    refresh();
    PB_INT next = 0;
    {
        pb::MonitorGuard guard(monitor);
        // Read after the refresh, so an interval set while the enumeration ran already counts for
        // the next run.
        next = interval;
    }
    pbTimerSchedule(timer, next);
    pbSignalAssert(enumeratedOnce);
}

}  // namespace

extern "C" {

void misc___FirewallStartup(void)
{
    trs = trStreamCreateCstr("MISC_FIREWALL", -1);
    enumeratedOnce = pbSignalCreate();
    process = pb___ProcessCreate(PB_PROCESS_PRIORITY_LOW, processFunc, nullptr,
                                 "misc___FirewallProcessFunc");
    timer = pbTimerCreateWithProcess(process);
    pb___LockInitialize(&refreshLock);
    monitor = pbMonitorCreate();
    updateSignal = pbSignalCreate();
    table = pbDictCreate();
    // Besides setting the interval this schedules the first run, so everything a run touches must
    // exist by now.
    miscFirewallSetUpdateIntervalDefault();
    // Holds start-up until the first run has stored its table, so later readers do not mistake the
    // initial empty one for a result.
    pbSignalWait(enumeratedOnce);
}

void misc___FirewallHalt(void) { pbProcessHalt(process); }

void misc___FirewallShutdown(void)
{
    pbProcess *const misc___FirewallProcess = process;  // the name the report shows
    PB_ASSERT(pbProcessHalted( misc___FirewallProcess ));
    pb___ProcessEndWait(process);
    // Only after the process has ended, since a run still in progress would arm the timer again.
    pbTimerUnschedule(timer);
    pb::MonitorGuard guard(monitor);
    // Readers are still served between shutdown and shutdown-wait, with an empty table; the
    // monitor they need lives until then.
    pb::replace(&table, pbDictCreate());
}

void misc___FirewallShutdownWait(void)
{
    pb::replace(&trs, nullptr);
    pb::replace(&enumeratedOnce, nullptr);
    pb::replace(&process, nullptr);
    pb::replace(&timer, nullptr);
    pb::replace(&monitor, nullptr);
    pb::replace(&updateSignal, nullptr);
    pb::replace(&table, nullptr);
    pb___LockFinalize(&refreshLock);
    // Put back so that another start-up begins with the same values as the first.
    interval = kDefaultIntervalMilliseconds;
    intervalDefault = true;
}

pbVector *miscFirewallVector(void)
{
    pb::MonitorGuard guard(monitor);
    return pbDictValuesVector(table);
}

void miscFirewallUpdateAddSignalable(pbSignalable *signalable)
{
    PB_ASSERT(signalable);
    pb::MonitorGuard guard(monitor);
    pbSignalAddSignalable(updateSignal, signalable);
}

void miscFirewallUpdateDelSignalable(pbSignalable *signalable)
{
    PB_ASSERT(signalable);
    pb::MonitorGuard guard(monitor);
    pbSignalDelSignalable(updateSignal, signalable);
}

PB_INT miscFirewallUpdateInterval(void)
{
    pb::MonitorGuard guard(monitor);
    return interval;
}

PB_BOOL miscFirewallUpdateIntervalDefault(void)
{
    pb::MonitorGuard guard(monitor);
    return intervalDefault ? PB_TRUE : PB_FALSE;
}

void miscFirewallSetUpdateInterval(PB_INT milliseconds)
{
    PB_ASSERT(milliseconds > 0);
    pb::MonitorGuard guard(monitor);
    interval = milliseconds;
    intervalDefault = false;
    // The run scheduled here picks up the new interval once its refresh is done. Going from 60000
    // to 5000, the table is refreshed now and again about 5000 ms later, not when the old minute
    // is over.
    pbProcessSchedule(process);
}

void miscFirewallSetUpdateIntervalDefault(void)
{
    pb::MonitorGuard guard(monitor);
    interval = kDefaultIntervalMilliseconds;
    intervalDefault = true;
    pbProcessSchedule(process);
}

pbVector *misc___FirewallEnumerate(void)
{
    // Loaded once, so that the pointer tested is also the pointer called, even if another thread
    // changes it in between.
    const misc___FirewallEnumerateFunc func = enumerateFunc.load();
    return func ? func() : enumerateNothing();
}

void misc___FirewallDbgSetEnumerateFunc(misc___FirewallEnumerateFunc func) { enumerateFunc.store(func); }

void misc___FirewallDbgRefresh(void) { refresh(); }

}  // extern "C"

/* The time reporter's implementation: a process on a one-thread domain of its own that evaluates
   the options in use once a minute, at the start of each minute of the calendar clock, and
   publishes a change of the result. The monitor guards the halt request, both options and the
   minute last evaluated; the evaluation runs outside it on options that no one changes. */
#include "misc/time/misc_time_reporter_private.h"

#include "cs/status/cs_status_item.h"
#include "cs/status/cs_status_reporter.h"
#include "pb/base/pb_monitor.h"
#include "pb/base/pb_store.h"
#include "pb/exec/pb_process_domain.h"
#include "pb/exec/pb_process_priority.h"
#include "pb/exec/pb_process_system.h"
#include "pb/exec/pb_thread_priority.h"
#include "pb/exec/pb_timer.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "pb/sys/pb_lock.h"
#include "tr/tr_anchor.h"
#include "tr/tr_anchor_flags.h"
#include "tr/tr_stream.h"

// Turns the options and the calendar clock into one boolean status item. Create schedules the
// first run; later calls only leave a request under the monitor and schedule the process again, so
// evaluating and publishing stay in the process function. A run takes over changed options,
// evaluates if the minute is new, and makes sure that the timer is set for the next one. A halt
// request ends this cycle and can be made only once.
struct misc___TimeReporterImp {
    pbObj obj;
    pbMonitor *monitor;
    pbProcess *isProcess;
    pbTimer *timer;
    trStream *trs;
    csStatusReporter *reporter;
    PB_BOOL extHalt;
    // The options last set by a caller. The process function moves them to intOptionsInUse if they
    // differ in value, and evaluates by those.
    struct miscTimeReporterOptions *intOptions;
    struct miscTimeReporterOptions *intOptionsInUse;
    // Minute of the hour, 0 to 59; -1 equals no minute and so forces an evaluation.
    PB_INT intMinute;
    PB_INT intRuns;
};

namespace {

constexpr char kItem[] = "miscTimeReporter";

void timeReporterImpFree(pbObj *obj)
{
    misc___TimeReporterImp *imp = misc___TimeReporterImpFrom(obj);
    if (imp->timer) {
        // Taken off the schedule before the release, so that no tick stays pending for the
        // process.
        pbTimerUnschedule(imp->timer);
        pbTimerRelease(imp->timer);
    }
    pb::replace(&imp->isProcess, nullptr);
    pb::replace(&imp->reporter, nullptr);
    pb::replace(&imp->trs, nullptr);
    pb::replace(&imp->monitor, nullptr);
    pb::replace(&imp->intOptions, nullptr);
    pb::replace(&imp->intOptionsInUse, nullptr);
}

void setConfiguration(trStream *trs, struct miscTimeReporterOptions *options)
{
    // The short form: the trace shows fields that hold their defaults only by their absence.
    trStreamSetConfiguration(trs, pb::adopt(miscTimeReporterOptionsStore(options, PB_FALSE)).get());
}

// One thread of low priority; a domain that cannot be made falls back to the shared one.
pb::Ref<pbProcessDomain> createDomain()
{
    auto options = pb::adopt(pbProcessDomainOptionsCreate());
    pbProcessDomainOptionsSetThreadCount(options.ptr(), 1);
    pbProcessDomainOptionsSetThreadPriority(options.ptr(), PB_THREAD_PRIORITY_LOW);
    auto name = pb::adopt(pbStringCreateFromCstr("MISC", -1));
    auto domain = pb::adopt(pbProcessDomainTryCreate(options.get(), name.get()));
    if (!domain) domain = pb::adopt(pb___ProcessSystemDomainForPriority(PB_PROCESS_PRIORITY_LOW));
    return domain;
}

// Sets the item and writes the trace text when the result differs from what the item shows.
void publish(misc___TimeReporterImp *imp, PB_BOOL value, PB_INT index)
{
    auto item = pb::adopt(csStatusReporterItemCstr(imp->reporter, kItem, -1));
    // Before the first result there is no item, so even a first false is published. A change from
    // one matching condition to another leaves the value true and writes nothing.
    if (item && csStatusItemHasBoolValue(item.get()) && csStatusItemBoolValue(item.get()) == value) return;
    csStatusReporterSetItemCstrBool(imp->reporter, kItem, -1, value);
    if (value)
        trStreamTextFormatCstr(imp->trs, "condition changed( %i ): false -> true", -1, index);
    else
        trStreamTextCstr(imp->trs, "condition changed: true -> false", -1);
}

void timeReporterImpProcessFunc(pbObj *argument)
{
    misc___TimeReporterImp *imp = misc___TimeReporterImpFrom(argument);
    pb::Ref<struct miscTimeReporterOptions> inUse;
    PB_BOOL halt;
    {
        pb::MonitorGuard guard(imp->monitor);
        halt = imp->extHalt;
        // The pointer test spares the full comparison in the usual case. On the first run nothing
        // is in use yet, and the null test keeps that out of the comparison.
        if (imp->intOptions != imp->intOptionsInUse &&
            (!imp->intOptionsInUse || !miscTimeReporterOptionsEquals(imp->intOptions, imp->intOptionsInUse))) {
            pb::replace(&imp->intOptionsInUse, miscTimeReporterOptionsRetain(imp->intOptions));
            // New options have to take effect within the current minute, which may already have
            // been evaluated.
            imp->intMinute = -1;
        }
        // This reference keeps the evaluated options alive after the monitor is left, while a
        // caller may set others.
        inUse = pb::retain(imp->intOptionsInUse);
    }
    if (halt) {
        // Leaves before the timer is set again, so no further tick is arranged; this run is not
        // counted either.
        pbProcessHalt(imp->isProcess);
        return;
    }
    // One reading serves the minute test, the evaluation and the delay, so they cannot fall on
    // different minutes.
    auto now = pb::adopt(pbTimeNow());
    PB_INT minute = pbTimeMinute(now.get());
    bool evaluate = false;
    {
        pb::MonitorGuard guard(imp->monitor);
        // Further runs within the same minute, for instance after equal options were set, do not
        // evaluate again.
        if (minute != imp->intMinute) {
            imp->intMinute = minute;
            evaluate = true;
        }
    }
    if (evaluate) {
        // Preset because the trigger function leaves the index alone if the zone conversion fails.
        PB_INT index = -1;
        PB_BOOL value = miscTimeReporterOptionsTrigger(inUse.get(), now.get(), &index);
        publish(imp, value, index);
    }
    // The next run falls on the start of the next minute.
    if (!pbTimerScheduled(imp->timer)) {
        // At second 20 this gives 40, a delay of 40000; at second 0 it gives 60. A second of 60
        // would give 0, which is raised to 1. A timer that is already pending, as after a call to
        // set options, keeps its time.
        PB_INT seconds = 60 - pbTimeSecond(now.get());
        pbTimerSchedule(imp->timer, (seconds < 1 ? 1 : seconds) * 1000);
    }
    pb::MonitorGuard guard(imp->monitor);
    imp->intRuns++;
}

}  // namespace

PB_TYPE_DEFINE(misc, MISC___TIME_REPORTER_IMP, misc___TimeReporterImp, misc___TimeReporterImp, timeReporterImpFree,
               nullptr, nullptr);

extern "C" {

misc___TimeReporterImp *misc___TimeReporterImpCreate(struct miscTimeReporterOptions *options, trAnchor *optionalAnchor)
{
    PB_ASSERT(options);
    auto imp = pb::adopt(misc___TimeReporterImpCreateObj());
    imp->intOptions = miscTimeReporterOptionsRetain(options);
    imp->trs = trStreamCreateCstr("MISC_TIME_REPORTER", -1);
    if (optionalAnchor) trAnchorComplete(optionalAnchor, imp->trs);
    setConfiguration(imp->trs, options);
    auto anchor = pb::adopt(trAnchorCreate(imp->trs, TR_ANCHOR_FLAG_OUTGOING | TR_LINK_FLAG_FORWARD));
    imp->reporter = csStatusReporterCreate(anchor.get());
    imp->monitor = pbMonitorCreate();
    auto domain = createDomain();
    // The stream, reporter and monitor have to exist by now, because the process function uses
    // them without a null test.
    imp->isProcess = pb___ProcessCreateWithDomain(domain.get(), timeReporterImpProcessFunc,
                                                  misc___TimeReporterImpObj(imp.get()),
                                                  "misc___TimeReporterImpProcessFunc");
    imp->timer = pbTimerCreateWithProcess(imp->isProcess);
    imp->intMinute = -1;
    // Comes last: the first run may start on the other thread at once and needs the timer and
    // intMinute.
    pbProcessSchedule(imp->isProcess);
    return imp.release();
}

void misc___TimeReporterImpHalt(misc___TimeReporterImp *imp)
{
    PB_ASSERT(imp);
    {
        pb::MonitorGuard guard(imp->monitor);
        PB_ASSERT(!imp->extHalt);
        // Set before the process is scheduled, so that the run this causes sees the request.
        imp->extHalt = PB_TRUE;
    }
    pbProcessSchedule(imp->isProcess);
}

struct miscTimeReporterOptions *misc___TimeReporterImpOptions(misc___TimeReporterImp *imp)
{
    PB_ASSERT(imp);
    pb::MonitorGuard guard(imp->monitor);
    // Retained under the monitor; otherwise a concurrent set could drop the last reference between
    // reading the pointer and retaining it.
    return miscTimeReporterOptionsRetain(imp->intOptions);
}

void misc___TimeReporterImpSetOptions(misc___TimeReporterImp *imp, struct miscTimeReporterOptions *opt)
{
    PB_ASSERT(imp);
    PB_ASSERT(opt);
    setConfiguration(imp->trs, opt);
    // Declared outside the guarded block, so the previous options are released only after the
    // monitor is left.
    pb::Ref<struct miscTimeReporterOptions> old;
    {
        pb::MonitorGuard guard(imp->monitor);
        old = pb::adopt(imp->intOptions);
        imp->intOptions = miscTimeReporterOptionsRetain(opt);
    }
    pbProcessSchedule(imp->isProcess);
}

csStatus *misc___TimeReporterImpCsStatus(misc___TimeReporterImp *imp)
{
    PB_ASSERT(imp);
    return csStatusReporterStatus(imp->reporter);
}

void misc___TimeReporterImpTraceCompleteAnchor(misc___TimeReporterImp *imp, trAnchor *anchor)
{
    PB_ASSERT(imp);
    PB_ASSERT(anchor);
    trAnchorComplete(anchor, imp->trs);
}

PB_INT misc___TimeReporterImpDbgRuns(misc___TimeReporterImp *imp)
{
    PB_ASSERT(imp);
    pb::MonitorGuard guard(imp->monitor);
    return imp->intRuns;
}

pbProcess *misc___TimeReporterImpDbgProcess(misc___TimeReporterImp *imp)
{
    PB_ASSERT(imp);
    return pbProcessRetain(imp->isProcess);
}

}  // extern "C"

/* The condition's implementation. Its monitor guards the mutable fields and is held only briefly:
   the trace stream and the status reporter are set at creation and never change, so the status and
   the anchor completion are served without it (the object table completes anchors under its own
   monitor, and conditions read each other's status and their own). Evaluators are released after
   the monitor is left, since that unregisters object observers from the table and may free
   conditions. A halt waits for a run in progress, so nothing of the condition is used or released
   after it returns. A halt that a run brings (it drops a condition's last handle) is done when that
   run has ended: a run never waits in a halt, so runs that drop each other's last handles cannot
   wait in a circle. */
#include "cs/condition/cs_condition_private.h"

#include <vector>

#include "pb/base/pb_alertable.h"
#include "pb/base/pb_barrier.h"
#include "pb/base/pb_monitor.h"
#include "pb/base/pb_signal.h"
#include "pb/base/pb_store.h"
#include "pb/exec/pb_process.h"
#include "pb/exec/pb_process_priority.h"
#include "pb/exec/pb_timer.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "pb/sys/pb_int.h"
#include "pb/sys/pb_lock.h"
#include "pb/sys/pb_timestamp.h"
#include "cs/condition/cs_condition_ruleset_eval_private.h"
#include "cs/status/cs_status_reporter.h"
#include "tr/tr_anchor.h"
#include "tr/tr_stream.h"

struct cs___ConditionImp {
    pbObj obj;
    trStream *trs;
    pbProcess *isProcess;
    pbAlertable *alertable;
    pbTimer *holdTimer;
    pbMonitor *monitor;
    csStatusReporter *reporter;
    struct csConditionOptions *options;
    PB_BOOL value;
    pbSignal *updateSignal;
    struct csConditionOptions *optionsInUse;
    cs___ConditionRulesetEval *eval;
    pbBarrier *idle;  // blocked while a run is in progress
    PB_BOOL running;  // under runsLock
};

namespace {

pb___Lock runsLock = {PTHREAD_MUTEX_INITIALIZER};

/* The halts the run on this thread brought, done after it. */
thread_local std::vector<pb::Ref<cs___ConditionImp>> *runHalts = nullptr;

void conditionImpFree(pbObj *obj)
{
    cs___ConditionImp *imp = cs___ConditionImpFrom(obj);
    if (imp->idle) pbBarrierRelease(imp->idle);
    if (imp->eval) cs___ConditionRulesetEvalRelease(imp->eval);
    if (imp->holdTimer) {
        pbTimerUnschedule(imp->holdTimer);
        pbTimerRelease(imp->holdTimer);
    }
    if (imp->alertable) pbAlertableRelease(imp->alertable);
    if (imp->isProcess) pbProcessRelease(imp->isProcess);
    if (imp->reporter) csStatusReporterRelease(imp->reporter);
    if (imp->trs) trStreamRelease(imp->trs);
    if (imp->monitor) pbMonitorRelease(imp->monitor);
    if (imp->options) csConditionOptionsRelease(imp->options);
    if (imp->optionsInUse) csConditionOptionsRelease(imp->optionsInUse);
    if (imp->updateSignal) pbSignalRelease(imp->updateSignal);
}

/* Takes the evaluator out (monitor held) for release after the monitor is left. */
pb::Ref<cs___ConditionRulesetEval> dropEval(cs___ConditionImp *imp)
{
    auto eval = pb::adopt(imp->eval);
    imp->eval = nullptr;
    if (eval) cs___ConditionRulesetEvalOutOfDateDelAlertable(eval.get(), imp->alertable);
    return eval;
}

/* The evaluator is created, updated and read outside the monitor: that work registers with the
   object table and reads other conditions, and what it drops may be the last reference to a
   condition, this one included (a condition that names itself). Only this process changes the
   evaluator, the options in use, the value and the hold timer; a halt meanwhile is checked before
   the result is published. */
void evaluate(cs___ConditionImp *imp)
{
    pb::Ref<cs___ConditionRulesetEval> dropped[2], eval;
    pb::Ref<struct csConditionOptions> inUse;
    PB_BOOL current;
    {
        pb::MonitorGuard guard(imp->monitor);
        // 1. New options (a new object counts, even with equal content).
        if (imp->options != imp->optionsInUse) {
            pb::replace(&imp->optionsInUse, csConditionOptionsRetain(imp->options));
            auto store = pb::adopt(csConditionOptionsStore(imp->optionsInUse, PB_FALSE));
            trStreamSetConfiguration(imp->trs, store.get());
            dropped[0] = dropEval(imp);
            pbTimerUnschedule(imp->holdTimer);
        }
        // 2. While a hold time runs there is no evaluator.
        if (!imp->eval && pbTimerScheduled(imp->holdTimer)) return;
        eval = pb::retain(imp->eval);
        inUse = pb::retain(imp->optionsInUse);
        current = imp->value;
    }
    if (!eval) {
        pb::Ref<csConditionRuleset> active;
        if (current) active = pb::adopt(csConditionOptionsHysteresisRuleset(inUse.get()));
        if (!active) active = pb::adopt(csConditionOptionsRuleset(inUse.get()));
        eval = pb::adopt(cs___ConditionRulesetEvalCreate(active.get()));
    }
    // 3. and 4.
    if (cs___ConditionRulesetEvalOutOfDate(eval.get())) cs___ConditionRulesetEvalUpdate(eval.get());
    PB_BOOL value = cs___ConditionRulesetEvalValue(eval.get());
    cs___ConditionRulesetEvalOutOfDateAddAlertable(eval.get(), imp->alertable);

    pb::MonitorGuard guard(imp->monitor);
    if (pbProcessHalted(imp->isProcess)) return;
    if (!imp->eval) imp->eval = pb::retain(eval.get()).release();
    // 5. A change is published and held.
    if (value == imp->value) return;
    imp->value = value;
    csStatusReporterSetItemCstrBool(imp->reporter, "csConditionValue", -1, value);
    pbSignalAssert(imp->updateSignal);
    pb::replace(&imp->updateSignal, pbSignalCreate());
    dropped[1] = dropEval(imp);
    // A hold that would end beyond the clock's range lasts until new options.
    pb___TimerScheduleOrInfinite(imp->holdTimer, value ? csConditionOptionsOnHoldTime(imp->optionsInUse)
                                                       : csConditionOptionsOffHoldTime(imp->optionsInUse));
}

void halt(cs___ConditionImp *imp)
{
    {
        pb::Ref<cs___ConditionRulesetEval> dropped;
        pb::MonitorGuard guard(imp->monitor);
        PB_ASSERT(!pbProcessHalted( imp->isProcess ));
        pbProcessHalt(imp->isProcess);
        pbTimerUnschedule(imp->holdTimer);
        dropped = dropEval(imp);
        trStreamTextCstr(imp->trs, "[cs___ConditionImpHalt()]", -1);
    }
    {
        pb::LockGuard guard(&runsLock);
        if (!imp->running) return;
    }
    pbBarrierPass(imp->idle);
}

/* One run, with what it released, between the marks a halt waits on; then the halts it brought. */
void conditionImpProcessFunc(pbObj *argument)
{
    cs___ConditionImp *imp = cs___ConditionImpFrom(argument);
    {
        pb::LockGuard guard(&runsLock);
        // A halt that came first found no run to wait for.
        if (pbProcessHalted(imp->isProcess)) return;
        imp->running = PB_TRUE;
        pbBarrierBlock(imp->idle);
    }
    std::vector<pb::Ref<cs___ConditionImp>> halts;
    runHalts = &halts;
    evaluate(imp);
    runHalts = nullptr;
    {
        pb::LockGuard guard(&runsLock);
        imp->running = PB_FALSE;
    }
    pbBarrierUnblock(imp->idle);
    // Each may bring more, done at once: no run is in progress on this thread any more.
    for (auto &brought : halts) halt(brought.get());
}

}  // namespace

PB_TYPE_DEFINE(cs, CS___CONDITION_IMP, cs___ConditionImp, cs___ConditionImp, conditionImpFree, nullptr, nullptr);

extern "C" {

cs___ConditionImp *cs___ConditionImpCreate(struct csConditionOptions *opt, trAnchor *optionalAnchor)
{
    PB_ASSERT(opt);
    auto imp = pb::adopt(cs___ConditionImpCreateObj());
    imp->isProcess = pb___ProcessCreate(PB_PROCESS_PRIORITY_LOW, conditionImpProcessFunc,
                                        cs___ConditionImpObj(imp.get()), "cs___ConditionImpProcessFunc");
    imp->alertable = pbAlertableCreateWithProcess(imp->isProcess);
    imp->holdTimer = pbTimerCreateWithProcess(imp->isProcess);
    imp->monitor = pbMonitorCreate();
    imp->idle = pbBarrierCreate(PB_FALSE);
    imp->options = csConditionOptionsRetain(opt);
    imp->updateSignal = pbSignalCreate();
    imp->trs = trStreamCreateCstr("CS_CONDITION", -1);
    if (optionalAnchor) trAnchorComplete(optionalAnchor, imp->trs);
    auto anchor = pb::adopt(trAnchorCreate(imp->trs, TR_ANCHOR_FLAG_OUTGOING | TR_LINK_FLAG_FORWARD));
    imp->reporter = csStatusReporterCreate(anchor.get());
    csStatusReporterSetItemCstrBool(imp->reporter, "csConditionValue", -1, PB_FALSE);
    pbProcessSchedule(imp->isProcess);
    return imp.release();
}

void cs___ConditionImpHalt(cs___ConditionImp *imp)
{
    PB_ASSERT(imp);
    if (runHalts) runHalts->push_back(pb::retain(imp));
    else halt(imp);
}

struct csConditionOptions *cs___ConditionImpOptions(cs___ConditionImp *imp)
{
    PB_ASSERT(imp);
    pb::MonitorGuard guard(imp->monitor);
    return csConditionOptionsRetain(imp->options);
}

void cs___ConditionImpSetOptions(cs___ConditionImp *imp, struct csConditionOptions *opt)
{
    PB_ASSERT(imp);
    PB_ASSERT(opt);
    pb::Ref<struct csConditionOptions> old;
    {
        pb::MonitorGuard guard(imp->monitor);
        old = pb::adopt(imp->options);
        imp->options = csConditionOptionsRetain(opt);
    }
    pbProcessSchedule(imp->isProcess);
}

PB_BOOL cs___ConditionImpValue(cs___ConditionImp *imp)
{
    PB_ASSERT(imp);
    pb::MonitorGuard guard(imp->monitor);
    return imp->value;
}

void cs___ConditionImpUpdateAddSignalable(cs___ConditionImp *imp, pbSignalable *sigb)
{
    PB_ASSERT(imp);
    pb::MonitorGuard guard(imp->monitor);
    pbSignalAddSignalable(imp->updateSignal, sigb);
}

void cs___ConditionImpUpdateDelSignalable(cs___ConditionImp *imp, pbSignalable *sigb)
{
    PB_ASSERT(imp);
    pb::MonitorGuard guard(imp->monitor);
    pbSignalDelSignalable(imp->updateSignal, sigb);
}

csStatus *cs___ConditionImpStatus(cs___ConditionImp *imp)
{
    PB_ASSERT(imp);
    return csStatusReporterStatus(imp->reporter);
}

void cs___ConditionImpTraceCompleteAnchor(cs___ConditionImp *imp, trAnchor *anchor)
{
    PB_ASSERT(imp);
    PB_ASSERT(anchor);
    trAnchorComplete(anchor, imp->trs);
}

}  // extern "C"

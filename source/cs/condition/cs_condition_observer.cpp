/* Condition observers: the handle and its implementation, which halts with the last handle. The
   observer's monitor is taken before a condition's; what a run drops is released after it. */
#include "cs/condition/cs_condition_observer.h"

#include "pb/base/pb_monitor.h"
#include "pb/base/pb_signal.h"
#include "pb/base/pb_signalable.h"
#include "pb/exec/pb_process.h"
#include "pb/exec/pb_process_priority.h"
#include "pb/runtime/pb_ref.h"
#include "pb/sys/pb_abort.h"
#include "cs/object/cs_object_observer.h"
#include "tr/tr_anchor.h"
#include "tr/tr_stream.h"

// Keeps a local copy of one condition and its value, brought up to date by runs of a single
// process function. A run asks the object observer which object is current, swaps the held
// condition if that differs, copies its value and fires the update signal on a change.
// Configuration calls go straight to the object observer, so their effect reaches the mirrored
// fields only through a run. The getters for the condition and its value read those fields under
// the monitor. Freeing the handle halts the implementation first and then drops the handle's
// reference to it.
struct cs___ConditionObserverImp {
    // Must stay the first member: the free and process functions cast a pbObj pointer straight to
    // this struct.
    pbObj obj;
    trStream *trs;
    pbProcess *isProcess;
    // Registered with both the object observer and the current condition, so a change in either
    // leads to the same process function.
    pbSignalable *signalable;
    pbMonitor *monitor;
    pbSignal *updateSignal;
    // An owned reference, null while no condition is found; changed only under the monitor, by a
    // run or the halt.
    csCondition *condition;
    PB_BOOL conditionValue;
    // Set once at creation and cleared only by the halt, which is how a late run recognises that
    // it must do nothing.
    csObjectObserver *objectObserver;
};

struct csConditionObserver {
    pbObj obj;
    cs___ConditionObserverImp *imp;
};

namespace {

// After a halt the object observer and the condition are already null here, so their tests skip
// them.
void observerImpFree(pbObj *obj)
{
    auto *imp = reinterpret_cast<cs___ConditionObserverImp *>(obj);
    if (imp->objectObserver) csObjectObserverRelease(imp->objectObserver);
    if (imp->condition) csConditionRelease(imp->condition);
    if (imp->signalable) pbSignalableRelease(imp->signalable);
    if (imp->isProcess) pbProcessRelease(imp->isProcess);
    if (imp->updateSignal) pbSignalRelease(imp->updateSignal);
    if (imp->monitor) pbMonitorRelease(imp->monitor);
    if (imp->trs) trStreamRelease(imp->trs);
}

}  // namespace

PB_SORT_DEFINE(cs, CS___CONDITION_OBSERVER_IMP, .free = observerImpFree);
PB_OBJ_CREATE_DEFINE(observerImpCreateObj, cs___ConditionObserverImp, cs___sort_CS___CONDITION_OBSERVER_IMP);

namespace {

// Call with the monitor held and the new state already stored: a woken reader then waits for the
// monitor and sees that state. The asserted signal is replaced, so whoever waits must register
// again for the next change.
void fire(cs___ConditionObserverImp *imp)
{
    pbSignalAssert(imp->updateSignal);
    pb::replace(&imp->updateSignal, pbSignalCreate());
}

void observerImpProcessFunc(pbObj *argument)
{
    auto *imp = reinterpret_cast<cs___ConditionObserverImp *>(argument);
    // Declared before the guard and so destroyed after it: the old condition's reference is
    // dropped with the monitor left.
    pb::Ref<csCondition> previous;
    pb::MonitorGuard guard(imp->monitor);
    if (!imp->objectObserver) return;  // halted during this run's wait for the monitor
    // Registering comes before reading the object, so a change between the two steps brings
    // another run instead of being missed.
    csObjectObserverUpdateAddSignalable(imp->objectObserver, imp->signalable);
    auto object = pb::adopt(csObjectObserverObject(imp->objectObserver));
    csCondition *candidate = object ? csConditionFrom(object.get()) : nullptr;
    // Identity counts, not name or value: another object found under the same name is a change
    // too.
    if (candidate != imp->condition) {
        if (imp->condition) csConditionUpdateDelSignalable(imp->condition, imp->signalable);
        previous = pb::adopt(imp->condition);
        imp->condition = candidate ? csConditionRetain(candidate) : nullptr;
        auto anchor = pb::adopt(trAnchorCreateWithAnnotationCstr(
            imp->trs, TR_ANCHOR_FLAG_OUTGOING | TR_LINK_FLAG_BIDIRECTIONAL, "csCondition", -1));
        if (candidate) {
            csConditionTraceCompleteAnchor(candidate, anchor.get());
            // Same order as above. The condition stores its value and replaces its signal in one
            // go under its monitor, so a registration either lands on the signal about to fire or
            // is followed by a read of the new value.
            csConditionUpdateAddSignalable(candidate, imp->signalable);
            imp->conditionValue = csConditionValue(candidate);
        } else {
            imp->conditionValue = PB_FALSE;
        }
        // A change of condition fires even when the value stays.
        fire(imp);
        return;
    }
    if (imp->condition) {
        // The condition's signal is one-shot, so each run that keeps the condition registers anew;
        // without this the observer would follow one change and then go quiet.
        csConditionUpdateAddSignalable(imp->condition, imp->signalable);
        PB_BOOL value = csConditionValue(imp->condition);
        if (value == imp->conditionValue) return;
        imp->conditionValue = value;
        fire(imp);
    } else if (imp->conditionValue) {
        imp->conditionValue = PB_FALSE;
        fire(imp);
    }
}

/* cs___ConditionObserverImpHalt: the last handle is gone. The object observer leaves the table
   here, not when the process's final run frees the implementation, which may come after the
   module has shut down. */
void observerImpHalt(cs___ConditionObserverImp *imp)
{
    // Both references are moved into locals that outlive the guard, so what their release sets off
    // does not happen under the monitor.
    pb::Ref<csObjectObserver> objectObserver;
    pb::Ref<csCondition> condition;
    pb::MonitorGuard guard(imp->monitor);
    PB_ASSERT(!pbProcessHalted( imp->isProcess ));
    pbProcessHalt(imp->isProcess);
    if (imp->condition) csConditionUpdateDelSignalable(imp->condition, imp->signalable);
    objectObserver = pb::adopt(imp->objectObserver);
    imp->objectObserver = nullptr;
    condition = pb::adopt(imp->condition);
    imp->condition = nullptr;
}

// The halt must come before the release, which may free the implementation.
void conditionObserverFree(pbObj *obj)
{
    csConditionObserver *obs = csConditionObserverFrom(obj);
    if (!obs->imp) return;
    observerImpHalt(obs->imp);
    pbObjRelease(&obs->imp->obj);
}

// Borrowed pointer, valid while the caller holds the handle. It is set once at creation, so
// reading it takes no lock.
cs___ConditionObserverImp *impOf(csConditionObserver *obs)
{
    PB_ASSERT(obs);
    return obs->imp;
}

}  // namespace

PB_TYPE_DEFINE(cs, CS_CONDITION_OBSERVER, csConditionObserver, csConditionObserver, conditionObserverFree, nullptr,
               nullptr);

extern "C" {

// The direct call at the end does the first registration with the object observer; before it, no
// later configuration could wake the process. All that a run uses must therefore exist by then.
csConditionObserver *csConditionObserverCreate(trAnchor *optionalAnchor)
{
    auto obs = pb::adopt(csConditionObserverCreateObj());
    cs___ConditionObserverImp *imp = observerImpCreateObj();
    obs->imp = imp;
    imp->trs = trStreamCreateCstr("CS_CONDITION_OBSERVER", -1);
    if (optionalAnchor) trAnchorComplete(optionalAnchor, imp->trs);
    imp->isProcess = pb___ProcessCreate(PB_PROCESS_PRIORITY_LOW, observerImpProcessFunc, &imp->obj,
                                        "cs___ConditionObserverImpProcessFunc");
    imp->signalable = pbSignalableCreateWithProcess(imp->isProcess);
    imp->monitor = pbMonitorCreate();
    imp->updateSignal = pbSignalCreate();
    // The required sort is what lets a run cast the observed object to a condition.
    imp->objectObserver = csObjectObserverCreateWithRequiredSort(csConditionSort());
    observerImpProcessFunc(&imp->obj);
    return obs.release();
}

void csConditionObserverTraceCompleteAnchor(csConditionObserver *obs, trAnchor *anchor)
{
    PB_ASSERT(anchor);
    trAnchorComplete(anchor, impOf(obs)->trs);
}

// Registers for one change only. Add again after each wake-up, and before reading the value, so as
// not to miss a change.
void csConditionObserverUpdateAddSignalable(csConditionObserver *obs, pbSignalable *sigb)
{
    cs___ConditionObserverImp *imp = impOf(obs);
    pb::MonitorGuard guard(imp->monitor);
    pbSignalAddSignalable(imp->updateSignal, sigb);
}

void csConditionObserverUpdateDelSignalable(csConditionObserver *obs, pbSignalable *sigb)
{
    cs___ConditionObserverImp *imp = impOf(obs);
    pb::MonitorGuard guard(imp->monitor);
    pbSignalDelSignalable(imp->updateSignal, sigb);
}

// Needs no monitor, like the other calls that pass through to the object observer: only the halt
// clears that pointer, and it runs when no handle is left.
pbString *csConditionObserverObservedName(csConditionObserver *obs)
{
    return csObjectObserverObservedName(impOf(obs)->objectObserver);
}

PB_BOOL csConditionObserverHasObservedName(csConditionObserver *obs)
{
    return csObjectObserverHasObservedName(impOf(obs)->objectObserver);
}

// The condition and value getters may still give the old state right after this, until the process
// has run.
void csConditionObserverSetObservedName(csConditionObserver *obs, pbString *name)
{
    csObjectObserverSetObservedName(impOf(obs)->objectObserver, name);
}

void csConditionObserverDelObservedName(csConditionObserver *obs)
{
    csObjectObserverDelObservedName(impOf(obs)->objectObserver);
}

csCondition *csConditionObserverFixedCondition(csConditionObserver *obs)
{
    pbObj *object = csObjectObserverFixedObject(impOf(obs)->objectObserver);
    return object ? csConditionFrom(object) : nullptr;
}

PB_BOOL csConditionObserverHasFixedCondition(csConditionObserver *obs)
{
    return csObjectObserverHasFixedObject(impOf(obs)->objectObserver);
}

// Null is refused; to clear the fixed condition use csConditionObserverDelFixedCondition or
// configure with null.
void csConditionObserverSetFixedCondition(csConditionObserver *obs, csCondition *cond)
{
    PB_ASSERT(cond);
    csObjectObserverSetFixedObject(impOf(obs)->objectObserver, csConditionObj(cond));
}

void csConditionObserverDelFixedCondition(csConditionObserver *obs)
{
    csObjectObserverDelFixedObject(impOf(obs)->objectObserver);
}

void csConditionObserverConfigure(csConditionObserver *obs, pbString *optionalName, csCondition *optionalCondition)
{
    csObjectObserverConfigure(impOf(obs)->objectObserver, optionalName,
                              optionalCondition ? csConditionObj(optionalCondition) : nullptr);
}

// Tells about the settings, not the outcome: true also when the configured condition does not
// exist.
PB_BOOL csConditionObserverConfigured(csConditionObserver *obs)
{
    return csObjectObserverConfigured(impOf(obs)->objectObserver);
}

// Retained under the monitor, so a run that swaps the condition meanwhile cannot free it first.
// The caller releases the result.
csCondition *csConditionObserverCondition(csConditionObserver *obs)
{
    cs___ConditionObserverImp *imp = impOf(obs);
    pb::MonitorGuard guard(imp->monitor);
    return imp->condition ? csConditionRetain(imp->condition) : nullptr;
}

// A snapshot that may be outdated on return; to use the condition, fetch it and test for null
// instead.
PB_BOOL csConditionObserverHasCondition(csConditionObserver *obs)
{
    cs___ConditionObserverImp *imp = impOf(obs);
    pb::MonitorGuard guard(imp->monitor);
    return imp->condition != nullptr;
}

// The mirrored value, which can lag behind the condition's own until the pending run is done.
PB_BOOL csConditionObserverConditionValue(csConditionObserver *obs)
{
    cs___ConditionObserverImp *imp = impOf(obs);
    pb::MonitorGuard guard(imp->monitor);
    return imp->conditionValue;
}

// With notConfigured true and missing false, an observer given the name of a condition that does
// not exist returns false, and one given nothing returns true. A name just set also gives missing
// until a run has found its condition.
PB_BOOL csConditionObserverConditionValueWithFallback(csConditionObserver *obs, PB_BOOL notConfigured,
                                                      PB_BOOL missing)
{
    cs___ConditionObserverImp *imp = impOf(obs);
    {
        pb::MonitorGuard guard(imp->monitor);
        if (imp->condition) return imp->conditionValue;
    }
    return csObjectObserverConfigured(imp->objectObserver) ? missing : notConfigured;
}

}  // extern "C"

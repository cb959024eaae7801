/* The NW stack's pass. It records what each apply changed (the status it set up, the address it
   added) and reverts only that: taking back an address the administrator had configured, or
   setting down an interface that was up before, could cut the host off. What was applied is known
   only while the process runs. */
#include "in/nw/in_nw_interface_private.h"
#include "in/nw/in_nw_stack_private.h"

#include "cs/condition/cs_condition_observer.h"
#include "in/in_private.h"
#include "in/nw/in_nw_interfaces_linux.h"
#include "in/nw/in_nw_interface_status.h"
#include "pb/base/pb_monitor.h"
#include "pb/base/pb_signal.h"
#include "pb/exec/pb_process_priority.h"
#include "pb/exec/pb_timer.h"
#include "tr/tr_stream.h"

// The monitor guards the fields that change after creation: the pass holds it from start to end,
// and the functions called from outside take it too. Callers write extOptions and extHalt and then
// schedule the process; the pass does the rest.
struct in___NwStackImp {
    pbObj obj;
    trStream *traceStream;
    pbProcess *isProcess;
    pbSignalable *signalable;
    pbTimer *retryTimer;
    pbMonitor *monitor;
    // Set once by in___NwStackImpHalt and not cleared again.
    PB_BOOL extHalt;
    pbSignal *updateSignal;
    // What the caller last asked for; the pass carries it over into options.
    inNwOptions *extOptions;
    inNwStackState *state;
    inNwOptions *options;  // in force; null before the first pass
    // The bound interface, or null while the identifier is unset or matches none.
    inNwInterface *nwi;
    csConditionObserver *observer;
    // In milliseconds; -1 after creation and after each change of options or interface, so that
    // the next failure starts at kRetryMin.
    PB_INT retryInterval;
    // What the applies changed on the bound interface.
    PB_BOOL setUp;
    // Set only after a successful add, and kept until the address is removed again or forget drops
    // the record.
    inAddress *addedAddress;
};

namespace {

constexpr PB_INT kRetryMin = 100;
constexpr PB_INT kRetryMax = 300000;

void impFree(pbObj *obj)
{
    auto *imp = (in___NwStackImp *)obj;
    pb::replace(&imp->traceStream, nullptr);
    pb::replace(&imp->isProcess, nullptr);
    pb::replace(&imp->signalable, nullptr);
    pb::replace(&imp->retryTimer, nullptr);
    pb::replace(&imp->monitor, nullptr);
    pb::replace(&imp->updateSignal, nullptr);
    pb::replace(&imp->extOptions, nullptr);
    pb::replace(&imp->state, nullptr);
    pb::replace(&imp->options, nullptr);
    pb::replace(&imp->nwi, nullptr);
    pb::replace(&imp->observer, nullptr);
    pb::replace(&imp->addedAddress, nullptr);
}

in___NwStackImp *checked(in___NwStackImp *imp)
{
    PB_ASSERT(imp);
    return imp;
}

void trace(in___NwStackImp *imp, const char *text) { trStreamTextCstr(imp->traceStream, text, -1); }

// The caller holds the monitor. The fired signal is replaced by a fresh one, so a signalable has
// to be added again to hear of the next change.
void fireUpdate(in___NwStackImp *imp)
{
    pbSignalAssert(imp->updateSignal);
    pb::replace(&imp->updateSignal, pbSignalCreate());
}

/* Takes back what the applies recorded, on the interface they were made on. A failed step keeps
   its record, so the next pass tries again. */
void in___NwStackImpRevert(in___NwStackImp *imp, inNwInterface *nwi)
{
    if (imp->addedAddress) {
        if (in___NwInterfaceTryDelLayer3UnicastAddress(nwi, imp->addedAddress))
            pb::replace(&imp->addedAddress, nullptr);
        else
            trace(imp, "[in___NwStackImpRevert()] in___NwInterfaceTryDelLayer3UnicastAddress(): false");
    }
    // Done even when removing the address failed, as the two records stand for independent
    // changes.
    if (imp->setUp) {
        if (in___NwInterfaceTrySetStatus(nwi, IN_NW_INTERFACE_STATUS_DOWN))
            imp->setUp = PB_FALSE;
        else
            trace(imp, "[in___NwStackImpRevert()] in___NwInterfaceTrySetStatus(): false");
    }
}

/* Drops the records: after a reset they name an interface the stack no longer works on. */
void forget(in___NwStackImp *imp)
{
    imp->setUp = PB_FALSE;
    pb::replace(&imp->addedAddress, nullptr);
}

// True means that everything asked for is in place, including when there was nothing to do. A
// failure can leave part of the work done: if the interface came up but the address was refused,
// setUp stays recorded for a later revert, and the next try finds the interface up and goes on to
// the address.
bool in___NwStackImpTryApply(in___NwStackImp *imp)
{
    inNwOptions *opt = imp->options;
    auto address = pb::adopt(inNwOptionsLayer3UnicastAddress(opt));
    auto network = pb::adopt(inNwOptionsLayer3Network(opt));
    // A stored pair that does not fit is refused here rather than reaching the interface's check.
    if (address && network && !inNetworkContainsAddress(network.get(), address.get())) {
        trace(imp, "[in___NwStackImpTryApply()] inNetworkContainsAddress(): false");
        return false;
    }
    // Registered before the state is read, so a change between the two lines still leads to
    // another pass.
    inNwInterfaceUpdateAddSignalable(imp->nwi, imp->signalable);
    auto state = pb::adopt(inNwInterfaceGetState(imp->nwi));
    const bool up = inNwInterfaceStateHasStatus(state.get()) &&
                    inNwInterfaceStateStatus(state.get()) == IN_NW_INTERFACE_STATUS_UP;
    // An interface that is already up is left alone and not recorded, so a revert will not set it
    // down.
    if (inNwOptionsStatus(opt) && !up) {
        if (!in___NwInterfaceTrySetStatus(imp->nwi, IN_NW_INTERFACE_STATUS_UP)) {
            trace(imp, "[in___NwStackImpTryApply()] in___NwInterfaceTrySetStatus(): false");
            return false;
        }
        imp->setUp = PB_TRUE;
    }
    // An address already present is not recorded either, so it stays in place on a revert. The
    // network may be null here; only the address is required.
    if (address && !inNwInterfaceStateLayer3HasUnicastAddress(state.get(), address.get())) {
        if (!in___NwInterfaceTrySetLayer3UnicastAddress(imp->nwi, address.get(), network.get())) {
            trace(imp, "[in___NwStackImpTryApply()] in___NwInterfaceTrySetLayer3UnicastAddress(): false");
            return false;
        }
        // Hands the local reference over to the record.
        pb::replace(&imp->addedAddress, address.release());
    }
    return true;
}

// One pass: take over the options, look up the interface, reset if either changed, then apply or
// revert by the condition, and end the process on a halt. It works from the current state alone,
// so it can run for any reason and any number of times.
void in___NwStackImpProcessFunc(pbObj *argument)
{
    PB_ASSERT(argument);
    auto *imp = in___NwStackImpFrom(argument);
    pb::MonitorGuard guard(imp->monitor);

    // The fields are replaced below, and these references keep the old interface alive for the
    // revert.
    auto previousInterface = pb::retain(imp->nwi);
    auto previousOptions = pb::retain(imp->options);

    csConditionObserverUpdateAddSignalable(imp->observer, imp->signalable);

    bool optionsChanged = false;
    // The pointer test spares the compare when nothing was set. Options that are equal but another
    // object are still swapped in, so the next pass gets by with the pointer test. On the first
    // pass options is null and the other branch runs.
    if (imp->extOptions == imp->options || (imp->options && inNwOptionsEquals(imp->extOptions, imp->options))) {
        pb::replace(&imp->options, inNwOptionsRetain(imp->extOptions));
    } else {
        optionsChanged = true;
        pb::replace(&imp->options, inNwOptionsRetain(imp->extOptions));
        trStreamSetConfiguration(imp->traceStream, pb::adopt(inNwOptionsStore(imp->options)).get());
        csConditionObserverConfigure(imp->observer, pb::adopt(inNwOptionsCsConditionName(imp->options)).get(),
                                     pb::adopt(inNwOptionsCsCondition(imp->options)).get());
    }

    // Registered before the lookup, so an interface that appears right after it brings another
    // pass.
    inNwInterfacesUpdateAddSignalable(imp->signalable);
    auto identifier = pb::adopt(inNwOptionsInterfaceIdentifier(imp->options));
    pb::Ref<inNwInterface> found;
    if (identifier) found = pb::adopt(inNwInterfacesInterfaceByIdentifier(identifier.get()));

    bool fire = false;
    // With unchanged options, no identifier and no bound interface there is nothing to do.
    if (optionsChanged || identifier || imp->nwi) {
        // Compares objects, not identifiers: a new object under the same identifier counts as
        // another interface.
        const bool bindingChanged = found.get() != imp->nwi;
        if (bindingChanged) {
            pb::replace(&imp->nwi, pb::retain(found.get()).release());
            auto anchor = pb::adopt(trAnchorCreateWithAnnotationCstr(imp->traceStream, 9, "inNwInterface", -1));
            if (imp->nwi) {
                inNwInterfaceTraceCompleteAnchor(imp->nwi, anchor.get());
                inNwStackStateSetInterface(&imp->state, imp->nwi);
            } else {
                inNwStackStateDelInterface(&imp->state);
            }
        }
        bool goOn = imp->nwi != nullptr;
        // New options or another interface start afresh: retry state cleared, old changes taken
        // back, and then applied anew below if an interface is bound.
        if (optionsChanged || bindingChanged) {
            trStreamDelNotable(imp->traceStream);
            pbTimerUnschedule(imp->retryTimer);
            imp->retryInterval = -1;
            // Works on the previous interface because imp->nwi may already be another one or null.
            // On the first pass there is none and nothing to revert.
            if (previousInterface && previousOptions) in___NwStackImpRevert(imp, previousInterface.get());
            // Also drops records whose revert has just failed, as later reverts go to the
            // interface now bound.
            forget(imp);
            if (!imp->nwi) {
                // Without an interface the part below is skipped, so the signal fires here;
                // otherwise it fires after the apply or revert has been tried.
                fireUpdate(imp);
                goOn = false;
            } else {
                fire = true;
            }
        }
        if (goOn) {
            // A halt takes the same way as a condition that does not hold: the retry timer stops
            // and the recorded changes are taken back.
            if (!csConditionObserverConditionValueWithFallback(imp->observer, PB_TRUE, PB_FALSE) || imp->extHalt) {
                trStreamDelNotable(imp->traceStream);
                pbTimerUnschedule(imp->retryTimer);
                in___NwStackImpRevert(imp, imp->nwi);
            } else if (in___NwStackImpTryApply(imp)) {
                trStreamDelNotable(imp->traceStream);
                pbTimerUnschedule(imp->retryTimer);
            } else if (pbTimerScheduled(imp->retryTimer)) {
                trStreamSetNotable(imp->traceStream);
                trace(imp, "[in___NwStackImpProcessFunc()] in___NwStackImpTryApply(): false");
            } else {
                // From -1 the doubled value is -2, which is raised to 100. Further failures give
                // 200, 400 and so on up to 204800; the next doubling, 409600, is cut to 300000 and
                // stays there.
                const PB_INT doubled = imp->retryInterval > kRetryMax ? kRetryMax : imp->retryInterval * 2;
                imp->retryInterval = doubled < kRetryMin ? kRetryMin : doubled > kRetryMax ? kRetryMax : doubled;
                trStreamSetNotable(imp->traceStream);
                trStreamTextFormatCstr(imp->traceStream,
                                       "[in___NwStackImpProcessFunc()] in___NwStackImpTryApply(): false, "
                                       "starting timer (%i ms)",
                                       -1, imp->retryInterval);
                pbTimerSchedule(imp->retryTimer, imp->retryInterval);
            }
            if (fire) fireUpdate(imp);
        }
    }

    // Comes last, so that the revert above has been tried before the process ends. The assertion
    // holds only if no earlier pass has halted it.
    if (imp->extHalt) {
        PB_ASSERT(!pbProcessHalted( imp->isProcess ));
        pbProcessHalt(imp->isProcess);
    }
}

}  // namespace

PB_TYPE_DEFINE(in, IN___NW_STACK_IMP, in___NwStackImp, in___NwStackImp, impFree, nullptr, nullptr);

extern "C" {

// The process has to exist before the signalable and the timer, which are made from it, and every
// field the pass uses must be set before the pass is called.
in___NwStackImp *in___NwStackImpCreate(inNwOptions *opt, trAnchor *optionalAnchor)
{
    PB_ASSERT(opt);
    auto imp = pb::adopt(in___NwStackImpCreateObj());
    imp->traceStream = trStreamCreateCstr("IN_NW_STACK", -1);
    if (optionalAnchor) trAnchorComplete(optionalAnchor, imp->traceStream);
    imp->isProcess = pb___ProcessCreate(PB_PROCESS_PRIORITY_LOW, in___NwStackImpProcessFunc,
                                        in___NwStackImpObj(imp.get()), "in___NwStackImpProcessFunc");
    imp->signalable = pbSignalableCreateWithProcess(imp->isProcess);
    imp->retryTimer = pbTimerCreateWithProcess(imp->isProcess);
    imp->monitor = pbMonitorCreate();
    imp->updateSignal = pbSignalCreate();
    imp->extOptions = inNwOptionsRetain(opt);
    imp->state = inNwStackStateCreate();
    imp->retryInterval = -1;
    auto anchor = pb::adopt(trAnchorCreateWithAnnotationCstr(imp->traceStream, 9, "inCsConditionObserver", -1));
    imp->observer = csConditionObserverCreate(anchor.get());
    // Called directly rather than scheduled, so the state already shows the interface when the
    // caller gets the object.
    in___NwStackImpProcessFunc(in___NwStackImpObj(imp.get()));
    return imp.release();
}

// May be called once only, as the assertion demands. The revert is left to the scheduled pass.
void in___NwStackImpHalt(in___NwStackImp *imp)
{
    pb::MonitorGuard guard(checked(imp)->monitor);
    PB_ASSERT(!imp->extHalt);
    imp->extHalt = PB_TRUE;
    trace(imp, "[in___NwStackImpHalt()]");
    pbProcessSchedule(imp->isProcess);
}

// The reference is taken under the monitor, so in___NwStackImpSetOptions cannot drop the object in
// between.
inNwOptions *in___NwStackImpOptions(in___NwStackImp *imp)
{
    pb::MonitorGuard guard(checked(imp)->monitor);
    return inNwOptionsRetain(imp->extOptions);
}

// Stores and schedules only; the pass finds out whether anything differs. Of several calls before
// the next pass, only the last one's options take effect.
void in___NwStackImpSetOptions(in___NwStackImp *imp, inNwOptions *opt)
{
    PB_ASSERT(opt);
    pb::MonitorGuard guard(checked(imp)->monitor);
    pb::replace(&imp->extOptions, inNwOptionsRetain(opt));
    pbProcessSchedule(imp->isProcess);
}

inNwStackState *in___NwStackImpState(in___NwStackImp *imp)
{
    pb::MonitorGuard guard(checked(imp)->monitor);
    return inNwStackStateRetain(imp->state);
}

// The monitor matters here because fireUpdate swaps the signal. A caller should add its signalable
// before reading the state, or a change in between goes unnoticed.
void in___NwStackImpUpdateAddSignalable(in___NwStackImp *imp, pbSignalable *signalable)
{
    pb::MonitorGuard guard(checked(imp)->monitor);
    pbSignalAddSignalable(imp->updateSignal, signalable);
}

void in___NwStackImpUpdateDelSignalable(in___NwStackImp *imp, pbSignalable *signalable)
{
    pb::MonitorGuard guard(checked(imp)->monitor);
    pbSignalDelSignalable(imp->updateSignal, signalable);
}

void in___NwStackImpTraceCompleteAnchor(in___NwStackImp *imp, trAnchor *anchor)
{
    PB_ASSERT(anchor);
    // Needs no monitor: the trace stream is set at creation and not replaced until the object is
    // freed.
    trAnchorComplete(anchor, checked(imp)->traceStream);
}

}  // extern "C"
